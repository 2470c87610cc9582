// The readers of SALDOS that the reading benchmark compares, each over one
// database file: the floor (Firebird's OO API alone), the client layer, the
// cached dataset and Qt's QSqlTableModel over its QIBASE driver.
#pragma once

#include "harness.h"

#include <QSqlDatabase>
#include <QSqlTableModel>

#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class IStatement;
class IMessageMetadata;
} // namespace Firebird

namespace bench {

// The floor: a bare loop over Firebird's OO API on an attachment of its own
// that fetches each row's message buffer and keeps a copy of it, in the same
// kind of transaction the program reads in (read-only, read-committed). The
// statement is prepared by the first read and kept, as the client layer keeps
// its statements.
class BareFetchLoop {
  public:
    BareFetchLoop(const QString& database, std::string sql);
    ~BareFetchLoop();
    BareFetchLoop(const BareFetchLoop&) = delete;
    BareFetchLoop& operator=(const BareFetchLoop&) = delete;
    // Reads every row anew; answers how many.
    std::size_t read();
    std::size_t heldBytes() const { return copy_.capacity(); }
    void release() { std::vector<unsigned char>().swap(copy_); }

  private:
    std::shared_ptr<fb::Client> client_;
    std::string sql_;
    Firebird::IAttachment* attachment_ = nullptr;
    Firebird::IStatement* statement_ = nullptr;
    Firebird::IMessageMetadata* output_ = nullptr;
    std::vector<unsigned char> buffer_, copy_;
};

enum class Reader { Floor, Client, Open, Refresh, Model };
inline constexpr Reader kReaders[] = {Reader::Floor, Reader::Client, Reader::Open, Reader::Refresh,
                                      Reader::Model};
const char* readerKey(Reader r); // "floor", "client", ...

// Every reader of SALDOS over the database file at `path`. Each read checks
// that it got `rows` rows.
class SaldosReaders {
  public:
    SaldosReaders(const QString& path, int rows);
    ~SaldosReaders();

    void floor();
    void client();
    void open();    // the dataset, closed before
    void refresh(); // the dataset, open before
    void model();
    // What the program's event loop does after a re-read: the replaced rows go.
    static void afterRefresh();
    void closeDataset();
    // Lets go of what the floor and QSqlTableModel hold from their last read.
    void releaseHeld();
    void run(Reader r);
    // The dataset's connection attached, as the session's is before any section reads.
    void connect();

  private:
    int rows_;
    QString connectionName_;
    data::DataModule dm_;
    BareFetchLoop bare_;
    std::unique_ptr<QSqlTableModel> model_;
};

// SALDOS filled with `rows` rows by the server itself.
void fillSaldos(const QString& path, int rows);

} // namespace bench
