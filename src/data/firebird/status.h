// Calling Firebird inside the client layer: a status of its own for each call,
// and Firebird's failures turned into fb::ClientError.
#pragma once

#include "error.h"
#include "handles.h"

#include <firebird/Interface.h>

namespace fb::detail {

// A throwing status wrapper over a status of its own, disposed of when it goes.
class Status {
  public:
    explicit Status(Firebird::IMaster* master) : wrapper_(master->getStatus()) {}
    ~Status() { wrapper_.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

  private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// Firebird's own text for `status`, and every code with the arguments that
// follow it up to the next code.
ClientError toError(Firebird::IUtil* util, Firebird::IStatus* status);

// Runs `f` with a throwing status and answers what it answers; Firebird's
// failure reaches the caller as ClientError.
template <typename F> auto guarded(Firebird::IMaster* master, F&& f) {
    Status status(master);
    try {
        return f(status.get());
    } catch (const Firebird::FbException& e) {
        // The ClientError holds copies of everything it reads from the status.
        throw toError(master->getUtilInterface(), e.getStatus());
    }
}

// Ends `handle` by `end` (a detach, commit, rollback or close, which frees the
// interface once it succeeds). Where Firebird refuses (the link is gone, or it
// already ended), only the handle is left to drop, and the handle drops it:
// the failure is swallowed here by design.
template <typename I, typename F> void endOrDrop(Firebird::IMaster* master, Ref<I> handle, F&& end) noexcept {
    Status status(master);
    try {
        end(handle.get(), status.get());
        (void)handle.release(); // freed by the call
    } catch (const Firebird::FbException&) {
        // Swallowed by design: the handle gives back what is left.
    }
}

} // namespace fb::detail
