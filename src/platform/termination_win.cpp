#include "termination.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

// Windows asks every top-level window whether the session may end
// (WM_QUERYENDSESSION), then tells them the answer (WM_ENDSESSION) and ends
// the process right after. Closing the main window destroys it, so it would
// never hear that answer, and a program left to end by itself would be cut
// short half-way. So the question itself ends the program: the window is
// closed, which saves what is pending while the system still waits, the rest
// is finished, and the process ends with exit code 0 before answering.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter {
  public:
    SessionEndFilter(QObject& window, std::function<bool()> close, std::function<void()> end)
        : QObject(&window), close_(std::move(close)), end_(std::move(end)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        const bool ending =
            msg->message == WM_QUERYENDSESSION || (msg->message == WM_ENDSESSION && msg->wParam);
        if (!ending) return false;
        if (!closeOnce()) {
            // The operator is still being asked about a failed save: not now.
            *result = msg->message == WM_QUERYENDSESSION ? FALSE : 0;
            return true;
        }
        if (end_) end_();
        std::fflush(nullptr);
        ExitProcess(0);
    }

  private:
    bool closeOnce() {
        if (closed_) return true;
        if (closing_) return false;
        closing_ = true;
        closed_ = close_();
        closing_ = false;
        return closed_;
    }

    std::function<bool()> close_;
    std::function<void()> end_;
    bool closed_ = false;
    bool closing_ = false;
};

} // namespace

TerminationRequests::TerminationRequests() = default;

void TerminationRequests::closeWith(QObject& window, std::function<bool()> close, const std::function<void()>& end) {
    // Owned by the window: it leaves the application's filters when the window goes.
    QCoreApplication::instance()->installNativeEventFilter(
        new SessionEndFilter(window, std::move(close), std::move(end)));
}

bool terminationPending() {
    return false;
}

} // namespace platform
