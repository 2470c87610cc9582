// A send of every pending change of a cached dataset in one transaction (each
// change's statements: row_sender.cpp; what the send could not decide:
// conflict_settling.cpp), and the rows not yet stored that others wait for.
#include "dataset.h"

#include "platform/termination.h"

#include <QSet>

namespace data {

// The first change always goes; after it, none once the save's deadline
// passed or the program is ending. A change also waits for the row it names.
QString Dataset::deferral(const Change& c, bool first) const {
    if (!first && sender_.stopping())
        return platform::terminationPending() ? "Não enviada: o programa está sendo encerrado."
                                              : "Não enviada: a gravação passou do tempo, esperando por linhas "
                                                "presas por outras estações.";
    const int held = holdField_.isEmpty() || c.kind == Change::Delete ? -1 : fieldIndex(holdField_);
    if (held >= 0 && unstored_ && unstored_(c.newValues[held])) return holdSentence_;
    return {};
}

int Dataset::applyUpdates() {
    if (pending_.isEmpty()) return 0;
    settleUncertain();
    lastStored_.clear();
    fb::Transaction tra = sender_.begin();
    QVector<bool> accepted(pending_.size(), false);
    int rejected = 0;
    for (int i = 0; i < pending_.size(); ++i) {
        Change& c = pending_[i];
        const QString deferred = deferral(c, i == 0);
        if (!deferred.isEmpty()) {
            c.state = ChangeState::Deferred;
            c.held = HeldRow::No; // not sent: no row of the server held it this time
            c.failure = Error(deferred);
            ++rejected;
            continue;
        }
        try {
            sender_.send(tra, c);
            accepted[i] = true;
            c.clearReason();
            c.state = ChangeState::Unsent;
        } catch (const fb::Error& e) {
            if (e.linkFailed()) throw;
            sender_.noteRefusal(c, e);
            ++rejected;
        } catch (const Error& e) {
            sender_.noteRefusal(c, e);
            ++rejected;
        }
    }
    settling_.commitOrMarkUncertain(tra, accepted);
    for (int i = 0; i < pending_.size(); ++i)
        if (!accepted[i] && pending_[i].held != HeldRow::No) sender_.tellHeld(pending_[i], ExpectedRow::AsRead);
    // Only now, with the server's yes, do the sent changes leave the list.
    QSet<quint64> stored;
    for (int i = 0; i < pending_.size(); ++i) {
        const Change& c = pending_[i];
        if (!accepted[i] || c.state == ChangeState::Uncertain) continue;
        lastStored_ << changeLabel(c);
        stored.insert(c.rowId);
    }
    pending_.dropIf([&](const Change& c) { return stored.contains(c.rowId); });
    readBackNow();
    emit changed();
    return rejected;
}

void Dataset::settleUncertain() {
    if (settling_.settleUncertain()) emit changed();
}

void Dataset::readBackNow() {
    if (settling_.readBackNow()) emit changed();
}

quint64 Dataset::currentRowId() const {
    return store_.currentId();
}

bool Dataset::isPending(quint64 rowId) const {
    return pending_.find(rowId) != nullptr;
}

// ---- what the send could not decide ----

QVector<Conflict> Dataset::conflicts() {
    return settling_.conflicts();
}

bool Dataset::keepMine(quint64 change) {
    if (!settling_.keepMine(change)) return false;
    emit changed();
    return true;
}

bool Dataset::storeAsNew(quint64 change) {
    if (!settling_.storeAsNew(change)) return false;
    emit changed();
    return true;
}

void Dataset::keepTheirs(quint64 change) {
    if (settling_.keepTheirs(change)) emit changed();
}

// ---- rows not yet stored ----

void Dataset::renumbered(const Change& c, int col, const QVariant& from) {
    const QVariant key = c.newValues[col];
    store_.setStored(c.rowId, col, key);
    if (!sameValue(from, key)) emit keyRenumbered(from, key);
}

void Dataset::holdWhileUnstored(const QString& field, std::function<bool(const QVariant&)> unstored,
                                const QString& sentence) {
    holdField_ = field;
    unstored_ = std::move(unstored);
    holdSentence_ = sentence;
}

namespace {

bool sameText(const QVariant& a, const QVariant& b) {
    return !isEmptyValue(a) && !isEmptyValue(b) && a.toString() == b.toString();
}

} // namespace

void Dataset::followKey(const QString& field, const QVariant& from, const QVariant& to) {
    const int col = fieldIndex(field);
    if (col < 0) return;
    // The new value in the type of this column (an account number kept as text, say).
    const QVariant value = fields_[col].type == FieldType::Text ? QVariant(to.toString()) : to;
    QSet<quint64> moved;
    for (Change& c : pending_) {
        if (c.kind == Change::Delete || !sameText(c.newValues[col], from)) continue;
        c.newValues[col] = value;
        c.typed.remove(col);
        moved.insert(c.rowId);
    }
    if (store_.state() == State::Insert && sameText(store_.typing().values[col], from)) {
        store_.followTyped(col, value);
        pending_.forgetTyping(col);
        moved.insert(store_.typing().id);
    }
    for (const quint64 id : moved)
        store_.setStored(id, col, value);
    if (!moved.isEmpty()) emit changed();
}

bool Dataset::holdsUnstored(const QString& field, const QVariant& value) const {
    const int col = fieldIndex(field);
    if (col < 0) return false;
    if (store_.state() == State::Insert && sameText(store_.typing().values[col], value)) return true;
    for (const Change& c : pending_)
        if (c.kind == Change::Insert && sameText(c.newValues[col], value)) return true;
    return false;
}

} // namespace data
