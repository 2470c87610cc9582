// What failed, named once in the client layer with the facts that come with
// it (the table, column, file or number the status gives): the one
// classification of a failure. The program decides what to do from it (see
// ClientError's questions in error.h) and the layers above tell the operator
// about it without reading error codes again. The status vector is read into
// this in failure.cpp, which also sorts the operating system's error numbers
// and the classes of SQLSTATE.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace fb {

// Where an operating-system error number of a status came from: the status
// vector marks a Windows code (a server on Windows, or the Windows client)
// apart from a Unix errno.
enum class OsErrorSystem { None, Unix, Windows };

// What an operating system's error number means for a file, read by the
// system that gave it: Windows' numbers and Unix errno values overlap (5 is
// access denied on Windows, an input/output error on Unix).
enum class OsProblem { None, NotFound, PathNotFound, AccessDenied, InUse, DiskFull, Other };

// The operating system's error number given with a status, and what it
// means; code 0 (OsProblem::None) when none came.
struct OsError {
    long code = 0;
    OsErrorSystem system = OsErrorSystem::None;
    OsProblem problem = OsProblem::None;
    bool operator==(const OsError&) const = default;
};

// The operating system's error `code` as `system` gave it, sorted.
OsError osError(long code, OsErrorSystem system);

// The class of a SQLSTATE (its first two characters), for a failure the
// program has no name of its own for: Unclassified when the server gave no
// SQLSTATE or one of another class.
enum class SqlStateClass {
    Unclassified,
    ConnectionException,  // 08
    InvalidAuthorization, // 28
    IntegrityConstraint,  // 23
    TransactionRollback,  // 40
    SyntaxOrAccessRule,   // 42
    DataException,        // 22
};
SqlStateClass sqlStateClass(const std::string& sqlState);

// One type per kind of failure. Names and texts are the server's bytes, as
// it sent them; a name the status did not give is empty.
namespace failure {

// The client library.
struct Library { // could not be loaded
    std::string path;
    bool operator==(const Library&) const = default;
};
struct NotAClientLibrary { // loaded, but it is not Firebird's client library
    std::string path;
    bool operator==(const NotAClientLibrary&) const = default;
};

// The link to the server and the login.
struct DatabaseInUse { // the local database file is held by another program's engine
    std::string file;
    bool operator==(const DatabaseInUse&) const = default;
};
struct NoAnswer { // the server did not answer within the call's bound
    bool operator==(const NoAnswer&) const = default;
};
struct Stopped { // the wait for the server was stopped
    bool operator==(const Stopped&) const = default;
};
struct CommitUnknown { // the link failed after a commit was sent
    bool operator==(const CommitUnknown&) const = default;
};
struct ConnectRejected { // the server refused the connection (restarting, or no room for more)
    bool operator==(const ConnectRejected&) const = default;
};
struct LostConnection { // the server could not be reached, or the link to it broke
    bool operator==(const LostConnection&) const = default;
};
struct Login { // user name or password refused
    bool operator==(const Login&) const = default;
};

// The database: its file, its tables and columns, and what the user may do.
struct BadDatabase { // the file is not a Firebird database
    std::string file;
    bool operator==(const BadDatabase&) const = default;
};
struct NoPrivilege {
    struct Object {
        std::string privilege; // SELECT, INSERT, UPDATE, DELETE...
        std::string type;      // TABLE, VIEW, PROCEDURE...
        std::string name;
        bool operator==(const Object&) const = default;
    };
    std::optional<Object> object; // none when the server did not say what was refused
    bool operator==(const NoPrivilege&) const = default;
};
struct MissingTable {
    std::string name;
    bool operator==(const MissingTable&) const = default;
};
struct MissingColumn {
    std::string name;
    bool operator==(const MissingColumn&) const = default;
};

// Keys.
// A key another row holds. `lockWaitRanOut`: the server waited for another
// transaction's row under the same key, longer than the lock wait, before it
// refused: that row is held, it may not even be stored.
struct UniqueViolation { // a primary or unique key constraint
    std::string constraint;
    std::string table;
    bool lockWaitRanOut = false;
    bool operator==(const UniqueViolation&) const = default;
};
struct DuplicateInIndex { // a unique index, named without its constraint
    std::string index;
    bool lockWaitRanOut = false;
    bool operator==(const DuplicateInIndex&) const = default;
};
struct ForeignKey {
    std::string link; // the constraint, which belongs to the referring table
    std::string referringTable;
    bool referencesPresent = false; // the row is referred to (a delete or a change of its key)
    bool operator==(const ForeignKey&) const = default;
};

// Rows held or changed by other transactions at the same time.
struct LockTimeout { // another transaction held the row longer than the lock wait
    bool operator==(const LockTimeout&) const = default;
};
struct UpdateConflict { // another transaction changed the row
    bool operator==(const UpdateConflict&) const = default;
};
struct Locked { // a lock conflict or deadlock
    bool operator==(const Locked&) const = default;
};
// Another transaction deleted and committed the row while this statement
// waited for it. The server names no code for it, so the operator is told
// what its SQLSTATE says.
struct RowErased {
    std::string sqlState;
    SqlStateClass sqlClass = SqlStateClass::Unclassified;
    bool operator==(const RowErased&) const = default;
};

// Values a column cannot hold.
struct Truncation { // a text longer than its column
    struct Limits {
        long max = 0;
        long got = 0;
        bool operator==(const Limits&) const = default;
    };
    std::optional<Limits> limits; // when the server gave the sizes
    bool operator==(const Truncation&) const = default;
};
struct OutOfRange { // a number outside what its column holds
    bool operator==(const OutOfRange&) const = default;
};
struct ConversionFailed { // a value that does not convert to its column's type
    std::string value;
    bool operator==(const ConversionFailed&) const = default;
};
struct NotValid { // a value its column does not accept (a null in a not-null column)
    std::string column;
    std::string value;
    bool operator==(const NotValid&) const = default;
};
struct CheckFailed { // a check constraint
    std::string rule;
    std::string table;
    bool operator==(const CheckFailed&) const = default;
};

// Files and the operating system under the server.
struct FileFailure { // reading, writing or opening a file
    std::string path;
    OsError os;
    bool operator==(const FileFailure&) const = default;
};
struct SystemRequest { // another call to the operating system
    std::string path;
    OsError os;
    bool operator==(const SystemRequest&) const = default;
};

// None of the above: what the SQLSTATE says, when the server gave one.
struct Other {
    std::string sqlState;
    SqlStateClass sqlClass = SqlStateClass::Unclassified;
    bool operator==(const Other&) const = default;
};

} // namespace failure

using Failure =
    std::variant<failure::Other, failure::Library, failure::NotAClientLibrary, failure::DatabaseInUse,
                 failure::NoAnswer, failure::Stopped, failure::CommitUnknown, failure::ConnectRejected,
                 failure::LostConnection, failure::Login, failure::BadDatabase, failure::NoPrivilege,
                 failure::MissingTable, failure::MissingColumn, failure::UniqueViolation,
                 failure::DuplicateInIndex, failure::ForeignKey, failure::LockTimeout,
                 failure::UpdateConflict, failure::Locked, failure::RowErased, failure::Truncation,
                 failure::OutOfRange, failure::ConversionFailed, failure::NotValid, failure::CheckFailed,
                 failure::FileFailure, failure::SystemRequest>;

} // namespace fb
