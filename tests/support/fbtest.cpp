/*
 * Builds and hands out Firebird databases for tests. A template is created once from the schema
 * script, then each test gets its own copy, opened with the connection parameters the tests share.
 * createFromSchema creates an empty dialect-3 database through the Firebird interfaces, detaches,
 * and replays the schema over an fb::Connection through runScript. templatePath builds the
 * template only when it is missing, under a unique name that is then renamed into place, so
 * concurrent test programs never open a half-built file. runScript and serverRows convert text to
 * and from Windows-1252 bytes.
 */
#include "fbtest.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <firebird/Interface.h>

#include "platform/codec.h"

namespace tftest {

namespace {

void createFromSchema(const QString& path) {
    using namespace Firebird;
    auto cl = client();
    IMaster* master = cl->master();
    ThrowStatusWrapper st(master->getStatus());
    try {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&st, isc_dpb_page_size, 8192);
        IProvider* prov = master->getDispatcher();
        // Dialect and page size can only be set here, at creation, so they go into the DPB rather
        // than the later schema script.
        IAttachment* att = prov->createDatabase(&st, path.toLocal8Bit().constData(),
                                                dpb->getBufferLength(&st), dpb->getBuffer(&st));
        att->detach(&st);
        prov->release();
        dpb->dispose();
    } catch (const FbException& e) {
        char buf[1024];
        // The status is turned into readable text, which becomes the message of the runtime_error
        // the caller sees.
        master->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        st.dispose();
        throw std::runtime_error(buf);
    }
    st.dispose();
    QFile schema(TF_SCHEMA);
    if (!schema.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the schema");
    fb::Connection con(cl, params(path));
    runScript(con, QString::fromUtf8(schema.readAll()));
}

QString templateFile() {
    return QStringLiteral(TF_TEMPLATE_DIR) + "/schema-template.fdb";
}

QString templatePath() {
    const QString path = templateFile();
    // Once the template exists it is reused as is; only remakeTemplate deletes it to force a
    // rebuild.
    if (QFileInfo::exists(path)) return path;
    // Several test programs may get here at once: build aside, then rename.
    const QString tmp = path + "." + QUuid::createUuid().toString(QUuid::Id128);
    createFromSchema(tmp);
    if (!QFile::rename(tmp, path)) QFile::remove(tmp); // another process won the race
    return path;
}

} // namespace

void remakeTemplate() {
    // Removing the file first makes the following templatePath call build it again rather than
    // return the old one.
    QFile::remove(templateFile());
    templatePath();
}

QString clientLibrary() {
    return "libfbclient.so.2";
}

std::shared_ptr<fb::Client> client() {
    return fb::Client::load(clientLibrary().toStdString());
}

fb::ConnectParams params(const QString& database) {
    fb::ConnectParams p;
    p.database = database.toStdString();
    p.user = "sysdba";
    p.password = "quartzvel";
    p.role = "RoleName";
    p.dialect = 3;
    return p;
}

QString freshDatabase(const QString& dir, const QString& name) {
    const QString target = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(target).path());
    // QFile::copy will not overwrite an existing file, so a leftover copy from an earlier run is
    // removed first.
    QFile::remove(target);
    if (!QFile::copy(templatePath(), target)) throw std::runtime_error("cannot copy the template database");
    // Read and write for owner, group and others, so processes of other users can open the copy
    // too.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                      QFileDevice::WriteOther);
    return target;
}

int serverPort() {
    // An unset or non-numeric TF_FB_PORT gives 0, the value the header defines as no test server.
    return qEnvironmentVariableIntValue("TF_FB_PORT");
}

QString serverPrefix() {
    return QString("127.0.0.1/%1:").arg(serverPort());
}

QStringList serverRows(const QString& database, const QString& sql) {
    fb::Connection con(client(), params(database));
    QStringList out;
    for (const fb::Row& row : con.query(sql.toStdString()).rows) {
        QStringList cols;
        for (const fb::Value& v : row) {
            if (v.isNull())
                cols << QString();
            else if (v.kind == fb::Value::Kind::Text)
                cols << platform::fromCp1252(v.text);
            else if (v.kind == fb::Value::Kind::Date)
                cols << QDate(v.date.year, v.date.month, v.date.day).toString(Qt::ISODate);
            else
                cols << QString::number(v.number);
        }
        // A row of 1, NULL and 3 becomes "1||3", since NULL contributes an empty column.
        out << cols.join('|');
    }
    return out;
}

void runScript(fb::Connection& con, const QString& sql) {
    QString text = sql;
    // Comments go first, matched lazily across lines, so a ';' inside a comment does not split a
    // statement and text between two comments survives.
    text.remove(QRegularExpression("/\\*.*?\\*/", QRegularExpression::DotMatchesEverythingOption));
    const QStringList parts = text.split(';');
    for (const QString& part : parts) {
        const QString stmt = part.trimmed();
        // Blank pieces, such as the one after the final ';', are skipped rather than sent as empty
        // statements.
        if (stmt.isEmpty()) continue;
        // Fixture texts reach the database as the suite stores them: Windows-1252 bytes.
        auto bytes = platform::toCp1252(stmt);
        // An empty result means some character has no Windows-1252 byte; the script stops there,
        // leaving earlier statements already run.
        if (!bytes) throw std::runtime_error("fixture text outside Windows-1252");
        con.execute(*bytes);
    }
}

} // namespace tftest
