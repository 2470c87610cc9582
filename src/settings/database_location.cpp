#include "database_location.h"

#include "line_reader.h"
#include "platform/codec.h"
#include "platform/system.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace settings {

namespace {

constexpr qsizetype kFolderCapacity = 100;
const QString kDefaultLibrary = QStringLiteral("gds32.dll");
const QString kLibraryName = QStringLiteral("GDS32.DLL");
const QString kLinuxLibrary = QStringLiteral("libfbclient.so.2");

} // namespace

QString readClientFolder(const QString& suiteFolder) {
    const QString path = suiteFolder + "CaminhoGDS.txt";
    if (!QFileInfo::exists(path)) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            ("Não foi possível abrir o arquivo " + path + ".\r" + file.errorString()).toStdString());
    }
    LineReader reader(file, kFolderCapacity);
    QByteArray line;
    if (!reader.next(line)) return {};
    return platform::fromCp1252(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
}

QString clientLibraryText(const QString& folder) {
    if (folder.isEmpty()) return kDefaultLibrary;
    QString text = folder;
    if (!text.endsWith('\\') && text.size() < kFolderCapacity) text += '\\';
    return text + kLibraryName;
}

QString clientLibraryFile(const QString& libraryText) {
#ifdef _WIN32
    return windowsClientLibraryFile(libraryText, platform::programFolder());
#else
    if (libraryText == kDefaultLibrary) return kLinuxLibrary;
    QString folder = libraryText;
    if (folder.endsWith(kLibraryName)) folder.chop(kLibraryName.size());
    if (folder.endsWith('\\')) folder.chop(1);
    if (!folder.endsWith('/')) folder += '/';
    return folder + kLinuxLibrary;
#endif
}

QString windowsClientLibraryFile(const QString& libraryText, const QString& programFolder) {
    if (libraryText != kDefaultLibrary) return libraryText;
    const QString bundled = programFolder + kBundledClientFolder + "/" + kDefaultLibrary;
    if (!QFileInfo(bundled).isFile()) return libraryText;
    return platform::windowsFolder(programFolder + kBundledClientFolder) + kDefaultLibrary;
}

QString serverDatabasePath(const QString& centralServer) {
    return centralServer + ":C:\\trivanel\\dados\\trivanel.bd";
}

QString databaseToOpen(const QString& serverDatabasePath, const QString& suiteFolder) {
    const qsizetype colon = serverDatabasePath.indexOf(':');
    if (colon != 0) return serverDatabasePath;
    QString path = serverDatabasePath.mid(1);
    const QString suiteRoot = QStringLiteral("c:\\trivanel\\");
    if (path.startsWith(suiteRoot, Qt::CaseInsensitive)) path.remove(0, suiteRoot.size());
    if (!suiteFolder.endsWith('\\')) path.replace('\\', '/');
    return suiteFolder + path;
}

} // namespace settings
