#include "trusted_path.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString userName(uid_t uid) {
    if (const passwd* pw = getpwuid(uid); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QStringList components(const QString& path) {
    return path.split('/', Qt::SkipEmptyParts);
}

} // namespace

QString whoElseCanChange(const QString& path, unsigned owner, unsigned mode) {
    if (owner != 0 && owner != geteuid())
        return QString("%1 pertence ao usuário %2").arg(path, userName(owner));
    // A folder with the sticky bit lets nobody else rename or remove what it holds.
    if (S_ISDIR(mode) && (mode & S_ISVTX)) return {};
    if (mode & S_IWOTH) return QString("%1 tem permissão de escrita para todos os usuários").arg(path);
    if (mode & S_IWGRP) return QString("%1 tem permissão de escrita para o grupo").arg(path);
    return {};
}

QString whoElseCanChange(const QString& path) {
    QString absolute = path;
    if (!absolute.startsWith('/')) {
        char here[4096];
        if (!::getcwd(here, sizeof here))
            return QString("%1: caminho relativo a uma pasta desconhecida").arg(path);
        absolute = QFile::decodeName(here) + "/" + path;
    }
    QStringList pending = components(absolute);
    QString current; // "" is the root folder
    struct stat st {};
    if (::lstat("/", &st) != 0) return {};
    if (QString why = whoElseCanChange("/", st.st_uid, st.st_mode); !why.isEmpty()) return why;
    int links = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == ".") continue;
        if (part == "..") {
            // Back to a folder already judged.
            current = current.left(qMax<qsizetype>(0, current.lastIndexOf('/')));
            continue;
        }
        const QString next = current + "/" + part;
        const QByteArray encoded = QFile::encodeName(next);
        if (::lstat(encoded.constData(), &st) != 0) return {}; // nothing there: the folder before is judged
        if (S_ISLNK(st.st_mode)) {
            // The link lies in a folder judged already; where it leads is judged next.
            if (++links > 40) return QString("%1: links demais no caminho").arg(next);
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(encoded.constData(), target.data(), std::size_t(target.size()));
            if (n < 0) return {};
            target.truncate(n);
            const QString to = QFile::decodeName(target);
            if (to.startsWith('/')) current.clear();
            pending = components(to) + pending;
            continue;
        }
        if (QString why = whoElseCanChange(next, st.st_uid, st.st_mode); !why.isEmpty()) return why;
        current = next;
    }
    return {};
}

} // namespace platform
