// Enter, Tab and Shift+Tab through the fields of every section of the whole program.
#include "app_fixture.h"
#include "platform/codec.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include <optional>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

// Account 3 is a bank account, 7 the shop's cash; both lists of defaults and the boleto data hold a row.
const char* kFixture =
    "insert into FP values ('Dinheiro', 1); insert into FP values ('Cheque', 2);"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, "
    "DIGITOCONTA, "
    "TITULARCTA) values (3, 'Banco', 237, 'Banco Alfa', 1234, 'Centro', '100-1', 5, 'Farmácia Alfa');"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (7, 'Caixa', '200', 'Caixa da "
    "loja');"
    "insert into FORMAPAD (TIPOFORMA, MEIOPADRAO, CTAPADRAO) values ('Dia Fixo', 'Dinheiro', '100-1');"
    "insert into CONTAPAD (CODIGOCONTA, LOCALPAGTO1, LOCALPAGTO2, ESPDOCUM, ACEITE, OUTROSACRESCIMOS, "
    "INSTRUCOES1, INSTRUCOES2, INSTRUCOES3, INSTRUCOES4, INSTRUCOES5, INSTRUCOES6) values (3, "
    "'Pagável em qualquer banco', 'Após o vencimento, só no Banco Alfa', 'DM', 'N', '0,00', 'Não receber "
    "após "
    "30 dias', 'Multa de 2%', 'Juros de 0,33% ao dia', 'Protestar após 5 dias', 'Sem desconto', 'Obrigado')";

// Answers the focused widget's object name, or "(none)" when nothing has focus, so a focus check
// fails with a readable value.
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString("(none)");
}

// The line the operator types into: the box itself or the edit line of a combo box.
QLineEdit* lineOf(QWidget* w) {
    // An editable combo box answers its edit line. A non-editable one answers null from
    // QComboBox::lineEdit, so no returnPressed spy is set up for it.
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->lineEdit();
    return qobject_cast<QLineEdit*>(w);
}

// Widgets that are neither line edits nor combo boxes, such as a grid or a button, answer an empty
// string. On them the "text unchanged after Enter" check always holds.
QString textOf(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

// Clicks the centre of column 1 in the first row whose column 0 equals `code`. When no row
// matches, nothing is clicked.
void clickRow(QTableView* grid, const QString& code) {
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        if (grid->model()->index(r, 0).data().toString() != code) continue;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(r, 1)).center());
        return;
    }
}

// Shows the section the walk runs in, as the operator reaches it.
void enterSection(AppFixture& f, const QString& section) {
    // The if statements are independent, and only one can match. "login" and any other string
    // click nothing, so the walk starts on whatever shows at startup.
    app::MainWindow& w = *f.form;
    if (section == "conditions")
        AppFixture::click(tftest::ui(w).paymentConditionsPanel->addButton); // "Incluir"
    if (section == "accounts") AppFixture::click(tftest::ui(w).accountsButton);
    // Selects account 7, which the fixture makes a 'Caixa' account. The walk then runs with the
    // bank fields disabled, and those fields drop out of that row's order.
    if (section == "cash account") {
        AppFixture::click(tftest::ui(w).accountsButton);
        clickRow(tftest::ui(w).accountsPanel->accountsGrid, "7");
    }
    if (section == "balances") AppFixture::click(tftest::ui(w).balancesButton);
    if (section == "defaults") AppFixture::click(tftest::ui(w).defaultsButton);
    if (section == "boleto") AppFixture::click(tftest::ui(w).boletoButton);
}

// True only in Insert or Edit state. The walk uses it to show that moving through fields with
// Enter never opened a dataset for editing.
bool editing(const data::Dataset& ds) {
    return ds.state() == data::State::Insert || ds.state() == data::State::Edit;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

  private slots:
    // Each row names the section, the text typed first, and the focus expected after each Enter.
    // tabSteps counts how many entries of `order`, from the start, Tab must also visit. In "bank
    // account", tabSteps 8 covers DBComboBox1 through DBEdit6 but not DBGrid2. The boleto order
    // ends back on DBEdit18, so Enter closes a ring, and tabSteps 12 stops before that repeat. In
    // the three "defaults" rows, the name repeats: Enter leaves focus on the combo. With tabSteps
    // 1, the Tab checks do nothing.
    void walk_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("typed");     // typed over the first field before the walk
        QTest::addColumn<QStringList>("order"); // focus after each Enter, from the first field
        QTest::addColumn<int>("tabSteps");      // how many of them Tab and Shift+Tab also travel
        QTest::newRow("payment condition being added")
            << "conditions"
            << "Trinta dias" << QStringList{"DBEdit27", "DBEdit28", "DBEdit30",    "DBEdit29", "CBTipo",
                                            "CBConta",  "CBFPagto", "DBComboBox6", "BitBtn10"}
            << 9;
        QTest::newRow("bank account")
            << "accounts"
            << "" << QStringList{"DBComboBox1", "DBEdit10", "DBEdit7", "DBEdit8", "DBEdit3",
                                 "DBEdit4",     "DBEdit5",  "DBEdit6", "DBGrid2"}
            << 8;
        QTest::newRow("cash account: bank fields disabled")
            << "cash account"
            << "" << QStringList{"DBComboBox1", "DBEdit10", "DBEdit7", "DBEdit8", "DBGrid2"} << 4;
        QTest::newRow("read-only boxes of the balances")
            << "balances"
            << "" << QStringList{"DBEdit2", "DBEdit11", "DBEdit12", "DBGrid4"} << 3;
        QTest::newRow("boleto ring") << "boleto"
                                     << ""
                                     << QStringList{"DBLookupComboBox2", "DBEdit18", "DBEdit19", "DBEdit15",
                                                    "DBEdit16",          "DBEdit17", "DBEdit20", "DBEdit21",
                                                    "DBEdit22",          "DBEdit23", "DBEdit24", "DBEdit25",
                                                    "DBEdit18"}
                                     << 12;
        QTest::newRow("default due-date type stays") << "defaults"
                                                     << "" << QStringList{"DBComboBox3", "DBComboBox3"} << 1;
        QTest::newRow("default payment means stays") << "defaults"
                                                     << "" << QStringList{"DBComboBox4", "DBComboBox4"} << 1;
        QTest::newRow("default account stays") << "defaults"
                                               << "" << QStringList{"DBComboBox5", "DBComboBox5"} << 1;
        QTest::newRow("login") << "login"
                               << "ADMIN" << QStringList{"EditNome", "EditSenhaU"} << 2;
    }

    void walk() {
        QFETCH(QString, section);
        QFETCH(QString, typed);
        QFETCH(QStringList, order);
        QFETCH(int, tabSteps);
        AppOptions o;
        o.fixtureSql = kFixture;
        // Only the "login" row keeps the login panel. Every other section starts with it skipped.
        o.skipLogin = section != "login";
        AppFixture f(o);
        enterSection(f, section);
        // The first field must exist and be visible. Otherwise setFocus and the whole walk would
        // test nothing.
        QWidget* first = f.form->findChild<QWidget*>(order[0]);
        QVERIFY(first && first->isVisible());
        first->setFocus(Qt::MouseFocusReason);
        QCOMPARE(focusName(), order[0]);
        // Ctrl+A selects the field's content, so the typed text replaces it rather than adding to
        // it.
        if (!typed.isEmpty()) {
            QTest::keyClick(first, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(first, typed);
        }

        // Each step presses Return on whatever has focus. Focus must land on order[i], and the
        // field just left must keep its text.
        for (int i = 1; i < order.size(); ++i) {
            QWidget* from = QApplication::focusWidget();
            const QString before = textOf(from);
            // Held in an optional because only a plain line edit or an editable combo has a
            // returnPressed signal to watch.
            std::optional<QSignalSpy> reached;
            if (QLineEdit* line = lineOf(from)) reached.emplace(line, &QLineEdit::returnPressed);
            QTest::keyClick(from, Qt::Key_Return);
            QCOMPARE(focusName(), order[i]);
            QCOMPARE(textOf(from), before);
            // The count is skipped where the order repeats a name, as in the defaults rows. There,
            // Enter stays on the box.
            if (reached && order[i] != order[i - 1])
                QCOMPARE(reached->count(), 0); // where Enter moves on, it never reaches the box
        }
        // Across the whole walk, no beep and no message.
        QCOMPARE(f.messages.beeps, 0);
        QCOMPARE(f.messages.shown, QStringList());
        // The "Incluir" click put payment conditions into Insert, and the walk must keep it there.
        // In every other section, none of the five datasets may be left in Insert or Edit.
        if (section == "conditions") {
            QCOMPARE(f.dm->paymentConditions.state(), data::State::Insert);
        } else {
            for (data::Dataset* ds : {&f.dm->paymentConditions, &f.dm->accounts, &f.dm->balances,
                                      &f.dm->paymentDefaults, &f.dm->boletoData})
                QVERIFY2(!editing(*ds), qPrintable(ds->name()));
        }

        // Tab goes the same way, and Shift+Tab back.
        f.form->findChild<QWidget*>(order[0])->setFocus(Qt::MouseFocusReason);
        // Tab checks entries 1 through tabSteps-1. With tabSteps 9, it visits indices 1 to 8.
        for (int i = 1; i < tabSteps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focusName(), order[i]);
        }
        // Shift+Tab starts one before the last Tab target and walks back to index 0. With tabSteps
        // 9, it visits 7 down to 0. With tabSteps 1, neither loop runs.
        for (int i = tabSteps - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusName(), order[i]);
        }
    }

    // After "Incluir", the description is typed into the first field. Eight Enters then walk the
    // condition order from DBEdit27 to BitBtn10, its ninth entry. Enter on BitBtn10 must save
    // without a message: the edit area hides, focus goes to DBGrid1, and FORMASPG holds exactly
    // one row.
    void enterOnSalvarSavesTheCondition() {
        AppOptions o;
        o.fixtureSql = kFixture;
        AppFixture f(o);
        AppFixture::click(tftest::ui(*f.form).paymentConditionsPanel->addButton);
        QTest::keyClicks(QApplication::focusWidget(), "Trinta dias");
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(focusName(), QString("BitBtn10"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QVERIFY(!tftest::ui(*f.form).paymentConditionsPanel->editArea->isVisible());
        QCOMPARE(focusName(), QString("DBGrid1"));
        const fb::Result r = f.query("select DESCRICAO, TIPO from FORMASPG");
        QCOMPARE(int(r.rows.size()), 1);
        // Stored text is read back as CP1252 bytes. TIPO must equal 'Dia Fixo', the value of
        // TIPOFORMA in the fixture's FORMAPAD row.
        QCOMPARE(platform::fromCp1252(r.rows[0][0].text), QString("Trinta dias"));
        QCOMPARE(platform::fromCp1252(r.rows[0][1].text), QString("Dia Fixo"));
        QCOMPARE(f.messages.shown, QStringList());
    }
};

// QTEST_MAIN creates the application object and runs each private slot, once per data row for
// walk.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
