#include "startup.h"

#include "access/workstation.h"
#include "settings/database_location.h"

#include <QFileInfo>

namespace app {

void DataModuleCreate(data::TDM& dm, const settings::SharedSettings& settings,
                      operator_access::OperatorState& op, const QString& suiteFolder,
                      const QString& systemUserName, const std::function<void(const QString&)>& setCaption,
                      platform::Messages& messages) {
    data::Database& con = dm.SQLConnection1;
    con.libraryFile = [](const QString& lib) { return settings::clientLibraryFile(lib); };
    con.databaseTarget = [suiteFolder](const QString& db) {
        return settings::databaseToOpen(db, suiteFolder);
    };

    // The database is located first: an unreadable CaminhoGDS.txt is reported,
    // and the connection still points at the suite's database, as when the file is missing.
    con.close();
    con.setParam("DataBase", settings::serverDatabasePath(settings.centralServer()));
    QString folder;
    if (QFileInfo::exists(suiteFolder + "CaminhoGDS.txt")) folder = settings::readClientFolder(suiteFolder);
    if (!folder.isEmpty()) con.setVendorLib(settings::clientLibraryText(folder));
    const QString databaseName =
        operator_access::allocateWorkstation(dm, op, systemUserName, setCaption, messages);
    if (databaseName.isEmpty()) messages.show(operator_access::kInUseMessage);
}

} // namespace app
