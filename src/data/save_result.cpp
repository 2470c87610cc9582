// What a save made of each change, and how an incomplete save is told (save_result.h).
#include "data/save_result.h"

namespace data {

namespace {

using Fate = ChangeFate::Fate;

// The first line of an incomplete save: the refused deletions' own reasons
// where there are any; otherwise the sentence that the rows were not read again.
QString headline(const QStringList& refusedDeletions) {
    return refusedDeletions.isEmpty() ? mustApplyUpdates().text() : refusedDeletions.join('\r');
}

} // namespace

bool SaveResult::complete() const {
    for (const ChangeFate& c : changes)
        if (c.fate == Fate::Pending || c.fate == Fate::Unknown || c.fate == Fate::Refused) return false;
    return true;
}

QStringList SaveResult::stored() const {
    QStringList out;
    for (const ChangeFate& c : changes) {
        const bool answeredAndStored =
            c.fate == Fate::Answered && c.answer != ConflictResolver::Answer::KeepTheirs;
        if (c.fate == Fate::Stored || c.fate == Fate::Renumbered || answeredAndStored) out << c.change;
    }
    return out;
}

QVector<Refusal> SaveResult::pending() const {
    QVector<Refusal> out;
    for (const ChangeFate& c : changes)
        if (c.fate == Fate::Pending || c.fate == Fate::Unknown) out.push_back({c.change, c.reason});
    return out;
}

QStringList SaveResult::refusedDeletions() const {
    QStringList out;
    for (const ChangeFate& c : changes)
        if (c.fate == Fate::Refused) out << c.reason;
    return out;
}

const ChangeFate* SaveResult::of(quint64 rowId) const {
    for (const ChangeFate& c : changes)
        if (c.rowId == rowId) return &c;
    return nullptr;
}

QString SaveResult::reason() const {
    return headline(refusedDeletions());
}

QString SaveResult::text() const {
    return reason() + refusalDetails(stored(), pending());
}

QString refusalDetails(const QStringList& stored, const QVector<Refusal>& pending) {
    QString text;
    if (!stored.isEmpty() && !pending.isEmpty())
        text += "\rGravadas: " + stored.join("; ") + ".\rContinuam pendentes:";
    for (const Refusal& r : pending)
        text += "\r" + (stored.isEmpty() ? r.reason : r.change + ": " + r.reason);
    return text;
}

SaveRefused::SaveRefused(SaveResult result)
    : DataError(headline(result.refusedDeletions())), result_(std::move(result)) {}

} // namespace data
