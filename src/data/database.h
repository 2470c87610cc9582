// The program's one connection to the suite's database, with the suite's
// fixed settings and name=value parameters.
#pragma once

#include "data/error_text.h"
#include "data/firebird/fb.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace data {

class Database {
  public:
    Database();
    ~Database();

    // Fixed settings of the connection.
    QString connectionName() const { return "TrivanelDados"; }
    QString driverName() const { return "Interbase"; }
    QString vendorLib() const { return vendorLib_; }
    void setVendorLib(const QString& lib) { vendorLib_ = lib; }

    // The parameter lines, in order. Names compare without regard to case.
    const QStringList& params() const { return params_; }
    QString param(const QString& name) const;
    void setParam(const QString& name, const QString& value);

    // How the parameter texts become what the client library opens; the
    // program maps the suite's Windows names to this computer.
    std::function<QString(const QString& vendorLib)> libraryFile;
    std::function<QString(const QString& database)> databaseTarget;

    // Opens on first use and stays open. The user name and password are those
    // the administrator's file gives for the server (credentials.h), else the
    // parameters', unless the environment names both ISC_USER and ISC_PASSWORD
    // (the convention of Firebird's own tools): then those two. A server's
    // refusal of a pair from the file, or of the parameters' pair, names the file.
    fb::Connection& connection();
    bool connected() const;
    void close();

    // How long a writing transaction waits for a row that another
    // transaction holds before it gives up with a lock time-out; a dataset's
    // save tries such a row again for as long, within its deadline.
    static constexpr int kLockTimeoutSeconds = 3;
    int lockTimeout() const { return lockTimeout_; }
    void setLockTimeout(int seconds);

    // How long one save may go on sending statements: checked between them,
    // and a row another transaction holds is not waited for past it, so a
    // save ends within this and one statement's round trip. Long enough for
    // a row held for a moment by another workstation's own save; short
    // enough that rows held longer are reported pending, not waited for one
    // after the other.
    static constexpr int kSaveDeadlineMs = 5000;
    int saveDeadlineMs() const { return saveDeadlineMs_; }
    void setSaveDeadlineMs(int ms) { saveDeadlineMs_ = ms; }

  private:
    // Where the connection's user and password came from, for the refusal's message.
    enum class PairOrigin { BuiltIn, File, Environment };
    struct Pair {
        PairOrigin origin = PairOrigin::BuiltIn;
        QString server; // the server part of the location; empty for a local file
        QString file;   // the administrator's file looked at
    };

    int lockTimeout_ = kLockTimeoutSeconds;
    Pair pair_;
    int saveDeadlineMs_ = kSaveDeadlineMs;
    QString vendorLib_ = "gds32.dll";
    QStringList params_;
    std::unique_ptr<fb::Connection> con_;
};

} // namespace data
