// The sending side of the cached dataset: the statements sent for each
// pending change (their text: row_statements.cpp), how they locate their
// row, what happens when another workstation got there first, and the
// conversion of the cache's values to and from statement parameters. A new
// row's insert is in dataset_insert.cpp, the report of what the server does
// not hold in dataset_report.cpp.
#include "dataset.h"

#include "data/row_statements.h"
#include "data/value_codec.h"
#include "platform/termination.h"

#include <QSet>

#include <functional>

namespace data {

bool Dataset::locatedByKey() const {
    return rule_ == UpdateRule::KeyColumns && !keyColumns_.isEmpty();
}

bool Dataset::isKeyColumn(int col) const {
    return locatedByKey() && keyColumns_.contains(fields_[col].name, Qt::CaseInsensitive);
}

bool Dataset::sameOnServer(int col, const QVariant& a, const QVariant& b) const {
    if (isEmptyValue(a) || isEmptyValue(b)) return isEmptyValue(a) == isEmptyValue(b);
    if (fields_[col].type != FieldType::Text) return a == b;
    const auto trimmed = [](QString t) {
        while (t.endsWith(' '))
            t.chop(1);
        return t;
    };
    return trimmed(a.toString()) == trimmed(b.toString());
}

bool Dataset::sameRowOnServer(const QVector<QVariant>& a, const QVector<QVariant>& b) const {
    for (int i = 0; i < fields_.size(); ++i)
        if (!sameOnServer(i, a.value(i), b.value(i))) return false;
    return true;
}

QString Dataset::rowLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    return statements::where(fields_, values, [](int) { return true; }, params);
}

QString Dataset::keyLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    if (!locatedByKey()) return rowLocation(values, params);
    return statements::where(fields_, values, [this](int i) { return isKeyColumn(i); }, params);
}

QStringList Dataset::changedColumns(const QVector<QVariant>& from, const QVector<QVariant>& to,
                                    std::vector<fb::Value>& params) const {
    return statements::assignments(fields_, from, to, params);
}

QVector<QVariant> Dataset::rowFrom(const fb::Row& row) const {
    QVector<QVariant> values;
    for (int i = 0; i < fields_.size(); ++i)
        values.push_back(fromServer(i, row[std::size_t(i)]));
    return values;
}


// Looks on the server for a row like the new row of `c` in the columns of
// the duplicate check; one found is kept in `c` and refused as a conflict.
bool Dataset::findDuplicate(fb::Transaction& tra, Change& c) {
    if (duplicateColumns_.isEmpty() || c.duplicates == DuplicateCheck::StoreBeside) return false;
    // Two workstations adding the same row at once take turns: each first
    // locks the row the guard names (the account of a balance) until it
    // commits, so the second one looks only once the first one's row is there.
    const int guarded = duplicateGuardColumn_.isEmpty() ? -1 : fieldIndex(duplicateGuardColumn_);
    if (guarded >= 0 && !isEmptyValue(c.newValues[guarded])) {
        const std::string lock = duplicateGuard_.toStdString();
        const std::vector<fb::Value> key{toServer(guarded, c.newValues[guarded])};
        whileHeld(tra, [&] { tra.query(lock, key); });
    }
    std::vector<fb::Value> params;
    const QString where = statements::where(
        fields_, c.newValues,
        [this](int i) { return duplicateColumns_.contains(fields_[i].name, Qt::CaseInsensitive); }, params);
    const fb::Result r = tra.query(
        QString("select %1 from %2 where %3").arg(columnList(), table_, where).toStdString(), params);
    if (r.rows.empty()) return false;
    c.serverValues = rowFrom(r.rows[0]);
    c.found = Found::Duplicate;
    return true;
}

// An update or a deletion finds its row by the whole row as this workstation
// read it, compared as the server compares: a row changed in any column, or
// another row under the same number, leaves nothing matched, and the change
// goes to the operator as a conflict.
void Dataset::sendOne(fb::Transaction& tra, Change& c) {
    if (c.kind == Change::Insert) {
        if (findDuplicate(tra, c)) throw Error(duplicateSentence_, Failure::RecordChanged);
        insertRow(tra, c, Numbering::Own);
        return;
    }
    std::vector<fb::Value> params;
    QString sql;
    if (c.kind == Change::Update) {
        const QStringList sets = changedColumns(c.oldValues, c.newValues, params);
        if (sets.isEmpty()) return;
        sql = statements::update(table_, sets, rowLocation(c.oldValues, params));
    } else {
        sql = statements::remove(table_, rowLocation(c.oldValues, params));
    }
    uint64_t touched = 0;
    whileHeld(tra, [&] { touched = tra.execute(sql.toStdString(), params); });
    if (touched == 0) throw recordChanged();
}

void Dataset::noteRefusal(Change& c, const std::exception& e) {
    c.state = ChangeState::Refused;
    c.held = HeldRow::No;
    if (auto* fe = dynamic_cast<const fb::Error*>(&e)) {
        c.failure = *fe;
        // Another transaction still holds the row now that the wait ran out,
        // or changed it again while this one ran the statement a second time:
        // tellHeldRows() tells them apart.
        const bool clash = (fe->kind() == fb::ErrorKind::UpdateConflict ||
                            fe->kind() == fb::ErrorKind::LockTimeout) &&
                           c.kind != Change::Insert;
        if (clash) {
            c.state = ChangeState::Conflict;
            c.held = HeldRow::Suspected;
        }
    } else if (auto* de = dynamic_cast<const Error*>(&e)) {
        c.failure = *de;
        if (de->failure() == Failure::RecordChanged) c.state = ChangeState::Conflict;
    } else {
        c.failure = Error(errorText(e, table_));
    }
}

// A refusal for a row another transaction held: when the row, as the server
// last committed it, is still the one this change expects, nothing changed
// it; the other transaction still holds it. That is no conflict to settle:
// the change stays pending with the reason, to be sent again later.
// The change is expected over the row as it was read, or over the row as the
// operator's question showed it (`over`).
void Dataset::tellHeldRows(const QVector<int>& changes, ExpectedRow over) {
    for (int i : changes) {
        Change& c = pending_[i];
        const QVector<QVariant>& expected = over == ExpectedRow::AsAsked ? c.serverValues : c.oldValues;
        QVector<QVariant> now;
        if (!serverRow(c, now) || !sameRowOnServer(now, expected)) continue;
        c.state = ChangeState::Refused;
        c.held = HeldRow::Held;
    }
}

// Whether the send stops before its next statement: the save's deadline
// passed, or the program is asked to end.
bool Dataset::stopSending(const QDeadlineTimer& deadline) const {
    return deadline.hasExpired() || platform::terminationPending();
}

// Why change `c` is not sent this time, or nothing when it goes now: the
// save's deadline passed or the program is ending (the first change always
// goes), or it waits for the row it names.
QString Dataset::deferral(const Change& c, bool first, const QDeadlineTimer& deadline) const {
    if (!first && stopSending(deadline))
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
    sendDeadline_ = QDeadlineTimer(db_.saveDeadlineMs());
    const QDeadlineTimer& deadline = sendDeadline_;
    fb::Transaction tra = beginWriting();
    QVector<bool> accepted(pending_.size(), false);
    int rejected = 0;
    for (int i = 0; i < pending_.size(); ++i) {
        Change& c = pending_[i];
        const QString deferred = deferral(c, i == 0, deadline);
        if (!deferred.isEmpty()) {
            c.state = ChangeState::Deferred;
            c.held = HeldRow::No; // not sent: no row of the server held it this time
            c.failure = Error(deferred);
            ++rejected;
            continue;
        }
        try {
            sendOne(tra, c);
            accepted[i] = true;
            c.clearReason();
            c.state = ChangeState::Unsent;
        } catch (const fb::Error& e) {
            if (e.linkFailed()) throw;
            noteRefusal(c, e);
            ++rejected;
        } catch (const Error& e) {
            noteRefusal(c, e);
            ++rejected;
        }
    }
    commitOrMarkUncertain(tra, accepted);
    QVector<int> clashed;
    for (int i = 0; i < pending_.size(); ++i)
        if (!accepted[i] && pending_[i].held != HeldRow::No) clashed << i;
    tellHeldRows(clashed, ExpectedRow::AsRead);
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

quint64 Dataset::currentRowId() const {
    return store_.currentId();
}

bool Dataset::isPending(quint64 rowId) const {
    return pending_.find(rowId) != nullptr;
}


QString Dataset::columnList() const {
    return statements::columnList(fields_);
}


// ---- values to and from the server (value_codec.cpp) ----

fb::Value Dataset::toServer(int col, const QVariant& v) const {
    return data::toServer(fields_[col], v);
}

QVariant Dataset::fromServer(int col, const fb::Value& v) const {
    return data::fromServer(fields_[col], v);
}

} // namespace data
