// The client library and database location built from CaminhoGDS.txt and the
// central server's address.
#include "data/database.h"
#include "data/firebird/fb.h"
#include "files.h"
#include "settings/database_location.h"
#include "settings/shared_settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace settings;

namespace {

// Fixed permissions of owner read-write and read for the others mean no group or other write bit
// is set unless a test adds one itself.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
    // As the administrator leaves it, whatever the umask the test runs with.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
}

// Returns the message of a std::runtime_error thrown by step, or an empty string when step
// completes. An empty result therefore means the step was accepted. Other exception types are not
// caught.
QString refusal(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestDatabaseLocation : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Ends with a slash, the form readClientFolder takes and the error messages are expected to
    // show.
    QString folder() const { return dir->path() + "/"; }

  private slots:
    void init() {
        // Beside the test program: /tmp, open to all, would refuse every library in it.
        dir = std::make_unique<QTemporaryDir>(tftest::trustedParent() + "/location-XXXXXX");
        QVERIFY(dir->isValid());
    }

    void libraryFromCaminhoGds_data() {
        // "/opt/" plus 95 'f' is exactly 100 characters, the limit the rows below probe from both
        // sides.
        const QByteArray hundred = "/opt/" + QByteArray(95, 'f');
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("library");
        QTest::newRow("no trailing backslash") << QByteArray("C:\\Firebird\r\n") << "C:\\Firebird"
                                               << "C:\\Firebird\\GDS32.DLL";
        // A folder already ending in a backslash gets no second one before GDS32.DLL.
        QTest::newRow("trailing backslash") << QByteArray("C:\\Firebird\\\r\n") << "C:\\Firebird\\"
                                            << "C:\\Firebird\\GDS32.DLL";
        QTest::newRow("LF line end") << QByteArray("/opt/fb\n") << "/opt/fb"
                                     << "/opt/fb\\GDS32.DLL";
        QTest::newRow("no line end") << QByteArray("/opt/fb") << "/opt/fb"
                                     << "/opt/fb\\GDS32.DLL";
        QTest::newRow("only the first line counts") << QByteArray("/opt/fb\r\n/other\r\n") << "/opt/fb"
                                                    << "/opt/fb\\GDS32.DLL";
        QTest::newRow("blanks kept, backslash after them") << QByteArray("  /opt/fb  \r\n") << "  /opt/fb  "
                                                           << "  /opt/fb  \\GDS32.DLL";
        // At exactly 100 characters no separator is added, so "GDS32.DLL" follows the last 'f'
        // directly. At 99 the backslash is added.
        QTest::newRow("100 characters get no backslash")
            << hundred + "\r\n"
            << QString(hundred) << QString(hundred) + "GDS32.DLL";
        QTest::newRow("99 characters get one")
            << hundred.left(99) + "\r\n"
            << QString(hundred.left(99)) << QString(hundred.left(99)) + "\\GDS32.DLL";
        // A longer first line is cut to 100 characters before the separator rule applies, so
        // "tail\\" is lost.
        QTest::newRow("longer line cut to 100") << hundred + "tail\\\r\n"
                                                << QString(hundred) << QString(hundred) + "GDS32.DLL";
        // The file is read as Windows-1252: 0xE3 becomes ã.
        QTest::newRow("Windows-1252 folder") << QByteArray("/opt/Cart\xE3o\r\n") << "/opt/Cartão"
                                             << "/opt/Cartão\\GDS32.DLL";
        // An empty folder, from an empty file or an empty first line, gives the lower-case default
        // name with no folder.
        QTest::newRow("empty file") << QByteArray() << ""
                                    << "gds32.dll";
        QTest::newRow("empty first line") << QByteArray("\r\n/opt/fb\r\n") << ""
                                          << "gds32.dll";
    }
    void libraryFromCaminhoGds() {
        QFETCH(QByteArray, file);
        QFETCH(QString, folder);
        QFETCH(QString, library);
        writeFile(this->folder() + "CaminhoGDS.txt", file);
        // The folder read and the library text built from it are checked separately, so a failure
        // shows which step differs.
        const QString read = readClientFolder(this->folder());
        QCOMPARE(read, folder);
        QCOMPARE(clientLibraryText(read), library);
    }

    void missingCaminhoGdsMeansDefaultLibrary() {
        QCOMPARE(readClientFolder(folder()), QString());
        // With no CaminhoGDS.txt, the default text maps to the bare Firebird client name, which is
        // left to the system loader's search.
        QCOMPARE(clientLibraryFile(clientLibraryText(readClientFolder(folder()))), "libfbclient.so.2");
    }

    void unreadableCaminhoGdsThrowsNamingTheFile() {
        // A directory in its place cannot be read, whoever runs the test.
        QVERIFY(QDir(dir->path()).mkdir("CaminhoGDS.txt"));
        try {
            readClientFolder(folder());
            // Reached only when readClientFolder returns without throwing.
            QFAIL("no error for an unreadable file");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(folder() + "CaminhoGDS.txt"), e.what());
        }
    }

    // Another operator of the group must not choose the library everyone loads.
    void caminhoGdsOthersCanChangeIsRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        QTest::newRow("group-writable") << "group"
                                        << "escrita para o grupo";
        QTest::newRow("world-writable") << "others"
                                        << "escrita para todos";
        QTest::newRow("link to a trusted file") << "link"
                                                << "link simbólico";
        // Changing a file's owner to another user needs root, so this row exists only when the
        // test runs as root.
        if (::geteuid() == 0)
            QTest::newRow("another user's") << "owner"
                                            << "pertence ao usuário";
    }
    void caminhoGdsOthersCanChangeIsRefused() {
        QFETCH(QString, how);
        QFETCH(QString, why);
        const QString path = folder() + "CaminhoGDS.txt";
        // In the link row the text goes to outro.txt, which has the same owner-only-writable
        // permissions. CaminhoGDS.txt becomes a symbolic link to it, so being a link is the only
        // cause.
        const QString written = how == "link" ? folder() + "outro.txt" : path;
        writeFile(written, "/usr/lib/x86_64-linux-gnu/\r\n");
        if (how == "group")
            QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteGroup));
        if (how == "others")
            QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOther));
        if (how == "link") QVERIFY(QFile::link(written, path));
        if (how == "owner") QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        // Every refusal must name the file and its cause, say the library is not loaded, and give
        // the chmod go-w remedy.
        const QString error = refusal([&] { readClientFolder(folder()); });
        QVERIFY2(error.contains(path) && error.contains(why), qPrintable(error));
        QVERIFY2(error.contains("não é carregada") && error.contains("chmod go-w"), qPrintable(error));
    }

    void libraryInAFolderOthersCanChangeIsRefused() {
        const QString named = folder() + "CaminhoGDS.txt";
        const QString system = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
        // The system library and the bare name are both accepted.
        QCOMPARE(refusal([&] { checkClientLibrary(system, named); }), QString());
        QCOMPARE(refusal([&] { checkClientLibrary("libfbclient.so.2", named); }), QString());
        // A link in a folder nobody else can write, to the system's folder.
        QVERIFY(QFile::link("/usr/lib/x86_64-linux-gnu", folder() + "sistema"));
        // This link is accepted because nobody else can write the folder holding it. The same link
        // inside a group-writable folder is refused below, so the folder holding the link counts
        // as well as where it leads.
        QCOMPARE(refusal([&] { checkClientLibrary(folder() + "sistema/libfbclient.so.2", named); }),
                 QString());
        // Open to all, even with the sticky bit: anyone may have made the name first.
        const QString open = folder() + "aberta";
        QVERIFY(QDir().mkpath(open + "/lib"));
        // 01777 is read, write and search for everyone plus the sticky bit. The sticky bit does
        // not save the folder.
        QCOMPARE(::chmod(QFile::encodeName(open).constData(), 01777), 0);
        QVERIFY(QFile::copy(system, open + "/lib/libfbclient.so.2"));
        const QString sticky = refusal([&] { checkClientLibrary(open + "/lib/libfbclient.so.2", named); });
        QVERIFY2(sticky.contains("escrita para todos os usuários"), qPrintable(sticky));

        // Adds group read, write and search to a folder, creating it first.
        const auto groupWritable = [](const QString& f) {
            QVERIFY(QDir().mkpath(f));
            QVERIFY(QFile::setPermissions(f, QFile::permissions(f) | QFile::WriteGroup | QFile::ReadGroup |
                                                 QFile::ExeGroup));
        };
        const QString shared = folder() + "compartilhada";
        groupWritable(shared);
        QVERIFY(QFile::copy(system, shared + "/libfbclient.so.2"));
        // The same link, but where the group can swap it.
        QVERIFY(QFile::link("/usr/lib/x86_64-linux-gnu", shared + "/sistema"));
        const QString inside = folder() + "dentro/lib";
        QVERIFY(QDir().mkpath(inside));
        // Only "dentro" is made group-writable, not "lib" below it, so the third case shows that a
        // folder further up the path is checked too.
        groupWritable(folder() + "dentro");
        QVERIFY(QFile::copy(system, inside + "/libfbclient.so.2"));
        for (const QString& library : {shared + "/libfbclient.so.2", shared + "/sistema/libfbclient.so.2",
                                       inside + "/libfbclient.so.2"}) {
            const QString error = refusal([&] { checkClientLibrary(library, named); });
            // The message must name the library, the CaminhoGDS.txt that named it, and the
            // group-write cause.
            QVERIFY2(error.contains(library) && error.contains(named) &&
                         error.contains("escrita para o grupo"),
                     qPrintable(library + ": " + error));
        }
    }

    // A path this computer cannot take as it stands, or that leads nowhere.
    void libraryNotAFullPathIsRefused_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("why");
        // A drive letter with backslashes is not an absolute path here, and a relative path is
        // refused even where it would resolve.
        QTest::newRow("Windows-style") << R"(C:\Arquivos\Firebird/libfbclient.so.2)"
                                       << "caminho completo";
        QTest::newRow("relative") << "firebird/libfbclient.so.2"
                                  << "caminho completo";
        QTest::newRow("missing folder") << "/nonexistent/firebird/libfbclient.so.2"
                                        << "não pode ser aberta";
    }
    void libraryNotAFullPathIsRefused() {
        QFETCH(QString, library);
        QFETCH(QString, why);
        // Where a relative path would have found a library.
        QVERIFY(QDir().mkpath(folder() + "firebird"));
        QVERIFY(QFile::copy("/usr/lib/x86_64-linux-gnu/libfbclient.so.2",
                            folder() + "firebird/libfbclient.so.2"));
        // The working directory is moved to where the relative row would find a real library, so
        // only the refusal of relative paths can make that row fail.
        QVERIFY(QDir::setCurrent(folder()));
        const QString error = refusal([&] { checkClientLibrary(library, folder() + "CaminhoGDS.txt"); });
        // Restored before any check can leave the function, so a failed row does not leave later
        // tests in a folder that init replaces.
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        QVERIFY2(error.contains(library) && error.contains(why) && error.contains("não é carregada"),
                 qPrintable(error));
    }

    // Regression: the library was checked by name and loaded by name, so one
    // swapped in between was loaded. The file checked is the file loaded.
    void theLibraryCheckedIsTheLibraryLoaded() {
        const QString system = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
        const QString library = folder() + "lib/libfbclient.so.2";
        QVERIFY(QDir().mkpath(folder() + "lib"));
        QVERIFY(QFile::copy(system, library));
        // checked receives the name checkClientLibrary returns. This is the name the loader is
        // later given.
        QString checked;
        QCOMPARE(refusal([&] { checked = checkClientLibrary(library, folder() + "CaminhoGDS.txt"); }),
                 QString());
        struct stat before {};
        // Records the device and inode of the file that passed the check.
        QCOMPARE(::stat(QFile::encodeName(library).constData(), &before), 0);
        // Swapped after the check: another file now holds the name.
        writeFile(library + ".novo", "not a library");
        // The rename puts a new file, with a new inode, under the library's name.
        QCOMPARE(::rename(QFile::encodeName(library + ".novo").constData(),
                          QFile::encodeName(library).constData()),
                 0);
        struct stat loaded {};
        QCOMPARE(::stat(QFile::encodeName(checked).constData(), &loaded), 0);
        // The returned name must still reach the original inode on the same device, not the file
        // now at the checked path.
        QCOMPARE(loaded.st_ino, before.st_ino);
        QCOMPARE(loaded.st_dev, before.st_dev);
        // And the system's loader takes the library through that name.
        QVERIFY(fb::Client::load(checked.toStdString()) != nullptr);
    }

    void libraryFile_data() {
        const QString hundred = "/opt/" + QString(95, 'f');
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("file");
        QTest::newRow("default") << "gds32.dll"
                                 << "libfbclient.so.2";
        // "\\GDS32.DLL" becomes "/libfbclient.so.2". A folder already ending in '/' does not get a
        // second slash.
        QTest::newRow("folder") << "/opt/firebird\\GDS32.DLL"
                                << "/opt/firebird/libfbclient.so.2";
        QTest::newRow("folder with slash") << "/opt/firebird/\\GDS32.DLL"
                                           << "/opt/firebird/libfbclient.so.2";
        // A 100-character folder has no separator before GDS32.DLL, so clientLibraryFile adds the
        // '/' itself.
        QTest::newRow("100-character folder") << hundred + "GDS32.DLL" << hundred + "/libfbclient.so.2";
        QTest::newRow("blanks kept") << "/opt/fb  \\GDS32.DLL"
                                     << "/opt/fb  /libfbclient.so.2";
    }
    void libraryFile() {
        QFETCH(QString, text);
        QFETCH(QString, file);
        QCOMPARE(clientLibraryFile(text), file);
    }

    void serverPathKeepsEveryCharacter() {
        const QString longest = "srv-central-01.farmacia.lan.br"; // the 30 characters the settings keep
        // The server text, a colon and the fixed 30-character path, so a 30-character server gives
        // 60. An empty server leaves the leading colon, which databaseToOpen reads as a local
        // database.
        QCOMPARE(serverDatabasePath(longest), longest + ":C:\\trivanel\\dados\\trivanel.bd");
        QCOMPARE(serverDatabasePath(longest).size(), 60);
        QCOMPARE(serverDatabasePath(""), ":C:\\trivanel\\dados\\trivanel.bd");
    }

    // The Windows program loads the client it is shipped with, in the subfolder "firebird" of its
    // own folder, before Windows' search; a folder named by CaminhoGDS.txt comes before both.
    void windowsLibraryFile_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shipped"); // what lies at firebird/gds32.dll: "file", "folder" or ""
        QTest::addColumn<QString>("file");    // "<program>" stands for the program's folder
        QTest::newRow("default, client shipped") << "gds32.dll"
                                                 << "file"
                                                 << "<program>\\firebird\\gds32.dll";
        // With nothing at firebird/gds32.dll, or a folder in its place, the bare name is returned
        // for Windows' own search.
        QTest::newRow("default, no client shipped") << "gds32.dll"
                                                    << ""
                                                    << "gds32.dll";
        QTest::newRow("default, a folder in its place") << "gds32.dll"
                                                        << "folder"
                                                        << "gds32.dll";
        QTest::newRow("CaminhoGDS.txt wins") << "C:\\Cliente Fênix\\GDS32.DLL"
                                             << "file"
                                             << "C:\\Cliente Fênix\\GDS32.DLL";
    }
    void windowsLibraryFile() {
        QFETCH(QString, text);
        QFETCH(QString, shipped);
        QFETCH(QString, file);
        const QString program = folder() + "Tabelas Finanças/";
        QVERIFY(QDir().mkpath(program + "firebird"));
        // Two bytes are enough: only the existence of a file at that path is checked here, not its
        // contents.
        if (shipped == "file") writeFile(program + "firebird/gds32.dll", "MZ");
        if (shipped == "folder") QVERIFY(QDir().mkpath(program + "firebird/gds32.dll"));
        // The program's folder as Windows names it; the test's own file system has slashes.
        file.replace("<program>", QString(program).replace('/', '\\').chopped(1));
        // The program folder is passed in the test file system's form, with slashes and a trailing
        // separator, and the result uses backslashes.
        QCOMPARE(windowsClientLibraryFile(text, program), file);
    }

    void databaseToOpen_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // A path with a server before the colon, with or without "/port", is passed on unchanged.
        QTest::newRow("server") << "10.0.0.1:C:\\trivanel\\dados\\trivanel.bd"
                                << "10.0.0.1:C:\\trivanel\\dados\\trivanel.bd";
        QTest::newRow("server with port") << "127.0.0.1/3051:C:\\trivanel\\dados\\trivanel.bd"
                                          << "127.0.0.1/3051:C:\\trivanel\\dados\\trivanel.bd";
        // With no server, the fixed Windows path, in any letter case, is replaced by the suite
        // folder plus "dados/trivanel.bd".
        QTest::newRow("no server: suite folder") << ":C:\\trivanel\\dados\\trivanel.bd"
                                                 << "/suite/dados/trivanel.bd";
        QTest::newRow("no server, other letter case") << ":c:\\TRIVANEL\\dados\\trivanel.bd"
                                                      << "/suite/dados/trivanel.bd";
    }
    void databaseToOpen() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(settings::databaseToOpen(path, "/suite/"), expected);
    }

    // A suite folder that Windows names keeps its backslashes in the file, as messages then show it.
    void databaseToOpenOnWindows() {
        // The rest of the path is joined with backslashes when the suite folder uses them.
        QCOMPARE(settings::databaseToOpen(":C:\\trivanel\\dados\\trivanel.bd", "c:\\trivanel\\"),
                 "c:\\trivanel\\dados\\trivanel.bd");
        QCOMPARE(settings::databaseToOpen(":c:\\TRIVANEL\\dados\\trivanel.bd", "D:\\Suíte\\"),
                 "D:\\Suíte\\dados\\trivanel.bd");
    }

    // The loader and the client library read a path up to its first NUL: a
    // server value padded with NULs would open this computer's database
    // instead. A path holding one is refused with its cause, nothing loaded.
    void pathWithNulIsRefused_data() {
        const QByteArray label = "IP DO SERVIDOR CENTRAL.........................:";
        QTest::addColumn<QByteArray>("settingsFile");
        QTest::addColumn<QByteArray>("caminhoGds");
        QTest::addColumn<QString>("cause");
        // The size 11 is given because the value begins with NULs that would otherwise end the
        // literal.
        QTest::newRow("server value padded with NUL")
            << label + " " + QByteArray("\0\0\0servidor", 11) + "\r\n"
            << QByteArray() << "TRIVANEL.INI";
        QTest::newRow("NUL in the library folder") << label + " servidor\r\n"
                                                   << QByteArray("/opt/fb\0/lib\r\n", 14) << "CaminhoGDS.txt";
    }
    void pathWithNulIsRefused() {
        QFETCH(QByteArray, settingsFile);
        QFETCH(QByteArray, caminhoGds);
        QFETCH(QString, cause);
        writeFile(folder() + "TRIVANEL.INI", settingsFile);
        if (!caminhoGds.isEmpty()) writeFile(folder() + "CaminhoGDS.txt", caminhoGds);
        SharedSettings settings;
        // Loading the settings does not fail on the NUL. The refusal is expected later, when the
        // connection is made.
        QVERIFY(!settings.load(folder()).error);
        // In the first row this confirms the NULs reached the server value. The second row carries
        // its NUL in CaminhoGDS.txt instead.
        QVERIFY(settings.centralServer().contains(QChar(0)) || !caminhoGds.isEmpty());

        data::Database db;
        // The database is set up from CaminhoGDS.txt, the server address and the suite folder, as
        // the program does.
        db.setVendorLib(clientLibraryText(readClientFolder(folder())));
        db.setParam("DataBase", serverDatabasePath(settings.centralServer()));
        db.libraryFile = [](const QString& lib) { return clientLibraryFile(lib); };
        const QString suite = folder();
        db.databaseTarget = [suite](const QString& path) { return settings::databaseToOpen(path, suite); };
        QString refusal;
        try {
            // connection() is expected to throw data::DataError, whose text must say a null
            // character was found and name the file it came from.
            db.connection();
        } catch (const data::DataError& e) {
            refusal = e.text();
        }
        QVERIFY2(refusal.contains("contém um caractere nulo") && refusal.contains(cause),
                 qPrintable(refusal));
        // After the refusal the database must not count as connected.
        QVERIFY(!db.connected());
    }
};

QTEST_GUILESS_MAIN(TestDatabaseLocation)
#include "test_database_location.moc"
