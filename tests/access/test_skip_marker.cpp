// The login-skipping marker: in a folder of the operator's own its existence
// is enough; in the package's folder, which every operator of the group can
// write, only root's marker in a folder only root can write counts.
#include "access/skip_marker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestSkipMarker : public QObject {
    Q_OBJECT

  private slots:
    // In the operator's own folder any marker skips the login; in the shared folder, 02770 lets
    // the group write, so even root's marker is ignored, while 0755 lets only the owner, root
    // here, write, so only root's marker counts.
    void onlyRootsMarkerCountsInTheSharedFolder_data() {
        QTest::addColumn<bool>("machineWide");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("markerIsRoots");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("own folder, any marker") << false << 02770 << false << true;
        QTest::newRow("shared folder open to the group, root's marker") << true << 02770 << true << false;
        QTest::newRow("shared folder open to the group, an operator's marker") << true << 02770 << false << false;
        QTest::newRow("shared folder only root writes, root's marker") << true << 0755 << true << true;
        QTest::newRow("shared folder only root writes, an operator's marker") << true << 0755 << false << false;
    }
    void onlyRootsMarkerCountsInTheSharedFolder() {
        QFETCH(bool, machineWide);
        QFETCH(int, folderMode);
        QFETCH(bool, markerIsRoots);
        QFETCH(bool, skipped);
        // Only root can give the marker another owner with chown, and running as root also makes
        // the temporary folder root's own.
        if (::geteuid() != 0) QSKIP("markers of root and of another user: run as root, as the test command does");
        QTemporaryDir dir;
        // loginSkipped takes the folder with its trailing slash, the same way the marker path
        // below is built.
        const QString folder = dir.path() + "/";
        QFile marker(folder + "SaltaTab.db");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        // The marker is handed to another user and group, so it is no longer root's.
        if (!markerIsRoots) QVERIFY(::chown(QFile::encodeName(marker.fileName()).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)) == 0);
        QCOMPARE(operator_access::loginSkipped(folder, machineWide), skipped);
        // A folder that does not exist never skips the login, whatever machineWide is.
        QVERIFY(!operator_access::loginSkipped(folder + "nenhuma/", machineWide));
    }
};

QTEST_GUILESS_MAIN(TestSkipMarker)
#include "test_skip_marker.moc"
