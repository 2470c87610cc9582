// The embedded engine's own root folder: only ever one of the user's alone, in
// the user's own data folder, never a folder another user made in its place,
// never a fallback path, never one changed between its set-up and its use;
// and two copies starting at once both get a complete root.
#include "platform/embedded_engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

void makeFolder(const QString& path, mode_t mode) {
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

class TestEmbeddedEngine : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    void init() {
        qunsetenv("FIREBIRD");
        qunsetenv("FIREBIRD_LOCK");
    }
    void cleanup() {
        qunsetenv("FIREBIRD");
        qunsetenv("FIREBIRD_LOCK");
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CACHE_HOME");
    }

    // The program's own data folder taken beforehand by something not the
    // user's alone: no root is made there, and none anywhere else.
    void aDataFolderNotTheUsersAloneIsRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("open to the group") << "group";
        QTest::newRow("a link to the user's own folder") << "link";
        if (::geteuid() == 0) QTest::newRow("another user's") << "foreign";
    }
    void aDataFolderNotTheUsersAloneIsRefused() {
        QFETCH(QString, how);
        const QString data = dir.path() + "/data-" + how;
        makeFolder(data, 0700);
        const QString own = data + "/tabelas-financeiras";
        if (how == "link") {
            makeFolder(dir.path() + "/own-" + how, 0700);
            QVERIFY(QFile::link(dir.path() + "/own-" + how, own));
        } else {
            makeFolder(own, how == "group" ? 0770 : 0700);
            if (how == "foreign") QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString folder = platform::embeddedEngineFolder();
        QCOMPARE(folder, QString());
        QCOMPARE(platform::shareEmbeddedEngine(folder, dir.path() + "/lock"), QString());
        QVERIFY(!qEnvironmentVariableIsSet("FIREBIRD"));
        QVERIFY(!QFileInfo::exists("/firebird"));
        QVERIFY(!QFileInfo::exists(own + "/firebird"));
    }

    // Regression: with the cache folder open to all and no runtime folder (cron,
    // su, ssh without a session) start-up failed or fell back to /tmp/firebird.
    void theRootIsMadeForTheUserAloneWhateverTheFoldersAbove_data() {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("no runtime folder") << "";
        QTest::newRow("a runtime folder that does not exist") << "/nonexistent/run/user/4242";
    }
    void theRootIsMadeForTheUserAloneWhateverTheFoldersAbove() {
        QFETCH(QString, runtime);
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString data = dir.path() + "/open-data" + QString::number(runtime.size());
        makeFolder(data, 0755);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/open-cache"));
        makeFolder(dir.path() + "/open-cache", 0755);
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const mode_t umask = ::umask(0); // made for the user alone even so
        const QString folder = platform::embeddedEngineFolder();
        ::umask(umask);
        QCOMPARE(folder, data + "/tabelas-financeiras/firebird");
        QCOMPARE(modeOf(data + "/tabelas-financeiras"), mode_t(0700));
        const QString lock = dir.path() + "/suite-open" + QString::number(runtime.size()) + "/firebird-lock";
        QVERIFY(QDir().mkpath(QFileInfo(lock).path()));
        if (platform::shareEmbeddedEngine(folder, lock).isEmpty())
            QSKIP("no installed Firebird root to share the embedded engine from");
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(qEnvironmentVariable("FIREBIRD"), folder);
        QVERIFY(!QFileInfo::exists(runtime + "/firebird"));
    }

    // The root's own name, taken beforehand by something not the user's alone.
    void aPremadeRootIsRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("open to others") << "others";
        QTest::newRow("a link") << "link";
        if (::geteuid() == 0) QTest::newRow("another user's") << "foreign";
    }
    void aPremadeRootIsRefused() {
        QFETCH(QString, how);
        const QString data = dir.path() + "/rt-" + how;
        makeFolder(data + "/tabelas-financeiras", 0700);
        const QString root = data + "/tabelas-financeiras/firebird";
        if (how == "link") {
            makeFolder(dir.path() + "/planted", 0777);
            QVERIFY(QFile::link(dir.path() + "/planted", root));
        } else {
            makeFolder(root, how == "others" ? 0777 : 0700);
            if (how == "foreign") QCOMPARE(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QCOMPARE(platform::embeddedEngineFolder(), root);
        QCOMPARE(platform::shareEmbeddedEngine(root, dir.path() + "/lock-" + how), QString());
        QVERIFY(!qEnvironmentVariableIsSet("FIREBIRD"));
        QVERIFY(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    }

    // The root changed by someone between its set-up and its use: the engine
    // is never pointed at it.
    void aRootChangedAfterSetUpIsNotUsed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("left alone") << "";
        QTest::newRow("opened to the group") << "group";
        QTest::newRow("replaced by another folder") << "folder";
        QTest::newRow("replaced by a link") << "link";
    }
    void aRootChangedAfterSetUpIsNotUsed() {
        QFETCH(QString, how);
        const QString data = dir.path() + "/changed-" + (how.isEmpty() ? "none" : how);
        makeFolder(data, 0700);
        const QString root = data + "/firebird";
        const platform::EngineRoot prepared = platform::prepareEngineRoot(root, data + "/firebird-lock");
        if (prepared.folder.isEmpty()) QSKIP("no installed Firebird root to share the embedded engine from");
        QCOMPARE(prepared.folder, root);
        const QByteArray path = QFile::encodeName(root);
        if (how == "group") QCOMPARE(::chmod(path.constData(), 0750), 0);
        if (how == "folder" || how == "link") {
            // The whole root as it was set up, now under another name.
            QCOMPARE(::rename(path.constData(), QFile::encodeName(data + "/moved").constData()), 0);
            if (how == "folder")
                makeFolder(root, 0700);
            else
                QVERIFY(QFile::link(data + "/moved", root));
        }
        const QString used = platform::useEngineRoot(prepared);
        QCOMPARE(used, how.isEmpty() ? root : QString());
        QCOMPARE(qEnvironmentVariable("FIREBIRD"), used);
        QCOMPARE(qEnvironmentVariableIsSet("FIREBIRD_LOCK"), how.isEmpty());
    }

    // Two copies starting at the same moment on a fresh runtime folder.
    void twoCopiesStartingTogetherBothGetTheRoot() {
        for (int round = 0; round < 10; ++round) {
            const QString runtime = dir.path() + QString("/pair-%1").arg(round);
            makeFolder(runtime, 0700);
            const QString root = runtime + "/firebird";
            const QString lock = dir.path() + QString("/suite-%1/firebird-lock").arg(round);
            QVERIFY(QDir().mkpath(dir.path() + QString("/suite-%1").arg(round)));
            // Two processes, as two copies are: each answers whether it got the root.
            pid_t copies[2];
            for (pid_t& copy : copies) {
                copy = ::fork();
                if (copy == 0) ::_exit(platform::shareEmbeddedEngine(root, lock) == root ? 0 : 1);
            }
            int ok = 0;
            for (pid_t copy : copies) {
                int status = 0;
                QCOMPARE(::waitpid(copy, &status, 0), copy);
                ok += WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            if (ok == 0 && round == 0) QSKIP("no installed Firebird root to share the embedded engine from");
            QCOMPARE(ok, 2);
            QCOMPARE(modeOf(root), mode_t(0700));
            QCOMPARE(modeOf(lock), mode_t(02770));
            const QStringList names =
                QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
            QVERIFY2(names.contains("firebird.conf") && names.contains("plugins"),
                     qPrintable(names.join(' ')));
            for (const QString& name : names)
                QVERIFY2(!name.endsWith(".new") && !name.contains(".firebird.conf"), qPrintable(name));
            QFile conf(root + "/firebird.conf");
            QVERIFY(conf.open(QIODevice::ReadOnly));
            QVERIFY(conf.readAll().contains("\nServerMode = SuperClassic\n"));
        }
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedEngine)
#include "test_embedded_engine.moc"
