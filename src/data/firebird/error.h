// The client layer's one error type and what failed (failure.h). Reading a
// status vector into it is in errors.cpp, what its codes mean in failure.cpp.
#pragma once

#include "failure.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fb {

// One error code of a status vector with the arguments that came with it.
struct StatusItem {
    long code = 0;                    // isc_...
    std::vector<std::string> strings; // string arguments, in order (names of tables, columns, files)
    std::vector<long> numbers;        // number arguments, in order
    long osError = 0;                 // the operating system's error number given with it; 0 when none
    OsErrorSystem osSystem = OsErrorSystem::None;
};

// What failed, read from a status vector's codes and SQLSTATE: the first of
// these that it is, in this order: the link, the database's schema, keys
// (with whether a lock wait ran out first), rows held or changed by other
// transactions, values, files; else Other with the SQLSTATE's class.
Failure failureOf(const std::vector<StatusItem>& status, const std::string& sqlState);

// Every failure of this layer: Firebird's own message text, every error code
// of the status vector with its arguments, SQLSTATE when the server gave it,
// and what failed (Failure), read from them once. The questions below are
// how the program decides what to do; each is answered from the Failure.
class ClientError : public std::runtime_error {
  public:
    ClientError(const std::string& message, Failure failure, std::vector<StatusItem> status = {},
                std::string sqlState = {});

    // The layer's own failures, each with its facts.
    // The server did not answer within the call's bound; the connection was dropped.
    static ClientError noAnswer();
    // The link failed after a commit was sent: whether the server stored it is not known.
    static ClientError commitUnknown();
    // The caller stopped waiting (the operator, or the program ending); the connection was dropped.
    static ClientError stopped();
    // The program is ending: the call was refused before it was sent.
    static ClientError ending();
    // The connection was dropped before the call was sent (`when`: at once, or by the watchdog).
    enum class Dropped { Earlier, BeforeSending };
    static ClientError linkDropped(Dropped when);
    // The client library at `path` could not be loaded (`why`: the loader's words).
    static ClientError libraryNotLoaded(const std::string& path, const std::string& why);
    // The library at `path` loaded, but it is not Firebird's client library.
    static ClientError notAClientLibrary(const std::string& path);
    // A statement or value this layer cannot handle (a program's slip, not the server's).
    static ClientError unsupported(const std::string& what);

    // The first error code; 0 for failures that did not come from Firebird.
    long code() const { return status_.empty() ? 0 : status_.front().code; }
    const std::string& sqlState() const { return sqlState_; }
    const std::vector<StatusItem>& status() const { return status_; }
    const Failure& failure() const { return failure_; }
    template <typename F> bool is() const { return std::holds_alternative<F>(failure_); }

    // The link to the server failed (broken, refused, not answered in time,
    // stopped, or lost during a commit): the connection is dropped and the
    // next call opens a fresh one.
    bool linkFailed() const;
    // The link broke after it was made: a call on a connection that was open
    // may be sent once more on a fresh one.
    bool linkBroken() const { return is<failure::LostConnection>(); }
    // Another transaction holds the row, or changed or deleted it meanwhile.
    bool rowHeld() const;
    // The key of a new row is another row's, stored or still being stored.
    bool keyTaken() const;

  private:
    std::string sqlState_;
    std::vector<StatusItem> status_;
    Failure failure_;
};

// The ClientError of a status vector of at most `length` entries: each error code
// with the arguments that follow it, and SQLSTATE. Reading stops at the end
// tag or where the vector ends inside an argument; a text argument without
// its text reads as empty.
ClientError statusError(const std::string& message, const intptr_t* vector, std::size_t length);

// A system message read without its inserts filled in (the loader's messages
// name the file in "%1"): each "%1" becomes `file`; any other insert ("%2".."%99", with
// or without a "!format!" after it) is dropped, so no placeholder reaches the
// operator. "%%" stays a percent sign.
std::string withFileInsert(std::string_view text, std::string_view file);

} // namespace fb
