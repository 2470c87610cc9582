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

std::optional<Credentials> administratorCredentials(const QString& path) {
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    if (path.isEmpty()) return std::nullopt;
    const auto refused = [&](const QString& why) {
        return DataError(
            QString("O arquivo %1, com o usuário e a senha do banco de dados, não é usado: %2. Ele "
                    "deve pertencer ao root, sem leitura para outros usuários além do grupo e sem "
                    "escrita para o grupo (por exemplo: chown root:trivanel; chmod 640).")
                .arg(path, why));
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw refused(errno == ELOOP ? "ele é um link simbólico" : "ele não pode ser aberto");
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        throw refused("ele não pode ser lido");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw refused("ele não é um arquivo comum");
    if (st.st_uid != 0) throw refused("ele não pertence ao root");
    if ((st.st_mode & (S_IRWXO | S_IWGRP)) != 0) throw refused("outros usuários podem lê-lo ou alterá-lo");
    if (const QString why = platform::whoElseCanChangeOpened(fd, path); !why.isEmpty()) throw refused(why);
    Credentials found;
    bool user = false, password = false;
    for (const QByteArray& raw : file.read(qint64{64} * 1024).split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith("USUARIO=")) {
            found.user = line.mid(8).toStdString();
            user = !found.user.empty();
        } else if (line.startsWith("SENHA=")) {
            found.password = line.mid(6).toStdString();
            password = !found.password.empty();
        }
    }
    if (!user || !password) throw refused("falta a linha USUARIO= ou a linha SENHA=");
    return found;
#endif
}

} // namespace data
