/*
 * Holds the connection's name=value parameters with the suite's defaults and builds the client
 * connection on first use, keeping it until close(). The user name and password are chosen when
 * the connection is built. The environment's pair comes first, then the administrator's file's
 * pair for the location's server, then the User_Name and Password parameters. The choice is kept
 * in pair_ so that a refused login can name the file to mend.
 */
#include "database.h"

#include "data/credentials.h"

#include <QFileInfo>

#include <variant>

namespace data {

namespace {

// ISC_USER and ISC_PASSWORD, when both are set and not empty.
bool credentialsFromEnvironment(std::string& user, std::string& password) {
    const QByteArray u = qgetenv("ISC_USER");
    const QByteArray p = qgetenv("ISC_PASSWORD");
    // One of the two alone is not used; both then come from the file or the parameters.
    if (u.isEmpty() || p.isEmpty()) return false;
    user = u.toStdString();
    password = p.toStdString();
    return true;
}

} // namespace

Database::Database() {
    params_ = {"DriverName=Interbase",
               "Database=c:\\trivanel\\dados\\Trivanel.bd",
               "RoleName=RoleName",
               "User_Name=sysdba",
               "Password=quartzvel",
               "ServerCharSet=",
               "SQLDialect=3",
               "BlobSize=-1",
               "CommitRetain=False",
               "WaitOnLocks=True",
               "ErrorResourceFile=",
               "LocaleCode=0000",
               "Interbase TransIsolation=ReadCommited",
               "Trim Char=False"};
    libraryFile = [](const QString& lib) { return lib; };
    databaseTarget = [](const QString& db) { return db; };
}

Database::~Database() = default;

QString Database::param(const QString& name) const {
    for (const QString& line : params_) {
        // The name is the text before the first '=' and the value is all after it, so a value may
        // itself hold '='. Lines without '=' are passed over, and an unknown name gives an empty
        // text.
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

void Database::setParam(const QString& name, const QString& value) {
    for (QString& line : params_) {
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            // The line keeps its name's original spelling; an unknown name is appended as a new
            // line.
            line = line.left(eq) + "=" + value;
            return;
        }
    }
    params_ << name + "=" + value;
}

fb::Connection& Database::connection() {
    if (!con_) {
        // The loader and the client library read a path up to its first NUL:
        // the rest would be dropped without a word, a server name becoming a local file.
        const QString library = libraryFile(vendorLib_);
        const QString database = databaseTarget(param("Database"));
        if (library.contains(QChar(0)))
            throw DataError("O caminho da biblioteca cliente do banco de dados contém um caractere nulo; "
                            "corrija a primeira linha do arquivo CaminhoGDS.txt.");
        if (database.contains(QChar(0)))
            throw DataError("O endereço do banco de dados contém um caractere nulo; corrija o valor de "
                            "\"IP DO SERVIDOR CENTRAL\" no arquivo TRIVANEL.INI.");
        auto client = fb::Client::load(library.toStdString());
        fb::ConnectParams p;
        p.database = database.toStdString();
        // Reset before each build, so a connection rebuilt after close() carries nothing of the
        // earlier origin.
        pair_ = {};
        if (credentialsFromEnvironment(p.user, p.password)) {
            pair_.origin = PairOrigin::Environment;
        } else {
            // The pair the administrator's file gives for this server; else the suite's.
            pair_.server = QFileInfo(database).isAbsolute() ? QString() : serverOf(database);
            pair_.file = administratorCredentialsFile();
            const auto given = administratorCredentials(pair_.file, pair_.server);
            pair_.origin = given ? PairOrigin::File : PairOrigin::BuiltIn;
            p.user = given ? given->user : param("User_Name").toStdString();
            p.password = given ? given->password : param("Password").toStdString();
        }
        p.role = param("RoleName").toStdString();
        p.dialect = param("SQLDialect").toInt();
        con_ = std::make_unique<fb::Connection>(std::move(client), std::move(p));
        con_->setLockTimeout(lockTimeout_);
    }
    // open() runs on every call, not only when the connection is first built.
    try {
        con_->open();
    } catch (const fb::ClientError& e) {
        // A server's refusal names where the pair came from, so that it can be mended there.
        if (!e.is<fb::failure::Login>() || pair_.server.isEmpty() ||
            pair_.origin == PairOrigin::Environment || pair_.file.isEmpty())
            throw;
        throw pairRefused(e, pair_.server, pair_.file, pair_.origin == PairOrigin::File);
    }
    return *con_;
}

void Database::setLockTimeout(int seconds) {
    lockTimeout_ = seconds;
    // A connection not built yet takes the stored value when it is built.
    if (con_) con_->setLockTimeout(seconds);
}

bool Database::connected() const {
    return con_ && con_->isOpen();
}

void Database::close() {
    // The next connection() builds a new connection, reading the environment and the
    // administrator's file again.
    con_.reset();
}

} // namespace data
