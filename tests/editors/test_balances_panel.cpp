// The initial balances section on a real embedded database, driven by keys and clicks.
#include "data/data_module.h"
#include "data/field_text.h"
#include "editors/balances_panel.h"
#include "fbtest.h"
#include "platform/codec.h"
#include "recorder.h"

#include <QTemporaryDir>
#include <QtTest>

using editors::BalancesPanel;

namespace {

// Accounts 3 and 7 with one balance each; in NUMCONTA order 3 comes first.
const char* kFixture = "insert into CONTAS (CODIGOCTA, TIPOCONTA, NOMEBCO, NUMCONTA, TITULARCTA) "
                       "values (3, 'Banco', 'Banco Alfa', '100-1', 'Farmacia Alfa');\n"
                       "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) "
                       "values (7, 'Caixa', '200', 'Caixa da loja');\n"
                       "insert into SALDOS values (1, '3', '2009-01-02', 100.00);\n"
                       "insert into SALDOS values (2, '7', '2009-01-02', 25.50)";

// A data module on a fresh database holding the fixture, with `balances` open
// from activation and `accounts` from entering the section, and the panel
// shown in an active window.
struct Section {
    tftest::Recorder messages;
    data::DataModule dm;
    std::unique_ptr<BalancesPanel> panel;

    explicit Section(const QString& path) {
        {
            // The fixture is written through a connection of its own, closed at the end of this
            // inner block before the data module opens the same database file.
            fb::Connection con(tftest::client(), tftest::params(path));
            tftest::runScript(con, kFixture);
        }
        dm.connection.setParam("DataBase", path);
        dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
        // The '/' and ',' given here are what the grid shows its dates and amounts with, as in
        // "02/01/09" and "100,00" in the checks below.
        dm.setSeparators({'/', ':', ','});
        panel = std::make_unique<BalancesPanel>(dm, messages);
        dm.balances.open();
        dm.accounts.open();
        panel->show();
        QApplication::setActiveWindow(panel.get());
    }
    // The panel is destroyed first, while the data module and the recorder it was built on still
    // exist.
    ~Section() { panel.reset(); }
};

void sendKey(QWidget* w, QChar c) {
    // A Latin letter's Qt key code is its upper-case code point, so 'a' is sent as Qt::Key_A and
    // '5' as Qt::Key_5; a character past ASCII gets Key_unknown but still carries its text.
    const Qt::Key key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, w, key, QString(c), Qt::NoModifier);
}

// Types into the grid's current cell: unless its editor is open already, the
// first key opens it; the keys go where the keyboard sends them, to the focus.
void typeInCell(QTableView* grid, const QString& text) {
    // The focus is looked up for every key because the first key opens the cell's editor and moves
    // the focus into it; the grid itself is used only when nothing has focus.
    for (QChar c : text)
        sendKey(QApplication::focusWidget() ? QApplication::focusWidget() : grid, c);
}

// Finds the row whose first column shows the code and clicks the centre of that row's second cell;
// if no row matches, the test fails.
void selectAccount(QTableView* accounts, const QString& code) {
    for (int r = 0; r < accounts->model()->rowCount(); ++r) {
        if (accounts->model()->index(r, 0).data().toString() != code) continue;
        const QRect cell = accounts->visualRect(accounts->model()->index(r, 1));
        QTest::mouseClick(accounts->viewport(), Qt::LeftButton, {}, cell.center());
        return;
    }
    QFAIL("account not in the grid");
}

// Reads the text the model gives for each column of the row, so dates and amounts come back
// formatted as the grid shows them.
QStringList gridRow(QTableView* grid, int row) {
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->index(row, c).data().toString();
    return out;
}

using tftest::serverRows;

} // namespace

class TestBalancesPanel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Counts the databases made so far, so each test gets its own file: balances1.fdb,
    // balances2.fdb and so on.
    int n = 0;

    QString freshDb() { return tftest::freshDatabase(dir.path(), QString("balances%1.fdb").arg(++n)); }

  private slots:
    // The date is typed as ddMMyy digits into the masked cell; stored is CODCONTA, DATA and
    // SALDOINICIAL as serverRows joins them with '|', and the amount is in hundredths, so "1234,5"
    // is stored as 123450 and "-0,07" as -7.
    void newBalanceTakesTheSelectedAccount_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comma and one decimal") << "050309"
                                               << "1234,5"
                                               << "7|2009-03-05|123450"
                                               << "1234,50";
        QTest::newRow("whole amount") << "311295"
                                      << "12"
                                      << "7|1995-12-31|1200"
                                      << "12,00";
        QTest::newRow("negative cents") << "010126"
                                        << "-0,07"
                                        << "7|2026-01-01|-7"
                                        << "-0,07";
    }
    void newBalanceTakesTheSelectedAccount() {
        QFETCH(QString, date);
        QFETCH(QString, amount);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        const QString path = freshDb();
        Section s(path);
        BalancesPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        // Choosing account 7 fills the holder box from that account's row.
        selectAccount(p.accountsGrid, "7");
        QCOMPARE(p.holderEdit->text(), QString("Caixa da loja"));

        p.balancesGrid->setFocus();
        // Insert opens a new row that already carries the selected account's code in its first
        // cell, with the date and amount still empty.
        QTest::keyClick(p.balancesGrid, Qt::Key_Insert);
        QCOMPARE(s.dm.balances.state(), data::State::Insert);
        const int row = s.dm.balances.currentRow();
        QCOMPARE(gridRow(p.balancesGrid, row), (QStringList{"7", "", ""}));

        // From the account cell to the date cell.
        QTest::keyClick(p.balancesGrid, Qt::Key_Right);
        typeInCell(p.balancesGrid, date);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // on to the amount's cell
        typeInCell(p.balancesGrid, amount);
        // Return writes the amount into the row but does not post it; the server still holds only
        // the fixture's two balances.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the grid writes the cell once the key is handled
        QCOMPARE(s.messages.shown, QStringList());
        QCOMPARE(gridRow(p.balancesGrid, row).at(2), shown);
        QCOMPARE(serverRows(path, "select count(*) from SALDOS"), QStringList{"2"}); // not sent while typed

        // Leaving the row posts it; the direction is chosen so that the move stays inside the
        // grid, down from the first row and up from any other.
        QTest::keyClick(p.balancesGrid, row == 0 ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(s.messages.shown, QStringList());
        QCOMPARE(s.dm.balances.state(), data::State::Browse);
        // The new balance is expected under key 3, after the fixture's keys 1 and 2.
        QCOMPARE(serverRows(path, "select CODCONTA, DATA, SALDOINICIAL from SALDOS where CODIGOSALDO = 3"),
                 QStringList{stored});
        // The fixture's two balances plus the posted one.
        QCOMPARE(p.balancesGrid->model()->rowCount(), 3);
    }

    // Also guards against the refusal quoting '//09', a text the operator never saw.
    void dateWithoutDayAndMonthIsRefused() {
        const QString path = freshDb();
        Section s(path);
        BalancesPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        p.balancesGrid->setFocus();
        QTest::keyClick(p.balancesGrid, Qt::Key_Insert);
        QTest::keyClick(p.balancesGrid, Qt::Key_Right);
        // F2 opens the date cell's editor, which is looked up as the focused line edit.
        QTest::keyClick(p.balancesGrid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // The six positions "__/__/" are skipped, so "09" fills only the year.
        editor->setCursorPosition(6); // past the empty day and month
        for (QChar c : QString("09"))
            sendKey(editor, c);
        QCOMPARE(editor->displayText(), QString("__/__/09"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();

        // Exactly one refusal, and it quotes the mask's text as the operator saw it.
        QCOMPARE(s.messages.shown.size(), 1);
        QVERIFY2(
            s.messages.shown[0].startsWith("A data '__/__/09' do campo DATA está incompleta"), // as typed
            qPrintable(s.messages.shown[0]));
        // After the refusal the row stays in insert with no date, and nothing reaches the server.
        QCOMPARE(s.dm.balances.state(), data::State::Insert);
        QVERIFY(s.dm.balances.value("DATA").isNull());
        QCOMPARE(serverRows(path, "select count(*) from SALDOS"), QStringList{"2"});
    }

    // A stored date edited in its day only keeps its year: outside the window
    // of the two-digit rule the cell opens with four year digits.
    void editedDayKeepsTheStoredYear_data() {
        QTest::addColumn<QDate>("stored");
        QTest::addColumn<QString>("opensWith");
        const int y = QDate::currentDate().year();
        // Builds the text the cell should open with; for 1970 that is "01/01/70" with two year
        // digits and "01/01/1970" with four.
        const auto row = [](const QDate& d, int digits) {
            return d.toString("dd/MM/") + QString::number(d.year()).right(digits);
        };
        const QDate dates[] = {QDate(1970, 1, 1), QDate(y - 50, 3, 1),   QDate(y - 49, 3, 1),
                               QDate(2009, 1, 2), QDate(y + 50, 12, 31), QDate(y + 51, 12, 31),
                               QDate(1900, 6, 30)};
        for (const QDate& d : dates) {
            // A year is in the window when expanding its last two digits gives it back; for 2009,
            // if expandYear(9) returns 2009, the cell should open with "02/01/09", otherwise with
            // "02/01/2009".
            const bool inWindow = data::expandYear(d.year() % 100) == d.year();
            QTest::newRow(qPrintable(d.toString(Qt::ISODate))) << d << row(d, inWindow ? 2 : 4);
        }
    }
    void editedDayKeepsTheStoredYear() {
        QFETCH(QDate, stored);
        QFETCH(QString, opensWith);
        const QString path = freshDb();
        {
            fb::Connection con(tftest::client(), tftest::params(path));
            // An extra balance with key 9 and the amount 777.77 is added, so that its row can be
            // found in the grid by "777,77".
            tftest::runScript(con, QString("insert into SALDOS values (9, '3', '%1', 777.77)")
                                       .arg(stored.toString(Qt::ISODate)));
        }
        Section s(path);
        BalancesPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        int row = -1;
        for (int r = 0; r < p.balancesGrid->model()->rowCount(); ++r)
            if (gridRow(p.balancesGrid, r).at(2) == "777,77") row = r;
        QVERIFY(row >= 0);
        // A click on the row's date cell, in column 1.
        QTest::mouseClick(p.balancesGrid->viewport(), Qt::LeftButton, {},
                          p.balancesGrid->visualRect(p.balancesGrid->model()->index(row, 1)).center());
        QTest::keyClick(p.balancesGrid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->displayText(), opensWith);
        // From position 0 the two digits overwrite the day; the month and the year are left as the
        // cell opened them.
        editor->setCursorPosition(0);
        for (QChar c : QString("15"))
            sendKey(editor, c);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        // Every stored date's month has a 15th, so the expected value is valid; 2009-01-02, for
        // example, should be stored as 2009-01-15.
        QTest::keyClick(p.balancesGrid, row == 0 ? Qt::Key_Down : Qt::Key_Up); // leaving the row posts it
        QCOMPARE(s.messages.shown, QStringList());
        QCOMPARE(serverRows(path, "select DATA from SALDOS where CODIGOSALDO = 9"),
                 QStringList{QDate(stored.year(), stored.month(), 15).toString(Qt::ISODate)});
    }

    // Every cell editor takes what it made with it when it closes.
    void closedEditorsLeaveNothingBehind() {
        Section s(freshDb());
        BalancesPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        for (int i = 0; i < 10; ++i) {
            // Each round opens and cancels both editors of the first row.
            for (int col : {1, 2}) { // the date's masked box and the amount's box
                QTest::mouseClick(
                    p.balancesGrid->viewport(), Qt::LeftButton, {},
                    p.balancesGrid->visualRect(p.balancesGrid->model()->index(0, col)).center());
                QTest::keyClick(p.balancesGrid, Qt::Key_F2);
                QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
                // Escape closes the editor without writing the cell.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
        }
        // Editors removed with deleteLater are destroyed only when deferred deletes run, so they
        // are flushed before anything is counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Any line edit or validator left under the grid would mean a closed editor was not
        // destroyed.
        QCOMPARE(p.balancesGrid->findChildren<QLineEdit*>().size(), 0);
        QCOMPARE(p.balancesGrid->findChildren<QValidator*>().size(), 0);
    }

    void balancesOfEveryAccountAreListed() {
        Section s(freshDb());
        BalancesPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        selectAccount(p.accountsGrid, "7");
        // Selecting account 7 does not narrow the grid: both fixture balances are still listed,
        // account 3's first.
        QCOMPARE(p.balancesGrid->model()->rowCount(), 2);
        QCOMPARE(gridRow(p.balancesGrid, 0), (QStringList{"3", "02/01/09", "100,00"}));
        QCOMPARE(gridRow(p.balancesGrid, 1), (QStringList{"7", "02/01/09", "25,50"}));
    }

    void tabVisitsTheControlsInOrder() {
        Section s(freshDb());
        BalancesPanel& p = *s.panel;
        QVERIFY(QTest::qWaitForWindowActive(&p));
        // The panel's own list of its controls in Tab order.
        const QList<QWidget*> order = p.tabOrder();
        QCOMPARE(order.size(), 5);
        for (int i = 0; i + 1 < order.size(); ++i) {
            // Tab moves between the grid's cells instead of leaving it, so the step out of the
            // grid is not checked.
            if (qobject_cast<QTableView*>(order[i])) continue; // Tab moves between the grid's cells
            order[i]->setFocus();
            QTest::keyClick(order[i], Qt::Key_Tab);
            // Widgets are compared by object name, so each control needs a distinct one for the
            // check to be meaningful.
            QCOMPARE(QApplication::focusWidget()->objectName(), order[i + 1]->objectName());
        }
    }
};

QTEST_MAIN(TestBalancesPanel)
#include "test_balances_panel.moc"
