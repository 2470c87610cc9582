// The window's thread waiting for the server. The call runs on its
// connection's own thread; meanwhile the window keeps painting, answers the
// window manager and serves a termination request. For the first half second
// the operator's keys and clicks wait in their queue (an answer in time keeps
// them in order); after that a modal note says the program is waiting and
// offers to stop waiting, which leaves what the operator typed on screen.
#pragma once

#include "data/firebird/fb.h"

#include <QPointer>
#include <QWidget>

namespace app {

class ServerWait {
  public:
    // From now on the calling thread (the window's) waits this way; the
    // note is centred on `window` when there is one.
    explicit ServerWait(QWidget* window = nullptr);
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;
    void setWindow(QWidget* window) { window_ = window; }

    // Whether the window's thread is inside a wait now: what would reach the
    // server again (a close, a termination) is left until the wait is over.
    static bool active();

    static constexpr int kNoteDelayMs = 500;
    static constexpr const char* kNoteName = "aguardandoServidor";

  private:
    void wait(fb::Wait& call);
    QPointer<QWidget> window_; // may go before the last call (the data module closes after it)
};

} // namespace app
