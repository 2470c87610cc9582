// The client layer's one error type: its own failures, the questions the
// program asks of one, and reading a status vector into codes and their
// arguments (what they mean is read in failure.cpp).
#include "calls.h"
#include "fb.h"
#include "status.h"

namespace fb {

ClientError::ClientError(const std::string& message, Failure failure, std::vector<StatusItem> status,
                         std::string sqlState)
    : std::runtime_error(message), sqlState_(std::move(sqlState)), status_(std::move(status)),
      failure_(std::move(failure)) {}

ClientError ClientError::noAnswer() {
    // The bound's count is divided by 1000 and truncated for the message, e.g. a count of 2500
    // reads as 2 s.
    return {"no answer from the server within " + std::to_string(callBound().count() / 1000) +
                " s; the connection was dropped",
            failure::NoAnswer{}};
}

ClientError ClientError::commitUnknown() {
    return {
        "the link to the server failed while it committed; whether it stored the transaction is not known",
        failure::CommitUnknown{}};
}

ClientError ClientError::stopped() {
    return {"the wait for the server was stopped; the connection was dropped", failure::Stopped{}};
}

ClientError ClientError::ending() {
    // Shares failure::Stopped with stopped(), so linkFailed() holds for both and callers treat
    // them alike.
    return {"the program is ending: nothing more is sent to the server", failure::Stopped{}};
}

ClientError ClientError::linkDropped(Dropped when) {
    return {when == Dropped::Earlier ? "the connection to the server was dropped"
                                     : "the connection to the server was dropped before the call was sent",
            failure::LostConnection{}};
}

ClientError ClientError::libraryNotLoaded(const std::string& path, const std::string& why) {
    return {path + ": " + why, failure::Library{path}};
}

ClientError ClientError::notAClientLibrary(const std::string& path) {
    return {path + ": no fb_get_master_interface", failure::NotAClientLibrary{path}};
}

ClientError ClientError::unsupported(const std::string& what) {
    return {what, failure::Other{}};
}

bool ClientError::linkFailed() const {
    // Wider than linkBroken(): only LostConnection lets Connection::begin retry on a fresh link;
    // the other four just mark the link failed.
    return is<failure::LostConnection>() || is<failure::ConnectRejected>() || is<failure::NoAnswer>() ||
           is<failure::Stopped>() || is<failure::CommitUnknown>();
}

bool ClientError::rowHeld() const {
    // A unique-key failure counts as a held row only when a lock wait ran out before it; otherwise
    // only keyTaken() answers yes.
    if (const auto* k = std::get_if<failure::UniqueViolation>(&failure_)) return k->lockWaitRanOut;
    if (const auto* k = std::get_if<failure::DuplicateInIndex>(&failure_)) return k->lockWaitRanOut;
    return is<failure::LockTimeout>() || is<failure::UpdateConflict>() || is<failure::Locked>() ||
           is<failure::RowErased>();
}

bool ClientError::keyTaken() const {
    // LockTimeout answers yes here and in rowHeld(), so a caller may see both.
    return is<failure::UniqueViolation>() || is<failure::DuplicateInIndex>() || is<failure::LockTimeout>();
}

ClientError statusError(const std::string& message, const intptr_t* v, std::size_t length) {
    std::vector<StatusItem> items;
    std::string sqlState;
    const auto current = [&]() -> StatusItem& {
        // Arguments attach to the latest code; any that come before the first code go to one blank
        // item.
        if (items.empty()) items.emplace_back(); // arguments before any code: keep them all the same
        return items.back();
    };
    // A text argument without its text (a null pointer) reads as empty.
    const auto text = [](intptr_t p) {
        // A status vector holds its texts' addresses as integers.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string();
    };
    std::size_t i = 0;
    while (v && i < length && v[i] != isc_arg_end) {
        const intptr_t arg = v[i];
        // A counted string takes three entries (tag, byte count, address); every other tag takes
        // two.
        const std::size_t size = arg == isc_arg_cstring ? 3 : 2;
        // E.g. length 4 and a counted string at i = 2: only 2 entries remain, fewer than 3, so
        // reading stops.
        if (length - i < size) break; // the vector ends inside this argument
        const intptr_t value = v[i + 1];
        switch (arg) {
        case isc_arg_gds:
            items.push_back({static_cast<long>(value), {}, {}, 0});
            break;
        case isc_arg_sql_state:
            sqlState = text(value);
            break;
        case isc_arg_string:
        case isc_arg_interpreted:
            current().strings.push_back(text(value));
            break;
        case isc_arg_cstring: {
            // A status vector holds its texts' addresses as integers.
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            const auto* chars = reinterpret_cast<const char*>(v[i + 2]);
            current().strings.push_back(
                chars && value > 0 ? std::string(chars, static_cast<std::size_t>(value)) : std::string());
            break;
        }
        case isc_arg_number:
            current().numbers.push_back(static_cast<long>(value));
            break;
        case isc_arg_unix:
        case isc_arg_win32:
            current().osError = static_cast<long>(value);
            current().osSystem = arg == isc_arg_win32 ? OsErrorSystem::Windows : OsErrorSystem::Unix;
            break;
        default:
            // Unknown tags are skipped by their size, so the codes after them are still read.
            break;
        }
        i += size;
    }
    Failure failure = failureOf(items, sqlState);
    return ClientError(message, std::move(failure), std::move(items), std::move(sqlState));
}

std::string withFileInsert(std::string_view text, std::string_view file) {
    std::string out;
    out.reserve(text.size() + file.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto digit = [&](std::size_t at) {
            return at < text.size() && text[at] >= '0' && text[at] <= '9';
        };
        // A '%' at the very end is no escape and is copied as is.
        const bool escape = text[i] == '%' && i + 1 < text.size();
        if (escape && text[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (escape && digit(i + 1) && text[i + 1] != '0') {
            std::size_t end = i + 2;
            if (digit(end)) ++end;
            // Only exactly "1" takes the file name, so "%10" is dropped: "cannot open %1!s!: %2"
            // with file a.dll gives "cannot open a.dll: ".
            if (text.substr(i + 1, end - i - 1) == "1") out += file;
            // "%1!s!": the insert's format goes with it.
            if (end < text.size() && text[end] == '!') {
                const std::size_t close = text.find('!', end + 1);
                // Without a closing '!', the '!' stays in the output as ordinary text.
                if (close != std::string_view::npos) end = close + 1;
            }
            // end - 1 because the loop's ++i moves on to end.
            i = end - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace detail {

namespace {

// The entries of a status vector that Firebird made, its end tag included.
// Only for Firebird's own vectors, which always end in the tag.
std::size_t statusLength(const intptr_t* v) {
    if (!v) return 0;
    std::size_t n = 0;
    while (v[n] != isc_arg_end)
        n += v[n] == isc_arg_cstring ? 3 : 2;
    // E.g. {isc_arg_gds, code, isc_arg_end}: n reaches 2, giving length 3.
    return n + 1;
}

} // namespace

ClientError toError(Firebird::IUtil* util, Firebird::IStatus* status) {
    char buffer[2048];
    // The message is formatStatus's text in a 2048-byte buffer; the codes come from the same
    // status's error vector, measured by its end tag.
    util->formatStatus(buffer, sizeof buffer, status);
    const intptr_t* v = status->getErrors();
    return statusError(buffer, v, statusLength(v));
}

} // namespace detail

} // namespace fb
