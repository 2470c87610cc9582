// The database location: the first line of CaminhoGDS.txt and a central
// server value, made into the client library and the database to open.
// Input: one byte for the server value's length, the value, then the file.
#include "data/database.h"
#include "fuzz_check.h"
#include "platform/codec.h"
#include "settings/database_location.h"

#include <QFile>
#include <QTemporaryDir>

using namespace settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString suite = dir.path() + "/";
    fuzzcheck::Input in(data, size);
    const std::string server = in.bytes(in.byte() % 31); // the settings keep at most 30 characters
    const std::string file = in.rest();
    {
        QFile f(suite + "CaminhoGDS.txt");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        if (f.write(file.data(), qint64(file.size())) != qint64(file.size())) std::abort();
    }

    const QString folder = readClientFolder(suite);
    const auto folderBytes = platform::toCp1252(folder);
    FUZZ_CHECK(folder.size() <= 100, "at most 100 characters of the line: " + folder);
    FUZZ_CHECK(folderBytes && file.compare(0, folderBytes->size(), *folderBytes) == 0,
               "the folder is the start of the file as it stands: " + folder);
    FUZZ_CHECK(!folder.contains('\n'), "the line end is not part of the folder");

    const QString library = clientLibraryText(folder);
    if (folder.isEmpty()) {
        FUZZ_CHECK(library == "gds32.dll", library);
    } else {
        FUZZ_CHECK(library.startsWith(folder) && library.endsWith("GDS32.DLL") && library.size() <= 109,
                   library);
        FUZZ_CHECK(library.size() - folder.size() == 9 || library.size() - folder.size() == 10, library);
    }
    const QString libraryFile = clientLibraryFile(library);
#ifndef _WIN32
    FUZZ_CHECK(libraryFile.endsWith("libfbclient.so.2"), libraryFile);
#endif

    const QString central = platform::fromCp1252(server);
    const QString path = serverDatabasePath(central);
    FUZZ_CHECK(path == central + ":C:\\trivanel\\dados\\trivanel.bd" && path.size() <= 60, path);
    const QString target = databaseToOpen(path, suite);
    if (path.indexOf(':') != 0)
        FUZZ_CHECK(target == path, "a server part goes to the client library as it is: " + target);
    else
        FUZZ_CHECK(target.startsWith(suite), "this computer's database lies in the suite folder: " + target);

    // A path the loader or the client library would cut at a NUL is refused
    // before anything is loaded or opened.
    if (libraryFile.contains(QChar(0)) || target.contains(QChar(0))) {
        data::Database db;
        db.setVendorLib(library);
        db.setParam("Database", path);
        db.libraryFile = [](const QString& lib) { return clientLibraryFile(lib); };
        db.databaseTarget = [suite](const QString& p) { return databaseToOpen(p, suite); };
        bool refused = false;
        try {
            db.connection();
        } catch (const data::DataError& e) {
            refused = e.text().contains("caractere nulo");
        }
        FUZZ_CHECK(refused, "a path with a NUL was not refused");
    }
    return 0;
}
