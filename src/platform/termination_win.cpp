#include "termination.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

// Windows asks every top-level window whether the session may end
// (WM_QUERYENDSESSION), then tells them the answer (WM_ENDSESSION); after
// that the process is ended at any moment. The window is closed on the
// question, so the save happens while the system still waits; the other
// windows of the program are asked too and find it closed. On the answer the
// program finishes and ends itself, with exit code 0, instead of being ended
// in the middle of whatever came next.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter {
  public:
    SessionEndFilter(QObject& window, std::function<bool()> close, std::function<void()> end)
        : QObject(&window), close_(std::move(close)), end_(std::move(end)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        switch (msg->message) {
        case WM_QUERYENDSESSION:
            *result = closeOnce() ? TRUE : FALSE;
            return true;
        case WM_ENDSESSION:
            // Ending regardless of what was answered: a window still open closes now.
            if (msg->wParam && closeOnce()) {
                if (end_) end_();
                std::fflush(nullptr);
                ExitProcess(0);
            }
            *result = 0;
            return true;
        default:
            return false;
        }
    }

  private:
    bool closeOnce() {
        if (closed_) return true;
        if (closing_) return false; // the save is still asking the operator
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

void TerminationRequests::closeWith(QObject& window, std::function<bool()> close, std::function<void()> end) {
    // Owned by the window: it leaves the application's filters when the window goes.
    QCoreApplication::instance()->installNativeEventFilter(
        new SessionEndFilter(window, std::move(close), std::move(end)));
}

} // namespace platform
