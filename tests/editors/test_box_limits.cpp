// Every section's boxes given what their columns cannot hold, on the real
// window over an embedded database: a character with no Windows-1252 byte, or
// a letter in a whole-number box, is refused with a beep; a text stops at its
// column's length; a number or date the column cannot hold is refused with a
// message when the box is left, and nothing of it reaches the server. The
// server's bytes are read at the program's end by a connection of their own.
#include "app_fixture.h"
#include "platform/codec.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

using tftest::AppFixture;
using tftest::press;
using tftest::type;

namespace {

enum class Section { PaymentConditions, Accounts, Balances, Defaults, Boleto };
enum class Input { Typed, Pasted };

// Condition 1, account 3 (the bank account, first in NUMCONTA order), balance 1
// and the payment defaults hold a value in every column a row types into; the
// boleto data are empty, so that section starts their row.
const QString kFixture =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, "
    "DIGITOCONTA, TITULARCTA) values (3, 'Banco', 237, 'Banco Alfa', 1234, 'Centro', '100-1', 5, "
    "'Farmacia Alfa');\n"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (7, 'Caixa', '200', 'Caixa da "
    "loja');\n"
    "insert into FP (FORMAPAGTO, ORDEM) values ('Dinheiro', 1);\n"
    "insert into FP (FORMAPAGTO, ORDEM) values ('Cheque', 2);\n"
    "insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, CTABANCO, FORMAPAG, QAUT) "
    "values (1, 'Dia Fixo', 'À vista', '0', 1, 2.50, '100-1', 'Dinheiro', 'S');\n"
    "insert into SALDOS (CODIGOSALDO, CODCONTA, DATA, SALDOINICIAL) values (1, '3', '2009-01-02', 100.00);\n"
    "insert into FORMAPAD (TIPOFORMA, MEIOPADRAO, CTAPADRAO) values ('Dia Fixo', 'Dinheiro', '100-1')";

// The row of each section's table that the operator types into.
QString rowOf(Section s) {
    switch (s) {
    case Section::PaymentConditions:
        return "FORMASPG where CODIGOFP = 1";
    case Section::Accounts:
        return "CONTAS where CODIGOCTA = 3";
    case Section::Balances:
        return "SALDOS where CODIGOSALDO = 1";
    case Section::Defaults:
        return "FORMAPAD";
    case Section::Boleto:
        return "CONTAPAD";
    }
    return {};
}

// The column's bytes on the server: text as stored, numbers as their digits in
// units of their scale, dates as yyyy-mm-dd.
QByteArray onServer(const AppFixture& f, Section s, const QString& column) {
    const fb::Result r = f.query("select " + column + " from " + rowOf(s));
    if (r.rows.size() != 1) return QByteArray::number(qulonglong(r.rows.size())) + " rows";
    const fb::Value& v = r.rows[0][0];
    if (v.isNull()) return "<null>";
    if (v.kind == fb::Value::Kind::Text) return QByteArray::fromStdString(v.text);
    if (v.kind == fb::Value::Kind::Date)
        return QDate(v.date.year, v.date.month, v.date.day).toString(Qt::ISODate).toLatin1();
    return QByteArray::number(qlonglong(v.number));
}

int gridColumnOf(widgets::DBGrid* grid, const QString& field) {
    for (int c = 0; c < grid->columns().size(); ++c)
        if (grid->columns()[c].field == field) return c;
    return -1;
}

// Enters the section as the operator does and makes the row's box ready to
// take text: the box, or the grid cell's open editor. Null when it is missing.
QWidget* boxToFill(AppFixture& f, Section s, const QString& name, const QString& column) {
    const tftest::Ui ui = tftest::ui(*f.form);
    QPushButton* buttons[] = {nullptr, ui.accountsButton, ui.balancesButton, ui.defaultsButton,
                              ui.boletoButton};
    if (s == Section::PaymentConditions)
        AppFixture::click(ui.paymentConditionsPanel->changeButton); // "Alterar"
    else
        AppFixture::click(buttons[int(s)]);
    const tftest::Ui shown = tftest::ui(*f.form);
    if (s == Section::Accounts) {
        // The bank boxes take text once the type box was left showing "Banco".
        shown.accountsPanel->typeBox->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
    }
    QWidget* box = shown.sectionPanels()[int(s)]->findChild<QWidget*>(name);
    auto* grid = qobject_cast<widgets::DBGrid*>(box);
    if (!grid) {
        if (box) AppFixture::click(box);
        return box;
    }
    // The section puts the focus on the first cell; a click there would open
    // its editor only after the double-click time.
    if (QApplication::focusWidget() != grid || grid->currentIndex() != grid->model()->index(0, 0))
        return nullptr;
    for (int c = gridColumnOf(grid, column); c > 0; --c)
        press(Qt::Key_Right);
    press(Qt::Key_F2);
    return grid->openEditor();
}

// The text the box shows.
QString textOf(QWidget* box) {
    if (auto* list = qobject_cast<QComboBox*>(box)) return list->currentText();
    auto* line = qobject_cast<QLineEdit*>(box);
    if (!line) return "<no text box>";
    return line->inputMask().isEmpty() ? line->text() : line->displayText();
}

} // namespace

Q_DECLARE_METATYPE(Section)
Q_DECLARE_METATYPE(Input)

class TestBoxLimits : public QObject {
    Q_OBJECT

  private slots:
    void aBoxRefusesWhatItsColumnCannotHold_data();
    // Also guards against typing over a selected value appending to it: the box was reloaded, and its
    // selection lost, when the first key put the row into editing.
    void aBoxRefusesWhatItsColumnCannotHold() {
        QFETCH(Section, section);
        QFETCH(QString, box);
        QFETCH(QString, column);
        QFETCH(Input, input);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, beeps);
        QFETCH(QString, refusal); // the operator's words; empty: taken
        QFETCH(QString, stored);  // on the server at the end when taken
        tftest::AppOptions options;
        options.fixtureSql = kFixture;
        AppFixture f(options);
        const QByteArray before = onServer(f, section, column);

        QWidget* target = boxToFill(f, section, box, column);
        QVERIFY2(target, qPrintable(box));
        QCOMPARE(QApplication::focusWidget(), target);
        press(Qt::Key_A, Qt::ControlModifier); // over what it shows
        if (input == Input::Pasted) {
            QGuiApplication::clipboard()->setText(text);
            press(Qt::Key_V, Qt::ControlModifier);
        } else {
            type(text);
        }
        QCOMPARE(textOf(target), shown);
        QCOMPARE(f.messages.beeps, beeps);
        QCOMPARE(f.messages.shown, QStringList()); // nothing is said while the key is handled

        // Left for another control of the section: a grid cell with Enter, a box with Shift+Tab.
        if (section == Section::Balances)
            press(Qt::Key_Return);
        else
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QStringList told;
        for (const platform::MessageParts& m : f.messages.boxes)
            told << m.text;
        QCOMPARE(told, refusal.isEmpty() ? QStringList() : QStringList{refusal});

        f.form->close(); // the program's end sends what every section holds
        QCoreApplication::processEvents();
        if (refusal.isEmpty()) {
            QCOMPARE(f.messages.shown, QStringList());
            QCOMPARE(onServer(f, section, column), QByteArray::fromStdString(*platform::toCp1252(stored)));
        } else {
            QCOMPARE(onServer(f, section, column), before); // nothing of it was sent
        }
    }
};

// Long by its rows only: one case a row, grouped by section.
void TestBoxLimits::aBoxRefusesWhatItsColumnCannotHold_data() {
    QTest::addColumn<Section>("section");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("column");
    QTest::addColumn<Input>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("stored");
    const auto row = [](const char* name, Section s, const char* box, const char* column, Input input,
                        const QString& text, const QString& shown, int beeps, const QString& refusal,
                        const QString& stored) {
        QTest::newRow(name) << s << QString(box) << QString(column) << input << text << shown << beeps
                            << refusal << stored;
    };
    // Stored as shown, but where the column holds a number or a date.
    const auto taken = [&](const char* name, Section s, const char* box, const char* column, Input input,
                           const QString& text, const QString& shown, int beeps, const QString& stored = {}) {
        row(name, s, box, column, input, text, shown, beeps, QString(), stored.isEmpty() ? shown : stored);
    };
    // What the box shows is what was given, but where a mask lays it out.
    const auto refused = [&](const char* name, Section s, const char* box, const char* column, Input input,
                             const QString& text, const QString& refusal, const QString& shown = {}) {
        row(name, s, box, column, input, text, shown.isEmpty() ? text : shown, 0, refusal, QString());
    };
    constexpr Input K = Input::Typed, P = Input::Pasted;
    const QString sixty = QString("Pagável em qualquer banco até o vencimento ").repeated(2);

    // ---- payment conditions ----
    const Section pc = Section::PaymentConditions;
    taken("description stops at 40", pc, "DBEdit27", "DESCRICAO", K,
          "30, 60 e 90 dias com entrada e sem juros!!", "30, 60 e 90 dias com entrada e sem juros", 0);
    taken("description keeps quotes as typed", pc, "DBEdit27", "DESCRICAO", K, "'; drop table FORMASPG; --",
          "'; drop table FORMASPG; --", 0);
    taken("due days refuse a character outside Windows-1252", pc, "DBEdit28", "DIAS", K, "30 → 60", "30  60",
          1);
    taken("rate grouped by thousands", pc, "DBEdit30", "TAXA1", K, "1.234,5", "1.234,5", 0, "123450");
    refused("rate with three decimals", pc, "DBEdit30", "TAXA1", K, "2,555",
            "'2,555' tem mais de 2 casas decimais; o campo TAXA1 não guarda esse valor.");
    refused("rate past the column's precision", pc, "DBEdit30", "TAXA1", K, "99999999999999",
            "O valor '99999999999999' é grande demais para o campo TAXA1.");
    refused("rate with a point for the cents", pc, "DBEdit30", "TAXA1", K, "1.5",
            "\"1.5\" não é um número válido: use a vírgula para separar os centavos (1.234,56). O ponto só "
            "separa os milhares.");
    refused("rate in words", pc, "DBEdit30", "TAXA1", K, "R$ 5", "\"R$ 5\" não é um número válido.");
    refused("instalments past the largest integer", pc, "DBEdit29", "QDEPARCELAS", K, "2147483648",
            "\"2147483648\" não é um número inteiro válido.");
    taken("instalments refuse a full-width and a superscript digit", pc, "DBEdit29", "QDEPARCELAS", K,
          QString::fromUtf8("\uFF11²"), "1", 2);
    refused("instalments with a sign inside", pc, "DBEdit29", "QDEPARCELAS", K, "1-2",
            "\"1-2\" não é um número inteiro válido.");
    taken("due-date type stops at 15", pc, "CBTipo", "TIPO", K, "Dias Corridos e úteis", "Dias Corridos e",
          0);
    taken("target account refuses a character outside Windows-1252", pc, "CBConta", "CTABANCO", K,
          QString::fromUtf8("100日-2"), "100-2", 1);
    taken("payment means stops at 15", pc, "CBFPagto", "FORMAPAG", P, "Cartão de crédito", "Cartão de crédi",
          0);
    taken("automatic settlement stops at 1", pc, "DBComboBox6", "QAUT", K, "Não", "N", 0);

    // ---- accounts ----
    const Section ac = Section::Accounts;
    refused("account code past the largest integer", ac, "DBEdit1", "CODIGOCTA", K, "2147483648",
            "\"2147483648\" não é um número inteiro válido.");
    taken("bank number takes digits", ac, "DBEdit3", "NUMBCO", K, "341", "341", 0);
    taken("bank number beeps on a letter", ac, "DBEdit3", "NUMBCO", K, "3a41", "341", 1);
    refused("bank number past the largest integer, pasted", ac, "DBEdit3", "NUMBCO", P, "99999999999",
            "\"99999999999\" não é um número inteiro válido.");
    taken("branch beeps on a point", ac, "DBEdit5", "NUMAGENCIA", K, "12.34", "1234", 1);
    taken("check digit takes a sign", ac, "DBEdit8", "DIGITOCONTA", K, "-5", "-5", 0);
    taken("account number stops at 15", ac, "DBEdit7", "NUMCONTA", K, "1234567890ABCDEFG", "1234567890ABCDE",
          0);
    taken("holder keeps accents", ac, "DBEdit10", "TITULARCTA", K, "João € Cia", "João € Cia", 0);
    taken("holder refuses a character outside Windows-1252", ac, "DBEdit10", "TITULARCTA", K,
          QString::fromUtf8("Jo日ão"), "João", 1);
    row("holder refuses a paste holding a character outside Windows-1252 whole, and names it", ac, "DBEdit10",
        "TITULARCTA", P, QString::fromUtf8("Jo日ão"), "Farmacia Alfa", 1,
        widgets::refusedCharacterMessage(QString::fromUtf8("日")), QString());
    taken("bank name stops at 40, pasted", ac, "DBEdit4", "NOMEBCO", P,
          QString("Banco Beta ").repeated(4) + "S.A.", QString("Banco Beta ").repeated(4).left(40), 0);
    taken("branch name refuses a character outside Windows-1252", ac, "DBEdit6", "NOMEAGENCIA", K,
          "Praça ✓ Sé", "Praça  Sé", 1);
    taken("account type stops at 10", ac, "DBComboBox1", "TIPOCONTA", K, "Banco Alfa Beta", "Banco Alfa", 0);

    // ---- initial balances: the grid's cells ----
    const Section ba = Section::Balances;
    taken("account code cell stops at 15", ba, "DBGrid3", "CODCONTA", K, "1234567890ABCDEFG",
          "1234567890ABCDE", 0);
    taken("date cell takes a date", ba, "DBGrid3", "DATA", K, "050309", "05/03/09", 0, "2009-03-05");
    refused("date cell refuses a day the month lacks", ba, "DBGrid3", "DATA", K, "310209",
            "\"31/02/09\" não é uma data válida.", "31/02/09");
    taken("amount cell takes negative cents", ba, "DBGrid3", "SALDOINICIAL", K, "-0,07", "-0,07", 0, "-7");
    refused("amount cell with three decimals", ba, "DBGrid3", "SALDOINICIAL", K, "0,001",
            "'0,001' tem mais de 2 casas decimais; o campo SALDOINICIAL não guarda esse valor.");
    refused("amount cell past the column's precision", ba, "DBGrid3", "SALDOINICIAL", K, "12345678901234",
            "O valor '12345678901234' é grande demais para o campo SALDOINICIAL.");

    // ---- payment defaults ----
    const Section de = Section::Defaults;
    taken("default due-date type keeps quotes", de, "DBComboBox3", "TIPOFORMA", K, "Dia 'Fixo'", "Dia 'Fixo'",
          0);
    taken("default means refuses a character outside Windows-1252", de, "DBComboBox4", "MEIOPADRAO", K,
          "Cheque→pré", "Chequepré", 1);
    taken("default account stops at 20", de, "DBComboBox5", "CTAPADRAO", K, "123456789012345678901234",
          "12345678901234567890", 0);

    // ---- boleto data: the section starts their row ----
    const Section bo = Section::Boleto;
    taken("place of payment", bo, "DBEdit18", "LOCALPAGTO1", K, "Pagável em qualquer banco",
          "Pagável em qualquer banco", 0);
    taken("second place of payment stops at 60, pasted", bo, "DBEdit19", "LOCALPAGTO2", P, sixty,
          sixty.left(60), 0);
    taken("document kind stops at 4", bo, "DBEdit15", "ESPDOCUM", K, "DMI12", "DMI1", 0);
    taken("acceptance stops at 3", bo, "DBEdit16", "ACEITE", K, "Não!", "Não", 0);
    taken("other additions stop at 10", bo, "DBEdit17", "OUTROSACRESCIMOS", K, "R$ 1.234,56", "R$ 1.234,5",
          0);
    const char* instructions[] = {"DBEdit20", "DBEdit21", "DBEdit22", "DBEdit23", "DBEdit24"};
    for (int line = 1; line <= 5; ++line) {
        const QByteArray name = QString("instruction %1 stops at 60").arg(line).toLatin1();
        const QString column = QString("INSTRUCOES%1").arg(line);
        const QString text = QString("Linha %1: ").arg(line) + sixty;
        taken(name.constData(), bo, instructions[line - 1], qPrintable(column), K, text, text.left(60), 0);
    }
    taken("instruction 6 refuses a character outside Windows-1252", bo, "DBEdit25", "INSTRUCOES6", K,
          "Protestar→ em 5 dias", "Protestar em 5 dias", 1);
}

QTEST_MAIN(TestBoxLimits)
#include "test_box_limits.moc"
