// Inside the client layer: the thread that owns one attachment and runs the
// calls handed to it in order, and the watchdog that bounds every call out.
#pragma once

#include "fb.h"
#include "handles.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace fb::detail {

using Clock = std::chrono::steady_clock;

// A prepared statement with its result's columns, described once.
struct Prepared {
    Ref<Firebird::IStatement> statement;
    Ref<Firebird::IMessageMetadata> output; // null for statements without a result
    std::vector<Column> columns;
    unsigned messageLength = 0;
};

class Call;

// What a worker's calls work on. Touched only by the worker's thread, except
// `attachment`, which the watchdog reads under `mutex` to cancel a call.
struct Session {
    std::shared_ptr<Client> client;
    ConnectParams params;
    std::mutex mutex;
    Firebird::IAttachment* attachment = nullptr;
    std::map<std::string, Prepared> statements;
    // Every read runs in this one transaction, read-only and read committed,
    // started at the first read and kept while the attachment lives: each
    // statement sees what was committed before it, as a transaction of its
    // own would, without a call to start and one to end it. The server
    // counts such a transaction committed from its start, so keeping it holds
    // back no cleanup of old record versions.
    Firebird::ITransaction* reading = nullptr;
    bool everOpen = false; // the attachment was made once: a failure now may be a stale link
    Call* call = nullptr;  // the call in hand

    // The call in hand made progress (a batch of rows came): its bound starts
    // again. Answers false when the call was given up meanwhile.
    bool goOn();

    Prepared& prepare(Firebird::ITransaction* tra, const std::string& sql);
    Firebird::ITransaction* readingTransaction();
    // Starts a read-committed transaction (record versions) that waits on
    // locks, a writing one at most `lockTimeout` seconds when that is above 0;
    // below 0, it does not wait at all.
    Firebird::ITransaction* start(bool readOnly, int lockTimeout);
    void attach();
    // Detaches (or, on a broken link, drops the handle) and forgets the statements.
    void detach() noexcept;
};

class Worker;

// One call handed to a worker.
class Call final : public Wait {
  public:
    Call(std::shared_ptr<Worker> worker, std::function<void(Session&)> work, bool commit);
    bool finished() const override;
    void stop() override;
    void onFinished(std::function<void()> wake) override;

    // The worker's side: runs the work and records how it ended.
    void runOn(Session& session);
    // Blocks the calling thread until finished; then rethrows the call's error.
    void waitPlainly();
    void rethrow();
    // Gives the call up: its caller gets `why` now (a commit: that its fate is
    // not known), its worker is retired.
    void giveUp(const ClientError& why);
    // Progress: the bound starts again, unless the watchdog already acts on
    // it. Answers false when the call was given up.
    bool renew();
    // The watchdog's turn: cancels, then drops the link, then gives up.
    // Answers when it wants to look again.
    Clock::time_point watch(Clock::time_point now);

  private:
    void finish(std::exception_ptr error);
    std::shared_ptr<Worker> worker_;
    std::function<void(Session&)> work_;
    const bool commit_;
    Clock::time_point deadline_;
    int stage_ = 0; // 0 waiting, 1 cancel asked, 2 link dropped
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::exception_ptr error_;
    std::function<void()> wake_;
};

// The thread of one attachment. Lives until its thread has ended: a retired
// worker stuck in a call lets go of everything once that call returns.
class Worker : public std::enable_shared_from_this<Worker> {
  public:
    Worker(std::shared_ptr<Client> client, ConnectParams params);
    ~Worker();
    void start();
    void post(std::shared_ptr<Call> call);
    // No more calls: the thread detaches the attachment and ends once the call
    // in hand has returned. When `drop`, the link is cut first so that a call
    // blocked on it returns.
    void retire(bool drop);
    bool retired() const { return retired_; }
    // Cancels the call under way (the server stops it and answers with an error).
    void cancel(bool drop);
    // Waits at most `bound` for the thread, once retired, to have detached
    // and ended; answers whether it has. The process must not end under a
    // thread still inside the client library.
    bool waitEnded(std::chrono::milliseconds bound);
    Session& session() { return session_; }

  private:
    void loop();
    Session session_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Call>> calls_;
    std::atomic<bool> retired_{false};
    bool ended_ = false; // under mutex_
};

// Every call out, watched by one thread of the process.
void watch(const std::shared_ptr<Call>& call);
void unwatch(const Call* call);
// Whether new calls are refused now, and the deadline every call must keep.
bool callsRefused();
Clock::time_point callDeadline(Clock::time_point start);
void countAbandoned(int delta);

} // namespace fb::detail

namespace fb {
// The wait hook of the calling thread; empty on the others.
std::function<void(Wait&)> waitHookHere();
} // namespace fb
