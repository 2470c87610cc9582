// Telling failures apart by Firebird's error codes, in this one place: what
// failed, with the names, paths and numbers the status gives, what the
// operating system's error numbers mean, and the classes of SQLSTATE. The
// layers above never read an error code.
#include "error.h"

#include <ibase.h>

#include <initializer_list>

namespace fb {

namespace {

using Status = std::vector<StatusItem>;

// The link to the server broke after it was made, whatever the call.
bool isLostConnectionCode(long code) {
    switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
        return true;
    default:
        return false;
    }
}

bool has(const Status& status, long code) {
    for (const StatusItem& item : status)
        if (item.code == code) return true;
    return false;
}

bool hasAny(const Status& status, std::initializer_list<long> codes) {
    for (long c : codes)
        if (has(status, c)) return true;
    return false;
}

// The string arguments given with the first `code` and with the codes after
// it, in order: Firebird often names the table or column in the line that follows.
std::vector<std::string> stringsFrom(const Status& status, long code) {
    std::vector<std::string> out;
    bool found = false;
    for (const StatusItem& item : status) {
        found = found || item.code == code;
        if (found) out.insert(out.end(), item.strings.begin(), item.strings.end());
    }
    return out;
}

std::string stringFrom(const Status& status, long code, std::size_t index = 0) {
    std::vector<std::string> strings = stringsFrom(status, code);
    return index < strings.size() ? std::move(strings[index]) : std::string();
}

// Windows' error numbers, as its file calls give them.
OsProblem windowsProblem(long code) {
    switch (code) {
    case 2: // ERROR_FILE_NOT_FOUND
        return OsProblem::NotFound;
    case 3:   // ERROR_PATH_NOT_FOUND
    case 53:  // ERROR_BAD_NETPATH
    case 67:  // ERROR_BAD_NET_NAME
    case 161: // ERROR_BAD_PATHNAME
        return OsProblem::PathNotFound;
    case 5:  // ERROR_ACCESS_DENIED
    case 19: // ERROR_WRITE_PROTECT
        return OsProblem::AccessDenied;
    case 32: // ERROR_SHARING_VIOLATION
    case 33: // ERROR_LOCK_VIOLATION
        return OsProblem::InUse;
    case 39:  // ERROR_HANDLE_DISK_FULL
    case 112: // ERROR_DISK_FULL
        return OsProblem::DiskFull;
    default:
        return OsProblem::Other;
    }
}

// Unix numbers as Linux gives them: the server that sends them may run on
// another system than this program (a Windows workstation has other errno values).
OsProblem unixProblem(long code) {
    switch (code) {
    case 2: // ENOENT
        return OsProblem::NotFound;
    case 20: // ENOTDIR
        return OsProblem::PathNotFound;
    case 1:  // EPERM
    case 13: // EACCES
    case 30: // EROFS
        return OsProblem::AccessDenied;
    case 11: // EAGAIN
    case 16: // EBUSY
    case 26: // ETXTBSY
        return OsProblem::InUse;
    case 28:  // ENOSPC
    case 122: // EDQUOT
        return OsProblem::DiskFull;
    default:
        return OsProblem::Other;
    }
}

// The operating system's error number that came with the status: the first one.
OsError osErrorOf(const Status& status) {
    for (const StatusItem& item : status)
        if (item.osError != 0) return osError(item.osError, item.osSystem);
    return {};
}

// The link to the server and the login.
std::optional<Failure> linkFailure(const Status& status) {
    if (has(status, isc_already_opened)) return failure::DatabaseInUse{stringFrom(status, isc_io_error, 1)};
    if (has(status, isc_connect_reject)) return failure::ConnectRejected{};
    for (const StatusItem& item : status)
        if (isLostConnectionCode(item.code)) return failure::LostConnection{};
    if (hasAny(status, {isc_net_connect_err, isc_net_lookup_err})) return failure::LostConnection{};
    if (has(status, isc_login)) return failure::Login{};
    return std::nullopt;
}

// The database itself: its file, its tables and columns, and what the user may do.
std::optional<Failure> schemaFailure(const Status& status) {
    if (has(status, isc_bad_db_format)) return failure::BadDatabase{stringFrom(status, isc_bad_db_format)};
    if (has(status, isc_no_priv)) {
        std::vector<std::string> a = stringsFrom(status, isc_no_priv);
        if (a.size() < 3) return failure::NoPrivilege{};
        return failure::NoPrivilege{
            failure::NoPrivilege::Object{std::move(a[0]), std::move(a[1]), std::move(a[2])}};
    }
    if (has(status, isc_dsql_relation_err))
        return failure::MissingTable{stringFrom(status, isc_dsql_relation_err)};
    if (has(status, isc_dsql_field_err))
        return failure::MissingColumn{stringFrom(status, isc_dsql_field_err)};
    return std::nullopt;
}

// Keys: a row that repeats one, or a link between tables broken. A key
// refused after the lock wait ran out belongs to a row another transaction
// is still storing.
std::optional<Failure> keyFailure(const Status& status) {
    const bool waited = has(status, isc_lock_timeout);
    if (has(status, isc_unique_key_violation))
        return failure::UniqueViolation{stringFrom(status, isc_unique_key_violation),
                                        stringFrom(status, isc_unique_key_violation, 1), waited};
    if (has(status, isc_no_dup)) return failure::DuplicateInIndex{stringFrom(status, isc_no_dup), waited};
    if (has(status, isc_foreign_key))
        return failure::ForeignKey{stringFrom(status, isc_foreign_key),
                                   stringFrom(status, isc_foreign_key, 1),
                                   has(status, isc_foreign_key_references_present)};
    return std::nullopt;
}

// A row another transaction deleted and committed while this statement
// waited for it: the engine has no code of its own for that, only this text
// ("cannot update erased record", "cannot delete erased record").
bool erasedMeanwhile(const Status& status) {
    for (const StatusItem& item : status)
        if (item.code == isc_random && !item.strings.empty() && item.strings[0].starts_with("cannot ") &&
            item.strings[0].ends_with(" erased record"))
            return true;
    return false;
}

// Rows other transactions held or changed at the same time.
std::optional<Failure> lockFailure(const Status& status, const std::string& sqlState) {
    if (has(status, isc_lock_timeout)) return failure::LockTimeout{};
    if (has(status, isc_update_conflict)) return failure::UpdateConflict{};
    if (hasAny(status, {isc_deadlock, isc_lock_conflict})) return failure::Locked{};
    if (erasedMeanwhile(status)) return failure::RowErased{sqlState, sqlStateClass(sqlState)};
    return std::nullopt;
}

// Values a column cannot hold.
std::optional<Failure> valueFailure(const Status& status) {
    if (has(status, isc_string_truncation)) {
        for (const StatusItem& item : status)
            if (item.code == isc_trunc_limits && item.numbers.size() >= 2)
                return failure::Truncation{failure::Truncation::Limits{item.numbers[0], item.numbers[1]}};
        return failure::Truncation{};
    }
    if (hasAny(status, {isc_numeric_out_of_range, isc_arith_except})) return failure::OutOfRange{};
    if (has(status, isc_convert_error))
        return failure::ConversionFailed{stringFrom(status, isc_convert_error)};
    if (has(status, isc_not_valid))
        return failure::NotValid{stringFrom(status, isc_not_valid), stringFrom(status, isc_not_valid, 1)};
    if (has(status, isc_check_constraint))
        return failure::CheckFailed{stringFrom(status, isc_check_constraint),
                                    stringFrom(status, isc_check_constraint, 1)};
    return std::nullopt;
}

// Files and the operating system under the server.
std::optional<Failure> fileFailure(const Status& status) {
    if (has(status, isc_io_error))
        return failure::FileFailure{stringFrom(status, isc_io_error, 1), osErrorOf(status)};
    if (has(status, isc_sys_request)) {
        std::vector<std::string> a = stringsFrom(status, isc_sys_request);
        // The call comes first, the file or folder last.
        std::string path = a.size() >= 2 ? std::move(a.back()) : std::string();
        return failure::SystemRequest{std::move(path), osErrorOf(status)};
    }
    return std::nullopt;
}

} // namespace

// The first of these that the failure is, in this order: the link, the
// database's schema, keys, locks, values, files; else Other.
Failure failureOf(const Status& status, const std::string& sqlState) {
    if (auto f = linkFailure(status)) return *std::move(f);
    if (auto f = schemaFailure(status)) return *std::move(f);
    if (auto f = keyFailure(status)) return *std::move(f);
    if (auto f = lockFailure(status, sqlState)) return *std::move(f);
    if (auto f = valueFailure(status)) return *std::move(f);
    if (auto f = fileFailure(status)) return *std::move(f);
    return failure::Other{sqlState, sqlStateClass(sqlState)};
}

OsError osError(long code, OsErrorSystem system) {
    if (code == 0) return {};
    return {code, system, system == OsErrorSystem::Windows ? windowsProblem(code) : unixProblem(code)};
}

SqlStateClass sqlStateClass(const std::string& sqlState) {
    const std::string_view cls = std::string_view(sqlState).substr(0, 2);
    if (cls == "08") return SqlStateClass::ConnectionException;
    if (cls == "28") return SqlStateClass::InvalidAuthorization;
    if (cls == "23") return SqlStateClass::IntegrityConstraint;
    if (cls == "40") return SqlStateClass::TransactionRollback;
    if (cls == "42") return SqlStateClass::SyntaxOrAccessRule;
    if (cls == "22") return SqlStateClass::DataException;
    return SqlStateClass::Unclassified;
}

} // namespace fb
