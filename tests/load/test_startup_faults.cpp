// The data module's creation when the suite's files are not what it expects.
#include "app/startup.h"
#include "recorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestStartupFaults : public QObject {
    Q_OBJECT

  private slots:
    void unreadableClientFolderFileIsNamed() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString suite = dir.path() + "/";
        QVERIFY(QDir().mkpath(suite + "CaminhoGDS.txt")); // a folder where the file should be
        data::DataModule dm;
        settings::SharedSettings settings;
        operator_access::OperatorState op;
        tftest::Recorder messages;
        QString error;
        try {
            app::connectDataModule(
                dm, settings, op, suite, "tester", [](const QString&) {}, messages);
        } catch (const std::exception& e) {
            error = data::errorText(e);
        }
        qInfo("the caller sees: %s", qPrintable(error));
        QVERIFY2(error.contains(suite + "CaminhoGDS.txt"), qPrintable(error));
        // The library stays the default; the database is already the suite's own, as when the file
        // is missing (the fixed line of the connection would name a host "c").
        QCOMPARE(dm.connection.vendorLib(), QString("gds32.dll"));
        QCOMPARE(dm.connection.param("Database"), QString(":C:\\trivanel\\dados\\trivanel.bd"));
        QVERIFY(!dm.connection.connected());
        QCOMPARE(messages.shown, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestStartupFaults)
#include "test_startup_faults.moc"
