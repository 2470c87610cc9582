#include "own_files.h"

#include "system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

constexpr QFile::Permissions kOwnerAndGroup = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                              QFile::WriteUser | QFile::ReadGroup | QFile::WriteGroup;

// Anything at all under that name, a dangling link included.
bool taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool writeAll(QFile& file, const QByteArray& bytes) {
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

NewFile writeNewFile(const QStringList& folders, const QString& stem, const QString& suffix,
                     const QByteArray& bytes) {
    NewFile result;
    for (int f = 0; f < folders.size(); ++f) {
        for (int n = 1; n <= 1000; ++n) {
            const QString path = folders[f] + stem + (n == 1 ? QString() : QString(" (%1)").arg(n)) + suffix;
            QFile file(path);
            // NewOnly is O_CREAT | O_EXCL: fails on any name already there, a link included.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                result.error = file.errorString();
                if (taken(path)) continue;
                break; // nothing can be made in this folder
            }
            file.setPermissions(kOwnerAndGroup);
            if (!writeAll(file, bytes)) {
                result.error = file.errorString();
                file.close();
                QFile::remove(path); // our own file, just made
                break;
            }
            file.close();
            result.path = path;
            result.folder = f;
            result.error.clear();
            return result;
        }
    }
    return result;
}

QString replaceFile(const QString& path, const QByteArray& bytes, Durability durability) {
#ifdef _WIN32
    // Windows: the folder is the administrator's to protect; replaced through a saved copy, which
    // QSaveFile flushes to the disk before it renames it.
    (void)durability;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
#else
    // The new file's name is random and made with O_EXCL.
    QTemporaryFile file(path + ".XXXXXX");
    if (!file.open()) return file.errorString();
    file.setPermissions(kOwnerAndGroup);
    if (!writeAll(file, bytes)) return file.errorString();
    if (durability == Durability::Synced && ::fsync(file.handle()) != 0) return systemErrorText(errno);
    // rename() replaces whatever the name holds, a link itself rather than its target.
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return systemErrorText(errno);
    file.setAutoRemove(false);
    if (durability == Durability::Synced) {
        // The rename itself is the folder's: synced with it.
        const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = dir >= 0 && ::fsync(dir) == 0;
        const int error = errno;
        if (dir >= 0) ::close(dir);
        if (!synced) return systemErrorText(error);
    }
    return {};
#endif
}

std::optional<QByteArray> readOwnFile(const QString& path) {
#ifdef _WIN32
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
#else
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.readAll();
#endif
}

QString ownDataFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + "/.local/share";
    QDir().mkpath(folder);
    folder += "/tabelas-financeiras/";
#ifdef _WIN32
    QDir().mkpath(folder);
#else
    // Made with the operator's access only from the start, whatever the umask
    // or the mode of the folders above it.
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
#endif
    return folder;
}

} // namespace platform
