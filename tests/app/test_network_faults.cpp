// The whole window over a network that fails, a test proxy between it and a
// server of the test's own: a table of faults (a silent server, a reset, a slow
// link, a server restarted) by the operator's moments (login, opening a
// section, "Salvar", the save's commit, "Sair", a termination request). For
// each, how long the window's event loop went without answering, what the
// operator read, and what the server and the recovery file hold.
#include "access/password_transform.h"
#include "app/server_wait.h"
#include "app_fixture.h"
#include "private_server.h"
#include "tcp_proxy.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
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

// The operator at the program's own boxes: reads each as it shows, and presses Enter where the
// keyboard's focus is (or clicks the button named `click` on a question).
class BoxReader {
  public:
    explicit BoxReader(QString click) : click_(std::move(click)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }
    QStringList read;     // each box's text, in order
    QStringList defaults; // each question's default button
    std::function<void()> onQuestion;

  private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last_) return;
        last_ = box;
        read << box->text();
        const bool question = box->icon() == QMessageBox::Question;
        if (question) {
            defaults << (box->defaultButton() ? box->defaultButton()->text().remove('&') : QString());
            if (onQuestion) onQuestion();
            for (QAbstractButton* b : box->buttons())
                if (!click_.isEmpty() && b->text().remove('&') == click_) {
                    b->click();
                    return;
                }
        }
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    }
    QString click_;
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

// The data module's creation as the program makes it again at the session's start.
std::function<void()> creation(AppFixture& f) {
    return [&f] {
        app::connectDataModule(
            *f.dm, f.settings, f.op, f.suiteFolder, "tester",
            [&f](const QString& c) { f.form->setWindowTitle(c); }, *f.said);
    };
}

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
            tftest::runScript(
                con, QString("insert into ESTACOES (ESTACAO, DATBASNAM, USUARIO) values ('01', "
                             "'C:\\TRIVANEL\\DADOS\\TRIVANEL.BD', 'TESTER');"
                             "insert into USUARIOS (USUARIO, SENHA, ACESSO) values ('%1', '%2', "
                             "'SSSSSSISSS');"
                             "insert into CONTAS (CODIGOCTA, TIPOCONTA, NUMCONTA, TITULARCTA) values "
                             "(1, 'Banco', '900', 'Alfa')")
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
            for (const char* moment : {"login", "section open", "save", "commit", "Sair", "SIGTERM"})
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
        auto* p = tftest::ui(w).paymentConditionsPanel;
        const QString name = QString("%1 %2").arg(fault, moment);
        const bool saving = moment != "login" && moment != "section open";
        const bool atCommit = moment == "commit" && fault != "delay";
        // "Sair" stores the account being edited; the other moments a new payment condition.
        // (the accounts' box exists once "Contas" was shown)
        QLineEdit* typedIn = moment == "Sair" ? nullptr : p->descriptionEdit;
        const QString stored =
            moment == "Sair" ? "select TITULARCTA from CONTAS" : "select DESCRICAO from FORMASPG";
        int commitTrip = 0;
        if (moment == "commit") {
            // Two saves like the one to come, the second counted (its statements were prepared by the
            // first): its commit is the round trip before the reading back, the last one.
            for (const char* before : {" (1)", " (2)"}) {
                AppFixture::click(p->addButton);
                tftest::type(p->descriptionEdit, name + before);
                proxy->resetCount();
                AppFixture::click(p->saveButton);
                commitTrip = proxy->roundTrips() - 1;
            }
            QCOMPARE(f.messages.shown, QStringList());
        }
        if (moment == "Sair") {
            AppFixture::click(tftest::ui(w).accountsButton);
            typedIn = tftest::ui(w).accountsPanel->holderEdit;
            tftest::typeOver(typedIn, name);
        } else if (saving) {
            AppFixture::click(p->addButton);
            tftest::type(typedIn, name);
        }

        if (atCommit) {
            // The link fails as the commit goes out: silent, or reset (the server's process gone).
            proxy->resetCount();
            proxy->faultAtTrip(commitTrip,
                               fault == "silent" ? TcpProxy::Mode::Silent : TcpProxy::Mode::Reset);
        } else {
            if (fault == "silent") proxy->setMode(TcpProxy::Mode::Silent);
            if (fault == "reset") QVERIFY(proxy->resetLinks());
            if (fault == "restart") {
                QVERIFY(server->stop());
                QVERIFY(server->restart(database));
            }
        }
        if (fault == "delay") proxy->setDelay(200ms);

        if (!atCommit) proxy->resetCount();
        Responsiveness r;
        QElapsedTimer t;
        t.start();
        if (moment == "login") {
            QTest::keyClicks(tftest::ui(w).loginPanel->passwordEdit, "123");
            tftest::ui(w).loginPanel->nameEdit->setText("ADMIN");
            QTest::mouseClick(tftest::ui(w).loginPanel->okButton, Qt::LeftButton);
        } else if (moment == "section open") {
            AppFixture::click(tftest::ui(w).accountsButton);
        } else if (moment == "Sair") {
            f.messages.answer = false; // asked whether to leave what was not saved: the operator stays
            AppFixture::click(tftest::ui(w).exitButton);
        } else if (moment == "SIGTERM") {
            // What the program does on a termination request with no call out: the window's save is
            // bounded by the ending's deadline, then the window closes.
            fb::endCallsBy(std::chrono::steady_clock::now() + 4s);
            w.terminate();
            fb::resumeCalls();
        } else {
            AppFixture::click(p->saveButton);
        }
        const qint64 took = t.elapsed();
        qInfo("%s: the action took %lld ms and %d round trips; the window's loop was blocked at most %lld ms",
              qPrintable(name), took, proxy->roundTrips(), r.maxGapMs());
        // Never frozen: a freeze would last the whole call, at least the bound.
        QVERIFY2(r.maxGapMs() < 1000, qPrintable(QString::number(r.maxGapMs())));

        const QString shown = (f.messages.shown + f.messages.asked).join('\n');
        qInfo("%s: the operator read: %s", qPrintable(name), qPrintable(shown));
        const QStringList files = QDir(f.suiteFolder).entryList({"ALTERACOES NAO GRAVADAS *.txt"});
        if (moment == "SIGTERM") {
            QVERIFY2(took < 10000, qPrintable(QString::number(took)));
            QVERIFY(!w.isVisible());
            if (fault == "silent") {
                // Nothing reached the server: the typed row is in the recovery file.
                QCOMPARE(files.size(), 1);
                QFile kept(f.suiteFolder + files[0]);
                QVERIFY(kept.open(QIODevice::ReadOnly));
                QVERIFY2(kept.readAll().contains(name.toLatin1()), qPrintable(files[0]));
                QVERIFY(!onServer("select DESCRICAO from FORMASPG").contains(name));
            } else {
                QCOMPARE(files, QStringList());
                QCOMPARE(onServer("select DESCRICAO from FORMASPG").count(name), 1);
            }
            proxy->setMode(TcpProxy::Mode::Forward);
            proxy->setDelay(0ms);
            return;
        }
        QCOMPARE(files, QStringList()); // the operator is there: nothing goes to a file

        if (fault == "silent") {
            QVERIFY(r.noteSeen());
            // The call's bound, a second to cancel and one to cut the link; after a commit or a failed
            // save at "Sair", the reading back on a fresh link meets the silence too.
            const int calls = moment == "commit" || moment == "Sair" ? 2 : 1;
            QVERIFY2(took < calls * (2000 + 2500), qPrintable(QString::number(took)));
            if (moment == "commit") {
                // The commit went out and its answer never came: the operator is told it is not known
                // whether the server stored the row, and the row stays on screen.
                QVERIFY2(shown.contains("não se sabe se o servidor"), qPrintable(shown));
                QVERIFY2(!shown.contains("não foi gravada"), qPrintable(shown)); // never a guess
            } else {
                QVERIFY2(shown.contains("o servidor não respondeu"), qPrintable(shown));
            }
            if (moment == "login") QVERIFY(tftest::ui(w).loginPanel->isVisible()); // the login is not skipped
            if (moment == "Sair") {
                QVERIFY(w.isVisible()); // asked, the operator stayed
                QCOMPARE(f.messages.asked.size(), 1);
            }
            if (saving) {
                // What the operator typed is still there, and reaches the server once it answers.
                QCOMPARE(typedIn->text(), name);
                if (moment != "commit") QVERIFY(!onServer(stored).contains(name));
                // The links held silent are reset: what they held never reaches the server.
                QVERIFY(proxy->resetLinks());
                proxy->setMode(TcpProxy::Mode::Forward);
                f.messages.shown.clear();
                f.messages.answer = true;
                AppFixture::click(moment == "Sair" ? tftest::ui(w).exitButton : p->saveButton);
                QCOMPARE(f.messages.shown, QStringList());
                if (moment == "Sair") QVERIFY(!w.isVisible());
            }
            proxy->setMode(TcpProxy::Mode::Forward);
            f.messages.shown.clear();
            if (moment == "section open") {
                // The section's button stays usable, and the next click reconnects: the section opens.
                QVERIFY(tftest::ui(w).accountsButton->isEnabled());
                AppFixture::click(tftest::ui(w).accountsButton);
                QCOMPARE(tftest::ui(w).sectionTitle->text(), QString("Contas"));
                QCOMPARE(f.messages.shown, QStringList());
            }
        } else if (atCommit) {
            // The link reset as the commit went out (the server's process gone, or the link): the row is
            // read back on a fresh link; the operator hears what became of it, and it is stored once.
            if (fault == "restart") {
                QVERIFY(server->stop());
                QVERIFY(server->restart(database));
            }
            proxy->setMode(TcpProxy::Mode::Forward);
            QVERIFY2(!shown.isEmpty(), "the operator was not told");
            if (p->editArea->isVisible()) AppFixture::click(p->saveButton);
        } else {
            // A reset or a restart between two actions, or a slow link: the action works at its first try.
            QCOMPARE(f.messages.shown, QStringList());
            if (moment == "login") QVERIFY(!tftest::ui(w).loginPanel->isVisible());
            if (moment == "section open") QCOMPARE(tftest::ui(w).sectionTitle->text(), QString("Contas"));
            if (moment == "Sair") QVERIFY(!w.isVisible());
        }
        if (saving) QCOMPARE(onServer(stored).count(name), 1);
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
        w.prepareAtSessionStart(creation(f));
        w.show();
        w.startSession();
        QCOMPARE(f.messages.shown.size(), 1); // not shown again: the question follows at once
        QCOMPARE(f.messages.asked, QStringList{app::MainWindow::kSessionRetryQuestion});
        QCOMPARE(f.messages.defaults, QList{platform::Messages::Default::Yes});
        QVERIFY(!tftest::ui(w).loginPanel->isVisible());
        QVERIFY(!tftest::ui(w).accountsButton->isEnabled());
        QVERIFY(!tftest::ui(w).paymentConditionsPanel->isEnabled());

        proxy->setMode(TcpProxy::Mode::Forward);
        QTRY_VERIFY_WITH_TIMEOUT(tftest::ui(w).loginPanel->isVisible(), 30000);
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY2(w.windowTitle().contains("Estação: 01"), qPrintable(w.windowTitle()));
        QVERIFY(tftest::ui(w).accountsButton->isEnabled());
    }

    // The same on the program's own boxes, the operator only pressing Enter (or "Não"): one failure
    // box, then the question, whose Enter tries again; the retry works once the server answers.
    void serverDownAtStartUpEnterOnly_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Enter") << QString();
        QTest::newRow("Não") << QString("Não");
    }
    void serverDownAtStartUpEnterOnly() {
        QFETCH(QString, answer);
        proxy->setDelay(0ms);
        proxy->setMode(TcpProxy::Mode::Reset);
        BoxReader reader(answer);
        // The server comes back while the operator reads the question.
        reader.onQuestion = [this] { proxy->setMode(TcpProxy::Mode::Forward); };
        tftest::AppOptions o;
        o.centralServer = QString("127.0.0.1/%1").arg(proxy->port());
        o.skipLogin = false;
        o.activate = false;
        o.realBoxes = true;
        AppFixture f(o);
        app::MainWindow& w = *f.form;
        app::ServerWait wait(&w);
        w.prepareAtSessionStart(creation(f));
        w.show();
        w.startSession();
        if (answer.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(tftest::ui(w).loginPanel->isVisible(), 30000);
            QVERIFY2(w.windowTitle().contains("Estação: 01"), qPrintable(w.windowTitle()));
            QVERIFY(tftest::ui(w).accountsButton->isEnabled());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000); // the program ends with its window
        }
        QCOMPARE(reader.read.size(), 2);
        // The proxy's reset reads as a link that failed or as a server that refused, as the moment falls.
        QVERIFY2(reader.read[0].startsWith("Não foi possível comunicar com o servidor do banco de dados.") ||
                     reader.read[0].startsWith("O servidor do banco de dados recusou a conexão"),
                 qPrintable(reader.read[0]));
        QCOMPARE(reader.read[1], QString(app::MainWindow::kSessionRetryQuestion).replace('\r', '\n'));
        QCOMPARE(reader.defaults, QStringList{"Sim"});
    }
};

QTEST_MAIN(TestNetworkFaults)
#include "test_network_faults.moc"
