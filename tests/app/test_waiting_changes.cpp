// A change that waits for the server, in the real window: counted in the
// status line, sent again when the operator switches sections or presses the
// navigator's check mark, and, left by an earlier run, offered back at the
// start and stored once.
#include "app_fixture.h"
#include "data/pending_journal.h"
#include "operator_input.h"
#include "platform/codec.h"

#include <QDir>
#include <QtTest>

using tftest::AppFixture;
using tftest::AppOptions;

namespace {

const QString kAccount =
    "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMBCO, NOMEBCO, NUMAGENCIA, NOMEAGENCIA, "
    "NUMCONTA, TITULARCTA) values (7, 'Banco', 341, 'Banco Itaú', 812, 'Centro', '4521-0', "
    "'Farmácia Alfa')";
const QString kHolder = "select TITULARCTA from CONTAS where CODIGOCTA = 7";

AppOptions withAccount(const QString& journalFolder = {}) {
    AppOptions o;
    o.fixtureSql = kAccount;
    o.journalFolder = journalFolder;
    return o;
}

QStringList journals(const QString& folder) {
    return QDir(folder).entryList({"ALTERACOES EM ESPERA *.txt"}, QDir::Files);
}

QString statusLine(const AppFixture& f) {
    return f.form->findChild<QLabel*>("linhaDeEstado")->text();
}

} // namespace

class TestWaitingChanges : public QObject {
    Q_OBJECT

  private slots:
    // Held by another workstation, the change waits (counted, journalled, the
    // check mark enabled); released, it goes when the operator switches sections.
    void aHeldRowGoesWhenTheOperatorSwitchesSections() {
        AppFixture f(withAccount());
        const QString own = f.dir.path() + "/proprio/";
        AppFixture::click(tftest::ui(*f.form).accountsButton);
        editors::AccountsPanel* accounts = tftest::ui(*f.form).accountsPanel;
        tftest::typeOver(accounts->holderEdit, "Tesouraria São João");
        fb::Connection other(tftest::client(), tftest::params(f.dbPath));
        fb::Transaction held = other.begin();
        held.execute("update CONTAS set NOMEBCO = NOMEBCO where CODIGOCTA = 7");
        AppFixture::click(accounts->navigator->button(widgets::DBNavigator::Post));
        QCOMPARE(int(f.dm->accounts.pending().size()), 1);
        QVERIFY2(statusLine(f).contains("1 alteração espera"), qPrintable(statusLine(f)));
        QCOMPARE(journals(own).size(), 1);
        QVERIFY(accounts->navigator->button(widgets::DBNavigator::Post)->isEnabled());
        if (const QString shot = qEnvironmentVariable("TF_SHOT"); !shot.isEmpty()) f.form->grab().save(shot);
        held.rollback();

        AppFixture::click(tftest::ui(*f.form).balancesButton);
        QCOMPARE(f.serverRows(kHolder), QStringList{"Tesouraria São João"});
        QCOMPARE(int(f.dm->accounts.pending().size()), 0);
        QCOMPARE(statusLine(f), QString());
        QCOMPARE(journals(own), QStringList());
    }

    // The check mark, while browsing, sends what waits.
    void theCheckMarkSendsWhatWaits() {
        AppFixture f(withAccount());
        AppFixture::click(tftest::ui(*f.form).accountsButton);
        editors::AccountsPanel* accounts = tftest::ui(*f.form).accountsPanel;
        tftest::typeOver(accounts->holderEdit, "Caixa | 100% = ok");
        {
            fb::Connection other(tftest::client(), tftest::params(f.dbPath));
            fb::Transaction held = other.begin();
            held.execute("update CONTAS set NOMEBCO = NOMEBCO where CODIGOCTA = 7");
            AppFixture::click(accounts->navigator->button(widgets::DBNavigator::Post));
            QCOMPARE(int(f.dm->accounts.pending().size()), 1);
            held.rollback();
        }
        QVERIFY(!f.dm->accounts.editing());
        AppFixture::click(accounts->navigator->button(widgets::DBNavigator::Post));
        QCOMPARE(f.serverRows(kHolder), QStringList{"Caixa | 100% = ok"});
        QVERIFY(!accounts->navigator->button(widgets::DBNavigator::Post)->isEnabled());
    }

    // What an earlier run left waiting is offered once after the start: "Sim"
    // stores it once; "Não" keeps it in a file of unsaved changes.
    void whatAnEarlierRunLeftIsOfferedBack_data() {
        QTest::addColumn<bool>("take");
        QTest::newRow("taken back") << true;
        QTest::newRow("kept in a file") << false;
    }
    void whatAnEarlierRunLeftIsOfferedBack() {
        QFETCH(bool, take);
        QTemporaryDir own;
        const QString folder = own.path() + "/";
        const QString typed = "Tesouraria São João | 5%";
        {
            // The journal a killed run left: the account as read, and as typed.
            data::Change c{data::Change::Update, 1, {}, {}, {}};
            c.oldValues = {7,          "Banco",    341,        "Banco Itaú",    812,
                           "Centro",   "4521-0",   QVariant(), "Farmácia Alfa", QVariant(),
                           QVariant(), QVariant(), QVariant()};
            c.newValues = c.oldValues;
            c.newValues[8] = typed;
            c.typed = {{8, typed}};
            // Its report names the columns as the accounts read them.
            const QString path = tftest::freshDatabase(own.path(), "lida.fdb");
            {
                fb::Connection con(tftest::client(), tftest::params(path));
                tftest::runScript(con, kAccount);
            }
            tftest::Module read(path);
            read.dm.accounts.open();
            QFile f(folder + "ALTERACOES EM ESPERA 2009-03-05 14-00-00 4242.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data::PendingJournal::text({&read.dm.accounts}, {{"Contas", c}}));
        }
        AppOptions options = withAccount(folder);
        options.activate = false; // the answer is set before the session starts
        AppFixture f(options);
        f.messages.answer = take;
        f.form->show();
        f.form->startSession();
        QTRY_COMPARE(f.messages.asked.size(), 1);
        QVERIFY2(f.messages.asked[0].contains("esperavam para ser gravadas"),
                 qPrintable(f.messages.asked[0]));
        QTRY_COMPARE(journals(folder), QStringList());
        QVERIFY2(f.serverRows(kHolder) == QStringList{take ? typed : "Farmácia Alfa"},
                 qPrintable(f.messages.shown.join("\n")));
        const QStringList kept = QDir(f.suiteFolder).entryList({"ALTERACOES NAO GRAVADAS *.txt"});
        QVERIFY2(kept.size() == (take ? 0 : 1), qPrintable(f.messages.shown.join("\n")));
        if (!take) {
            QFile file(f.suiteFolder + kept[0]);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains(QByteArray::fromStdString(*platform::toCp1252(typed))));
        }
        // Offered once only.
        AppFixture again(withAccount(folder));
        QTest::qWait(100);
        QCOMPARE(again.messages.asked.size(), 0);
    }
};

QTEST_MAIN(TestWaitingChanges)
#include "test_waiting_changes.moc"
