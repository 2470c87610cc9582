// The data module when the server goes away under it and when the database
// lacks what the program expects.
#include "data/data_module.h"
#include "fbtest.h"
#include "platform/codec.h"
#include "private_server.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using data::DataModule;
using data::Dataset;

namespace {

// A data module pointed at a database, as the program configures it.
using tftest::Module;
using tftest::PrivateServer;

QString message(const std::function<void()>& f) {
    return tftest::errorOf(f);
}

QStringList formasOnServer(const QString& database) {
    fb::Connection con(tftest::client(), tftest::params(database));
    QStringList out;
    for (const fb::Row& r :
         con.query("select CODIGOFP, DESCRICAO, TIPO from FORMASPG order by CODIGOFP").rows)
        out << QString("%1 %2 %3")
                   .arg(r[0].number)
                   .arg(platform::fromCp1252(r[1].text),
                        r[2].isNull() ? "null" : platform::fromCp1252(r[2].text));
    return out;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

  private slots:
    void serverStoppedWhileEditing() {
        TF_REQUIRE_SERVER(); // where the test command runs, the server and its script are installed
        QTemporaryDir root;
        QVERIFY(root.isValid());
        PrivateServer server(root.path());
        QVERIFY(server.start());
        const QString database = server.prefix() + tftest::freshDatabase(root.path(), "faults.fdb");
        Module m(database);
        Dataset& fp = m.dm.paymentConditions;
        fp.open();
        fp.insert(data::Dataset::Place::AtEnd);
        fp.setText("DESCRICAO", "antes");
        fp.post();
        fp.insert(data::Dataset::Place::AtEnd); // numbered while the server is there
        fp.setText("DESCRICAO", "durante");

        QVERIFY(server.stop());
        try {
            fp.post();
            QFAIL("the post reported no error");
        } catch (const fb::ClientError& e) {
            qInfo("the caller sees: %s", e.what());
            QVERIFY(e.linkBroken());
        }
        QCOMPARE(int(fp.pending().size()), 1);
        QCOMPARE(fp.state(), data::State::Browse);
        QCOMPARE(fp.recordCount(), 2);

        // Still stopped: the next post reaches the caller too and keeps both changes.
        fp.moveTo(0);
        QCOMPARE(fp.value("DESCRICAO").toString(), QString("antes"));
        fp.edit();
        fp.setText("TIPO", "cheque");
        QVERIFY(!message([&] { fp.post(); }).isEmpty());
        QCOMPARE(int(fp.pending().size()), 2);
        QVERIFY(!m.dm.connection.connected());

        QVERIFY(server.restart(database));
        fp.edit();
        fp.setText("TIPO", "cartão");
        fp.post(); // connects again and sends everything pending
        QCOMPARE(int(fp.pending().size()), 0);
        QVERIFY(m.dm.connection.connected());
        QCOMPARE(formasOnServer(database), (QStringList{"1 antes cartão", "2 durante null"}));
        QCOMPARE(fp.recordCount(), 2);
    }

    void missingColumnIsNamed() {
        const QString path = tftest::freshDatabase(dir.path(), "nocolumn.fdb");
        {
            fb::Connection con(tftest::client(), tftest::params(path));
            con.execute("alter table FORMASPG drop TAXA2");
        }
        Module m(path);
        const QString error = message([&] { m.dm.paymentConditions.open(); });
        qInfo("the caller sees: %s", qPrintable(error));
        QVERIFY2(error.contains("TAXA2"), qPrintable(error));
        QVERIFY(!m.dm.paymentConditions.active());
        m.dm.accounts.open(); // the rest of the program goes on
        QVERIFY(m.dm.accounts.active());
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "test_faults.moc"
