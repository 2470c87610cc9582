// The whole window over a network that fails, a test proxy between it and a
// server of the test's own: a table of faults (a silent server, a reset, a slow
// link, a server restarted) by the operator's moments (login, opening a
// section, "Salvar"). For each, how long the window's event loop went without
// answering, what the operator read, and what the server holds.
#include "access/password_transform.h"
#include "app/server_wait.h"
#include "app_fixture.h"
#include "private_server.h"
#include "tcp_proxy.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;
using tftest::AppFixture;
using tftest::TcpProxy;

namespace {

constexpr auto kBound = 2s;

// How the window's thread answers while an action runs: a timer of its own
// ticks every 10 ms; the longest gap between two ticks is how long the window
// was frozen. Also whether the waiting note came up.
class Responsiveness {
  public:
    Responsiveness() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            maxGap_ = std::max(maxGap_, clock_.restart());
            if (QWidget* w = QApplication::activeModalWidget();
                w && w->objectName() == app::ServerWait::kNoteName)
                noteSeen_ = true;
        });
        clock_.start();
        timer_.start(10);
    }
    qint64 maxGapMs() const { return maxGap_; }
    bool noteSeen() const { return noteSeen_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 maxGap_ = 0;
    bool noteSeen_ = false;
};

QString transformed(const char* text) {
    return QString::fromStdString(operator_access::passwordTransform(std::string_view(text)));
}

} // namespace

class TestNetworkFaults : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    std::unique_ptr<tftest::PrivateServer> server;
    std::unique_ptr<TcpProxy> proxy;
    QString database; // the suite's database on the server, reached straight

    QStringList onServer(const QString& sql) {
        fb::Connection con(tftest::client(), tftest::params(database));
        QStringList out;
        for (const fb::Row& r : con.query(sql.toStdString()).rows)
            out << QString::fromStdString(r[0].text);
        return out;
    }

  private slots:
    void initTestCase() {
        TF_REQUIRE_SERVER();
        server = std::make_unique<tftest::PrivateServer>(root.path());
        QVERIFY(server->start());
        database = server->prefix() + "C:\\trivanel\\dados\\trivanel.bd";
        {
            fb::Connection con(tftest::client(), tftest::params(database));
            tftest::runScript(con,
                              QString("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('01', "
                                      "'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', 'TESTER');"
                                      "insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('%1', '%2', "
                                      "'SSSSSSISSS')")
                                  .arg(transformed("ADMIN"), transformed("123")));
        }
        proxy = std::make_unique<TcpProxy>(server->prefix().section('/', 1).section(':', 0, 0).toInt());
        fb::setCallBound(kBound);
    }
    void cleanupTestCase() { fb::setCallBound(fb::kDefaultCallBound); }

    void faultAtEachMoment_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("moment");
        for (const char* fault : {"silent", "reset", "delay", "restart"})
            for (const char* moment : {"login", "section open", "save"})
                QTest::addRow("%s at %s", fault, moment) << QString(fault) << QString(moment);
    }
    void faultAtEachMoment() {
        QFETCH(QString, fault);
        QFETCH(QString, moment);
        proxy->setMode(TcpProxy::Mode::Forward);
        proxy->setDelay(0ms);
        tftest::AppOptions o;
        o.centralServer = QString("127.0.0.1/%1").arg(proxy->port());
        o.skipLogin = moment != "login";
        AppFixture f(o);
        app::MainWindow& w = *f.form;
        QCOMPARE(f.messages.shown, QStringList());
        app::ServerWait wait(&w);
        auto* p = w.paymentConditionsPanel;
        const QString name = QString("%1 %2").arg(fault, moment);
        if (moment == "save") {
            AppFixture::click(p->addButton);
            tftest::type(p->descriptionEdit, name);
        }

        if (fault == "silent") proxy->setMode(TcpProxy::Mode::Silent);
        if (fault == "delay") proxy->setDelay(200ms);
        if (fault == "reset") {
            proxy->setMode(TcpProxy::Mode::Reset);
            QTest::qWait(100);
            proxy->setMode(TcpProxy::Mode::Forward);
        }
        if (fault == "restart") {
            QVERIFY(server->stop());
            QVERIFY(server->restart(database));
        }

        proxy->resetCount();
        Responsiveness r;
        QElapsedTimer t;
        t.start();
        if (moment == "login") {
            QTest::keyClicks(w.loginPanel->passwordEdit, "123");
            w.loginPanel->nameEdit->setText("ADMIN");
            QTest::mouseClick(w.loginPanel->okButton, Qt::LeftButton);
        } else if (moment == "section open") {
            AppFixture::click(w.accountsButton);
        } else {
            AppFixture::click(p->saveButton);
        }
        const qint64 took = t.elapsed();
        qInfo("%s: the action took %lld ms and %d round trips; the window's loop was blocked at most %lld ms",
              qPrintable(name), took, proxy->roundTrips(), r.maxGapMs());
        // Never frozen: a freeze would last the whole call, at least the bound.
        QVERIFY2(r.maxGapMs() < 1000, qPrintable(QString::number(r.maxGapMs())));

        if (fault == "silent") {
            QVERIFY(r.noteSeen());
            QVERIFY(took < 2000 + 2500);
            QVERIFY2(f.messages.shown.join('\n').contains("o servidor não respondeu"),
                     qPrintable(f.messages.shown.join('\n')));
            if (moment == "login") QVERIFY(w.loginPanel->isVisible()); // the login is not skipped
            if (moment == "save") {
                // What the operator typed is still there, and reaches the server once it answers.
                QCOMPARE(p->descriptionEdit->text(), name);
                QVERIFY(!onServer("select DESCRICAO from FORMASPG").contains(name));
                proxy->setMode(TcpProxy::Mode::Forward);
                f.messages.shown.clear();
                AppFixture::click(p->saveButton);
                QCOMPARE(f.messages.shown, QStringList());
            }
            proxy->setMode(TcpProxy::Mode::Forward);
            f.messages.shown.clear();
            if (moment == "section open") {
                // The section's button stays usable, and the next click reconnects: the section opens.
                QVERIFY(w.accountsButton->isEnabled());
                AppFixture::click(w.accountsButton);
                QCOMPARE(w.sectionTitle->text(), QString("Contas"));
                QCOMPARE(f.messages.shown, QStringList());
            }
        } else {
            // A reset or a restart between two actions, or a slow link: the action works at its first try.
            QCOMPARE(f.messages.shown, QStringList());
            if (moment == "login") QVERIFY(!w.loginPanel->isVisible());
            if (moment == "section open") QCOMPARE(w.sectionTitle->text(), QString("Contas"));
        }
        if (moment == "save") QCOMPARE(onServer("select DESCRICAO from FORMASPG").count(name), 1);
        proxy->setDelay(0ms);
    }

    // The server down at start-up, back later: the login panel comes before any section, the
    // workstation is selected, and until then no section can be used.
    void serverDownAtStartUp() {
        proxy->setDelay(0ms);
        proxy->setMode(TcpProxy::Mode::Reset);
        tftest::AppOptions o;
        o.centralServer = QString("127.0.0.1/%1").arg(proxy->port());
        o.skipLogin = false;
        o.activate = false;
        AppFixture f(o);
        app::MainWindow& w = *f.form;
        QCOMPARE(f.messages.shown.size(), 1); // the workstation could not be selected
        app::ServerWait wait(&w);
        w.prepareSession = [&f, done = false]() mutable {
            if (done) return;
            app::DataModuleCreate(
                *f.dm, f.settings, f.op, f.suiteFolder, "tester",
                [&f](const QString& c) { f.form->setWindowTitle(c); }, f.messages);
            done = true;
        };
        w.show();
        w.startSession();
        QCOMPARE(f.messages.shown.size(), 2);
        QCOMPARE(f.messages.asked, QStringList{app::MainWindow::kSessionRetryQuestion});
        QVERIFY(!w.loginPanel->isVisible());
        QVERIFY(!w.accountsButton->isEnabled());
        QVERIFY(!w.paymentConditionsPanel->isEnabled());

        proxy->setMode(TcpProxy::Mode::Forward);
        QTRY_VERIFY_WITH_TIMEOUT(w.loginPanel->isVisible(), 5000);
        QCOMPARE(f.messages.shown.size(), 2);
        QVERIFY2(w.windowTitle().contains("Estação: 01"), qPrintable(w.windowTitle()));
        QVERIFY(w.accountsButton->isEnabled());
    }
};

QTEST_MAIN(TestNetworkFaults)
#include "test_network_faults.moc"
