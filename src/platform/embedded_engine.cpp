#include "embedded_engine.h"

#include "own_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

void say(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

#ifdef TF_FIREBIRD_ROOT
// Replaces `link` with a symbolic link to `target` in one step, so that a copy
// starting at the same moment never finds it missing; the link's temporary
// name is this process's own. Checked once in place.
bool linkTo(const QString& target, const QString& link) {
    if (QFileInfo(link).isSymLink() && QFile::symLinkTarget(link) == target) return true;
    static int made = 0;
    const QString fresh =
        QString("%1.%2-%3.new").arg(link).arg(QCoreApplication::applicationPid()).arg(++made);
    QFile::remove(fresh);
    if (!QFile::link(target, fresh)) return false;
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) != 0) {
        QFile::remove(fresh);
        return false;
    }
    return QFileInfo(link).isSymLink() && QFile::symLinkTarget(link) == target;
}

// The lock folder, made for the suite's group when missing (setgid, so that
// every lock file made inside belongs to the group too). Answers whether it is
// a folder this process can use.
bool lockFolderReady(const QString& lock, mode_t mode) {
    const QByteArray path = QFile::encodeName(lock);
    if (::mkdir(path.constData(), mode) == 0) ::chmod(path.constData(), mode); // past the umask
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(path.constData(), R_OK | W_OK | X_OK) != 0) {
        // Without a suite folder there is no local database to share, and start-up says so.
        if (QFileInfo(QFileInfo(lock).path()).isDir())
            say(QString("A pasta de travas do banco de dados %1 não pode ser usada: este programa abre o "
                        "banco de "
                        "dados local sem compartilhá-lo com outras cópias.")
                    .arg(lock));
        return false;
    }
    return true;
}
#endif

} // namespace

QString notOwnPrivateFolder(const QString& path) {
#ifdef _WIN32
    (void)path;
    return {};
#else
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return "A pasta " + path + " não existe";
    if (S_ISLNK(st.st_mode)) return "A pasta " + path + " é um link simbólico";
    if (!S_ISDIR(st.st_mode)) return "A pasta " + path + " não é uma pasta";
    if (st.st_uid != ::geteuid()) return "A pasta " + path + " pertence a outro usuário";
    if (st.st_mode & 077) return "A pasta " + path + " dá acesso ao grupo ou a outros usuários";
    return {};
#endif
}

QString embeddedEngineFolder() {
    // The operator's own data folder, made for the operator alone: neither the
    // runtime folder (missing under cron, su or ssh without a session) nor the
    // cache folder (often open to all) is relied on, and there is no shared
    // place to fall back to.
    QString own = ownDataFolder();
    own.chop(1);
    if (const QString why = notOwnPrivateFolder(own); !why.isEmpty()) {
        say(why + ": este programa abre o banco de dados local sem compartilhá-lo com outras cópias.");
        return {};
    }
    return own + "/firebird";
}

QString embeddedLockFolder(const QString& suiteFolder) {
    return suiteFolder + "firebird-lock";
}

QString programLockFolder(const QString& suiteFolder, const QString& engineFolder) {
#ifndef _WIN32
    struct stat st {};
    const QByteArray suite = QFile::encodeName(suiteFolder);
    if (::stat(suite.constData(), &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & 022))
        return embeddedLockFolder(suiteFolder);
    return engineFolder.isEmpty() ? QString() : engineFolder + "/lock";
#else
    (void)engineFolder;
    return embeddedLockFolder(suiteFolder);
#endif
}

EngineRoot prepareEngineRoot(const QString& folder, const QString& lockFolder) {
    EngineRoot root;
#ifdef TF_FIREBIRD_ROOT
    if (qEnvironmentVariableIsSet("FIREBIRD") || folder.isEmpty()) return root;
    const QString installed = QStringLiteral(TF_FIREBIRD_ROOT);
    QFile conf(installed + "/firebird.conf");
    if (!QFileInfo::exists(installed + "/plugins") || !conf.open(QIODevice::ReadOnly)) return root;
    // Made for the user alone; one found there must be the user's alone too,
    // never a folder or a link another user left in its place.
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    if (const QString why = notOwnPrivateFolder(folder); !why.isEmpty()) {
        say(why + ": este programa abre o banco de dados local sem compartilhá-lo com outras cópias.");
        return root;
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return root;
    const bool lockGiven = qEnvironmentVariableIsSet("FIREBIRD_LOCK");
    const bool alone = !lockGiven && lockFolder.startsWith(folder + "/");
    if (!lockGiven && !lockFolderReady(lockFolder, alone ? 0700 : 02770)) return root;
    const QFileInfoList entries =
        QDir(installed).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == "firebird.conf") continue;
        if (!linkTo(entry.absoluteFilePath(), folder + "/" + entry.fileName())) return root;
    }
    // The installed settings, but for the server mode.
    QString text = QString::fromUtf8(conf.readAll());
    static const QRegularExpression serverMode("^[ \\t]*ServerMode[ \\t]*=.*$",
                                               QRegularExpression::MultilineOption);
    text.remove(serverMode);
    text += alone
                ? "\n# The lock folder is this user's alone: the database is taken for this process.\n"
                  "ServerMode = Super\n"
                : "\n# Copies of the program share the suite folder's database.\nServerMode = SuperClassic\n";
    if (!replaceFile(folder + "/firebird.conf", text.toUtf8()).isEmpty()) return root;
    root.folder = folder;
    root.lockFolder = lockGiven ? QString() : lockFolder;
    root.device = quint64(st.st_dev);
    root.inode = quint64(st.st_ino);
#else
    (void)folder;
    (void)lockFolder;
#endif
    return root;
}

QString useEngineRoot(const EngineRoot& root) {
#ifdef TF_FIREBIRD_ROOT
    if (root.folder.isEmpty()) return {};
    // Still the user's alone, and still the very folder set up, once everything is in place.
    const QByteArray path = QFile::encodeName(root.folder);
    struct stat st {};
    if (!notOwnPrivateFolder(root.folder).isEmpty() || ::lstat(path.constData(), &st) != 0 ||
        quint64(st.st_dev) != root.device || quint64(st.st_ino) != root.inode) {
        say("A pasta " + root.folder +
            " mudou enquanto era preparada: este programa abre o banco de dados local sem compartilhá-lo com "
            "outras cópias.");
        return {};
    }
    if (!root.lockFolder.isEmpty()) qputenv("FIREBIRD_LOCK", QFile::encodeName(root.lockFolder));
    qputenv("FIREBIRD", path);
    return root.folder;
#else
    (void)root;
    return {};
#endif
}

QString shareEmbeddedEngine(const QString& folder, const QString& lockFolder) {
    return useEngineRoot(prepareEngineRoot(folder, lockFolder));
}

} // namespace platform
