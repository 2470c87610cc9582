// Thin client layer over Firebird's OO API. No Qt here: text travels as raw
// bytes (the suite stores Windows-1252 in charset NONE columns) and the layers
// above decode it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IMaster;
class IMessageMetadata;
class IAttachment;
class ITransaction;
class IStatement;
class IProvider;
class IUtil;
} // namespace Firebird

namespace fb {

// The few situations the program reacts to; everything else is Other.
// Library: the client library could not be loaded; NotAClientLibrary: the
// file loaded but is not a Firebird client library. LockTimeout: another
// transaction held the row longer than the transaction's lock wait.
// The link to the server failed in one of four ways, each dropping the
// connection (the next call opens a fresh one): LostConnection, the link broke
// (a reset, a server restarted); NoAnswer, the server did not answer within
// the call's bound; Stopped, the caller stopped waiting (the operator, or the
// program ending); CommitUnknown, a commit was sent and its answer never came,
// so whether the server stored the transaction is not known.
enum class ErrorKind {
    Other,
    UniqueViolation,
    UpdateConflict,
    LockTimeout,
    LostConnection,
    Library,
    NotAClientLibrary,
    NoAnswer,
    Stopped,
    CommitUnknown
};

// Where an operating-system error number of a status came from: the status
// vector marks a Windows code (a server on Windows, or the Windows client)
// apart from a Unix errno.
enum class OsErrorSystem { None, Unix, Windows };

// One error code of a status vector with the arguments that came with it.
struct StatusItem {
    long code = 0;                    // isc_...
    std::vector<std::string> strings; // string arguments, in order (names of tables, columns, files)
    std::vector<long> numbers;        // number arguments, in order
    long osError = 0;                 // the operating system's error number given with it; 0 when none
    OsErrorSystem osSystem = OsErrorSystem::None;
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
    // The link to the server failed: LostConnection, NoAnswer, Stopped or CommitUnknown.
    bool linkFailed() const;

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

// A system message read without its inserts filled in (the loader's messages
// name the file in "%1"): each "%1" becomes `file`; any other insert ("%2".."%99", with
// or without a "!format!" after it) is dropped, so no placeholder reaches the
// operator. "%%" stays a percent sign.
std::string withFileInsert(std::string_view text, std::string_view file);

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
    // Where the value lies in a fetched row's message buffer, and how it is
    // stored there (Firebird's SQL_ type without the nullable bit).
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned sqlType = 0;
};

// Reading one column straight from a fetched row's message buffer, with the
// layout its Column describes. Each reader fits the column's stored type:
// integer() SMALLINT, INTEGER, BIGINT and BOOLEAN (also the unscaled number
// of a NUMERIC); text() CHAR (padding kept) and VARCHAR, raw bytes; days()
// DATE and the date of a TIMESTAMP; timeOfDay() TIME and the time of a
// TIMESTAMP; real() FLOAT and DOUBLE PRECISION.
namespace message {

// How a column is stored, as Column::sqlType holds it.
enum : unsigned {
    Text = 452,
    Varying = 448,
    Short = 500,
    Long = 496,
    Float = 482,
    DoubleType = 480,
    DFloat = 530,
    Timestamp = 510,
    DateType = 570,
    TimeType = 560,
    Int64 = 580,
    Boolean = 32764,
};

inline bool isNull(const unsigned char* msg, const Column& c) {
    short flag;
    std::memcpy(&flag, msg + c.nullOffset, sizeof flag);
    return flag != 0;
}

inline int64_t integer(const unsigned char* msg, const Column& c) {
    const unsigned char* p = msg + c.offset;
    switch (c.sqlType) {
    case Short: {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case Long: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case Boolean:
        return *p ? 1 : 0;
    default: {
        int64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

inline std::string_view text(const unsigned char* msg, const Column& c) {
    const auto* p = reinterpret_cast<const char*>(msg + c.offset);
    if (c.sqlType == Text) return {p, c.length};
    uint16_t n;
    std::memcpy(&n, p, sizeof n);
    return {p + sizeof n, n};
}

// Days since 17 November 1858, as Firebird counts them.
inline int32_t days(const unsigned char* msg, const Column& c) {
    int32_t v;
    std::memcpy(&v, msg + c.offset, sizeof v);
    return v;
}

// Units of 1/10000 s since midnight.
inline uint32_t timeOfDay(const unsigned char* msg, const Column& c) {
    uint32_t v;
    std::memcpy(&v, msg + c.offset + (c.sqlType == Timestamp ? sizeof(int32_t) : 0), sizeof v);
    return v;
}

inline double real(const unsigned char* msg, const Column& c) {
    if (c.sqlType == Float) {
        float v;
        std::memcpy(&v, msg + c.offset, sizeof v);
        return v;
    }
    double v;
    std::memcpy(&v, msg + c.offset, sizeof v);
    return v;
}

} // namespace message

// Takes the rows of a select one at a time, straight from the message buffer
// the client library fetched them into: columns() once with the statement's
// columns (described once per prepared statement), then row() for every row.
// The buffer is valid only during the call. An exception thrown by either
// ends the read and reaches the caller of read().
class RowReader {
  public:
    virtual ~RowReader() = default;
    virtual void columns(const std::vector<Column>& columns) = 0;
    virtual void row(const unsigned char* message) = 0;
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

// ---- waiting for the server ----
//
// Every call that goes to the server (attach, prepare, execute, fetch, commit,
// rollback, detach) runs on a thread that the connection owns; the caller's
// thread hands the call over and waits for it. Each wait is bounded: the
// attach by the connect timeout in the connection parameters, every call by
// the call bound, past which the call is cancelled, its connection dropped and
// the caller answered with Error{NoAnswer}.

// A call out to the server, as its caller waits for it.
class Wait {
  public:
    virtual ~Wait() = default;
    virtual bool finished() const = 0;
    // Stops waiting at once: the call is cancelled, its connection dropped, and
    // the caller gets Error{Stopped}. Any thread.
    virtual void stop() = 0;
    // Runs `wake` once the call has finished or was given up, on whichever
    // thread that happens (at once when it already has). One per call.
    virtual void onFinished(std::function<void()> wake) = 0;
};

// How the calling thread waits from now on: `hook` returns once the call has
// finished (or was stopped). The window's thread installs one that keeps the
// window alive; the other threads wait plainly. An empty hook removes it.
void setWaitHook(std::function<void(Wait&)> hook);

// How long one call may go without an answer before the watchdog cancels it.
// A statement here touches a few rows and a section reads a few hundred: on
// the slowest link the suite runs on, far below a second. The bound leaves
// room for a writing transaction's lock wait (Database's few seconds) and a
// busy server, and still frees the window long before an operator gives up.
inline constexpr std::chrono::milliseconds kDefaultCallBound{20000};
// The connect timeout and keepalive interval set in the connection parameters.
inline constexpr int kConnectTimeoutSeconds = 10;
inline constexpr int kKeepaliveSeconds = 10;
void setCallBound(std::chrono::milliseconds bound);
std::chrono::milliseconds callBound();

// The program is ending: every call out is stopped at once, and calls made
// from now on fail at once with Error{Stopped}.
void stopAllCalls();
// Calls made from now on end by `deadline`, and fail at once after it. For
// an ending that still tries to store what it can.
void endCallsBy(std::chrono::steady_clock::time_point deadline);
// Lifts stopAllCalls() and endCallsBy() (tests that go on after an ending).
void resumeCalls();
// How many calls are out now, and how many threads are still stuck in a call
// that was given up (they end once the dropped link answers or fails).
int callsOut();
int callsAbandoned();

class Transaction;
namespace detail {
class Worker;
struct Session;
} // namespace detail

// One attachment. Opens on first use and stays open until close().
class Connection {
  public:
    Connection(std::shared_ptr<Client> client, ConnectParams params);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open();
    void close() noexcept;
    bool isOpen() const;
    const ConnectParams& params() const { return params_; }
    Client& client() const { return *client_; }

    // Read-committed (record versions), waiting on locks: a writing
    // transaction waits at most lockTimeout() seconds (0: without limit).
    Transaction begin(bool readOnly = false);
    void setLockTimeout(int seconds) { lockTimeout_ = seconds; }
    int lockTimeout() const { return lockTimeout_; }

    // Runs `sql` in a transaction of its own and commits it.
    Result query(const std::string& sql, const std::vector<Value>& params = {});
    // Runs the select `sql` in a read-only transaction of its own and hands
    // every row to `reader`.
    void read(const std::string& sql, const std::vector<Value>& params, RowReader& reader);
    uint64_t execute(const std::string& sql, const std::vector<Value>& params = {});

  private:
    friend class Transaction;
    // The thread that owns the attachment, made with it; a fresh one after
    // the link failed. Runs `work` there and waits for it.
    std::shared_ptr<detail::Worker> worker();
    void run(const std::shared_ptr<detail::Worker>& worker, const std::function<void(detail::Session&)>& work,
             bool commit = false);

    std::shared_ptr<Client> client_;
    ConnectParams params_;
    std::shared_ptr<detail::Worker> worker_;
    int lockTimeout_ = 0;
};

// Rolls back in its destructor unless committed.
class Transaction {
  public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result query(const std::string& sql, const std::vector<Value>& params = {});
    // Hands every row of the select `sql` to `reader`.
    void read(const std::string& sql, const std::vector<Value>& params, RowReader& reader);
    // Returns the number of rows the statement touched.
    uint64_t execute(const std::string& sql, const std::vector<Value>& params = {});
    // Runs a statement whose count of rows is not wanted (an insert of its
    // values): one call to the server where execute() makes two.
    void send(const std::string& sql, const std::vector<Value>& params = {});
    void commit();
    void rollback() noexcept;
    bool active() const { return tra_ != nullptr; }

  private:
    friend class Connection;
    Transaction(Connection& con, std::shared_ptr<detail::Worker> worker, Firebird::ITransaction* tra,
                bool reading = false, bool mayBeStale = false);
    void fail(const Error& e);
    // Runs a statement; counts the rows it touched into `affected` unless null.
    void sendCounting(const std::string& sql, const std::vector<Value>& params, uint64_t* affected);
    // The first read of an action on the kept reading transaction met a link
    // that died since the last action: the read goes on a fresh connection.
    void renew();
    // Closes the cursor of a read that ended early (its reader threw).
    void closeCursor(const std::shared_ptr<void>& read);
    Connection* con_;
    std::shared_ptr<detail::Worker> worker_;
    Firebird::ITransaction* tra_;
    bool reading_ = false;    // the connection's kept reading transaction: never ended here
    bool mayBeStale_ = false; // no call made yet on a link an earlier action opened
};

} // namespace fb
