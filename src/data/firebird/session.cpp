// What a connection's thread works on: attaching, detaching, and the statements
// prepared once per attachment.
#include "codec.h"
#include "status.h"
#include "worker.h"

#include <utility>

using namespace Firebird;

namespace fb::detail {

namespace {

// The parameter block of an attachment made with `params`.
Owned<IXpbBuilder> attachParameters(ThrowStatusWrapper* st, IUtil* util, const ConnectParams& params) {
    Owned<IXpbBuilder> dpb(util->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(st, isc_dpb_user_name, params.user.c_str());
    dpb->insertString(st, isc_dpb_password, params.password.c_str());
    if (!params.role.empty()) dpb->insertString(st, isc_dpb_sql_role_name, params.role.c_str());
    dpb->insertInt(st, isc_dpb_sql_dialect, params.dialect);
    // A server that does not take the connection in time is given up; a busy
    // connection sends keepalive packets, so a dead peer shows as a failed read.
    dpb->insertInt(st, isc_dpb_connect_timeout, kConnectTimeoutSeconds);
    dpb->insertInt(st, isc_dpb_dummy_packet_interval, kKeepaliveSeconds);
#ifdef _WIN32
    // The file name and the other texts here are UTF-8; without this tag the
    // Windows client would read them in the system's ANSI code page.
    dpb->insertTag(st, isc_dpb_utf8_filename);
#endif
    return dpb;
}

} // namespace

void Session::attach() {
    if (attachment) return;
    IMaster* master = client->master();
    IAttachment* made = guarded(master, [&](ThrowStatusWrapper* st) {
        const Owned<IXpbBuilder> dpb = attachParameters(st, master->getUtilInterface(), params);
        const Ref<IProvider> provider(master->getDispatcher());
        return provider->attachDatabase(st, params.database.c_str(), dpb->getBufferLength(st),
                                        dpb->getBuffer(st));
    });
    std::lock_guard lock(mutex);
    attachment = made;
    everOpen = true;
}

ITransaction* Session::start(bool readOnly, int lockTimeout) {
    IMaster* master = client->master();
    return guarded(master, [&](ThrowStatusWrapper* st) {
        const Owned<IXpbBuilder> tpb(master->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(st, isc_tpb_read_committed);
        tpb->insertTag(st, isc_tpb_rec_version);
        tpb->insertTag(st, lockTimeout < 0 ? isc_tpb_nowait : isc_tpb_wait);
        if (!readOnly && lockTimeout > 0) tpb->insertInt(st, isc_tpb_lock_timeout, lockTimeout);
        tpb->insertTag(st, readOnly ? isc_tpb_read : isc_tpb_write);
        return attachment->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
    });
}

ITransaction* Session::readingTransaction() {
    if (!reading) reading = start(true, 0);
    return reading;
}

void Session::detach() noexcept {
    statements.clear();
    if (reading) {
        // Read-only: ending it stores nothing; a broken link leaves only the handle to drop.
        endOrDrop(client->master(), Ref<ITransaction>(std::exchange(reading, nullptr)),
                  [](ITransaction* t, ThrowStatusWrapper* st) { t->commit(st); });
    }
    IAttachment* att;
    {
        std::lock_guard lock(mutex);
        att = attachment;
        attachment = nullptr;
    }
    if (!att) return;
    // A broken link cannot be detached politely; dropping the handle is all that is left.
    endOrDrop(client->master(), Ref<IAttachment>(att),
              [](IAttachment* a, ThrowStatusWrapper* st) { a->detach(st); });
}

Prepared& Session::prepare(ITransaction* tra, const std::string& sql) {
    auto it = statements.find(sql);
    if (it != statements.end()) return it->second;
    Prepared p;
    guarded(client->master(), [&](ThrowStatusWrapper* st) {
        p.statement.reset(attachment->prepare(st, tra, 0, sql.c_str(), params.dialect,
                                              IStatement::PREPARE_PREFETCH_METADATA));
        if (p.statement->getFlags(st) & IStatement::FLAG_HAS_CURSOR) {
            p.output.reset(p.statement->getOutputMetadata(st));
            p.columns = describe(st, p.output.get());
            p.messageLength = p.output->getMessageLength(st);
        }
    });
    return statements.emplace(sql, std::move(p)).first->second;
}

} // namespace fb::detail
