// The failure texts: any status vector, of the kinds Firebird sends and
// others, read into an error and told to the operator. The reader stays
// inside the vector it is given, and every failure gets a Portuguese
// sentence before the server's words.
// Input: the server's message (a length byte and its bytes), then the
// vector's entries, each a tag byte and what the tag takes.
#include "data/error_text.h"
#include "data/firebird/fb.h"
#include "fuzz_check.h"
#include "platform/messages.h"

#include <ibase.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace {

// The codes the failure texts tell apart, and a few others.
constexpr std::array<intptr_t, 38> kCodes{
    isc_already_opened,
    isc_io_error,
    isc_network_error,
    isc_net_connect_err,
    isc_net_lookup_err,
    isc_net_read_err,
    isc_net_write_err,
    isc_lost_db_connection,
    isc_conn_lost,
    isc_att_shutdown,
    isc_shutdown,
    isc_login,
    isc_bad_db_format,
    isc_no_priv,
    isc_dsql_relation_err,
    isc_dsql_field_err,
    isc_unique_key_violation,
    isc_no_dup,
    isc_foreign_key,
    isc_update_conflict,
    isc_deadlock,
    isc_lock_conflict,
    isc_lock_timeout,
    isc_string_truncation,
    isc_trunc_limits,
    isc_numeric_out_of_range,
    isc_arith_except,
    isc_convert_error,
    isc_not_valid,
    isc_check_constraint,
    isc_sys_request,
    isc_dsql_error,
    isc_sqlerr,
    isc_random,
    isc_no_meta_update,
    isc_unavailable,
    isc_connect_reject,
    isc_foreign_key_references_present,
};

constexpr std::array<intptr_t, 11> kTags{
    isc_arg_end,  isc_arg_gds,   isc_arg_string,  isc_arg_cstring,   isc_arg_number, isc_arg_interpreted,
    isc_arg_unix, isc_arg_win32, isc_arg_warning, isc_arg_sql_state, isc_arg_vms};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzzcheck::Input in(data, size);
    const std::string message = in.bytes(in.byte());
    std::deque<std::string> texts; // what the vector's text arguments point to
    const auto text = [&](std::size_t n) -> intptr_t {
        if (n == 255) return 0; // an argument without its text
        texts.push_back(in.bytes(n % 64));
        return reinterpret_cast<intptr_t>(texts.back().c_str());
    };
    std::vector<intptr_t> v;
    while (!in.empty() && v.size() < 64) {
        const uint8_t t = in.byte();
        const intptr_t tag = t < 200 ? kTags[t % kTags.size()] : intptr_t(t); // now and then an unknown tag
        v.push_back(tag);
        switch (tag) {
        case isc_arg_gds:
        case isc_arg_warning: {
            const uint8_t pick = in.byte();
            v.push_back(pick < 240 ? kCodes[pick % kCodes.size()] : intptr_t(int32_t(in.u32())));
            break;
        }
        case isc_arg_string:
        case isc_arg_interpreted:
        case isc_arg_sql_state:
            v.push_back(text(in.byte()));
            break;
        case isc_arg_cstring: {
            const intptr_t p = text(in.byte());
            v.push_back(p ? intptr_t(texts.back().size()) : intptr_t(in.byte()));
            v.push_back(p);
            break;
        }
        case isc_arg_end:
            break;
        default:
            v.push_back(intptr_t(int32_t(in.u32())));
        }
    }
    // The vector as given, often without its end tag and at times cut inside an argument.
    const std::size_t length = v.empty() ? 0 : v.size() - (v.back() == isc_arg_end ? 0 : data[0] % 2);

    // A block of exactly that size, so that reading past it is caught.
    const auto block = std::make_unique<intptr_t[]>(length);
    std::copy_n(v.begin(), length, block.get());

    const fb::ClientError e = fb::statusError(message, block.get(), length);
    // The marks that send the server's words to a box's details are taken out, as standard error does.
    const QString told = platform::plainMessage(data::errorText(e));
    FUZZ_CHECK(!told.isEmpty() && told.front().isUpper() && told.contains(".\r"),
               "not a sentence before the server's words: " + told);
    return 0;
}
