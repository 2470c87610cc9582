// Owning handles for Firebird's interfaces, inside the client layer. A handle
// gives its interface back when it goes, on the thread it goes on: keep it on
// the connection's thread (worker.h). Needs <firebird/Interface.h> wherever a
// handle is destroyed.
#pragma once

#include <memory>

namespace fb::detail {

// Reference-counted interfaces (attachment, transaction, statement, cursor,
// metadata, provider) give their reference back with release().
struct Release {
    template <typename I> void operator()(I* i) const noexcept { i->release(); }
};
template <typename I> using Ref = std::unique_ptr<I, Release>;

// Objects made for the caller alone (parameter-block builders, statuses) are
// disposed of.
struct Dispose {
    template <typename I> void operator()(I* i) const noexcept { i->dispose(); }
};
template <typename I> using Owned = std::unique_ptr<I, Dispose>;

} // namespace fb::detail
