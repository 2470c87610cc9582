// A transaction: reads that hand their rows over in batches, statements that
// change rows, and its commit or rollback, each run on its connection's thread.
#include "codec.h"
#include "status.h"
#include "worker.h"

#include <thread>
#include <utility>

using namespace Firebird;

namespace fb {

Transaction::Transaction(Connection& con, std::shared_ptr<detail::Worker> worker, ITransaction* tra,
                         Kept kept, bool mayBeStale)
    : con_(&con), worker_(std::move(worker)), tra_(tra), kept_(kept), mayBeStale_(mayBeStale) {}

Transaction::Transaction(Transaction&& other) noexcept
    : con_(other.con_), worker_(std::move(other.worker_)), tra_(other.tra_), kept_(other.kept_),
      mayBeStale_(other.mayBeStale_) {
    other.tra_ = nullptr;
}

void Transaction::renew() {
    Transaction fresh = con_->begin(true);
    worker_ = fresh.worker_;
    tra_ = std::exchange(fresh.tra_, nullptr);
    mayBeStale_ = false;
}

Transaction::~Transaction() {
    rollback();
}

void Transaction::fail(const ClientError& e) {
    // The link is gone, and the transaction with it: the server rolls it back.
    if (e.linkFailed()) tra_ = nullptr;
}

Result Transaction::query(const std::string& sql, const std::vector<Value>& params) {
    Result result;
    detail::ResultReader reader(con_->client_->master()->getUtilInterface(), result);
    read(sql, params, reader);
    return result;
}

namespace {

// Rows handed over per call: the worker's thread fetches them into one buffer,
// the caller's thread reads them from it while nothing else touches it.
constexpr std::size_t kRowsPerHandOver = 512;

// One read under way: its cursor lives on the worker's thread, its rows cross
// to the caller's in batches.
struct Fetched {
    // Open until the last row was fetched. Not a handle: it may only be given
    // back on the connection's thread (closeCursor), and a read given up on
    // leaves it to the link that was dropped.
    IResultSet* cursor = nullptr;
    std::vector<Column> columns;
    unsigned messageLength = 0;
    std::vector<unsigned char> rows; // messageLength bytes each
};

// Fetches the next batch of rows; closes the cursor after the last one. The
// cursor is held here while fetching: a failed fetch or close drops it.
void fetchBatch(ThrowStatusWrapper* st, Fetched& out) {
    out.rows.clear();
    detail::Ref<IResultSet> cursor(std::exchange(out.cursor, nullptr));
    std::vector<unsigned char> buf(out.messageLength);
    for (std::size_t n = 0; n < kRowsPerHandOver; ++n) {
        if (cursor->fetchNext(st, buf.data()) != IStatus::RESULT_OK) {
            cursor->close(st);
            (void)cursor.release(); // freed by the close
            return;
        }
        out.rows.insert(out.rows.end(), buf.begin(), buf.end());
    }
    out.cursor = cursor.release(); // more rows to come
}

} // namespace

void Transaction::read(const std::string& sql, const std::vector<Value>& params, RowReader& reader) {
    auto out = std::make_shared<Fetched>();
    // A read that ends early (its reader threw, or a call failed) closes its cursor.
    struct CloseOnExit {
        CloseOnExit(Transaction* t, std::shared_ptr<Fetched> r) : transaction(t), read(std::move(r)) {}
        CloseOnExit(const CloseOnExit&) = delete;
        CloseOnExit& operator=(const CloseOnExit&) = delete;
        ~CloseOnExit() {
            if (read->cursor) transaction->closeCursor(read);
        }
        Transaction* transaction;
        std::shared_ptr<Fetched> read;
    };
    const auto open = [&] {
        ITransaction* tra = tra_;
        con_->run(worker_, [out, tra, sql, params](detail::Session& s) {
            IMaster* master = s.client->master();
            detail::guarded(master, [&](ThrowStatusWrapper* st) {
                const detail::Prepared& p = s.prepare(tra, sql);
                if (!p.output) throw ClientError::unsupported("statement returns no rows: " + sql);
                detail::InMessage in =
                    detail::buildInput(st, master->getUtilInterface(), p.statement.get(), params);
                out->columns = p.columns;
                out->messageLength = p.messageLength;
                out->cursor =
                    p.statement->openCursor(st, tra, in.meta.get(), in.buffer.data(), p.output.get(), 0);
                fetchBatch(st, *out);
            });
        });
    };
    try {
        const CloseOnExit closer{this, out};
        try {
            open();
        } catch (const ClientError& e) {
            // Nothing reached the reader yet: a read is safely sent again.
            if (!mayBeStale_ || !e.linkBroken()) throw;
            renew();
            open();
        }
        mayBeStale_ = false;
        reader.columns(out->columns);
        for (;;) {
            for (std::size_t at = 0; at < out->rows.size(); at += out->messageLength)
                reader.row(out->rows.data() + at);
            if (!out->cursor) break;
            con_->run(worker_, [out](detail::Session& s) {
                detail::guarded(s.client->master(), [&](ThrowStatusWrapper* st) { fetchBatch(st, *out); });
            });
        }
    } catch (const ClientError& e) {
        fail(e);
        throw;
    }
}

void Transaction::closeCursor(const std::shared_ptr<void>& read) {
    auto out = std::static_pointer_cast<Fetched>(read);
    if (worker_->retired()) return; // gone with its link
    try {
        con_->run(worker_, [out](detail::Session& s) {
            detail::endOrDrop(s.client->master(),
                              detail::Ref<IResultSet>(std::exchange(out->cursor, nullptr)),
                              [](IResultSet* c, ThrowStatusWrapper* st) { c->close(st); });
        });
    } catch (const std::exception&) {
        // Not answered: the link was dropped, the cursor with it.
    }
}

uint64_t Transaction::execute(const std::string& sql, const std::vector<Value>& params) {
    uint64_t affected = 0;
    sendCounting(sql, params, &affected);
    return affected;
}

void Transaction::send(const std::string& sql, const std::vector<Value>& params) {
    sendCounting(sql, params, nullptr);
}

void Transaction::sendCounting(const std::string& sql, const std::vector<Value>& params, uint64_t* affected) {
    auto counted = std::make_shared<uint64_t>(0);
    ITransaction* tra = tra_;
    const bool count = affected != nullptr;
    mayBeStale_ = false;
    try {
        con_->run(worker_, [counted, count, tra, sql, params](detail::Session& s) {
            IMaster* master = s.client->master();
            detail::guarded(master, [&](ThrowStatusWrapper* st) {
                IStatement* stmt = s.prepare(tra, sql).statement.get();
                detail::InMessage in = detail::buildInput(st, master->getUtilInterface(), stmt, params);
                stmt->execute(st, tra, in.meta.get(), in.buffer.data(), nullptr, nullptr);
                // The count is an information request of its own, answered in a round trip.
                if (count) *counted = static_cast<uint64_t>(stmt->getAffectedRecords(st));
            });
        });
    } catch (const ClientError& e) {
        fail(e);
        throw;
    }
    if (affected) *affected = *counted;
}

void Transaction::commit() {
    if (kept_ == Kept::Reading) tra_ = nullptr; // the kept reading transaction stays open
    if (!tra_) return;
    ITransaction* tra = tra_;
    try {
        con_->run(
            worker_,
            [tra](detail::Session& s) {
                detail::guarded(s.client->master(), [&](ThrowStatusWrapper* st) { tra->commit(st); });
            },
            true);
        tra_ = nullptr;
    } catch (const ClientError& e) {
        fail(e);
        throw;
    }
}

void Transaction::pause(std::chrono::milliseconds pause) {
    con_->run(worker_, [pause](detail::Session&) { std::this_thread::sleep_for(pause); });
}

void Transaction::rollback() noexcept {
    if (kept_ == Kept::Reading) tra_ = nullptr; // the kept reading transaction stays open
    if (!tra_) return;
    ITransaction* tra = tra_;
    tra_ = nullptr;
    if (worker_->retired()) return; // gone with its link
    try {
        // The server is gone or the transaction already ended: only the handle is left to drop.
        con_->run(worker_, [tra](detail::Session& s) {
            detail::endOrDrop(s.client->master(), detail::Ref<ITransaction>(tra),
                              [](ITransaction* t, ThrowStatusWrapper* st) { t->rollback(st); });
        });
    } catch (const std::exception&) {
        // Not answered: the link was dropped, and the server rolls the transaction back with it.
    }
}

} // namespace fb
