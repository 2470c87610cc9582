// Moving between the five sections of the real window, leaving their panels and
// shutting down, on an embedded database.
#include "app_fixture.h"
#include "platform/codec.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QtTest>

#include <memory>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

// Account 2 is the shop's cash; in NUMCONTA order it comes first, and the bank
// accounts 1 and 3 are listed by code in the boleto data section.
const QString kAccounts = "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (1, "
                          "'Banco', '900', 'Farmácia Alfa');\n"
                          "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (2, "
                          "'Caixa', '100', 'Caixa da loja');\n"
                          "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values (3, "
                          "'Banco', '500', 'Farmácia Beta')";
// Gives CONTAPAD one row for bank account 1. Tests that seed only kAccounts leave CONTAPAD empty,
// and anEmptyBoletoTableGetsOneEmptyRow depends on that.
const QString kBoleto = "insert into CONTAPAD (CODIGOCONTA, LOCALPAGTO1) values (1, 'Em qualquer banco')";
// Seeds the single FORMAPAD row used only by shutdownWithAFailedPostAsks. Its expected final row,
// "Dia Fixo|Dinheiro" (or "Dia Fixo|Cheque" after the change made elsewhere), starts from these
// values.
const QString kDefaults =
    "insert into FORMAPAD (TIPOFORMA, MEIOPADRAO, CTAPADRAO) values ('Dia Fixo', 'Dinheiro', '100')";

// Joins the seed scripts with ";\n" into one fixture script, the same separator kAccounts uses
// inside itself. No script may end with its own semicolon: {kAccounts, kBoleto} yields four
// inserts separated alike.
AppOptions withFixture(const QStringList& scripts) {
    AppOptions o;
    o.fixtureSql = scripts.join(";\n");
    return o;
}

// Buttons are numbered from 1, like sections. The tests also check button 6, which is never the
// section expected to be shown.
QPushButton* sectionButton(const app::MainWindow& w, int n) {
    return tftest::Ui::button(w, n);
}

// Gives the single visible section panel, or null when none or several are visible. Comparing the
// result with the expected panel therefore also fails when two panels show at once.
QWidget* visiblePanel(const app::MainWindow& w) {
    QWidget* shown = nullptr;
    for (QWidget* p : tftest::ui(w).sectionPanels())
        if (p && p->isVisible()) {     // a section not yet shown has no panel
            if (shown) return nullptr; // two at once is never right
            shown = p;
        }
    return shown;
}

using tftest::press;
using tftest::type;
using tftest::typeOver;

// Reads one field from every record in record order; fieldIndex is looked up again for each row. A
// dataset that is not active gives an empty list, which is what the rows with contasOpen false
// expect.
QStringList column(const data::Dataset& ds, const QString& field) {
    QStringList out;
    if (!ds.active()) return out;
    for (int r = 0; r < ds.recordCount(); ++r)
        out << ds.text(r, ds.fieldIndex(field));
    return out;
}

// Texts of all items of a combo box, in order. A null box gives an empty list, used when the
// defaults panel was never created.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; box && i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The accounts dataset's NUMCONTA column when it lists everything: number order, so cash 100 comes
// before 500 and 900.
const QStringList kAllAccounts{"100", "500", "900"};
// After the boleto data section the accounts dataset holds only the two bank accounts, ordered by
// CODIGOCTA: code 1 gives "900", code 3 gives "500".
const QStringList kBankAccounts{"900", "500"};

} // namespace

// Every test builds its own fixture from the seed scripts, so nothing typed or posted carries over
// from one test to the next.
class TestSections : public QObject {
    Q_OBJECT

  private slots:
    // In each row, route is the list of section buttons clicked in turn, and section and title are
    // what must be shown at the end. contasOpen and contas describe the accounts dataset;
    // defaultAccounts lists the defaults panel's account box, empty when that panel was never
    // made.
    void sectionSwitch_data() {
        QTest::addColumn<QList<int>>("route");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("contasOpen");
        QTest::addColumn<QStringList>("contas");
        QTest::addColumn<QStringList>("defaultAccounts");

        QTest::newRow("accounts") << QList<int>{2} << 2 << "Contas" << true << kAllAccounts << QStringList();
        QTest::newRow("initial balances")
            << QList<int>{3} << 3 << "Saldos Iniciais" << true << kAllAccounts << QStringList();
        // The defaults section leaves the accounts dataset closed, yet fills its own account box
        // with all three account numbers.
        QTest::newRow("payment defaults")
            << QList<int>{4} << 4 << "Padrões" << false << QStringList() << kAllAccounts;
        QTest::newRow("boleto data") << QList<int>{5} << 5 << "Conta Bancária Padrão" << true << kBankAccounts
                                     << QStringList();
        // A section puts the focus inside its panel: clicking another button leaves the panel, which
        // closes Contas (and, from the boleto data, CONTAPAD).
        QTest::newRow("payment conditions again")
            << QList<int>{2, 1} << 1 << "Condições de Pagto" << false << QStringList() << QStringList();
        // Coming from the boleto data, the accounts dataset is opened again with all three
        // accounts rather than the two banks.
        QTest::newRow("accounts after boleto data")
            << QList<int>{5, 2} << 2 << "Contas" << true << kAllAccounts << QStringList();
        QTest::newRow("initial balances after boleto data")
            << QList<int>{5, 3} << 3 << "Saldos Iniciais" << true << kAllAccounts << QStringList();
        QTest::newRow("payment defaults after boleto data")
            << QList<int>{5, 4} << 4 << "Padrões" << false << QStringList() << kAllAccounts;
        QTest::newRow("boleto data after accounts")
            << QList<int>{2, 5} << 5 << "Conta Bancária Padrão" << true << kBankAccounts << QStringList();
        // Showing the defaults a second time must not add the account numbers again: the box still
        // lists each number once.
        QTest::newRow("payment defaults twice")
            << QList<int>{4, 1, 4} << 4 << "Padrões" << false << QStringList() << kAllAccounts;
    }
    void sectionSwitch() {
        QFETCH(QList<int>, route);
        QFETCH(int, section);
        QFETCH(QString, title);
        QFETCH(bool, contasOpen);
        QFETCH(QStringList, contas);
        QFETCH(QStringList, defaultAccounts);
        AppFixture f(withFixture({kAccounts, kBoleto}));
        app::MainWindow& w = *f.form;
        // Clicks each button of the route in order; every click after the first leaves the panel
        // that the previous one put the focus in.
        for (int n : route)
            AppFixture::click(sectionButton(w, n));

        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(tftest::ui(w).sectionTitle->text(), title);
        QCOMPARE(visiblePanel(w), tftest::ui(w).sectionPanels()[section - 1]);
        // Only the button of the section shown is disabled. Button 6 stays enabled in every row,
        // because section never exceeds 5.
        for (int n = 1; n <= 6; ++n)
            QCOMPARE(sectionButton(w, n)->isEnabled(), n != section);
        QCOMPARE(f.dm->accounts.active(), contasOpen);
        QCOMPARE(column(f.dm->accounts, "NUMCONTA"), contas);
        // These three datasets stay open whatever the route.
        QVERIFY(f.dm->paymentConditions.active() && f.dm->balances.active() &&
                f.dm->paymentDefaults.active());
        // The boleto data must be closed only when the route showed section 5 and ended elsewhere
        // than 4 or 5. {5, 2} gives true; {5, 4} and {2, 5} give false.
        const bool leftBoleto = route.indexOf(5) >= 0 && route.last() != 5 && route.last() != 4;
        QCOMPARE(f.dm->boletoData.active(), !leftBoleto);
        // The defaults' panel exists once they were shown.
        const editors::DefaultsPanel* defaults = tftest::ui(w).defaultsPanel;
        // defaultsPanel stays null until section 4 has been shown; items() then gives the empty
        // list the other rows expect.
        QCOMPARE(items(defaults ? defaults->accountBox : nullptr), defaultAccounts);
    }

    // Each row names the section, the objectName of the line edit typed over, the text, and a
    // query reading that column back from the server.
    void leavingAPanelPostsWhatWasTyped_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // the typed column on the server

        // The holder box of the accounts section must be on account 2 when it opens, so this query
        // finds the typed text there.
        const QString holder = "select TITULARCTA from CONTAS where CODIGOCTA = 2";
        QTest::newRow("accounts") << 2 << "DBEdit10"
                                  << "Caixa do balcão" << holder;
        QTest::newRow("boleto data") << 5 << "DBEdit25"
                                     << "Não receber após o vencimento"
                                     << "select INSTRUCOES6 from CONTAPAD";
    }
    // Types over the box and leaves by clicking the payment conditions button. The server must
    // hold the text with no message shown. The accounts close in both rows, the boleto data only
    // when it was the section left.
    void leavingAPanelPostsWhatWasTyped() {
        QFETCH(int, section);
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        AppFixture f(withFixture({kAccounts, kBoleto}));
        app::MainWindow& w = *f.form;
        AppFixture::click(sectionButton(w, section));
        QWidget* panel = tftest::ui(w).sectionPanels()[section - 1];
        auto* edit = panel->findChild<QLineEdit*>(box);
        typeOver(edit, text);
        AppFixture::click(tftest::ui(w).paymentConditionsButton);
        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(f.serverRows(stored), QStringList{text});
        QVERIFY(!f.dm->accounts.active());
        QCOMPARE(f.dm->boletoData.active(), section != 5);
    }

    // Tab and Shift+Tab go round the section shown: past its last box to its first and back, never
    // out to the window's buttons; what is being typed stays, and nothing is said.
    void tabGoesRoundTheSectionShown_data() {
        // from and to are objectNames of the focused widget before and after the key. key is kept
        // as an int and turned back into Qt::Key when pressed.
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("accounts, Tab from the code") << 2 << "DBEdit1" << int(Qt::Key_Tab) << "DBComboBox1";
        QTest::newRow("accounts, Shift+Tab from the type")
            << 2 << "DBComboBox1" << int(Qt::Key_Backtab) << "DBEdit1";
        QTest::newRow("boleto data, Tab from the last instruction")
            << 5 << "DBEdit25" << int(Qt::Key_Tab) << "DBLookupComboBox2";
    }
    void tabGoesRoundTheSectionShown() {
        QFETCH(int, section);
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        AppFixture f(withFixture({kAccounts, kBoleto}));
        app::MainWindow& w = *f.form;
        AppFixture::click(sectionButton(w, section));
        QWidget* panel = tftest::ui(w).sectionPanels()[section - 1];
        // The starting widget may be a combo box; only a line edit gets a character typed.
        auto* box = panel->findChild<QWidget*>(from);
        auto* edit = qobject_cast<QLineEdit*>(box);
        AppFixture::click(box);
        if (edit) {
            // End, then "7", appends to the current text. This leaves an edit pending that must
            // survive the focus moving.
            press(Qt::Key_End);
            type("7");
        }
        const QString typed = edit ? edit->text() : QString();
        // Backtab is sent with Shift held, as a real Shift+Tab arrives.
        press(Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
        // The focus must stay inside the panel, and that panel must still be the only one visible,
        // so the section was not left.
        QVERIFY(panel->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(visiblePanel(w), panel);
        if (edit) QCOMPARE(edit->text(), typed);
        QCOMPARE(f.messages.shown, QStringList());
    }

    // A paste holding a character Windows-1252 lacks is refused whole: a beep and one message naming
    // the character; the server keeps what it held. One that it can hold ("€") is stored byte for
    // byte. The middle button pastes the X11 selection, which the offscreen platform does not have:
    // that way is skipped there (it goes through the same insert as the others).
    void aPasteTheColumnCannotHoldIsNamed_data() {
        QTest::addColumn<QString>("way"); // Ctrl+V, menu or middle button
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refused"); // the character named; empty: stored
        // Four texts for each of three ways give twelve rows; the euro row in each way expects the
        // text stored.
        for (const QString way : {"Ctrl+V", "menu", "middle button"}) {
            QTest::addRow("%s, arrow", qPrintable(way)) << way << "Caixa → loja"
                                                        << "→";
            QTest::addRow("%s, o with double acute", qPrintable(way)) << way << "Farmácia Győr"
                                                                      << "ő";
            QTest::addRow("%s, emoji", qPrintable(way)) << way << "Caixa 😀 loja"
                                                        << "😀";
            QTest::addRow("%s, euro", qPrintable(way)) << way << "Caixa € loja"
                                                       << "";
        }
    }
    void aPasteTheColumnCannotHoldIsNamed() {
        QFETCH(QString, way);
        QFETCH(QString, text);
        QFETCH(QString, refused);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Only the middle-button rows are skipped, and only where the clipboard has no selection
        // mode.
        if (way == "middle button" && !clipboard->supportsSelection())
            QSKIP("this platform has no selection to paste with the middle button");
        AppFixture f(withFixture({kAccounts}));
        app::MainWindow& w = *f.form;
        AppFixture::click(tftest::ui(w).accountsButton);
        // Moves to account number 100, whose holder "Caixa da loja" is what a refused paste must
        // leave in the box.
        QVERIFY(f.dm->accounts.findKey({"100"}));
        auto* holder = tftest::ui(w).accountsPanel->holderEdit;
        AppFixture::click(holder);
        // Ctrl+A selects the whole text, so an accepted paste replaces it entirely and
        // holder->text() can be compared with the pasted text alone.
        press(Qt::Key_A, Qt::ControlModifier);
        if (way == "middle button") {
            clipboard->setText(text, QClipboard::Selection);
            QTest::mouseClick(holder, Qt::MiddleButton);
        } else if (way == "menu") {
            clipboard->setText(text);
            // The standard context menu is never shown; its paste action is triggered directly,
            // and the unique_ptr deletes the menu when the branch ends.
            std::unique_ptr<QMenu> menu(holder->createStandardContextMenu());
            QAction* paste = nullptr; // "Colar", or Qt's English without its translations
            // Accelerator ampersands are removed before matching. If several actions match, the
            // last one found is kept.
            for (QAction* action : menu->actions())
                if (const QString t = action->text().remove('&');
                    t.startsWith("Colar") || t.startsWith("Paste"))
                    paste = action;
            QVERIFY(paste);
            paste->trigger();
        } else {
            clipboard->setText(text);
            press(Qt::Key_V, Qt::ControlModifier);
        }
        if (!refused.isEmpty()) {
            // QTRY_COMPARE keeps running the event loop until the message appears or the wait
            // times out.
            QTRY_COMPARE(f.messages.shown, QStringList{widgets::refusedCharacterMessage(refused)});
            // The message must quote the refused character between double quotes.
            QVERIFY2(f.messages.shown[0].contains("\"" + refused + "\""), qPrintable(f.messages.shown[0]));
            QCOMPARE(f.messages.beeps, 1);
            QCOMPARE(holder->text(), QString("Caixa da loja"));
        } else {
            QCOMPARE(holder->text(), text);
        }
        // Leaving the section posts what the box holds: the server has the bytes of the text kept.
        AppFixture::click(tftest::ui(w).paymentConditionsButton);
        // Leaving adds no message: one in total for a refused paste, none for a stored one.
        QCOMPARE(f.messages.shown.size(), refused.isEmpty() ? 0 : 1);
        const fb::Result r = f.query("select TITULARCTA from CONTAS where CODIGOCTA = 2");
        const QString kept = refused.isEmpty() ? text : QString("Caixa da loja");
        // Compares raw bytes so that a wrong encoding cannot pass as equal text. value() assumes
        // both kept texts, "Caixa da loja" and the euro text, convert to Windows-1252.
        QCOMPARE(QByteArray::fromStdString(r.rows.at(0).at(0).text),
                 QByteArray::fromStdString(platform::toCp1252(kept).value()));
    }

    // Insert on the balances grid starts a new balance row. Leaving the section closes the
    // accounts yet keeps that row unposted in Insert, with account code 2 already filled.
    void leavingTheBalancesKeepsTheBalanceBeingTyped() {
        AppFixture f(withFixture({kAccounts}));
        app::MainWindow& w = *f.form;
        AppFixture::click(tftest::ui(w).balancesButton);
        AppFixture::click(tftest::ui(w).balancesPanel->balancesGrid->viewport());
        press(Qt::Key_Insert);
        QCOMPARE(f.dm->balances.state(), data::State::Insert);
        AppFixture::click(tftest::ui(w).paymentConditionsButton);
        QVERIFY(!f.dm->accounts.active());
        QCOMPARE(f.dm->balances.state(), data::State::Insert);
        QCOMPARE(f.dm->balances.value("CODCONTA").toString(), QString("2"));
        QCOMPARE(f.messages.shown, QStringList());
    }

    // Inserts an account with a holder but an empty code, then leaves the section. The post fails,
    // which must give exactly one message.
    void anAccountThatCannotBePostedIsReportedWhenThePanelIsLeft() {
        AppFixture f(withFixture({kAccounts}));
        app::MainWindow& w = *f.form;
        AppFixture::click(tftest::ui(w).accountsButton);
        tftest::ui(w).accountsPanel->navigator->click(widgets::DBNavigator::Insert);
        typeOver(tftest::ui(w).accountsPanel->holderEdit, "Conta sem código");
        typeOver(tftest::ui(w).accountsPanel->codeEdit, "");
        AppFixture::click(tftest::ui(w).paymentConditionsButton);
        QCOMPARE(f.messages.shown.size(), 1);
        // The reason, then what was typed, so the operator can type it again.
        QVERIFY2(f.messages.shown[0].startsWith("O registro da conta não foi gravado e será descartado:\r"
                                                "O campo CODIGOCTA precisa ser preenchido.\r"
                                                "Field 'CODIGOCTA' must have a value\r") &&
                     f.messages.shown[0].contains("Titular (TITULARCTA): Conta sem código"),
                 qPrintable(f.messages.shown[0]));
        // The accounts dataset is closed even though its post failed, and the server keeps only
        // the three seeded codes.
        QVERIFY(!f.dm->accounts.active());
        QCOMPARE(f.serverRows("select CODIGOCTA from CONTAS order by CODIGOCTA"),
                 (QStringList{"1", "2", "3"}));
    }

    // The boleto section narrows the accounts to banks first. A cash account inserted after
    // returning to the accounts must still appear, as code 4, sorted by number between 100 and
    // 500, with four grid rows.
    void aCashAccountSavedAfterTheBoletoSectionStaysListed() {
        AppFixture f(withFixture({kAccounts}));
        app::MainWindow& w = *f.form;
        AppFixture::click(tftest::ui(w).boletoButton);
        AppFixture::click(tftest::ui(w).accountsButton);
        editors::AccountsPanel& p = *tftest::ui(w).accountsPanel;
        p.navigator->click(widgets::DBNavigator::Insert);
        typeOver(p.typeBox, "Caixa");
        typeOver(p.holderEdit, "Caixa da farmácia");
        typeOver(p.accountNumberEdit, "300");
        p.navigator->click(widgets::DBNavigator::Post);
        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(f.serverRows("select TIPOCONTA, NUMCONTA from CONTAS where CODIGOCTA = 4"),
                 QStringList{"Caixa|300"});
        QCOMPARE(column(f.dm->accounts, "NUMCONTA"), (QStringList{"100", "300", "500", "900"}));
        QCOMPARE(p.accountsGrid->model()->rowCount(), 4);
    }

    // Showing the payment defaults also reaches the boleto data, so its row also expects the empty
    // CONTAPAD row stored.
    void anEmptyBoletoTableGetsOneEmptyRow_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("focusInside"); // then left by clicking "Condições de Pagto"; else "Sair"
        QTest::newRow("boleto data left") << 5 << true;
        QTest::newRow("boleto data, then Sair") << 5 << false;
        QTest::newRow("payment defaults, then Sair") << 4 << false;
    }
    void anEmptyBoletoTableGetsOneEmptyRow() {
        QFETCH(int, section);
        QFETCH(bool, focusInside);
        AppFixture f(withFixture({kAccounts}));
        app::MainWindow& w = *f.form;
        AppFixture::click(sectionButton(w, section));
        // With CONTAPAD empty, the boleto data starts an insert as soon as the section (or the
        // defaults) is shown.
        QCOMPARE(f.dm->boletoData.state(), data::State::Insert);
        if (focusInside) {
            AppFixture::click(tftest::ui(w).boletoPanel->paymentPlace1Edit);
            AppFixture::click(tftest::ui(w).paymentConditionsButton);
            QVERIFY(!f.dm->boletoData.active());
        } else {
            AppFixture::click(tftest::ui(w).exitButton);
            QVERIFY(!w.isVisible());
        }
        QCOMPARE(f.messages.shown, QStringList());
        // The empty row is posted: the four columns come back empty and are joined with "|",
        // giving "|||".
        QCOMPARE(f.serverRows("select CODIGOCONTA, LOCALPAGTO1, INSTRUCOES6, ACEITE from CONTAPAD"),
                 QStringList{"|||"});
    }

    // button and section are equal in every row.
    void droppedConnectionBeforeASection_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("section"); // shown afterwards
        QTest::addColumn<QString>("title");
        QTest::newRow("accounts") << 2 << 2 << "Contas";
        QTest::newRow("initial balances") << 3 << 3 << "Saldos Iniciais";
        QTest::newRow("payment defaults") << 4 << 4 << "Padrões";
        QTest::newRow("boleto data") << 5 << 5 << "Conta Bancária Padrão";
    }
    // The server dropped the program's connection between two actions: the section still opens at
    // its first try, on a fresh connection (the dead one failed the first action, whose section then
    // showed empty).
    void droppedConnectionBeforeASection() {
        QFETCH(int, button);
        QFETCH(int, section);
        QFETCH(QString, title);
        AppFixture f(withFixture({kAccounts}));
        app::MainWindow& w = *f.form;
        // Runs on another connection and drops every attachment but its own, the program's
        // included, through the Firebird monitoring table.
        f.elsewhere("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection");
        AppFixture::click(sectionButton(w, button));
        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(tftest::ui(w).sectionTitle->text(), title);
        QCOMPARE(visiblePanel(w), tftest::ui(w).sectionPanels()[section - 1]);
        // Here only buttons 1 to 5 are checked.
        for (int n = 1; n <= 5; ++n)
            QCOMPARE(sectionButton(w, n)->isEnabled(), n != section);
        // The defaults section (4) leaves the accounts closed, so only the other rows check that
        // they loaded records.
        if (button != 4) QVERIFY(f.dm->accounts.active() && f.dm->accounts.recordCount() > 0);
    }

    // newAccount presses Insert on the accounts navigator before typing, so the text goes into a
    // new account rather than the current one.
    void shutdownPostsWhatIsPending_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("newAccount");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("bySair"); // else the window's close box

        // The new account is expected to get code 4, after the three seeded ones.
        const QString account = "select TITULARCTA from CONTAS where CODIGOCTA = 4";
        QTest::newRow("account being typed, Sair") << 2 << true << "DBEdit10"
                                                   << "Caixa nova" << account << true;
        QTest::newRow("account being typed, close box") << 2 << true << "DBEdit10"
                                                        << "Caixa nova" << account << false;
        QTest::newRow("payment default, Sair") << 4 << false << "DBComboBox3"
                                               << "Dias Corridos"
                                               << "select TIPOFORMA from FORMAPAD" << true;
        QTest::newRow("boleto text, close box") << 5 << false << "DBEdit19"
                                                << "Ou na lotérica"
                                                << "select LOCALPAGTO2 from CONTAPAD" << false;
    }
    void shutdownPostsWhatIsPending() {
        QFETCH(int, section);
        QFETCH(bool, newAccount);
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(bool, bySair);
        AppFixture f(withFixture({kAccounts, kBoleto}));
        app::MainWindow& w = *f.form;
        AppFixture::click(sectionButton(w, section));
        if (newAccount) tftest::ui(w).accountsPanel->navigator->click(widgets::DBNavigator::Insert);
        // Finds the box by objectName inside the panel shown; typeOver works for both the line
        // edits and the combo box of the rows.
        typeOver(tftest::ui(w).sectionPanels()[section - 1]->findChild<QWidget*>(box), text);
        if (bySair)
            AppFixture::click(tftest::ui(w).exitButton);
        else
            w.close();

        // Both ways of closing must shut the window without any message or question.
        QVERIFY(!w.isVisible());
        QCOMPARE(f.messages.shown, QStringList());
        QCOMPARE(f.messages.asked, QStringList());
        // All five datasets are closed, the accounts included.
        for (data::Dataset* ds : {&f.dm->paymentConditions, &f.dm->accounts, &f.dm->balances,
                                  &f.dm->paymentDefaults, &f.dm->boletoData})
            QVERIFY2(!ds->active(), qPrintable(ds->name()));
        QCOMPARE(f.serverRows(stored), QStringList{text});
    }

    void shutdownWithAFailedPostAsks_data() {
        // inConditions true types a rate with three decimals into a new condition; false changes a
        // default while FORMAPAD is changed elsewhere.
        QTest::addColumn<bool>("inConditions"); // else a default changed elsewhere meanwhile
        QTest::addColumn<bool>("answer");
        QTest::newRow("default changed elsewhere, stay") << false << false;
        QTest::newRow("default changed elsewhere, leave") << false << true;
        QTest::newRow("rate with three decimals, stay") << true << false;
        QTest::newRow("rate with three decimals, leave") << true << true;
    }
    // Regression: staying re-enabled the other sections while a condition was still being edited, and
    // taking the still shown window apart afterwards crashed in its focus handler.
    void shutdownWithAFailedPostAsks() {
        QFETCH(bool, inConditions);
        QFETCH(bool, answer);
        AppFixture f(withFixture({kAccounts, kBoleto, kDefaults}));
        app::MainWindow& w = *f.form;
        // The answer given to the one question asked: true leaves, false stays.
        f.messages.answer = answer;
        QWidget* typedBox = nullptr;
        QString typed, why, title, defaults = "Dia Fixo|Dinheiro";
        if (inConditions) {
            editors::PaymentConditionsPanel& p = *tftest::ui(w).paymentConditionsPanel;
            AppFixture::click(p.addButton);
            type("Cartão");
            press(Qt::Key_Return);
            // After the name and two Returns the rate box is expected to have the focus, since
            // typed text is later read from p.rateEdit.
            press(Qt::Key_Return);
            type(typed = "1,234");
            typedBox = p.rateEdit;
            w.close(); // "Sair" is disabled while a condition is edited
            why = "Não foi possível gravar a condição de pagamento:\r'1,234' tem mais de 2 casas decimais";
            title = "Condições de Pagto";
        } else {
            AppFixture::click(tftest::ui(w).defaultsButton);
            typedBox = tftest::ui(w).defaultsPanel->kindBox;
            typeOver(typedBox, typed = "Dias Corridos");
            AppFixture::click(
                tftest::ui(w).paymentConditionsButton); // the defaults have no exit handler: still pending
            // Changes the row on another connection after the program read it. The post of the
            // typed TIPOFORMA on leaving is then refused as changed by another user.
            f.elsewhere("update FORMAPAD set MEIOPADRAO = 'Cheque'");
            defaults = "Dia Fixo|Cheque";
            AppFixture::click(tftest::ui(w).exitButton);
            // The refusal comes with the server's reason.
            why =
                "Não foi possível gravar os padrões:\rOs dados não foram relidos do servidor porque há "
                "alterações que ele não aceitou.\rMust apply updates before refreshing data\rA alteração não "
                "foi gravada: outra estação alterou ou excluiu esta linha depois que ela foi lida.\rRecord "
                "not "
                "found or changed by another user";
            title = "Padrões";
        }
        // Exactly one question is asked; it starts with the reason and ends with the prompt to
        // leave anyway.
        QCOMPARE(f.messages.asked.size(), 1);
        QVERIFY2(f.messages.asked[0].startsWith(why), qPrintable(f.messages.asked[0]));
        QVERIFY(f.messages.asked[0].endsWith("Sair mesmo assim? O que não foi gravado será perdido."));
        // Answering true closes the window; false keeps it shown.
        QCOMPARE(w.isVisible(), !answer);
        // The accounts are left out: they were never opened, or already closed when the defaults
        // were left.
        for (data::Dataset* ds :
             {&f.dm->paymentConditions, &f.dm->balances, &f.dm->paymentDefaults, &f.dm->boletoData})
            QCOMPARE(ds->active(), !answer);
        if (!answer) { // the fixture then takes the window apart while it is shown
            QCOMPARE(tftest::ui(w).sectionTitle->text(), title);
            QVERIFY(typedBox->isVisible());
            // The pending value must still be in its box: "text" for the rate line edit,
            // "currentText" for the kind combo box.
            QCOMPARE(typedBox->property(inConditions ? "text" : "currentText").toString(), typed);
            // A condition still being edited keeps the other sections out of reach.
            for (int n = 2; n <= 6; ++n)
                QCOMPARE(sectionButton(w, n)->isEnabled(), !inConditions && n != 4);
        }
        // Neither way stores a payment condition. FORMAPAD keeps the server's row, never the typed
        // "Dias Corridos".
        QCOMPARE(f.serverRows("select count(*) from FORMASPG"), QStringList{"0"});
        QCOMPARE(f.serverRows("select TIPOFORMA, MEIOPADRAO from FORMAPAD"), QStringList{defaults});
    }
};

// The moc include is needed because TestSections declares Q_OBJECT inside this source file.
QTEST_MAIN(TestSections)
#include "test_sections.moc"
