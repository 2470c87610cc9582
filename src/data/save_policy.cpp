// The refusal of a dataset's save step and the lines that tell it (save_policy.h).
#include "data/save_policy.h"

namespace data {

namespace {

// The deletions' own reasons where the server refused deletions for good;
// otherwise the sentence that the rows were not read again.
QString refusalText(const QStringList& keptDeletions) {
    return keptDeletions.isEmpty() ? mustApplyUpdates().text() : keptDeletions.join('\r');
}

} // namespace

QString refusalDetails(const QStringList& stored, const QVector<Refusal>& pending) {
    QString text;
    if (!stored.isEmpty() && !pending.isEmpty())
        text += "\rGravadas: " + stored.join("; ") + ".\rContinuam pendentes:";
    for (const Refusal& r : pending)
        text += "\r" + (stored.isEmpty() ? r.reason : r.change + ": " + r.reason);
    return text;
}

RefusedChanges::RefusedChanges(QVector<Refusal> pending, QStringList stored, QStringList keptDeletions)
    : Error(refusalText(keptDeletions)), pending_(std::move(pending)), stored_(std::move(stored)),
      keptDeletions_(std::move(keptDeletions)) {}

} // namespace data
