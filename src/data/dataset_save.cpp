// The one save of a cached dataset: every pending change sent in one
// transaction (each change's statements: row_sender.cpp), then what the send
// could not decide settled (conflict_settling.cpp), the rows whose deletion
// the server refused for good shown again, and the rows read again once
// nothing stays pending. Also the rows not yet stored that others wait for.
#include "dataset.h"

#include "platform/termination.h"

#include <QSet>

namespace data {

namespace {

using Fate = ChangeFate::Fate;

} // namespace

SaveResult Dataset::save() {
    const PendingNotice tell(*this);
    SaveResult result;
    if (!store_.active()) return result;
    postRow({}); // the row being typed joins the pending changes; it is sent below
    if (pending_.isEmpty()) return result;
    // Journalled before they go: the server may never answer, the program may not live to hear it.
    emit pendingChanged();
    pending_.setLastStored({});
    sendPending(result);
    for (const QString& notice : settling_.takeNotices()) {
        result.notices << notice;
        if (resolver_) resolver_->inform(notice);
    }
    // A change another workstation already made as the operator typed it leaves without a question,
    // with or without someone to ask.
    if (resolver_)
        settling_.settle(*resolver_, result);
    else
        settling_.conflicts(&result);
    takeServerRows(result);
    if (resolver_) {
        followRenumbering(nullptr); // answers refused after a new number was given
        emit changed();
    }
    // A row the server would not delete is still there: shown again, current, and the reason told.
    restoreRefusedDeletions(result);
    pendingFates(result);
    pending_.setLastStored(result.stored());
    // What stays pending stays on screen as the operator left it: the rows are read again only without it.
    if (pending_.isEmpty()) refresh();
    return result;
}

void Dataset::saveAfterChange() {
    if (rules_.policy != SavePolicy::SaveAfterEachChange) return;
    SaveResult result = save();
    if (!result.complete()) throw SaveRefused(std::move(result));
}

// The first change always goes; after it, none once the save's deadline
// passed or the program is ending. A change also waits for the row it names.
QString Dataset::deferral(const Change& c, bool first) const {
    if (!first && sender_.stopping())
        return platform::terminationPending()
                   ? "Não enviada: o programa está sendo encerrado."
                   : "Não enviada: a gravação passou do tempo, esperando por linhas "
                     "presas por outras estações.";
    const SaveRules::WaitFor& wait = rules_.waitFor;
    const int held = !wait.dataset || c.kind == Change::Delete ? -1 : fieldIndex(wait.field);
    if (held >= 0 && wait.dataset->holdsUnstored(wait.datasetField, c.newValues[held])) return wait.sentence;
    return {};
}

// Sends every pending change in one transaction. A lost connection is raised
// at once and every change stays pending.
void Dataset::sendPending(SaveResult& result) {
    if (settling_.settleUncertain()) emit changed();
    fb::Transaction tra = sender_.begin();
    QVector<bool> accepted(pending_.size(), false);
    QHash<quint64, std::pair<QVariant, QVariant>> numbered; // new rows that took another number
    for (int i = 0; i < pending_.size(); ++i) {
        Change& c = pending_[i];
        const QString deferred = deferral(c, i == 0);
        if (!deferred.isEmpty()) {
            c.state = ChangeState::Deferred;
            c.held = HeldRow::No; // not sent: no row of the server held it this time
            c.failure = DataError(deferred);
            continue;
        }
        try {
            sender_.send(tra, c);
            accepted[i] = true;
            c.clearReason();
            c.state = ChangeState::Unsent;
        } catch (const fb::ClientError& e) {
            if (e.linkFailed()) throw;
            sender_.noteRefusal(c, e);
        } catch (const DataError& e) {
            sender_.noteRefusal(c, e);
        }
        // A new row that took another number shows it at once, sent or not.
        followRenumbering(&numbered);
    }
    settling_.commitOrMarkUncertain(tra, accepted);
    for (int i = 0; i < pending_.size(); ++i)
        if (!accepted[i] && pending_[i].held != HeldRow::No)
            sender_.tellHeld(pending_[i], ExpectedRow::AsRead);
    // Only now, with the server's yes, do the sent changes leave the list.
    QSet<quint64> stored;
    for (int i = 0; i < pending_.size(); ++i) {
        const Change& c = pending_[i];
        if (!accepted[i] || c.state == ChangeState::Uncertain) continue;
        ChangeFate fate{c.rowId, Fate::Stored, words_.change(c), {}, {}, {}, {}};
        if (numbered.contains(c.rowId)) {
            fate.fate = Fate::Renumbered;
            std::tie(fate.from, fate.to) = numbered.value(c.rowId);
        }
        result.changes.push_back(fate);
        stored.insert(c.rowId);
    }
    pending_.dropIf([&](const Change& c) { return stored.contains(c.rowId); });
    if (settling_.readBackNow()) emit changed();
    emit changed();
}

// Deletions the send saw refused for good (other rows refer to the row, a
// rule or a right of the server): the server keeps the row, so the deletion
// is dropped and its row shown again where it stood, as the current row. A
// deletion in conflict, or whose row another transaction holds, stays pending.
void Dataset::restoreRefusedDeletions(SaveResult& result) {
    QVector<std::pair<int, Row>> back;
    const auto refused = [](const Change& c) {
        return c.kind == Change::Delete && c.state == ChangeState::Refused && c.held == HeldRow::No;
    };
    for (const Change& c : pending_) {
        if (!refused(c)) continue;
        result.changes.push_back(
            {c.rowId, Fate::Refused, words_.change(c), c.reason(shape_.table), {}, {}, {}});
        back.push_back({c.position, Row{c.oldValues, c.rowId}});
    }
    if (back.isEmpty()) return;
    pending_.dropIf(refused);
    store_.putBack(back);
}

// What stays with the dataset after the save, each with its reason.
void Dataset::pendingFates(SaveResult& result) const {
    for (const Change& c : pending_) {
        const Fate fate = c.state == ChangeState::Uncertain ? Fate::Unknown : Fate::Pending;
        result.changes.push_back({c.rowId, fate, words_.change(c), c.reason(shape_.table), {}, {}, {}});
    }
}

// The rows of changes found already stored show what the server holds, under
// the number it gave them; an answered new row shows the number it took.
void Dataset::takeServerRows(const SaveResult& result) {
    const auto rows = settling_.takeServerRows();
    for (const auto& [id, values] : rows)
        for (int i = 0; i < values.size(); ++i)
            store_.setStored(id, i, values[i]);
    for (const ChangeFate& fate : result.changes)
        if ((fate.fate == Fate::Answered || fate.fate == Fate::AlreadyDone) && fate.from.isValid())
            renumbered(fate.rowId, fate.from, fate.to);
    if (!rows.isEmpty()) emit changed();
}

// ---- rows not yet stored ----

void Dataset::renumbered(quint64 rowId, const QVariant& from, const QVariant& to) {
    const int key = sender_.numberColumn();
    if (key < 0) return;
    store_.setStored(rowId, key, to);
    if (!sameValue(from, to)) emit keyRenumbered(from, to);
}

void Dataset::followRenumbering(QHash<quint64, std::pair<QVariant, QVariant>>* numbered) {
    const int key = sender_.numberColumn();
    for (Change& c : pending_) {
        if (!c.renumberedFrom.isValid() || key < 0) continue;
        const QVariant from = std::exchange(c.renumberedFrom, {}); // told once
        if (numbered) numbered->insert(c.rowId, {from, c.newValues[key]});
        renumbered(c.rowId, from, c.newValues[key]);
    }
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
    const QVariant value = shape_.columns[col].type == FieldType::Text ? QVariant(to.toString()) : to;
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
