// The save step of a cached dataset: what its save policy runs after each
// post and deletion, and what saving a dataset by hand runs. It sends every
// pending change, has the conflict resolver settle those that met another
// workstation's change, shows again the rows whose deletion the server
// refused for good, and reads the rows again once the server holds
// everything; otherwise it raises RefusedChanges.
#include "dataset.h"

#include <QSet>

namespace data {

namespace {

// Each refused change is put to the resolver in turn; nothing is dropped
// without its answer. An answer that meets yet another change (another
// workstation, or a number taken meanwhile) is put again with what the server
// holds then.
void settleConflicts(Dataset& ds, ConflictResolver& resolver) {
    constexpr int kRounds = 4;
    QSet<quint64> later;
    for (int round = 0; round < kRounds; ++round) {
        bool again = false;
        for (const Conflict& c : ds.conflicts()) {
            if (later.contains(c.change)) continue;
            // A deletion whose row is gone already has what it wanted.
            if (c.deletion && c.goneOnServer) {
                ds.keepTheirs(c.change);
                continue;
            }
            switch (resolver.settle(c)) {
            case ConflictResolver::Answer::KeepMine:
                again =
                    !ds.keepMine(c.change) || again; // refused again: it stays pending with the new reason
                break;
            case ConflictResolver::Answer::StoreAsNew:
                again = !ds.storeAsNew(c.change) || again;
                break;
            case ConflictResolver::Answer::KeepTheirs:
                ds.keepTheirs(c.change);
                break;
            case ConflictResolver::Answer::Later:
                later.insert(c.change);
                break;
            }
        }
        if (!again) break;
    }
}

} // namespace

void Dataset::saveChanges() {
    const int refused = applyUpdates();
    if (resolver_)
        for (const QString& notice : takeNotices())
            resolver_->inform(notice);
    if (refused > 0 && resolver_) settleConflicts(*this, *resolver_);
    // A row the server would not delete is still there: shown again, current, and the reason told.
    const QStringList kept = restoreRefusedDeletions();
    // What stays pending stays on screen as the operator left it: the rows are read again only without it.
    if (pending_.isEmpty()) refresh();
    if (!pending_.isEmpty() || !kept.isEmpty()) throw RefusedChanges(refusals(), lastStored_, kept);
}

void Dataset::saveAfterChange() {
    if (savePolicy_ == SavePolicy::SaveAfterEachChange) saveChanges();
}

} // namespace data
