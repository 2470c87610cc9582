#include "startup.h"

#include "access/workstation.h"
#include "platform/system.h"
#include "settings/client_architecture.h"
#include "settings/database_location.h"
#include "settings/file_owner.h"

#include <QFileInfo>

#include <algorithm>

namespace app {

namespace {

// The client the Windows program is shipped with, empty when it has none.
QString ownClientFile() {
    const QString text = settings::clientLibraryText({});
    const QString file = settings::windowsClientLibraryFile(text, platform::programFolder());
    return file == text ? QString() : file;
}

} // namespace

void connectDataModule(data::DataModule& dm, const settings::SharedSettings& settings,
                       operator_access::OperatorState& op, const QString& suiteFolder,
                       const QString& systemUserName, const std::function<void(const QString&)>& setCaption,
                       platform::Messages& messages) {
    data::Database& con = dm.connection;
    con.libraryFile = [](const QString& lib) { return settings::clientLibraryFile(lib); };
    con.databaseTarget = [suiteFolder](const QString& db) {
        return settings::databaseToOpen(db, suiteFolder);
    };

    // The database is located first: an unreadable CaminhoGDS.txt is reported,
    // and the connection still points at the suite's database, as when the file is missing.
    con.close();
    con.setParam("DataBase", settings::serverDatabasePath(settings.centralServer()));
    // On Windows a CaminhoGDS.txt, or a library it names, that an operator could have placed is left
    // aside as if missing, the operator told why, and the program's own client serves this run.
    QString folder;
    try {
        if (QFileInfo::exists(suiteFolder + "CaminhoGDS.txt"))
            folder = settings::readClientFolder(suiteFolder);
        if (!folder.isEmpty()) {
            const QString library = settings::clientLibraryText(folder);
            const QString namedIn = suiteFolder + "CaminhoGDS.txt";
            const QString file = settings::clientLibraryFile(library);
            // Loaded through the file opened and checked here, never again by its name.
            const QString checked = settings::checkClientLibrary(file, namedIn);
            const auto useNamedClient = [&] {
                con.libraryFile = [library, checked](const QString& lib) {
                    return lib == library ? checked : settings::clientLibraryFile(lib);
                };
                con.setVendorLib(library);
            };
            // A client of another processor (the suite's 32-bit one) cannot be
            // loaded: the operator is told so once, and the program's own client,
            // the default library, serves this run.
            const QString ownClient = ownClientFile();
            if (const QString told = settings::otherMachineMessage(file, namedIn, ownClient);
                !told.isEmpty()) {
                messages.show(told);
                if (ownClient.isEmpty()) useNamedClient();
            } else {
                useNamedClient();
            }
        }
    } catch (const settings::IgnoredFile& ignored) {
        messages.show(QString::fromStdString(ignored.what()) + settings::ownClientNote(ownClientFile()) +
                      settings::ownerForSupport(ignored.ownerSid()));
    }
    const QString databaseName =
        operator_access::allocateWorkstation(dm, op, systemUserName, setCaption, messages);
    if (databaseName.isEmpty()) messages.show(operator_access::kInUseMessage);
}

namespace {

// How to name the central server in the settings file, with an example line as the file reads it.
QString centralServerAdvice() {
    const auto label = settings::SharedSettings::labels()[0];
    return QString("Para usar o banco de dados do servidor central, escreva no TRIVANEL.INI o nome ou o "
                   "endereço IP do servidor a partir da coluna 50 da linha \"IP DO SERVIDOR CENTRAL\", por "
                   "exemplo:\r%1 192.168.0.10\r"
                   "(servidor/porta quando o servidor não atende na porta 3050)")
        .arg(QString::fromLatin1(label.data(), qsizetype(label.size())));
}

} // namespace

QString missingDatabaseMessage(const settings::SharedSettings& settings, const QString& suiteFolder) {
    if (!settings.centralServer().isEmpty()) return {};
    const QString database = settings::databaseToOpen(settings::serverDatabasePath({}), suiteFolder);
    if (QFileInfo::exists(database)) return {};
    // The folder as the path writes it, its separator included.
    const qsizetype cut = std::max(database.lastIndexOf('/'), database.lastIndexOf('\\')) + 1;
    return QString("Banco de dados não encontrado: falta o arquivo %1 na pasta %2\r\r"
                   "Como o arquivo %3 não indica um servidor central, o programa procura nessa pasta o banco "
                   "de dados deste computador.\r\r%4")
        .arg(database.mid(cut), database.left(cut), settings.programFolder() + "TRIVANEL.INI",
             centralServerAdvice());
}

QString noLocalEngineMessage(const settings::SharedSettings& settings) {
    return QString("Este computador não tem um servidor de banco de dados local: o arquivo %1 não indica um "
                   "servidor central, e o programa para Windows traz apenas o cliente do Firebird, que não "
                   "abre sozinho um banco de dados deste computador.\r\r%2")
        .arg(settings.programFolder() + "TRIVANEL.INI", centralServerAdvice());
}

bool localEngineBeside(const QString& libraryFile) {
    const QFileInfo library(libraryFile);
    if (!library.isFile()) return false;
    return QFileInfo(library.absolutePath() + "/plugins/engine12.dll").isFile();
}

} // namespace app
