// A transaction: reads whose rows go to their reader on the connection's
// thread, statements that change rows, and its commit or rollback, each run
// on its connection's thread.
#include "codec.h"
#include "status.h"
#include "worker.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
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
    detail::ResultReader reader(result);
    read(sql, params, reader);
    return result;
}

namespace {

// Rows fetched before they go to the reader: each message is fetched straight
// into its own place in one buffer, and the reader reads the batch from there.
constexpr std::size_t kRowsPerBatch = 512;
// How often at most the caller's thread hears that a read goes on: a read
// that keeps bringing rows keeps the waiting note away, with few wake-ups.
constexpr std::chrono::milliseconds kProgressGap{50};

// One read under way, shared by the caller's thread and the connection's.
class ReadState {
  public:
    // ---- the connection's thread ----
    // The reader may be used until leaveReader(); false once the caller left.
    bool enterReader() {
        inReader_.store(true);
        if (left_.load()) {
            inReader_.store(false);
            return false;
        }
        handed_.store(true);
        return true;
    }
    void leaveReader() { inReader_.store(false); }
    // A batch went to the reader: the caller hears of it, now and then.
    void progress() {
        const auto now = detail::Clock::now();
        if (now - lastTold_ < kProgressGap) return;
        lastTold_ = now;
        std::lock_guard lock(mutex_);
        ++batches_;
        wake();
    }

    // ---- any thread: the call finished, or was given up ----
    void ended() {
        std::lock_guard lock(mutex_);
        over_ = true;
        wake();
    }

    // ---- the caller's thread ----
    // From now on the connection's thread leaves the reader alone.
    void leave() {
        left_.store(true);
        while (inReader_.load())
            std::this_thread::yield();
    }
    bool handed() const { return handed_.load(); }
    bool over() {
        std::lock_guard lock(mutex_);
        return over_;
    }
    void waitOver() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return over_; });
    }
    unsigned batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    bool since(unsigned seen) {
        std::lock_guard lock(mutex_);
        return over_ || batches_ != seen;
    }
    // `waiter` runs once more rows came than `seen`, or the call is over; at once if so already.
    void await(unsigned seen, std::function<void()> waiter) {
        std::lock_guard lock(mutex_);
        if (over_ || batches_ != seen)
            waiter();
        else
            waiter_ = std::move(waiter);
    }
    void forget() {
        std::lock_guard lock(mutex_);
        waiter_ = nullptr;
    }

  private:
    // Under mutex_: the waiter runs with the lock held, so that the wait it
    // ends cannot see the read move on before its waiter ran.
    void wake() {
        if (waiter_) std::exchange(waiter_, nullptr)();
        done_.notify_all();
    }
    std::atomic<bool> inReader_{false}, left_{false}, handed_{false};
    detail::Clock::time_point lastTold_ = detail::Clock::now(); // the connection's thread
    std::mutex mutex_;
    std::condition_variable done_;
    unsigned batches_ = 0;
    bool over_ = false;
    std::function<void()> waiter_;
};

// The caller's wait for the next rows of a read, or its end: the window's
// wait hook sees a read that goes on as a series of short calls.
class NextRows final : public Wait {
  public:
    NextRows(ReadState& state, detail::Call& call) : state_(state), call_(call), seen_(state.batches()) {}
    ~NextRows() override { state_.forget(); }
    NextRows(const NextRows&) = delete;
    NextRows& operator=(const NextRows&) = delete;
    bool finished() const override { return state_.since(seen_); }
    void stop() override { call_.stop(); }
    void onFinished(std::function<void()> wake) override { state_.await(seen_, std::move(wake)); }

  private:
    ReadState& state_;
    detail::Call& call_;
    unsigned seen_;
};

// Holds the reader for the connection's thread while a batch goes to it.
class InReader {
  public:
    explicit InReader(ReadState& state) : state_(state), in_(state.enterReader()) {}
    ~InReader() {
        if (in_) state_.leaveReader();
    }
    InReader(const InReader&) = delete;
    InReader& operator=(const InReader&) = delete;
    explicit operator bool() const { return in_; }

  private:
    ReadState& state_;
    bool in_;
};

// On the connection's thread: opens the cursor of `sql`, fetches every row a
// batch at a time and hands each batch to `reader`; closes the cursor at the
// end, or when the read ends early (the reader threw, the caller left).
void fetchAll(detail::Session& s, ITransaction* tra, const std::string& sql, const std::vector<Value>& params,
              RowReader& reader, ReadState& state) {
    IMaster* master = s.client->master();
    detail::guarded(master, [&](ThrowStatusWrapper* st) {
        const detail::Prepared& p = s.prepare(tra, sql);
        if (!p.output) throw ClientError::unsupported("statement returns no rows: " + sql);
        detail::InMessage in = detail::buildInput(st, master->getUtilInterface(), p.statement.get(), params);
        detail::Ref<IResultSet> cursor(
            p.statement->openCursor(st, tra, in.meta.get(), in.buffer.data(), p.output.get(), 0));
        const auto dropCursor = [&] {
            if (cursor)
                detail::endOrDrop(master, std::move(cursor),
                                  [](IResultSet* c, ThrowStatusWrapper* s2) { c->close(s2); });
        };
        const std::size_t length = p.messageLength;
        std::vector<unsigned char> batch(length * kRowsPerBatch);
        try {
            for (bool first = true;; first = false) {
                std::size_t n = 0;
                while (n < kRowsPerBatch &&
                       cursor->fetchNext(st, batch.data() + n * length) == IStatus::RESULT_OK)
                    ++n;
                const bool last = n < kRowsPerBatch;
                if (last) {
                    cursor->close(st);
                    (void)cursor.release(); // freed by the close
                }
                {
                    const InReader held(state);
                    if (!held) break; // the caller left
                    if (first) reader.columns(p.columns);
                    for (std::size_t k = 0; k < n; ++k)
                        reader.row(batch.data() + k * length);
                    if (last) reader.end();
                }
                if (last || !s.goOn()) break;
                state.progress();
            }
        } catch (...) {
            dropCursor();
            throw;
        }
        dropCursor();
    });
}

} // namespace

void Transaction::read(const std::string& sql, const std::vector<Value>& params, RowReader& reader) {
    try {
        bool handed = false;
        try {
            readAll(sql, params, reader, handed);
        } catch (const ClientError& e) {
            // Nothing reached the reader yet: a read is safely sent again.
            if (!mayBeStale_ || !e.linkBroken() || handed) throw;
            renew();
            readAll(sql, params, reader, handed);
        }
        mayBeStale_ = false;
    } catch (const ClientError& e) {
        fail(e);
        throw;
    }
}

void Transaction::readAll(const std::string& sql, const std::vector<Value>& params, RowReader& reader,
                          bool& handed) {
    auto state = std::make_shared<ReadState>();
    ITransaction* tra = tra_;
    RowReader* to = &reader;
    const std::shared_ptr<detail::Call> call =
        con_->launch(worker_, [state, tra, sql, params, to](detail::Session& s) {
            fetchAll(s, tra, sql, params, *to, *state);
        });
    call->onFinished([state] { state->ended(); });
    {
        // However the wait ends, the connection's thread leaves the reader alone from here on.
        struct Leave {
            explicit Leave(ReadState& s) : state(s) {}
            Leave(const Leave&) = delete;
            Leave& operator=(const Leave&) = delete;
            ~Leave() { state.leave(); }
            ReadState& state;
        } const leave(*state);
        if (const auto hook = waitHookHere()) {
            while (!state->over()) {
                NextRows next(*state, *call);
                hook(next);
            }
        } else {
            state->waitOver();
        }
    }
    handed = state->handed();
    call->rethrow();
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
