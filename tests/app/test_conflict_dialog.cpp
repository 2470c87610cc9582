// The real window and its conflict dialog, when another workstation changed or
// deleted the row being saved between its reading and its sending.
#include "app_fixture.h"
#include "conflict_question.h"
#include "platform/codec.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

const QString kFixture =
    "insert into FORMAPAD (TIPOFORMA, MEIOPADRAO, CTAPADRAO) values ('Dia Fixo', 'Dinheiro', '100');"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (2, 'Caixa', '100', 'Caixa da "
    "loja');"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (5, 'Banco', '900', 'Farmácia "
    "Alfa')";

// What the dialog showed, and how it was answered.
struct Seen {
    int times = 0;
    QString explanation;
    QStringList rows;   // column|mine|read|now, as shown
    QStringList marked; // the columns shown as differing
    QString focused;    // the button that had the keyboard
};

// Answers the conflict dialog each time it is on screen (see ConflictQuestion),
// keeping what it showed.
class Answerer {
  public:
    explicit Answerer(const QString& button) : question_(button, [this](QDialog& d) { look(d); }) {}
    Seen seen;

  private:
    void look(QDialog& d) {
        ++seen.times;
        seen.explanation = d.findChild<QLabel*>("Explanation")->text();
        seen.rows.clear();
        seen.marked.clear();
        const auto* table = d.findChild<QTableWidget*>("Columns");
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells << table->item(r, c)->text().trimmed();
            const QString column = cells[0].remove(QRegularExpression("^\\* "));
            cells[0] = column;
            seen.rows << cells.join('|');
            if (table->item(r, 0)->font().bold()) seen.marked << column;
        }
        QWidget* keyboard = QApplication::focusWidget();
        seen.focused = keyboard ? keyboard->objectName() : QString();
    }
    tftest::ConflictQuestion question_;
};

// The window of this test's tables, where a change that met another workstation's is put to the operator.
AppOptions asking() {
    AppOptions o;
    o.fixtureSql = kFixture;
    o.conflictDialog = true;
    return o;
}

// The operator types a new holder for account 5 ("900") while another workstation runs `other`
// on the same database, then presses the navigator's post button.
void changeHolderOfAccountFive(AppFixture& f, const QString& other) {
    AppFixture::click(tftest::ui(*f.form).accountsButton);
    data::Dataset& contas = f.dm->accounts;
    contas.last();
    QCOMPARE(contas.value("CODIGOCTA").toInt(), 5);
    tftest::typeOver(tftest::ui(*f.form).accountsPanel->holderEdit, "Farmácia Gama");
    f.elsewhere(other);
    tftest::ui(*f.form).accountsPanel->navigator->click(widgets::DBNavigator::Post);
}

} // namespace

class TestConflictDialog : public QObject {
    Q_OBJECT

  private slots:
    void defaultsChangedElsewhereAtShutdown_data() {
        QTest::addColumn<QString>("button"); // empty: Enter
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("pending"); // the change left pending, the exit question asked
        QTest::newRow("keep mine") << "KeepMine"
                                   << "Dias Corridos|Cheque|100" << false;
        QTest::newRow("keep theirs") << "KeepTheirs"
                                     << "Dia Fixo|Cheque|100" << false;
        QTest::newRow("decide later") << "Later"
                                      << "Dia Fixo|Cheque|100" << true;
        QTest::newRow("Enter") << ""
                               << "Dia Fixo|Cheque|100" << true;
    }
    void defaultsChangedElsewhereAtShutdown() {
        QFETCH(QString, button);
        QFETCH(QString, server);
        QFETCH(bool, pending);
        Answerer answerer(button); // outlives the window, which may ask again as it is taken apart
        AppFixture f(asking());
        app::MainWindow& w = *f.form;
        f.messages.answer = false; // asked whether to leave without saving: stay
        AppFixture::click(tftest::ui(w).defaultsButton);
        tftest::typeOver(tftest::ui(w).defaultsPanel->kindBox, "Dias Corridos");
        AppFixture::click(tftest::ui(w).paymentConditionsButton); // the defaults are posted only at shutdown
        f.elsewhere("update FORMAPAD set MEIOPADRAO = 'Cheque'");
        AppFixture::click(tftest::ui(w).exitButton);

        QCOMPARE(answerer.seen.times, 1);
        QCOMPARE(answerer.seen.explanation,
                 QString("Esta linha da tabela FORMAPAD foi alterada ou substituída por outra estação "
                         "depois que foi lida. Sua alteração ainda não foi gravada."));
        QCOMPARE(answerer.seen.rows,
                 (QStringList{"Tipo Forma Padrão (TIPOFORMA)|Dias Corridos|Dia Fixo|Dia Fixo",
                              "Forma Pagto Padrão (MEIOPADRAO)|Dinheiro|Dinheiro|Cheque",
                              "Conta Padrão (CTAPADRAO)|100|100|100"}));
        QCOMPARE(answerer.seen.marked,
                 (QStringList{"Tipo Forma Padrão (TIPOFORMA)", "Forma Pagto Padrão (MEIOPADRAO)"}));
        QCOMPARE(answerer.seen.focused, QString("Later"));
        QCOMPARE(f.serverRows("select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD"), QStringList{server});
        QCOMPARE(w.isVisible(), pending);
        QCOMPARE(f.messages.asked.size(), pending ? 1 : 0);
        if (!pending) return;
        QVERIFY2(
            f.messages.asked[0].startsWith("Não foi possível gravar os padrões:\rOs dados não foram relidos"),
            qPrintable(f.messages.asked[0]));
        QCOMPARE(int(f.dm->paymentDefaults.pending().size()), 1);
        // Regression: a second "Sair" found nothing to post and dropped the pending change unasked.
        AppFixture::click(tftest::ui(w).exitButton);
        QCOMPARE(answerer.seen.times, 2);
        QCOMPARE(f.messages.asked.size(), 2);
        QVERIFY(w.isVisible());
        QCOMPARE(int(f.dm->paymentDefaults.pending().size()), 1);
    }

    void accountDeletedElsewhereWhileEdited_data() {
        QTest::addColumn<QString>("button"); // empty: Enter
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<bool>("pending");
        QTest::newRow("keep mine") << "KeepMine" << QStringList{"2|Caixa da loja", "5|Farmácia Gama"}
                                   << false;
        QTest::newRow("keep theirs") << "KeepTheirs" << QStringList{"2|Caixa da loja"} << false;
        QTest::newRow("decide later") << "Later" << QStringList{"2|Caixa da loja"} << true;
        QTest::newRow("Enter") << "" << QStringList{"2|Caixa da loja"} << true;
    }
    void accountDeletedElsewhereWhileEdited() {
        QFETCH(QString, button);
        QFETCH(QStringList, server);
        QFETCH(bool, pending);
        Answerer answerer(button);
        AppFixture f(asking());
        changeHolderOfAccountFive(f, "delete from CONTAS where CODIGOCTA = 5");
        const data::Dataset& contas = f.dm->accounts;

        QCOMPARE(answerer.seen.times, 1);
        QCOMPARE(answerer.seen.explanation,
                 QString("A linha 5 da tabela CONTAS foi excluída por outra estação depois que foi lida. "
                         "Sua alteração ainda não foi gravada."));
        QVERIFY(answerer.seen.rows.contains("Titular (TITULARCTA)|Farmácia Gama|Farmácia Alfa|(excluída)"));
        QVERIFY(answerer.seen.rows.contains("Nº Conta (NUMCONTA)|900|900|(excluída)"));
        QCOMPARE(answerer.seen.marked, QStringList{"Titular (TITULARCTA)"});
        QCOMPARE(f.serverRows("select CODIGOCTA, TITULARCTA from CONTAS order by CODIGOCTA"), server);
        QCOMPARE(int(contas.pending().size()), pending ? 1 : 0);
        // Left pending, the re-read's refusal is reported as before, with the reason under it.
        QCOMPARE(f.messages.shown.size(), pending ? 1 : 0);
        if (pending)
            QVERIFY2(f.messages.shown[0].contains("\rRecord not found or changed by another user"),
                     qPrintable(f.messages.shown[0]));
        else
            QCOMPARE(contas.recordCount(), server.size()); // read again from the server
    }

    // Another workstation moved the account to another bank, or deleted it and gave its number to a new
    // account, while this one changed the holder: the question says neither more nor less than that the
    // row was changed or replaced, shows the row as it is now, and nothing is stored that the operator
    // did not choose: no copy of the old account, nothing over the other.
    void aRowChangedOrReplacedElsewhereIsAskedInNeutralWords_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("server");
        const QString move = "update CONTAS set NUMBCO = 237, NOMEBCO = 'Banco Delta', NUMAGENCIA = 12, "
                             "NUMCONTA = '9911-3', DIGITOCONTA = 7, TITULARCTA = 'Drogaria Nova' "
                             "where CODIGOCTA = 5";
        const QString reuse = "delete from CONTAS where CODIGOCTA = 5;"
                              "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (5, "
                              "'Caixa', '300', 'Drogaria Nova')";
        QTest::newRow("bank move, keep theirs")
            << move << "KeepTheirs" << QStringList{"2|Caixa da loja", "5|Drogaria Nova"};
        QTest::newRow("bank move, keep mine")
            << move << "KeepMine" << QStringList{"2|Caixa da loja", "5|Farmácia Gama"};
        QTest::newRow("reused number, new number")
            << reuse << "StoreAsNew" << QStringList{"2|Caixa da loja", "5|Drogaria Nova", "6|Farmácia Gama"};
        QTest::newRow("reused number, keep theirs")
            << reuse << "KeepTheirs" << QStringList{"2|Caixa da loja", "5|Drogaria Nova"};
    }
    void aRowChangedOrReplacedElsewhereIsAskedInNeutralWords() {
        QFETCH(QString, other);
        QFETCH(QString, button);
        QFETCH(QStringList, server);
        Answerer answerer(button);
        AppFixture f(asking());
        changeHolderOfAccountFive(f, other);
        const data::Dataset& contas = f.dm->accounts;

        QCOMPARE(answerer.seen.times, 1);
        QCOMPARE(
            answerer.seen.explanation,
            QString("A linha 5 da tabela CONTAS foi alterada ou substituída por outra estação depois que "
                    "foi lida. Sua alteração ainda não foi gravada."));
        QVERIFY(
            answerer.seen.rows.contains("Titular (TITULARCTA)|Farmácia Gama|Farmácia Alfa|Drogaria Nova"));
        QCOMPARE(f.serverRows("select CODIGOCTA, TITULARCTA from CONTAS order by CODIGOCTA"), server);
        QCOMPARE(int(contas.pending().size()), 0);
    }
};

QTEST_MAIN(TestConflictDialog)
#include "test_conflict_dialog.moc"
