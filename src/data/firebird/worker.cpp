// The thread of each connection and the watchdog over every call out. A call
// past its bound is cancelled through the attachment (the server stops it and
// answers); a second later the link is cut on this side (a server that cannot
// hear the cancel, or a pulled cable); a second after that the caller is
// answered whatever the stuck thread is doing, and the thread is left to end
// on its own once the cut link fails its read.
#include "worker.h"

#include <firebird/Interface.h>

#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Firebird;

namespace fb::detail {

namespace {

constexpr std::chrono::milliseconds kCancelGrace{1000}; // from each step of the watchdog to the next

std::atomic<long long> gBoundMs{kDefaultCallBound.count()};
std::atomic<bool> gRefused{false};
std::atomic<Clock::rep> gEndBy{Clock::time_point::max().time_since_epoch().count()};
std::atomic<int> gOut{0};
std::atomic<int> gAbandoned{0};

std::mutex gHookMutex;
std::function<void(Wait&)> gHook;
std::thread::id gHookThread;

// The process's one watchdog thread.
class Watchdog {
  public:
    static Watchdog& instance() {
        // Never destroyed: stuck threads may still report to it while the process ends.
        static auto* w = new Watchdog;
        return *w;
    }
    void add(const std::shared_ptr<Call>& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        wake_.notify_all();
    }
    void remove(const Call* call) {
        std::lock_guard lock(mutex_);
        std::erase_if(calls_, [call](const std::weak_ptr<Call>& w) {
            auto c = w.lock();
            return !c || c.get() == call;
        });
    }
    void nudge() { wake_.notify_all(); }
    std::vector<std::shared_ptr<Call>> all() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Call>> out;
        for (const auto& w : calls_)
            if (auto c = w.lock()) out.push_back(std::move(c));
        return out;
    }

  private:
    Watchdog() {
        std::thread([this] { loop(); }).detach();
    }
    void loop() {
        for (;;) {
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            for (const auto& c : all())
                next = std::min(next, c->watch(Clock::now()));
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, next);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::weak_ptr<Call>> calls_;
};

} // namespace

// ---- the watch, for the public functions of fb.h ----

void watch(const std::shared_ptr<Call>& call) {
    Watchdog::instance().add(call);
}
void unwatch(const Call* call) {
    Watchdog::instance().remove(call);
}
bool callsRefused() {
    return gRefused || Clock::now() >= Clock::time_point(Clock::duration(gEndBy.load()));
}
Clock::time_point callDeadline(Clock::time_point start) {
    return std::min(start + callBound(), Clock::time_point(Clock::duration(gEndBy.load())));
}
void countAbandoned(int delta) {
    gAbandoned += delta;
}

// ---- Call ----

Call::Call(std::shared_ptr<Worker> worker, std::function<void(Session&)> work, bool commit)
    : worker_(std::move(worker)), work_(std::move(work)), commit_(commit),
      deadline_(callDeadline(Clock::now())) {
    ++gOut;
}

bool Call::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void Call::onFinished(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (finished_)
        wake();
    else
        wake_ = std::move(wake);
}

void Call::stop() {
    giveUp(ClientError::stopped());
}

void Call::runOn(Session& session) {
    std::exception_ptr error;
    session.call = this;
    try {
        work_(session);
    } catch (...) {
        error = std::current_exception();
    }
    session.call = nullptr;
    work_ = nullptr; // what it captured goes now, on this thread
    bool givenUp;
    {
        std::lock_guard lock(mutex_);
        givenUp = finished_;
    }
    if (givenUp)
        countAbandoned(-1);
    else
        finish(error);
}

void Call::finish(std::exception_ptr error) {
    bool linkFailed = false;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const ClientError& e) {
            linkFailed = e.linkFailed();
        } catch (...) {
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        linkFailed = linkFailed || (stage_ > 0 && error);
    }
    // A link that failed once is not used again: the next call, once this one is answered, opens a
    // fresh one.
    if (linkFailed) worker_->retire(true);
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // A call the watchdog had to cancel failed because of it: the server did not answer in time.
        if (stage_ > 0 && error) {
            error = std::make_exception_ptr(commit_ ? ClientError::commitUnknown() : ClientError::noAnswer());
            linkFailed = true;
        } else if (linkFailed && commit_) {
            error = std::make_exception_ptr(ClientError::commitUnknown());
        }
        finished_ = true;
        error_ = error;
        --gOut;
        if (wake_) wake_();
        done_.notify_all();
    }
    unwatch(this);
}

void Call::giveUp(const ClientError& why) {
    if (finished()) return;
    worker_->retire(true);
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        error_ = std::make_exception_ptr(commit_ ? ClientError::commitUnknown() : why);
        --gOut;
        countAbandoned(1);
        if (wake_) wake_();
        done_.notify_all();
    }
    unwatch(this);
}

void Call::waitPlainly() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
}

void Call::rethrow() {
    std::exception_ptr e;
    {
        std::lock_guard lock(mutex_);
        e = error_;
    }
    if (e) std::rethrow_exception(e);
}

bool Call::renew() {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    if (stage_ == 0) deadline_ = callDeadline(Clock::now());
    return true;
}

bool Session::goOn() {
    return call == nullptr || call->renew();
}

Clock::time_point Call::watch(Clock::time_point now) {
    int stage;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return Clock::time_point::max();
        if (now < deadline_) return deadline_;
        stage = stage_++;
        deadline_ = now + kCancelGrace;
    }
    if (stage == 0)
        worker_->cancel(false);
    else if (stage == 1)
        worker_->cancel(true);
    else
        giveUp(ClientError::noAnswer());
    return now + kCancelGrace;
}

// ---- Worker ----

Worker::Worker(std::shared_ptr<Client> client, ConnectParams params) {
    session_.client = std::move(client);
    session_.params = std::move(params);
}

Worker::~Worker() = default;

namespace {

// A connection's thread builds a read's rows in a few blocks and the whole
// result at once, and a re-read frees them as it replaces them. By default
// glibc hands such memory back to the system at once and maps it again for
// the next read, every page faulted in anew each time; kept instead, each
// read after the first reuses the pages of the one before. What the process
// keeps free is bounded: blocks of 32 MiB and more still go back at once,
// and each heap keeps at most 64 MiB free at its top.
void keepFreedMemory() {
#ifdef __GLIBC__
    static std::once_flag once;
    // mallopt is marked unsafe for threads: glibc sets these under the main
    // arena's lock, and a thread that allocates meanwhile reads the old value
    // or the new one, either of which is a valid setting.
    std::call_once(once, [] {
        constexpr int kLargestKept = 32 << 20, kKeptFree = 64 << 20;
        mallopt(M_MMAP_THRESHOLD, kLargestKept); // NOLINT(concurrency-mt-unsafe)
        mallopt(M_TRIM_THRESHOLD, kKeptFree);    // NOLINT(concurrency-mt-unsafe)
        mallopt(M_TOP_PAD, kKeptFree);           // NOLINT(concurrency-mt-unsafe)
    });
#endif
}

} // namespace

void Worker::start() {
    keepFreedMemory();
    std::thread([self = shared_from_this()] { self->loop(); }).detach();
}

void Worker::post(std::shared_ptr<Call> call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    wake_.notify_all();
}

void Worker::retire(bool drop) {
    if (retired_.exchange(true)) return;
    if (drop) cancel(true);
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

void Worker::cancel(bool drop) {
    IAttachment* att;
    {
        std::lock_guard lock(session_.mutex);
        att = session_.attachment;
        if (att) att->addRef();
    }
    if (!att) return;
    ThrowStatusWrapper st(session_.client->master()->getStatus());
    try {
        att->cancelOperation(&st, drop ? fb_cancel_abort : fb_cancel_raise);
    } catch (const FbException&) {
        // Nothing under way, or the link is already gone: either way nothing more to cancel.
    }
    st.dispose();
    att->release();
}

void Worker::loop() {
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return retired_ || !calls_.empty(); });
            if (retired_) break;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call->runOn(session_);
    }
    std::deque<std::shared_ptr<Call>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(calls_);
    }
    for (const auto& call : left)
        call->giveUp(ClientError::linkDropped(ClientError::Dropped::BeforeSending));
    session_.detach();
    std::lock_guard lock(mutex_);
    ended_ = true;
    wake_.notify_all();
}

bool Worker::waitEnded(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, bound, [this] { return ended_; });
}

} // namespace fb::detail

namespace fb {

void setWaitHook(std::function<void(Wait&)> hook) {
    std::lock_guard lock(detail::gHookMutex);
    detail::gHook = std::move(hook);
    detail::gHookThread = std::this_thread::get_id();
}

// The hook of the calling thread; empty on the others.
std::function<void(Wait&)> waitHookHere() {
    std::lock_guard lock(detail::gHookMutex);
    if (detail::gHookThread != std::this_thread::get_id()) return {};
    return detail::gHook;
}

void setCallBound(std::chrono::milliseconds bound) {
    detail::gBoundMs = bound.count();
}

std::chrono::milliseconds callBound() {
    return std::chrono::milliseconds(detail::gBoundMs.load());
}

void stopAllCalls() {
    detail::gRefused = true;
    for (const auto& c : detail::Watchdog::instance().all())
        c->stop();
}

void endCallsBy(std::chrono::steady_clock::time_point deadline) {
    detail::gEndBy = deadline.time_since_epoch().count();
    detail::Watchdog::instance().nudge();
}

void resumeCalls() {
    detail::gRefused = false;
    detail::gEndBy = detail::Clock::time_point::max().time_since_epoch().count();
}

int callsOut() {
    return detail::gOut;
}

int callsAbandoned() {
    return detail::gAbandoned;
}

} // namespace fb
