/*
 * Finds the database client library and the database path, and refuses a library that others could
 * change. readClientFolder reads the folder line from CaminhoGDS.txt, which on Linux is opened
 * only through openTrusted. clientLibraryText turns that folder into the suite's Windows library
 * text, and clientLibraryFile maps the text to the file this platform loads. checkClientLibrary
 * then vets that file. serverDatabasePath and databaseToOpen build the database name. Every
 * refusal reaches the caller as a std::runtime_error that carries the operator's text.
 */
#include "database_location.h"

#include "file_owner.h"
#include "line_reader.h"
#include "platform/codec.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "platform/trusted_path.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace settings {

namespace {

// The longest line read from CaminhoGDS.txt, and the folder length up to which clientLibraryText
// still adds a separator.
constexpr qsizetype kFolderCapacity = 100;
const QString kDefaultLibrary = QStringLiteral("gds32.dll");
const QString kLibraryName = QStringLiteral("GDS32.DLL");
const QString kLinuxLibrary = QStringLiteral("libfbclient.so.2");

} // namespace

namespace {

#ifndef _WIN32
[[noreturn]] void cannotOpen(const QString& path, const QString& why) {
    throw std::runtime_error(("Não foi possível abrir o arquivo " + path + ".\r" + why).toStdString());
}

// The advice for a file that names code to run and that others can change.
QString protectAdvice(const QString& path) {
    return QString(
               "O administrador deve deixá-lo pertencente ao root e sem permissão de escrita para o grupo "
               "e os outros usuários:\rsudo chown root %1\rsudo chmod go-w %1")
        .arg(path);
}

// Opens CaminhoGDS.txt only when no one but root or this user can have written it.
void openTrusted(QFile& file, const QString& path) {
    // O_NOFOLLOW makes a link at the final name fail with ELOOP, which gets its own text below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            throw std::runtime_error(QString("O arquivo %1 é um link simbólico, que qualquer usuário com "
                                             "escrita na pasta pode ter feito: a biblioteca cliente do banco "
                                             "de dados que ele indica não é carregada.\rTroque-o por um "
                                             "arquivo comum. %2")
                                         .arg(path, protectAdvice(path))
                                         .toStdString());
        }
        cannotOpen(path, platform::forSupport(platform::systemErrorText(error)));
    }
    struct stat st {};
    // fstat of the open descriptor: the file judged is the one read, not whatever the name holds
    // later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        cannotOpen(path, "Não é um arquivo comum.");
    }
    // Only the file's owner and mode are judged here, not the folders on the way to it.
    if (const QString why = platform::whoElseCanChange(path, st.st_uid, st.st_mode); !why.isEmpty()) {
        ::close(fd);
        throw std::runtime_error(
            QString("O arquivo %1 pode ser alterado por outros usuários (%2): a biblioteca "
                    "cliente do banco de dados que ele indica não é carregada.\r%3")
                .arg(path, why, protectAdvice(path))
                .toStdString());
    }
    // The QFile takes over the descriptor and closes it when it closes. When it cannot, the
    // descriptor is closed here instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        cannotOpen(path, platform::forSupport(file.errorString()));
    }
}
#endif

} // namespace

QString readClientFolder(const QString& suiteFolder) {
    const QString path = suiteFolder + "CaminhoGDS.txt";
    // QFileInfo::exists is false for a dangling link. Checking isSymLink sends such a link on to
    // openTrusted and its refusal, instead of treating it as no file.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return {};
    QFile file;
#ifdef _WIN32
    openOwnedByAdministrator(file, path);
#else
    openTrusted(file, path);
#endif
    LineReader reader(file, kFolderCapacity);
    QByteArray line;
    // A file that yields no line counts as naming no folder.
    if (!reader.next(line)) return {};
    // The suite writes the folder in Windows-1252.
    return platform::fromCp1252(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
}

QString checkClientLibrary(const QString& libraryFile, const QString& namedIn) {
#ifdef _WIN32
    keepOwnedByAdministrator(libraryFile, namedIn);
    return libraryFile;
#else
    // A bare name such as "libfbclient.so.2" is left to the loader's search of the system folders
    // and is not judged.
    if (!libraryFile.contains('/')) return libraryFile; // the system's own library search
    const QString advice =
        QString("Escreva no %1 uma pasta que só o root pode alterar, como /usr/lib/x86_64-linux-gnu/, ou "
                "apague o arquivo para usar a biblioteca do sistema.")
            .arg(namedIn);
    // A relative path would depend on the working folder, so it is refused.
    if (!libraryFile.startsWith('/')) {
        throw std::runtime_error(
            QString("A biblioteca cliente do banco de dados %1, indicada no arquivo %2, não tem um caminho "
                    "completo deste computador (começando com /): ela não é carregada.\r%3")
                .arg(libraryFile, namedIn, advice)
                .toStdString());
    }
    // Opened without O_NOFOLLOW: links on the way are followed here, and whoElseCanChangeOpened
    // judges where they lead.
    const int fd = ::open(QFile::encodeName(libraryFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(
            QString("A biblioteca cliente do banco de dados %1, indicada no arquivo %2, "
                    "não pode ser aberta (%3): ela não é carregada.\r%4")
                .arg(libraryFile, namedIn, platform::systemErrorText(errno), advice)
                .toStdString());
    }
    struct stat st {};
    QString why;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = libraryFile + " não é um arquivo comum";
    else
        why = platform::whoElseCanChangeOpened(fd, libraryFile);
    // The loader is handed the descriptor's /proc name, so it loads the very file that was judged.
    // The descriptor is left open on success, which that name needs.
    if (why.isEmpty()) return QString("/proc/self/fd/%1").arg(fd);
    ::close(fd);
    throw std::runtime_error(
        QString(
            "A biblioteca cliente do banco de dados %1, indicada no arquivo %2, pode ser trocada por outros "
            "usuários (%3): ela não é carregada.\r%4")
            .arg(libraryFile, namedIn, why, advice)
            .toStdString());
#endif
}

QString clientLibraryText(const QString& folder) {
    // No folder means the bare default name, found by the system's search.
    if (folder.isEmpty()) return kDefaultLibrary;
    QString text = folder;
    // "C:\fb" gives "C:\fb\GDS32.DLL". A folder of 100 characters or more gets no separator added.
    if (!text.endsWith('\\') && text.size() < kFolderCapacity) text += '\\';
    return text + kLibraryName;
}

QString clientLibraryFile(const QString& libraryText) {
#ifdef _WIN32
    return windowsClientLibraryFile(libraryText, platform::programFolder());
#else
    // The default Windows name becomes the Linux client's bare name, left to the system's search.
    if (libraryText == kDefaultLibrary) return kLinuxLibrary;
    QString folder = libraryText;
    // "/opt/fb\GDS32.DLL" loses "GDS32.DLL", then the backslash, and becomes
    // "/opt/fb/libfbclient.so.2". Both comparisons are case-sensitive.
    if (folder.endsWith(kLibraryName)) folder.chop(kLibraryName.size());
    if (folder.endsWith('\\')) folder.chop(1);
    if (!folder.endsWith('/')) folder += '/';
    return folder + kLinuxLibrary;
#endif
}

QString windowsClientLibraryFile(const QString& libraryText, const QString& programFolder) {
    // Only the default name is redirected to the client shipped with the program.
    if (libraryText != kDefaultLibrary) return libraryText;
    const QString bundled = programFolder + kBundledClientFolder + "/" + kDefaultLibrary;
    // Without the shipped client the default name stays, for the system's search.
    if (!QFileInfo(bundled).isFile()) return libraryText;
    return platform::windowsFolder(programFolder + kBundledClientFolder) + kDefaultLibrary;
}

QString serverDatabasePath(const QString& centralServer) {
    // The database's fixed place on the central server, after the server's name and a colon.
    return centralServer + ":C:\\trivanel\\dados\\trivanel.bd";
}

QString databaseToOpen(const QString& serverDatabasePath, const QString& suiteFolder) {
    const qsizetype colon = serverDatabasePath.indexOf(':');
    // Only a leading colon marks a local file. Any other place, or no colon (-1), leaves the text
    // as the server's.
    if (colon != 0) return serverDatabasePath;
    QString path = serverDatabasePath.mid(1);
    const QString suiteRoot = QStringLiteral("c:\\trivanel\\");
    if (path.startsWith(suiteRoot, Qt::CaseInsensitive)) path.remove(0, suiteRoot.size());
    // ":C:\trivanel\dados\trivanel.bd" with suite folder "/var/lib/trivanel/" gives
    // "dados\trivanel.bd", then "/var/lib/trivanel/dados/trivanel.bd". Backslashes are kept when
    // the suite folder ends in one.
    if (!suiteFolder.endsWith('\\')) path.replace('\\', '/');
    return suiteFolder + path;
}

} // namespace settings
