// The general error report: every handler the toolkit calls runs inside
// guarded(), so an error ends the handler, is shown to the operator, and the
// program goes on.
#pragma once

#include "platform/messages.h"

#include <functional>

namespace data {
class Dataset;
}

namespace widgets {

// Runs `f`; an error it raises is shown through `messages`. Answers whether `f` ran to its end.
bool guarded(platform::Messages& messages, const std::function<void()>& f);

// The same for an operation on `dataset`: a refusal by the server is shown with the server's reasons.
bool guarded(platform::Messages& messages, const data::Dataset& dataset, const std::function<void()>& f);

// Runs `f` and drops any error it raises. Only for the few places where the
// program deliberately goes on without a word.
void ignoringErrors(const std::function<void()>& f);

} // namespace widgets
