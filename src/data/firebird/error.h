// The client layer's one error type, the kinds of failure the program
// reacts to, and what failed (failure.h). Reading a status vector into it is
// in errors.cpp.
#pragma once

#include "failure.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// One error code of a status vector with the arguments that came with it.
struct StatusItem {
    long code = 0;                    // isc_...
    std::vector<std::string> strings; // string arguments, in order (names of tables, columns, files)
    std::vector<long> numbers;        // number arguments, in order
    long osError = 0;                 // the operating system's error number given with it; 0 when none
    OsErrorSystem osSystem = OsErrorSystem::None;
};

// What failed, read from the kind and the status of an Error. ErrorKind says
// what the program does about a failure and Failure what the operator is told:
// where a status holds several codes they weigh them apart (a lock wait that ran
// out is waited on again even when the status names a key as well; the operator
// is told about the key first).
Failure failureOf(ErrorKind kind, const std::vector<StatusItem>& status, const std::string& sqlState);

// The kind of a status vector's failure, read from its codes.
ErrorKind kindOf(const std::vector<StatusItem>& status);

// Every failure of this layer: Firebird's own message text, every error code
// of the status vector with its arguments, SQLSTATE when the server gave it,
// and what failed, read from them once.
class Error : public std::runtime_error {
  public:
    Error(const std::string& message, long code, std::string sqlState, ErrorKind kind,
          std::vector<StatusItem> status = {});
    // The first error code; 0 for failures that did not come from Firebird.
    long code() const { return code_; }
    const std::string& sqlState() const { return sqlState_; }
    ErrorKind kind() const { return kind_; }
    const std::vector<StatusItem>& status() const { return status_; }
    const Failure& failure() const { return failure_; }
    // The link to the server failed: LostConnection, NoAnswer, Stopped or CommitUnknown.
    bool linkFailed() const;

  private:
    long code_;
    std::string sqlState_;
    ErrorKind kind_;
    std::vector<StatusItem> status_;
    Failure failure_;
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

} // namespace fb
