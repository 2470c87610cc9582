// Requests from outside the window to end the program: the end of the
// operator's session, a shutdown, a kill. Each one closes the window the way
// the operator does, so that what is pending is saved first.
#pragma once

#include <QObject>

#include <functional>

namespace platform {

class TerminationRequests {
  public:
    // Made first thing in main, before any other thread starts. On Linux,
    // SIGTERM and SIGINT are blocked from here on in every thread of the
    // program, the database engine's included, and read from a descriptor
    // instead of interrupting whichever thread they land on.
    TerminationRequests();

    // From now on a request runs `close` in the main thread, for as long as
    // `window` lives. `close` answers whether the window closed. On Windows
    // the requests are the session-end messages, and a window that stays open
    // (the operator chose to stay after a failed save) keeps the session from
    // ending.
    //
    // On Windows the process ends as soon as the system has its answer, and
    // the closed window would not hear the end of the session. So there,
    // after `close`, `end` runs: it must finish whatever `close` left for
    // later and let go of the database; then the process ends at once with
    // exit code 0. Elsewhere `end` is not used: the program ends through its
    // event loop.
    void closeWith(QObject& window, std::function<bool()> close, const std::function<void()>& end = {});

  private:
    int signalDescriptor_ = -1; // Linux only
};

// Whether a request to end the program waits to be served: work under way
// checks it between its steps and stops early. Callable from any thread; the
// request itself stays for the event loop to serve. On Windows the requests
// arrive as window messages, served by the event loop only: always false there.
bool terminationPending();

} // namespace platform
