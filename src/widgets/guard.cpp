/*
 * Runs a callable and catches std::exception: the guarded() overloads show the error's text
 * through Messages and answer false, the dataset one worded by failureText(); ignoringErrors()
 * drops it.
 */
#include "guard.h"

#include "data/dataset_report.h"

namespace widgets {

bool guarded(platform::Messages& messages, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        messages.show(data::errorText(e));
    }
    return false;
}

bool guarded(platform::Messages& messages, const data::Dataset& dataset, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        messages.show(data::failureText(dataset, e));
    }
    return false;
}

void ignoringErrors(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception&) {
        // Deliberately silent: the caller's contract is to go on whatever happened.
    }
}

} // namespace widgets
