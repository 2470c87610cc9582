// A connection: its thread, the calls handed to it, and the transactions
// begun on its attachment.
#include "status.h"
#include "worker.h"

using namespace Firebird;

namespace fb {

namespace {

// How long closing a connection waits for its thread to end (detaching takes a
// moment on a live link; a dead one is cut at once).
constexpr std::chrono::milliseconds kWorkerEndBound{2000};

} // namespace

// ---- Connection ----

Connection::Connection(std::shared_ptr<Client> client, ConnectParams params)
    : client_(std::move(client)), params_(std::move(params)) {}

Connection::~Connection() {
    close();
}

std::shared_ptr<detail::Worker> Connection::worker() {
    if (!worker_ || worker_->retired()) {
        worker_ = std::make_shared<detail::Worker>(client_, params_);
        worker_->start();
    }
    return worker_;
}

std::shared_ptr<detail::Call> Connection::launch(const std::shared_ptr<detail::Worker>& worker,
                                                 const std::function<void(detail::Session&)>& work,
                                                 bool commit) {
    if (detail::callsRefused()) {
        throw ClientError::ending();
    }
    if (worker->retired()) throw ClientError::linkDropped(ClientError::Dropped::Earlier);
    auto call = std::make_shared<detail::Call>(worker, work, commit);
    detail::watch(call);
    worker->post(call);
    return call;
}

void Connection::run(const std::shared_ptr<detail::Worker>& worker,
                     const std::function<void(detail::Session&)>& work, bool commit) {
    const std::shared_ptr<detail::Call> call = launch(worker, work, commit);
    if (const auto hook = waitHookHere()) hook(*call);
    call->waitPlainly();
    call->rethrow();
}

bool Connection::isOpen() const {
    if (!worker_ || worker_->retired()) return false;
    std::lock_guard lock(worker_->session().mutex);
    return worker_->session().attachment != nullptr;
}

void Connection::open() {
    if (isOpen()) return;
    run(worker(), [](detail::Session& s) { s.attach(); });
}

void Connection::close() noexcept {
    if (!worker_) return;
    const std::shared_ptr<detail::Worker> w = std::move(worker_);
    worker_.reset();
    if (w->retired()) return;
    bool detached = false;
    try {
        run(w, [](detail::Session& s) { s.detach(); });
        detached = true;
    } catch (const std::exception&) {
        // Not answered in time, or the program is ending: the link is cut instead.
    }
    w->retire(!detached);
    // Its thread detaches the attachment now; a link that is still there lets it in a moment, a dead
    // one is cut. Either way the caller goes on only once it ended, or after a bound.
    w->waitEnded(kWorkerEndBound);
}

Transaction Connection::begin(bool readOnly, LockWait locks) {
    // A link made for an earlier action may have died since (a reset, a server restarted): its
    // failure at the first call of this one is tried once more, on a fresh connection.
    const bool wasOpen = isOpen();
    for (int attempt = 0;; ++attempt) {
        try {
            open();
            const std::shared_ptr<detail::Worker> w = worker_;
            if (readOnly) {
                // Once started, the reading transaction costs no call: a dead link shows at the read.
                auto reading = std::make_shared<std::pair<ITransaction*, bool>>(nullptr, false);
                run(w, [reading](detail::Session& s) {
                    reading->second = s.reading != nullptr; // no call now: the link is not tried
                    reading->first = s.readingTransaction();
                });
                return Transaction(*this, w, reading->first, Transaction::Kept::Reading,
                                   wasOpen && reading->second && attempt == 0);
            }
            auto made = std::make_shared<ITransaction*>(nullptr);
            const int lockTimeout = locks == LockWait::Fail ? -1 : lockTimeout_;
            run(w, [made, lockTimeout](detail::Session& s) { *made = s.start(false, lockTimeout); });
            return Transaction(*this, w, *made);
        } catch (const ClientError& e) {
            if (!e.linkBroken() || !wasOpen || attempt > 0) throw;
        }
    }
}

Result Connection::query(const std::string& sql, const std::vector<Value>& params) {
    Transaction t = begin(true);
    Result r = t.query(sql, params);
    t.commit();
    return r;
}

void Connection::read(const std::string& sql, const std::vector<Value>& params, RowReader& reader) {
    Transaction t = begin(true);
    t.read(sql, params, reader);
    t.commit();
}

uint64_t Connection::execute(const std::string& sql, const std::vector<Value>& params) {
    Transaction t = begin(false);
    uint64_t n = t.execute(sql, params);
    t.commit();
    return n;
}
} // namespace fb
