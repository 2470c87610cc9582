// The payment defaults and boleto data sections on a real embedded database,
// driven by keys.
#include "app_fixture.h"
#include "data/data_module.h"
#include "editors/boleto_panel.h"
#include "editors/defaults_panel.h"
#include "fbtest.h"
#include "platform/codec.h"
#include "recorder.h"

#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

using editors::BoletoPanel;
using editors::DefaultsPanel;

namespace {

// Bank accounts 3 and 5, cash account 7.
const char* kAccounts = "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) "
                        "values (3, 'Banco', '100-1', 'Farmacia Alfa');\n"
                        "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) "
                        "values (5, 'Banco', '300', 'Filial Centro');\n"
                        "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) "
                        "values (7, 'Caixa', '200', 'Caixa da loja')";

// What the boleto data section reads on entry: the bank accounts only.
const QString kBankAccounts =
    "Select CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, NUMCONTA, DIGITOCONTA, "
    "TITULARCTA, DIAVENCIM, LIMITECREDITO, PRAZOPAGTO, TARIFA from CONTAS where TIPOCONTA = 'Banco' "
    "order by CODIGOCTA";

// A data module on a fresh database holding `fixture`.
struct Module {
    // Collects the messages the panels would show the operator; after each post the tests expect
    // `shown` to still be empty.
    tftest::Recorder messages;
    data::DataModule dm;

    // Runs `fixture` on the fresh database through a connection of its own before the data module
    // is pointed at it; an empty fixture leaves the database as it was made.
    Module(const QString& path, const QString& fixture) {
        if (!fixture.isEmpty()) {
            // This connection lives only inside the block, so the script has run before the data
            // module's connection is set up.
            fb::Connection con(tftest::client(), tftest::params(path));
            tftest::runScript(con, fixture);
        }
        dm.connection.setParam("DataBase", path);
        dm.connection.libraryFile = [](const QString&) { return tftest::clientLibrary(); };
        // The same separators every test in these files sets; the dates typed use '/' and the
        // amounts ','.
        dm.setSeparators({'/', ':', ','});
    }
};

// Shows `panel` in an active window.
bool showActive(QWidget& panel) {
    // Key clicks reach the focus widget only in an active window, so this returns false when
    // activation times out, and every caller wraps it in QVERIFY.
    panel.show();
    QApplication::setActiveWindow(&panel);
    return QTest::qWaitForWindowActive(&panel);
}

using tftest::type;

using tftest::serverRows;

// Tab from each control but the last reaches the next one of `order`.
void checkTabOrder(const QList<QWidget*>& order) {
    // Stops at the second-to-last control, so a Tab from the last one, and any wrap-around to the
    // first, is never checked.
    for (int i = 0; i + 1 < order.size(); ++i) {
        order[i]->setFocus();
        QTest::keyClick(order[i], Qt::Key_Tab);
        // Compares object names rather than pointers, so a failure names both controls.
        QCOMPARE(QApplication::focusWidget()->objectName(), order[i + 1]->objectName());
    }
}

} // namespace

class TestDefaultsBoletoPanels : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Numbers the database files defaults1.fdb, defaults2.fdb and so on, giving each test a
    // database of its own in a folder that is removed with the test object.
    int n = 0;

    QString freshDb() { return tftest::freshDatabase(dir.path(), QString("defaults%1.fdb").arg(++n)); }

  private slots:
    // ---- payment defaults ----

    void typedDefaultIsStoredAsTyped_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<data::State>("state");
        QTest::addColumn<QString>("stored"); // TIPOFORMA|MEIOPADRAO|CTAPADRAO
        QTest::addColumn<int>("key");        // the key pressed after typing
        // The fixture row in column order TIPOFORMA, MEIOPADRAO, CTAPADRAO, so DBComboBox3, 4 and
        // 5 show those three columns in turn, as the `stored` values of the rows below bear out.
        const QString row = "insert into FORMAPAD values ('Dia Fixo', 'Dinheiro', '100-1')";
        // On an empty table the first typed character puts the dataset into Insert, and the two
        // columns not typed into read back from the server as empty text between the bars.
        QTest::newRow("empty table: the first change starts the row")
            << ""
            << "DBComboBox4"
            << "Boleto" << data::State::Insert << "|Boleto|" << int(Qt::Key_Tab);
        // With a row already there, typing puts the dataset into Edit instead, and the other two
        // columns keep the fixture's values.
        QTest::newRow("means not among the items")
            << row << "DBComboBox4"
            << "Duplicata" << data::State::Edit << "Dia Fixo|Duplicata|100-1" << int(Qt::Key_Tab);
        QTest::newRow("type in other letter case than its item")
            << row << "DBComboBox3"
            << "dias corridos" << data::State::Edit << "dias corridos|Dinheiro|100-1" << int(Qt::Key_Tab);
        // Return must commit the typed text just as Tab does, with no completion from the list.
        QTest::newRow("type in other letter case, then Enter")
            << row << "DBComboBox3"
            << "dia fixo" << data::State::Edit << "dia fixo|Dinheiro|100-1" << int(Qt::Key_Return);
        QTest::newRow("type not among the items")
            << row << "DBComboBox3"
            << "Dia Útil" << data::State::Edit << "Dia Útil|Dinheiro|100-1" << int(Qt::Key_Tab);
        // An account number that is not among the two listed is stored as typed.
        QTest::newRow("account typed")
            << row << "DBComboBox5"
            << "999-9" << data::State::Edit << "Dia Fixo|Dinheiro|999-9" << int(Qt::Key_Tab);
    }
    // Also guards against the list completing what was typed: "Boleto" became the item "Boleto bancário",
    // "dias corridos" the item "Dias Corridos".
    void typedDefaultIsStoredAsTyped() {
        QFETCH(QString, fixture);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(data::State, state);
        QFETCH(QString, stored);
        QFETCH(int, key);
        const QString path = freshDb();
        Module m(path, fixture);
        DefaultsPanel p(m.dm, m.messages);
        m.dm.paymentDefaults.open();
        p.meansBox->addItems({"Dinheiro", "Cheque", "Boleto bancário"}); // as the main window fills them
        p.accountBox->addItems({"100-1", "300"});
        QVERIFY(showActive(p));

        auto* list = p.findChild<widgets::DBComboBox*>(box);
        QVERIFY(list);
        list->setFocus();
        // Selecting everything first makes the typed text replace the fixture's value rather than
        // add to it.
        list->lineEdit()->selectAll();
        type(list, typed);
        // Checked before the closing key: typing alone moves the dataset out of Browse.
        QCOMPARE(m.dm.paymentDefaults.state(), state);
        QTest::keyClick(list, Qt::Key(key));
        // Lets queued handling of the key run before the box's text is read.
        QCoreApplication::processEvents();
        QCOMPARE(list->currentText(), typed);
        const QString before = fixture.isEmpty() ? "0" : "1"; // nothing is sent before the post
        // The row count is still 0 or 1, so the change so far lives only in memory.
        QCOMPARE(serverRows(path, "select count(*) from FORMAPAD"), QStringList{before});

        m.dm.paymentDefaults.post(); // as the shutdown does
        QCOMPARE(m.messages.shown, QStringList());
        QCOMPARE(serverRows(path, "select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD"),
                 QStringList{stored});
    }

    // Picking the second kind from the open list on an empty table starts a row holding only that
    // kind; the test adds no items, so the panel supplies the kinds itself.
    void chosenDefaultIsStored() {
        const QString path = freshDb();
        Module m(path, "");
        DefaultsPanel p(m.dm, m.messages);
        m.dm.paymentDefaults.open();
        QVERIFY(showActive(p));
        p.kindBox->setFocus();
        p.kindBox->showPopup();
        QAbstractItemView* view = p.kindBox->view();
        // QTRY waits because the popup becomes visible only after events are processed.
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(view->model()->index(1, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(p.kindBox->currentText(), QString("Dias Corridos"));
        QCOMPARE(m.dm.paymentDefaults.state(), data::State::Insert);
        m.dm.paymentDefaults.post();
        QCOMPARE(serverRows(path, "select TIPOFORMA, MEIOPADRAO, CTAPADRAO from FORMAPAD"),
                 QStringList{"Dias Corridos||"});
    }

    void defaultsTabFromTheBottomGroupUp() {
        Module m(freshDb(), "");
        DefaultsPanel p(m.dm, m.messages);
        m.dm.paymentDefaults.open();
        QVERIFY(showActive(p));
        // Tab runs kind, means, account, and the loop below then walks that order with real key
        // presses.
        QCOMPARE(p.tabOrder(), (QList<QWidget*>{p.kindBox, p.meansBox, p.accountBox}));
        checkTabOrder(p.tabOrder());
    }

    // ---- boleto data ----

    void lookupShowsTheStoredBankAccount_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bank account") << 5 << "300";
        // Account 7 is a cash account, so the bank-only list lacks it and the box shows nothing.
        QTest::newRow("cash account, not listed") << 7 << "";
        // Code 9 names no account at all, and the box is empty here too.
        QTest::newRow("deleted account") << 9 << "";
    }
    void lookupShowsTheStoredBankAccount() {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        // The fixture adds one CONTAPAD row that points at `stored`, with document kind 'DM'.
        Module m(freshDb(), QString(kAccounts) + ";\ninsert into CONTAPAD (CODIGOCONTA, ESPDOCUM) values (" +
                                QString::number(stored) + ", 'DM')");
        BoletoPanel p(m.dm, m.messages);
        // The SQL is set before opening, so only the bank accounts 3 and 5 are read.
        m.dm.accounts.setSql(kBankAccounts);
        m.dm.accounts.open();
        m.dm.boletoData.open();
        QVERIFY(showActive(p));
        // Two items, accounts 3 and 5, whatever the stored code is.
        QCOMPARE(p.accountBox->count(), 2);
        QCOMPARE(p.accountBox->currentText(), shown);
        QCOMPARE(p.holderEdit->text(), QString("Farmacia Alfa")); // the first listed account stays current
        QCOMPARE(p.documentKindEdit->text(), QString("DM"));
        // Showing the panel and looking up the account leave the row unchanged.
        QCOMPARE(m.dm.boletoData.state(), data::State::Browse);
    }

    void pickingAnAccountStoresItsCode() {
        const QString path = freshDb();
        // The stored account 7 is a cash account, so the box starts with no current item.
        Module m(path, QString(kAccounts) + ";\ninsert into CONTAPAD (CODIGOCONTA) values (7)");
        BoletoPanel p(m.dm, m.messages);
        m.dm.accounts.setSql(kBankAccounts);
        m.dm.accounts.open();
        m.dm.boletoData.open();
        QVERIFY(showActive(p));
        p.accountBox->setFocus();
        // From no current item, the first Down selects the first listed account, 100-1, and the
        // holder follows it.
        QTest::keyClick(p.accountBox, Qt::Key_Down);
        QCOMPARE(p.accountBox->currentText(), QString("100-1"));
        QCOMPARE(p.holderEdit->text(), QString("Farmacia Alfa"));
        QTest::keyClick(p.accountBox, Qt::Key_Down);
        QCOMPARE(p.accountBox->currentText(), QString("300"));
        QCOMPARE(p.holderEdit->text(), QString("Filial Centro"));
        // Moving to an item puts the boleto data into Edit, even though nothing was typed.
        QCOMPARE(m.dm.boletoData.state(), data::State::Edit);
        m.dm.boletoData.post(); // as leaving the panel does
        QCOMPARE(m.messages.shown, QStringList());
        // 5 is the code of account '300', the item chosen last.
        QCOMPARE(serverRows(path, "select CODIGOCONTA from CONTAPAD"), QStringList{"5"});
    }

    void boletoTabSkipsTheHolder() {
        Module m(freshDb(), kAccounts);
        BoletoPanel p(m.dm, m.messages);
        m.dm.accounts.setSql(kBankAccounts);
        m.dm.accounts.open();
        m.dm.boletoData.open();
        QVERIFY(showActive(p));
        const QList<QWidget*> order = p.tabOrder();
        // Twelve controls, from the account box to the sixth instruction, and the holder is not
        // among them.
        QCOMPARE(order.size(), 12);
        QCOMPARE(order.first(), p.accountBox);
        QCOMPARE(order.last(), p.instructions6Edit);
        checkTabOrder(order);
        // NoFocus keeps Tab and clicks off the holder, which only shows the current account's
        // data.
        QCOMPARE(p.holderEdit->focusPolicy(), Qt::NoFocus);
    }
};

// QTEST_MAIN builds a full application object, which the widgets need.
QTEST_MAIN(TestDefaultsBoletoPanels)
#include "test_defaults_boleto_panels.moc"
