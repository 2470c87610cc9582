// Thin client layer over Firebird's OO API. No Qt here: text travels as raw
// bytes (the suite stores Windows-1252 in charset NONE columns) and the layers
// above decode it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Firebird {
class IMaster;
class IAttachment;
class ITransaction;
class IStatement;
class IProvider;
class IUtil;
} // namespace Firebird

namespace fb {

// The few situations the program reacts to; everything else is Other.
// Library: the client library could not be loaded; NotAClientLibrary: the
// file loaded but is not a Firebird client library.
enum class ErrorKind { Other, UniqueViolation, UpdateConflict, LostConnection, Library, NotAClientLibrary };

// One error code of a status vector with the arguments that came with it.
struct StatusItem {
    long code = 0;                    // isc_...
    std::vector<std::string> strings; // string arguments, in order (names of tables, columns, files)
    std::vector<long> numbers;        // number arguments, in order
    long osError = 0;                 // the operating system's error number given with it; 0 when none
};

// Every failure of this layer: Firebird's own message text, every error code
// of the status vector with its arguments, and SQLSTATE when the server gave it.
class Error : public std::runtime_error {
  public:
    Error(const std::string& message, long code, std::string sqlState, ErrorKind kind,
          std::vector<StatusItem> status = {});
    // The first error code; 0 for failures that did not come from Firebird.
    long code() const { return code_; }
    const std::string& sqlState() const { return sqlState_; }
    ErrorKind kind() const { return kind_; }
    const std::vector<StatusItem>& status() const { return status_; }
    bool has(long code) const;

  private:
    long code_;
    std::string sqlState_;
    ErrorKind kind_;
    std::vector<StatusItem> status_;
};

// The Error of a status vector of at most `length` entries: each error code
// with the arguments that follow it, and SQLSTATE. Reading stops at the end
// tag or where the vector ends inside an argument; a text argument without
// its text reads as empty.
Error statusError(const std::string& message, const intptr_t* vector, std::size_t length);

struct Date {
    int year = 0, month = 0, day = 0;
    bool operator==(const Date&) const = default;
};
struct Time {
    int hours = 0, minutes = 0, seconds = 0, fractions = 0; // fractions of 1/10000 s
    bool operator==(const Time&) const = default;
};

// One value going to or coming from the server.
struct Value {
    enum class Kind { Null, Integer, Scaled, Text, Date, Time, Double };
    Kind kind = Kind::Null;
    int64_t number = 0; // Integer, or Scaled: number * 10^scale
    int scale = 0;      // <= 0
    std::string text;   // raw bytes
    fb::Date date;
    fb::Time time;
    double real = 0;

    static Value null() { return {}; }
    static Value integer(int64_t v);
    static Value scaled(int64_t v, int scale);
    static Value bytes(std::string v);
    static Value ofDate(fb::Date v);
    static Value ofTime(fb::Time v);
    bool isNull() const { return kind == Kind::Null; }
    bool operator==(const Value&) const = default;
};

enum class ColumnType { Integer, Numeric, Text, Date, Time, Timestamp, Double, Other };

struct Column {
    std::string name;     // alias as the statement names it
    std::string field;    // the table's column name
    std::string relation; // the table
    ColumnType type = ColumnType::Other;
    unsigned length = 0; // characters (bytes) for text
    int scale = 0;
    bool nullable = true;
    bool fixedLength = false; // CHAR: values keep their padding
};

using Row = std::vector<Value>;

struct Result {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// The loaded client library. One per path for the whole process.
class Client {
  public:
    // Loads the library at `path` (a bare file name uses the system's search).
    // Throws Error{Library} when it cannot be loaded and Error{NotAClientLibrary}
    // when it is not a Firebird client; either carries the path as its argument.
    static std::shared_ptr<Client> load(const std::string& path);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Firebird::IMaster* master() const { return master_; }
    Firebird::IUtil* util() const;
    const std::string& path() const { return path_; }

  private:
    Client(void* handle, Firebird::IMaster* master, std::string path);
    void* handle_;
    Firebird::IMaster* master_;
    std::string path_;
};

struct ConnectParams {
    std::string database; // "host[/port]:path" or a local path (embedded engine)
    std::string user;
    std::string password;
    std::string role;
    int dialect = 3;
};

class Transaction;

// One attachment. Opens on first use and stays open until close().
class Connection {
  public:
    Connection(std::shared_ptr<Client> client, ConnectParams params);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open();
    void close() noexcept;
    bool isOpen() const { return attachment_ != nullptr; }
    const ConnectParams& params() const { return params_; }
    Client& client() const { return *client_; }

    // Read-committed (record versions), waiting on locks.
    Transaction begin(bool readOnly = false);

    // Runs `sql` in a transaction of its own and commits it.
    Result query(const std::string& sql, const std::vector<Value>& params = {});
    uint64_t execute(const std::string& sql, const std::vector<Value>& params = {});

  private:
    friend class Transaction;
    Firebird::IStatement* prepare(Firebird::ITransaction* tra, const std::string& sql);
    void dropStatements() noexcept;

    std::shared_ptr<Client> client_;
    ConnectParams params_;
    Firebird::IAttachment* attachment_ = nullptr;
    std::map<std::string, Firebird::IStatement*> statements_;
};

// Rolls back in its destructor unless committed.
class Transaction {
  public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result query(const std::string& sql, const std::vector<Value>& params = {});
    // Returns the number of rows the statement touched.
    uint64_t execute(const std::string& sql, const std::vector<Value>& params = {});
    void commit();
    void rollback() noexcept;
    bool active() const { return tra_ != nullptr; }

  private:
    friend class Connection;
    Transaction(Connection& con, Firebird::ITransaction* tra) : con_(&con), tra_(tra) {}
    Connection* con_;
    Firebird::ITransaction* tra_;
};

} // namespace fb
