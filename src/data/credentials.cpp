/*
 * On non-Windows systems, finds the database user and password for one server in a root-owned
 * file; on Windows each function answers empty. administratorCredentialsFile() picks the path: an
 * environment variable, or else a fixed path under /etc. serverOf() cuts the server out of a
 * database string. administratorCredentials() reads the file through trustedLines(), which refuses
 * it unless its ownership and mode pass, then takes the three-line group for that server. A
 * missing file, or a server with no group, gives nullopt. An unsafe or malformed file throws
 * DataError.
 */
#include "credentials.h"

#include "data/error_text.h"

#include <QFile>
#include <QList>

#ifndef _WIN32
#include "platform/trusted_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace data {

QString administratorCredentialsFile() {
#ifdef _WIN32
    return {};
#else
    const QString named = qEnvironmentVariable("TRIVANEL_BANCO");
    return named.isEmpty() ? QString("/etc/trivanel/banco.conf") : named;
#endif
}

QString serverOf(const QString& database) {
    // An IPv6 address is bracketed; its colons are not the separator.
    const qsizetype from = database.startsWith('[') ? database.indexOf(']') : 0;
    const qsizetype colon = from < 0 ? -1 : database.indexOf(':', from);
    // "C:\..." is a drive letter, not a server.
    if (colon <= 1) return {};
    return database.left(colon);
}

#ifndef _WIN32
namespace {

// The file's lines, read through a descriptor opened without following a
// link, once the file is known to be root's and closed to others.
QList<QByteArray> trustedLines(const QString& path, bool& found) {
    const auto refused = [&](const QString& why) {
        return DataError(
            QString("O arquivo %1, com o usuário e a senha do banco de dados, não é usado: %2. Ele "
                    "deve pertencer ao root, sem leitura para outros usuários além do grupo e sem "
                    "escrita para o grupo (por exemplo: chown root:trivanel; chmod 640).")
                .arg(path, why));
    };
    found = false;
    // With O_NOFOLLOW, a symbolic link fails with ELOOP instead of being opened. Every check below
    // runs on this same descriptor, so the file checked is the file read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist is no error: `found` stays false and the caller answers
        // nullopt.
        if (errno == ENOENT) return {};
        throw refused(errno == ELOOP ? "ele é um link simbólico" : "ele não pode ser aberto");
    }
    QFile file;
    // When open fails, QFile has not taken the descriptor, so it is closed by hand. After success,
    // AutoCloseHandle closes it when `file` goes out of scope, including on each throw below.
    if (!file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        throw refused("ele não pode ser lido");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw refused("ele não é um arquivo comum");
    if (st.st_uid != 0) throw refused("ele não pertence ao root");
    // Others may have no access at all and the group may not write; group read is allowed. So mode
    // 0640 passes and 0660 is refused.
    if ((st.st_mode & (S_IRWXO | S_IWGRP)) != 0) throw refused("outros usuários podem lê-lo ou alterá-lo");
    if (const QString why = platform::whoElseCanChangeOpened(fd, path); !why.isEmpty()) throw refused(why);
    found = true;
    // At most 64 KiB is read. A trailing CR is cut from each line so that CRLF files parse the
    // same way.
    QList<QByteArray> lines = file.read(qint64{64} * 1024).split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    return lines;
}

} // namespace
#endif

std::optional<Credentials> administratorCredentials(const QString& path, const QString& server) {
#ifdef _WIN32
    (void)path;
    (void)server;
    return std::nullopt;
#else
    if (path.isEmpty() || server.isEmpty()) return std::nullopt;
    bool found = false;
    const QList<QByteArray> lines = trustedLines(path, found);
    if (!found) return std::nullopt;
    const auto ambiguous = [&](const QString& why) {
        return DataError(
            QString("O arquivo %1, com o usuário e a senha do banco de dados de cada servidor, não é "
                    "usado: %2. Cada servidor tem um grupo de três linhas: SERVIDOR= (o servidor como "
                    "o TRIVANEL.INI o escreve), USUARIO= e SENHA=.")
                .arg(path, why));
    };
    const QString wanted = server.trimmed();
    // `group` tracks which SERVIDOR= block the current line belongs to. `seen` records whether the
    // wanted server has appeared at all.
    enum class Group { None, Other, Wanted } group = Group::None;
    bool seen = false, user = false, password = false;
    Credentials given;
    for (const QByteArray& line : lines) {
        if (line.startsWith("SERVIDOR=")) {
            const QString named = QString::fromLatin1(line.mid(9)).trimmed();
            if (named.isEmpty()) throw ambiguous("há uma linha SERVIDOR= sem o servidor");
            const bool same = named.compare(wanted, Qt::CaseInsensitive) == 0;
            // The names are trimmed and compared case-insensitively, so "Srv" and "srv " count as
            // the same server and a second block for it throws.
            if (same && seen) throw ambiguous(QString("o servidor %1 tem mais de um grupo").arg(wanted));
            seen = seen || same;
            group = same ? Group::Wanted : Group::Other;
            continue;
        }
        const bool isUser = line.startsWith("USUARIO="), isPassword = line.startsWith("SENHA=");
        if (!isUser && !isPassword) continue;
        // A USUARIO= or SENHA= line before any SERVIDOR= line throws, even if it was meant for
        // another server.
        if (group == Group::None)
            throw ambiguous(
                "as linhas USUARIO= e SENHA= devem vir depois da linha SERVIDOR= do servidor a que se "
                "destinam");
        if (group != Group::Wanted) continue;
        if (isUser) {
            // Values are not trimmed. A repeated line in the same group overwrites the earlier
            // one, and an empty value leaves its flag false.
            given.user = line.mid(8).toStdString();
            user = !given.user.empty();
        } else {
            given.password = line.mid(6).toStdString();
            password = !given.password.empty();
        }
    }
    // A file with no group for this server gives nullopt rather than an error.
    if (!seen) return std::nullopt;
    if (!user || !password)
        throw ambiguous(QString("falta a linha USUARIO= ou a linha SENHA= do servidor %1").arg(wanted));
    return given;
#endif
}

} // namespace data
