// The client layer over a network that fails: a test proxy between it and a
// server of the test's own goes silent, resets, delays, or the server restarts.
// Every wait ends within its bound, a call given up drops its link, and the
// next action works again on a fresh one.
#include "data/error_text.h"
#include "fbtest.h"
#include "private_server.h"
#include "tcp_proxy.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using tftest::TcpProxy;

namespace {

constexpr auto kBound = 2s;

QStringList namesOnServer(const QString& database) {
    fb::Connection con(tftest::client(), tftest::params(database));
    QStringList out;
    for (const fb::Row& r : con.query("select DESCRICAO from FORMASPG order by CODIGOFP").rows)
        out << QString::fromStdString(r[0].text);
    return out;
}

// Waits (up to `ms`) until every thread left in a given-up call has ended.
bool stuckThreadsEnd(int ms) {
    QElapsedTimer t;
    t.start();
    for (; t.elapsed() < ms; QThread::msleep(50))
        if (fb::callsAbandoned() == 0) return true;
    return false;
}

} // namespace

class TestNetwork : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    std::unique_ptr<tftest::PrivateServer> server;
    std::unique_ptr<TcpProxy> proxy;
    QString direct, viaProxy; // the database, straight and through the proxy
    int serial = 0;

    void insert(fb::Connection& con, const QString& name) {
        con.execute("insert into FORMASPG (CODIGOFP, DESCRICAO) values (?, ?)",
                    {fb::Value::integer(++serial), fb::Value::bytes(name.toStdString())});
    }

  private slots:
    void initTestCase() {
        TF_REQUIRE_SERVER(); // where the test command runs, the server and its script are installed
        server = std::make_unique<tftest::PrivateServer>(root.path());
        QVERIFY(server->start());
        const QString file = tftest::freshDatabase(root.path(), "network.fdb");
        direct = server->prefix() + file;
        proxy = std::make_unique<TcpProxy>(server->prefix().section('/', 1).section(':', 0, 0).toInt());
        viaProxy = proxy->prefix() + file;
        fb::setCallBound(kBound);
    }
    void init() {
        proxy->setMode(TcpProxy::Mode::Forward);
        proxy->setDelay(0ms);
        fb::resumeCalls();
    }
    void cleanupTestCase() { fb::setCallBound(fb::kDefaultCallBound); }

    // A server that takes the bytes and never answers, at each kind of call.
    void silentServer_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("commitUnknown"); // else: no answer
        QTest::newRow("attach") << "attach" << false;
        QTest::newRow("read") << "read" << false;
        QTest::newRow("write") << "write" << false;
        QTest::newRow("commit") << "commit" << true;
    }
    void silentServer() {
        QFETCH(QString, moment);
        QFETCH(bool, commitUnknown);
        fb::Connection con(tftest::client(), tftest::params(viaProxy));
        if (moment != "attach") con.open();
        std::optional<fb::Transaction> tra;
        const QString name = "silent " + moment;
        if (moment == "commit") {
            tra.emplace(con.begin());
            tra->execute("insert into FORMASPG (CODIGOFP, DESCRICAO) values (?, ?)",
                         {fb::Value::integer(++serial), fb::Value::bytes(name.toStdString())});
        }
        proxy->setMode(TcpProxy::Mode::Silent);
        QElapsedTimer t;
        t.start();
        try {
            if (moment == "attach") con.open();
            if (moment == "read") con.query("select count(*) from FORMASPG");
            if (moment == "write") insert(con, name);
            if (moment == "commit") tra->commit();
            QFAIL("a silent server was answered");
        } catch (const fb::ClientError& e) {
            QCOMPARE(e.is<fb::failure::CommitUnknown>(), commitUnknown);
            QCOMPARE(e.is<fb::failure::NoAnswer>(), !commitUnknown);
            QVERIFY(e.linkFailed());
            if (!commitUnknown)
                QVERIFY2(data::errorText(e).contains("o servidor não respondeu"),
                         qPrintable(data::errorText(e)));
            else
                QVERIFY(data::errorText(e).contains("não se sabe se o servidor a guardou"));
        }
        // The bound, then a second to cancel and a second to cut the link.
        QVERIFY2(t.elapsed() < 2000 + 2500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!con.isOpen());
        tra.reset();

        // The next action opens a fresh link. The commit whose answer was lost is not sent again: the
        // held packets reach the server late or never, once at most.
        proxy->setMode(TcpProxy::Mode::Forward);
        QCOMPARE(con.query("select count(*) from RDB$DATABASE").rows.size(), std::size_t(1));
        QVERIFY(namesOnServer(direct).count(name) <= (moment == "commit" ? 1 : 0));
        // The thread stuck in the given-up call ends once the cut link fails.
        QVERIFY2(stuckThreadsEnd(12000), qPrintable(QString::number(fb::callsAbandoned())));
    }

    // The link died between two actions: the next one works at its first try, on a fresh link.
    void nextActionAfterALinkDied_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("reset") << "reset";
        QTest::newRow("server restarted") << "restart";
    }
    void nextActionAfterALinkDied() {
        QFETCH(QString, fault);
        fb::Connection con(tftest::client(), tftest::params(viaProxy));
        insert(con, "before " + fault);
        if (fault == "reset") {
            QVERIFY(proxy->resetLinks());
        } else {
            QVERIFY(server->stop());
            QVERIFY(server->restart(direct));
        }
        QVERIFY(con.query("select count(*) from FORMASPG").rows.size() == 1); // a read
        QVERIFY(proxy->resetLinks());
        insert(con, "after " + fault); // a write, not yet committed when it met the dead link
        const QStringList names = namesOnServer(direct);
        QCOMPARE(names.count("after " + fault), 1);
    }

    // The operator stops waiting, or the program ends: the call gives up at once, not at its bound.
    void stoppedWaits_data() {
        QTest::addColumn<bool>("everything");
        QTest::newRow("the operator stops waiting") << false;
        QTest::newRow("the program ends") << true;
    }
    void stoppedWaits() {
        QFETCH(bool, everything);
        fb::Connection con(tftest::client(), tftest::params(viaProxy));
        con.open();
        proxy->setMode(TcpProxy::Mode::Silent);
        // Stopped while the call is out, waiting for the silent server.
        fb::setWaitHook([everything](fb::Wait& w) {
            if (everything)
                fb::stopAllCalls();
            else
                w.stop();
        });
        QElapsedTimer t;
        t.start();
        try {
            con.query("select count(*) from FORMASPG");
            QFAIL("a silent server was answered");
        } catch (const fb::ClientError& e) {
            QVERIFY(e.is<fb::failure::Stopped>());
        }
        fb::setWaitHook({});
        // Given up at once: a call that ran into the silent server would end at its bound, no sooner.
        QVERIFY2(t.elapsed() < std::chrono::milliseconds(kBound).count(),
                 qPrintable(QString::number(t.elapsed())));
        proxy->setMode(TcpProxy::Mode::Forward);
        if (everything) {
            // Nothing more is sent while the program ends.
            t.restart();
            QVERIFY(!tftest::errorOf([&] { con.query("select count(*) from FORMASPG"); }).isEmpty());
            QVERIFY2(t.elapsed() < std::chrono::milliseconds(kBound).count(),
                     qPrintable(QString::number(t.elapsed())));
            fb::resumeCalls();
        }
        QCOMPARE(con.query("select count(*) from RDB$DATABASE").rows.size(), std::size_t(1));
    }

    // Rows cross from the connection's thread in batches: all of them, in order; a reader that
    // stops midway leaves the connection ready for the next statement.
    void readsCrossInBatches() {
        struct Counter : fb::RowReader {
            std::vector<int64_t> seen;
            std::size_t stopAt = 0;
            fb::Column column;
            void columns(const std::vector<fb::Column>& c) override { column = c.at(0); }
            void row(const unsigned char* message) override {
                seen.push_back(fb::message::integer(message, column));
                if (seen.size() == stopAt) throw std::runtime_error("enough");
            }
        };
        const std::string sql = "with recursive n(i) as (select 1 from RDB$DATABASE union all select i + 1 "
                                "from n where i < 40) select (a.i - 1) * 40 + b.i from n a cross join n b "
                                "order by 1";
        fb::Connection con(tftest::client(), tftest::params(viaProxy));
        Counter all;
        con.read(sql, {}, all);
        QCOMPARE(all.seen.size(), std::size_t(1600));
        QCOMPARE(all.seen.front(), 1);
        QCOMPARE(all.seen.back(), 1600);
        QVERIFY(std::is_sorted(all.seen.begin(), all.seen.end()));
        Counter some;
        some.stopAt = 700;
        QVERIFY(!tftest::errorOf([&] { con.read(sql, {}, some); }).isEmpty());
        QCOMPARE(some.seen.size(), std::size_t(700));
        Counter again;
        con.read(sql, {}, again);
        QCOMPARE(again.seen.size(), std::size_t(1600));
    }

    // A read that keeps bringing rows is bounded batch by batch, not as a whole: a read of many batches,
    // longer all told than the bound and the watchdog's two steps after it, ends with every row.
    void aLongReadIsBoundedBatchByBatch() {
        struct Slow : fb::RowReader {
            std::size_t rows = 0;
            void columns(const std::vector<fb::Column>&) override {}
            void row(const unsigned char*) override {
                // About a third of the bound for each batch of 512 rows, on the connection's thread.
                if (++rows % 16 == 0) std::this_thread::sleep_for(10ms);
            }
        };
        const std::string sql = "with recursive n(i) as (select 1 from RDB$DATABASE union all select i + 1 "
                                "from n where i < 80) select (a.i - 1) * 80 + b.i from n a cross join n b";
        fb::setCallBound(1s);
        fb::Connection con(tftest::client(), tftest::params(direct));
        con.open();
        Slow reader;
        QElapsedTimer t;
        t.start();
        const QString error = tftest::errorOf([&] { con.read(sql, {}, reader); });
        const qint64 took = t.elapsed();
        fb::setCallBound(kBound);
        QCOMPARE(error, QString());
        QCOMPARE(reader.rows, std::size_t(6400));
        QVERIFY2(took > 3000, qPrintable(QString("the read took only %1 ms, within one bound").arg(took)));
    }

    // A slow link: nothing fails, each call just waits for its packets.
    void slowLinkStillWorks() {
        fb::Connection con(tftest::client(), tftest::params(viaProxy));
        proxy->setDelay(200ms);
        insert(con, "slow");
        QVERIFY(namesOnServer(direct).contains("slow"));
    }
};

QTEST_GUILESS_MAIN(TestNetwork)
#include "test_network.moc"
