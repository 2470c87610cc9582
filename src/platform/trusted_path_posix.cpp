/*
 * Judges whether anyone but root or the effective user can change a path. judgePath walks the path
 * one name at a time from the root using lstat, checking each folder and the final file by owner
 * and mode. The target of each symbolic link it meets is spliced into the names still to walk, so
 * the folders a link leads through are judged too. whoElseCanChange(path) walks loosely and stops
 * quietly at a missing name. whoElseCanChangeOpened walks strictly, then compares the file reached
 * with the opened descriptor.
 */
#include "trusted_path.h"

#include <QFile>
#include <QStringList>

#include <array>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString userName(uid_t uid) {
    passwd entry{};
    passwd* pw = nullptr;
    std::array<char, 4096> buffer{};
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &pw) == 0 && pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    // With no entry for the user, the number itself names them, for example "1001".
    return QString::number(uid);
}

QStringList components(const QString& path) {
    // Empty parts are dropped: "//a///b" gives "a" and "b".
    return path.split('/', Qt::SkipEmptyParts);
}

} // namespace

QString whoElseCanChange(const QString& path, unsigned owner, unsigned mode) {
    // The owner is checked before the mode, and only the first problem found is reported.
    if (owner != 0 && owner != geteuid())
        return QString("%1 pertence ao usuário %2").arg(path, userName(owner));
    // The sticky bit is not looked at: writing by others is refused even in a folder that has it.
    if (mode & S_IWOTH) return QString("%1 tem permissão de escrita para todos os usuários").arg(path);
    if (mode & S_IWGRP) return QString("%1 tem permissão de escrita para o grupo").arg(path);
    return {};
}

namespace {

// Judges every folder on the way to `path` and the file there; `last` gets
// the file's own stat. `strict`: a missing name is refused, not judged up to
// the folder before it.
QString judgePath(const QString& path, bool strict, struct stat* last) {
    QString absolute = path;
    if (!absolute.startsWith('/')) {
        char here[4096];
        if (!::getcwd(here, sizeof here))
            return QString("%1: caminho relativo a uma pasta desconhecida").arg(path);
        // "lib/x" run from /home/ana is judged as "/home/ana/lib/x".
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
        if (::lstat(encoded.constData(), &st) != 0) {
            // Loose mode: every folder up to here has passed, and a name not yet made is accepted.
            if (!strict) return {}; // nothing there: the folder before is judged
            return QString("%1 não existe").arg(next);
        }
        if (S_ISLNK(st.st_mode)) {
            // The link lies in a folder judged already; where it leads is judged next.
            if (++links > 40) return QString("%1: links demais no caminho").arg(next);
            QByteArray target(4096, '\0');
            // readlink writes no terminator, so the target is cut to the `n` bytes it reports.
            const ssize_t n = ::readlink(encoded.constData(), target.data(), std::size_t(target.size()));
            if (n < 0) return strict ? QString("%1: link ilegível").arg(next) : QString();
            target.truncate(n);
            const QString to = QFile::decodeName(target);
            // An absolute target starts again from the root. A relative one goes on from the
            // link's folder: "../x" found in "/opt" walks "..", then "x", then the rest.
            if (to.startsWith('/')) current.clear();
            pending = components(to) + pending;
            continue;
        }
        if (QString why = whoElseCanChange(next, st.st_uid, st.st_mode); !why.isEmpty()) return why;
        current = next;
    }
    // `st` holds the lstat of the last name walked.
    if (last) *last = st;
    return {};
}

} // namespace

QString whoElseCanChange(const QString& path) {
    return judgePath(path, false, nullptr);
}

QString whoElseCanChangeOpened(int fd, const QString& path) {
    struct stat opened {};
    // The opened file is examined before the walk, so the walk is compared with what the
    // descriptor already holds.
    if (::fstat(fd, &opened) != 0) return QString("%1 não pode ser examinado").arg(path);
    if (!path.startsWith('/')) return QString("%1 não é um caminho completo").arg(path);
    struct stat reached {};
    if (QString why = judgePath(path, true, &reached); !why.isEmpty()) return why;
    // Same device and inode: the name still leads to the file that was opened.
    if (reached.st_dev != opened.st_dev || reached.st_ino != opened.st_ino)
        return QString("%1 foi trocado enquanto era examinado").arg(path);
    // Finally the opened file's own owner and mode, as fstat gave them.
    return whoElseCanChange(path, opened.st_uid, opened.st_mode);
}

} // namespace platform
