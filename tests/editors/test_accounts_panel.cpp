// The accounts section on a real embedded database, driven by keys and clicks.
#include "app_fixture.h"
#include "data/data_module.h"
#include "editors/accounts_panel.h"
#include "fbtest.h"
#include "platform/codec.h"
#include "recorder.h"

#include <QTemporaryDir>
#include <QtTest>

using editors::AccountsPanel;

namespace {

// Account 3 is a bank account, 7 the shop's cash; in NUMCONTA order 3 comes first.
const char* kAccounts =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, "
    "DIGITOCONTA, TITULARCTA) values (3, 'Banco', 237, 'Banco Alfa', 1234, 'Centro', '100-1', 5, "
    "'Farmacia Alfa');\n"
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) "
    "values (7, 'Caixa', '200', 'Caixa da loja')";

// A data module on a fresh database holding `fixture`, with the accounts
// open as on entering the section, and the panel shown in an active window.
struct Section {
    tftest::Recorder messages;
    data::DataModule dm;
    std::unique_ptr<AccountsPanel> panel;

    Section(const QString& path, const QString& fixture) {
        {
            fb::Connection con(tftest::client(), tftest::params(path));
            tftest::runScript(con, fixture);
        }
        // The data module opens the same file that the fixture script filled, on its own
        // connection, once the script's connection has gone out of scope at the end of the block
        // above.
        dm.connection.setParam("DataBase", path);
        // The lambda ignores the name it is given and always loads the test client library.
        dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
        dm.setSeparators({'/', ':', ','});
        // The panel is built before the accounts are opened, so it is already attached to the data
        // module when the rows arrive, as on entering the section.
        panel = std::make_unique<AccountsPanel>(dm, messages);
        dm.accounts.open();
        panel->show();
        // Key clicks go to the focus widget only in an active window, which is why most tests wait
        // on qWaitForWindowActive before typing.
        QApplication::setActiveWindow(panel.get());
    }
    // Destroys the panel explicitly, ahead of the data module and recorder that it holds
    // references to.
    ~Section() { panel.reset(); }
};

using tftest::type;

// Clicks the centre of the row's cell in column 2, which makes that row current in both the grid
// and the data module.
void clickRow(QTableView* grid, int row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Scans column 0 for the account code as text and returns the first matching row, or -1 when no
// row holds it.
int gridRowOf(QTableView* grid, const QString& code) {
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 0).data().toString() == code) return r;
    return -1;
}

// Reports the four bank boxes in a fixed order (bank number, bank name, branch number, branch
// name), so a result can be compared with QList<bool>(4, x).
QList<bool> bankBoxesEnabled(const AccountsPanel& p) {
    return {p.bankNumberEdit->isEnabled(), p.bankNameEdit->isEnabled(), p.branchNumberEdit->isEnabled(),
            p.branchNameEdit->isEnabled()};
}

// Reads through a new connection of its own, so the result is what the server holds and not what
// the panel shows. Only the first row is returned: nulls become null strings, text is decoded from
// CP1252, and numbers are formatted, so count(*) over two rows gives {"2"}. A query that returns
// no rows gives an empty list.
QStringList serverRow(const QString& path, const QString& sql) {
    fb::Connection con(tftest::client(), tftest::params(path));
    const fb::Result r = con.query(sql.toStdString());
    QStringList out;
    if (r.rows.empty()) return out;
    for (const fb::Value& v : r.rows[0]) {
        if (v.isNull())
            out << QString();
        else if (v.kind == fb::Value::Kind::Text)
            out << platform::fromCp1252(v.text);
        else
            out << QString::number(v.number);
    }
    return out;
}

} // namespace

// Each test gets a separate database file in one temporary directory, which is removed along with
// the object.
class TestAccountsPanel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int n = 0;

    // n is incremented before use, so the first file is accounts1.fdb, the next accounts2.fdb, and
    // so on.
    QString freshDb() { return tftest::freshDatabase(dir.path(), QString("accounts%1.fdb").arg(++n)); }

  private slots:
    // Only the exact text "Banco" enables the bank boxes; a different case, a trailing space or an
    // empty box leaves them disabled.
    void typeRuleRunsWhenTheTypeBoxIsLeft_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("cash") << "Caixa" << false;
        QTest::newRow("bank") << "Banco" << true;
        QTest::newRow("bank in lower case") << "banco" << false;
        QTest::newRow("bank with a trailing space") << "Banco " << false;
        QTest::newRow("empty") << "" << false;
    }
    void typeRuleRunsWhenTheTypeBoxIsLeft() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        Section s(freshDb(), kAccounts);
        AccountsPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        // Each box starts in the opposite of the expected state, so the final check proves that
        // leaving the box set them, and the check after typing proves that typing did not.
        for (QWidget* w : {p.bankNumberEdit, p.bankNameEdit, p.branchNumberEdit, p.branchNameEdit})
            w->setEnabled(!enabled);
        const QList<bool> before = bankBoxesEnabled(p);

        p.typeBox->setFocus();
        // Selecting everything and pressing Backspace clears the stored type before the new text
        // is typed.
        p.typeBox->lineEdit()->selectAll();
        QTest::keyClick(p.typeBox, Qt::Key_Backspace);
        type(p.typeBox, typed);
        QCOMPARE(bankBoxesEnabled(p), before); // typing alone changes nothing
        QTest::keyClick(p.typeBox, Qt::Key_Tab);

        // Tab moves focus from the type box to the holder box.
        QCOMPARE(QApplication::focusWidget(), p.holderEdit);
        QCOMPARE(bankBoxesEnabled(p), QList<bool>(4, enabled));
        QVERIFY(p.accountNumberEdit->isEnabled());
        QVERIFY(p.accountDigitEdit->isEnabled());
        // The type is stored exactly as typed; "banco" and "Banco " are not normalised.
        QCOMPARE(s.dm.accounts.value("TIPOCONTA").toString(), typed);
        QCOMPARE(s.messages.shown, QStringList());
    }

    // Also guards against leaving the type box choosing the list item that matches its text, which put
    // the row into editing and turned "banco" into "Banco".
    void movingToABankAccountLeavesTheBoxesAsTheyWere() {
        Section s(freshDb(), kAccounts);
        AccountsPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        // The row is looked up by its code, so the test does not depend on the grid's order.
        clickRow(p.accountsGrid, gridRowOf(p.accountsGrid, "7"));
        QCOMPARE(p.typeBox->currentText(), QString("Caixa"));
        p.typeBox->setFocus();
        QTest::keyClick(p.typeBox, Qt::Key_Tab);
        QCOMPARE(bankBoxesEnabled(p), QList<bool>(4, false));

        clickRow(p.accountsGrid, gridRowOf(p.accountsGrid, "3"));
        QCOMPARE(p.typeBox->currentText(), QString("Banco"));
        QCOMPARE(p.bankNameEdit->text(), QString("Banco Alfa")); // the stored values stay in view
        // Moving to a bank account shows its stored bank data, but the boxes stay as leaving
        // "Caixa" set them. Only leaving the type box re-applies the rule.
        QCOMPARE(bankBoxesEnabled(p), QList<bool>(4, false));

        p.typeBox->setFocus();
        QTest::keyClick(p.typeBox, Qt::Key_Tab);
        QCOMPARE(bankBoxesEnabled(p), QList<bool>(4, true));
        QCOMPARE(s.dm.accounts.state(), data::State::Browse); // leaving the box edited nothing
    }

    // Regression: a letter typed in the accounts grid jumped to the row starting with it.
    void typingInTheGridDoesNotMoveToAnotherAccount() {
        Section s(freshDb(), kAccounts);
        AccountsPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        // Row 0 is account 3, because '100-1' sorts before '200' in NUMCONTA.
        clickRow(p.accountsGrid, 0);
        const int row = s.dm.accounts.currentRow();
        type(p.accountsGrid, "C");
        QCOMPARE(s.dm.accounts.currentRow(), row);
        QCOMPARE(s.dm.accounts.state(), data::State::Browse);
    }

    void accountAddedThroughTheNavigatorReachesTheServer() {
        const QString path = freshDb();
        Section s(path, kAccounts);
        AccountsPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        QTest::mouseClick(p.navigator->button(widgets::DBNavigator::Insert), Qt::LeftButton);
        // The new row is offered code 8, one past the highest stored code, 7.
        QCOMPARE(p.codeEdit->text(), QString("8"));
        p.typeBox->setFocus();
        type(p.typeBox, "Banco");
        QTest::keyClick(p.typeBox, Qt::Key_Tab);
        type(QApplication::focusWidget(), "Drogaria Beta");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        type(QApplication::focusWidget(), "555-0");
        QCOMPARE(QApplication::focusWidget(), p.accountNumberEdit);
        // The post button takes no focus: the box still holds the typed text, written before the post.
        QTest::mouseClick(p.navigator->button(widgets::DBNavigator::Post), Qt::LeftButton);
        QCOMPARE(s.messages.shown, QStringList());
        QCOMPARE(serverRow(path, "select TIPOCONTA, TITULARCTA, NUMCONTA from CONTAS where CODIGOCTA = 8"),
                 (QStringList{"Banco", "Drogaria Beta", "555-0"}));
        // The grid now shows the two fixture accounts plus the one just posted.
        QCOMPARE(p.accountsGrid->model()->rowCount(), 3);
    }

    void deleteAsksFirst_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("left");
        // Confirming the delete leaves 1 of the 2 accounts; refusing it leaves both.
        QTest::newRow("yes") << true << 1;
        QTest::newRow("no") << false << 2;
    }
    void deleteAsksFirst() {
        QFETCH(bool, answer);
        QFETCH(int, left);
        const QString path = freshDb();
        Section s(path, kAccounts);
        s.messages.answer = answer;
        QTest::mouseClick(s.panel->navigator->button(widgets::DBNavigator::Delete), Qt::LeftButton);
        // The question is asked once and holds both language versions, separated by \r.
        QCOMPARE(s.messages.asked, QStringList{"Excluir o registro?\rDelete record?"});
        QCOMPARE(serverRow(path, "select count(*) from CONTAS"), QStringList{QString::number(left)});
        QCOMPARE(s.panel->accountsGrid->model()->rowCount(), left);
    }

    // A deletion the server refused used to take the row off the grid while the server kept it.
    void refusedDeleteLeavesItsRowShown_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("code");
        QTest::newRow("first row") << 0 << "3";
        QTest::newRow("last row") << 1 << "7";
    }
    void refusedDeleteLeavesItsRowShown() {
        QFETCH(int, row);
        QFETCH(QString, code);
        const QString path = freshDb();
        // The constraint is added after both accounts are referenced in CONTAPAD, so the server
        // refuses to delete either account.
        Section s(path, QString(kAccounts) +
                            ";\ninsert into CONTAPAD (CODIGOCONTA) values (3);\n"
                            "insert into CONTAPAD (CODIGOCONTA) values (7);\n"
                            "alter table CONTAPAD add constraint FK_CONTAPAD_CONTA foreign key (CODIGOCONTA) "
                            "references CONTAS (CODIGOCTA)");
        AccountsPanel& p = *s.panel;
        clickRow(p.accountsGrid, row);
        QCOMPARE(s.dm.accounts.currentRow(), row);
        QTest::mouseClick(p.navigator->button(widgets::DBNavigator::Delete), Qt::LeftButton);
        // Exactly one message is shown, the server's refusal, and no confirmation question is
        // recorded in shown.
        QCOMPARE(s.messages.shown.size(), 1);
        QVERIFY2(s.messages.shown[0].startsWith("A linha da tabela CONTAS não pode ser excluída"),
                 qPrintable(s.messages.shown[0]));
        QCOMPARE(serverRow(path, "select count(*) from CONTAS"), QStringList{"2"});
        // Shown as the server holds it, current, and nothing left to send.
        QCOMPARE(p.accountsGrid->model()->rowCount(), 2);
        QCOMPARE(s.dm.accounts.currentRow(), row);
        QCOMPARE(p.accountsGrid->currentIndex().row(), row);
        QCOMPARE(p.accountsGrid->model()->index(row, 0).data().toString(), code);
        // Nothing is left queued, so a later post will not retry the delete.
        QCOMPARE(int(s.dm.accounts.pending().size()), 0);
        QCOMPARE(s.dm.accounts.state(), data::State::Browse);
    }

    void tabVisitsTheBoxesInOrder() {
        Section s(freshDb(), kAccounts);
        AccountsPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        // The tab order lists 10 widgets. The last one is only checked as the target of the Tab
        // pressed on the widget before it.
        const QList<QWidget*> order = p.tabOrder();
        QCOMPARE(order.size(), 10);
        for (int i = 0; i + 1 < order.size(); ++i) {
            if (qobject_cast<QTableView*>(order[i])) continue; // Tab moves between the grid's cells
            order[i]->setFocus();
            QTest::keyClick(order[i], Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), order[i + 1]->objectName());
        }
        // With no focus on the navigator, clicking its buttons leaves focus, and any typed text,
        // in the current box.
        QCOMPARE(p.navigator->focusPolicy(), Qt::NoFocus);
    }
};

// Runs each private slot as a test, once per row of its matching _data slot.
QTEST_MAIN(TestAccountsPanel)
#include "test_accounts_panel.moc"
