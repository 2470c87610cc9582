// Waiting for the server: every call out is bounded, and the program can stop
// or bound them all at once. The calls themselves run in worker.cpp.
#pragma once

#include <chrono>
#include <functional>

namespace fb {

// ---- waiting for the server ----
//
// Every call that goes to the server (attach, prepare, execute, fetch, commit,
// rollback, detach) runs on a thread that the connection owns; the caller's
// thread hands the call over and waits for it. Each wait is bounded: the
// attach by the connect timeout in the connection parameters, every call by
// the call bound, past which the call is cancelled, its connection dropped and
// the caller answered with ClientError::noAnswer().

// A call out to the server, as its caller waits for it.
class Wait {
  public:
    virtual ~Wait() = default;
    virtual bool finished() const = 0;
    // Stops waiting at once: the call is cancelled, its connection dropped, and
    // the caller gets ClientError::stopped(). Any thread.
    virtual void stop() = 0;
    // Runs `wake` once the call has finished or was given up, on whichever
    // thread that happens (at once when it already has). One per call.
    virtual void onFinished(std::function<void()> wake) = 0;
};

// How the calling thread waits from now on: `hook` returns once the call has
// finished (or was stopped). The window's thread installs one that keeps the
// window alive; the other threads wait plainly. An empty hook removes it.
void setWaitHook(std::function<void(Wait&)> hook);

// How long one call may go without an answer before the watchdog cancels it.
// A statement here touches a few rows and a section reads a few hundred: on
// the slowest link the suite runs on, far below a second. The bound leaves
// room for a writing transaction's lock wait (Database's few seconds) and a
// busy server, and still frees the window long before an operator gives up.
inline constexpr std::chrono::milliseconds kDefaultCallBound{20000};
// The connect timeout and keepalive interval set in the connection parameters.
inline constexpr int kConnectTimeoutSeconds = 10;
inline constexpr int kKeepaliveSeconds = 10;
void setCallBound(std::chrono::milliseconds bound);
std::chrono::milliseconds callBound();

// The program is ending: every call out is stopped at once, and calls made
// from now on fail at once with ClientError::ending().
void stopAllCalls();
// Calls made from now on end by `deadline`, and fail at once after it. For
// an ending that still tries to store what it can.
void endCallsBy(std::chrono::steady_clock::time_point deadline);
// Lifts stopAllCalls() and endCallsBy() (tests that go on after an ending).
void resumeCalls();
// How many calls are out now, and how many threads are still stuck in a call
// that was given up (they end once the dropped link answers or fails).
int callsOut();
int callsAbandoned();

} // namespace fb
