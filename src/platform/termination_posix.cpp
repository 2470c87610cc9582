/*
 * Turns SIGTERM and SIGINT into events read from a descriptor. The constructor blocks them and
 * opens a signalfd for them. closeWith watches that descriptor from the window's event loop and
 * runs `close`, while terminationPending looks at the blocked signals still waiting.
 */
#include "termination.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

TerminationRequests::TerminationRequests() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Threads made later inherit this mask, which is why it must come before any other thread
    // starts.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalDescriptor_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void TerminationRequests::closeWith(QObject& window, std::function<bool()> close, const std::function<void()>&) {
    const int fd = signalDescriptor_;
    // No descriptor was made: requests are never served.
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [fd, close = std::move(close)] {
        signalfd_siginfo info;
        // Drains every queued signal, so a burst of them leads to a single call of `close`.
        while (::read(fd, &info, sizeof info) == sizeof info) {
        }
        close();
    });
}

bool terminationPending() {
    // Both signals are blocked in every thread: one sent to the process stays pending until read.
    sigset_t pending;
    sigemptyset(&pending);
    // When the pending set cannot be read, nothing is reported as pending.
    if (sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1;
}

} // namespace platform
