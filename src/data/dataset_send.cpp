// The sending side of the cached dataset: the statements built for each
// pending change, how they locate their row, what happens when another
// workstation got there first, the report of what the server does not hold,
// and the conversion of the cache's values to and from statement parameters.
#include "dataset.h"

#include "platform/codec.h"
#include "platform/termination.h"

#include <functional>
#include <limits>

namespace data {

namespace {

constexpr int kRenumberAttempts = 20;

QString operationName(int kind) {
    switch (kind) {
    case 0:
        return "inclusão";
    case 1:
        return "alteração";
    default:
        return "exclusão";
    }
}

QString oneLine(QString text) {
    return text.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
}

} // namespace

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

namespace {

QString locate(const QVector<Field>& fields, const QVector<QVariant>& values,
               const std::function<bool(int)>& wanted, const std::function<fb::Value(int)>& param,
               std::vector<fb::Value>& params) {
    QStringList conds;
    for (int i = 0; i < fields.size(); ++i) {
        if (!wanted(i)) continue;
        if (isEmptyValue(values[i])) {
            conds << fields[i].name + " is null";
        } else {
            conds << fields[i].name + " = ?";
            params.push_back(param(i));
        }
    }
    return conds.join(" and ");
}

} // namespace

QString Dataset::rowLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    return locate(
        fields_, values, [](int) { return true; }, [&](int i) { return toServer(i, values[i]); }, params);
}

QString Dataset::keyLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    if (!locatedByKey()) return rowLocation(values, params);
    return locate(
        fields_, values, [this](int i) { return isKeyColumn(i); },
        [&](int i) { return toServer(i, values[i]); }, params);
}

// The columns that differ between `from` and `to`: "COL = ?" each, their values in `to` added to `params`.
QStringList Dataset::changedColumns(const QVector<QVariant>& from, const QVector<QVariant>& to,
                                    std::vector<fb::Value>& params) const {
    QStringList sets;
    for (int i = 0; i < fields_.size(); ++i) {
        if (sameValue(from[i], to[i])) continue;
        sets << fields_[i].name + " = ?";
        params.push_back(toServer(i, to[i]));
    }
    return sets;
}

QVector<QVariant> Dataset::rowFrom(const fb::Row& row) const {
    QVector<QVariant> values;
    for (int i = 0; i < fields_.size(); ++i)
        values.push_back(fromServer(i, row[std::size_t(i)]));
    return values;
}

// Gives the row of change `c` the number `key`, here and on screen.
void Dataset::setKey(Change& c, int keyCol, int key) {
    const QVariant from = c.newValues[keyCol];
    c.newValues[keyCol] = key;
    for (Row& row : rows_)
        if (row.id == c.rowId) row.values[keyCol] = key;
    if (!sameValue(from, key)) emit keyRenumbered(from, key);
}

// Inserts the row of change `c`, under its own number or under the next free
// one. A number another workstation holds, committed or not yet, is never
// tried twice: each new try takes the larger of the server's largest number
// and the last one tried, plus one. Only a new row moves to another number
// by itself; a row stored again after a deletion keeps its own or fails.
void Dataset::insertRow(fb::Transaction& tra, Change& c, Numbering numbering) {
    const int keyCol = renumberColumn_.isEmpty() ? -1 : fieldIndex(renumberColumn_);
    // Under the next free number, the largest on the server decides; otherwise the row's own counts as tried.
    qint64 tried = keyCol >= 0 && numbering == Numbering::Own && !isEmptyValue(c.newValues[keyCol])
                       ? c.newValues[keyCol].toLongLong()
                       : 0;
    const auto renumber = [&] {
        const fb::Result r = tra.query(renumberStatement_.toStdString());
        const qint64 largest = r.rows.empty() || r.rows[0][0].isNull() ? 0 : r.rows[0][0].number;
        tried = std::max(largest, tried) + 1;
        setKey(c, keyCol, int(tried));
    };
    if (numbering == Numbering::NextFree && keyCol >= 0) renumber();
    QStringList marks;
    for (int i = 0; i < fields_.size(); ++i)
        marks << "?";
    const std::string sql =
        QString("insert into %1 (%2) values (%3)").arg(table_, columnList(), marks.join(", ")).toStdString();
    const bool mayMove = keyCol >= 0 && (c.kind == Change::Insert || numbering == Numbering::NextFree);
    for (int attempt = 0;; ++attempt) {
        std::vector<fb::Value> params;
        params.reserve(std::size_t(fields_.size()));
        for (int i = 0; i < fields_.size(); ++i)
            params.push_back(toServer(i, c.newValues[i]));
        try {
            tra.send(sql, params);
            return;
        } catch (const fb::Error& e) {
            // A number held by another workstation's insert not yet committed is refused at once
            // (the transaction does not wait on locks), as one already stored is.
            const bool taken =
                e.kind() == fb::ErrorKind::UniqueViolation || e.kind() == fb::ErrorKind::LockTimeout;
            if (!taken || !mayMove || attempt >= kRenumberAttempts || platform::terminationPending()) throw;
        }
        renumber();
    }
}

// Looks on the server for a row like the new row of `c` in the columns of
// the duplicate check; one found is kept in `c` and refused as a conflict.
bool Dataset::findDuplicate(fb::Transaction& tra, Change& c) {
    if (duplicateColumns_.isEmpty() || c.duplicateAccepted) return false;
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
    const QString where = locate(
        fields_, c.newValues,
        [this](int i) { return duplicateColumns_.contains(fields_[i].name, Qt::CaseInsensitive); },
        [&](int i) { return toServer(i, c.newValues[i]); }, params);
    const fb::Result r = tra.query(
        QString("select %1 from %2 where %3").arg(columnList(), table_, where).toStdString(), params);
    if (r.rows.empty()) return false;
    c.serverValues = rowFrom(r.rows[0]);
    c.serverHasRow = true;
    c.duplicate = true;
    return true;
}

fb::Transaction Dataset::beginWriting() {
    return db_.connection().begin(false, fb::Connection::LockWait::Fail);
}

// A row another transaction holds fails the statement at once. The other
// one may be a workstation's save of a moment: its row is tried again after
// a pause, a little longer each time. When that transaction commits, the
// next try sees its change (read committed) and finds the row as read, or
// rightly none.
void Dataset::whileHeld(fb::Transaction& tra, const std::function<void()>& statement) {
    using namespace std::chrono_literals;
    const qint64 wait = db_.lockTimeout() > 0 ? qint64(db_.lockTimeout()) * 1000 : sendDeadline_.remainingTime();
    const QDeadlineTimer bound(sendDeadline_.isForever() ? wait : std::min(wait, sendDeadline_.remainingTime()));
    std::chrono::milliseconds pause = 25ms;
    for (;;) {
        try {
            statement();
            return;
        } catch (const fb::Error& e) {
            const bool held = e.kind() == fb::ErrorKind::UpdateConflict || e.kind() == fb::ErrorKind::LockTimeout;
            if (!held || platform::terminationPending() || bound.hasExpired()) throw;
        }
        tra.pause(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      bound.remainingTimeAsDuration())));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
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
        sql = QString("update %1 set %2 where %3").arg(table_, sets.join(", "), rowLocation(c.oldValues, params));
    } else {
        sql = QString("delete from %1 where %2").arg(table_, rowLocation(c.oldValues, params));
    }
    uint64_t touched = 0;
    whileHeld(tra, [&] { touched = tra.execute(sql.toStdString(), params); });
    if (touched == 0) throw recordChanged();
}

void Dataset::noteRefusal(Change& c, const std::exception& e) {
    c.lastError = errorText(e, table_);
    c.state = ChangeState::Refused;
    c.heldText.clear();
    if (auto* fe = dynamic_cast<const fb::Error*>(&e)) {
        // Another transaction still holds the row now that the wait ran out,
        // or changed it again while this one ran the statement a second time:
        // tellHeldRows() tells them apart.
        const bool clash = (fe->kind() == fb::ErrorKind::UpdateConflict ||
                            fe->kind() == fb::ErrorKind::LockTimeout) &&
                           c.kind != Change::Insert;
        if (clash) {
            c.state = ChangeState::Conflict;
            c.heldText = rowHeldText(e);
        }
    } else if (auto* de = dynamic_cast<const Error*>(&e)) {
        if (de->failure() == Failure::RecordChanged) c.state = ChangeState::Conflict;
    }
}

// A refusal for a row another transaction held: when the row, as the server
// last committed it, is still the one this change expects, nothing changed
// it; the other transaction still holds it. That is no conflict to settle:
// the change stays pending with the reason, to be sent again later.
// `asAsked`: the change is expected over the row as the operator's question
// showed it, not as it was read.
void Dataset::tellHeldRows(const QVector<int>& changes, bool asAsked) {
    for (int i : changes) {
        Change& c = pending_[i];
        const QVector<QVariant>& expected = asAsked ? c.serverValues : c.oldValues;
        QVector<QVariant> now;
        if (!serverRow(c, now) || !sameRowOnServer(now, expected)) continue;
        c.state = ChangeState::Refused;
        c.lastError = c.heldText;
    }
}

// Whether the send stops before its next statement: the save's deadline
// passed, or the program is asked to end.
bool Dataset::stopSending(const QDeadlineTimer& deadline) const {
    return deadline.hasExpired() || platform::terminationPending();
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
        if (i > 0 && stopSending(deadline)) {
            c.state = ChangeState::Deferred;
            c.lastError = platform::terminationPending()
                              ? "Não enviada: o programa está sendo encerrado."
                              : "Não enviada: a gravação passou do tempo, esperando por linhas presas "
                                "por outras estações.";
            ++rejected;
            continue;
        }
        const int held = holdField_.isEmpty() || c.kind == Change::Delete ? -1 : fieldIndex(holdField_);
        if (held >= 0 && unstored_ && unstored_(c.newValues[held])) {
            c.state = ChangeState::Deferred;
            c.lastError = holdSentence_;
            ++rejected;
            continue;
        }
        try {
            sendOne(tra, c);
            accepted[i] = true;
            c.lastError.clear();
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
        if (!accepted[i] && !pending_[i].heldText.isEmpty()) clashed << i;
    tellHeldRows(clashed, false);
    // Only now, with the server's yes, do the sent changes leave the list.
    QVector<Change> keep;
    for (int i = 0; i < pending_.size(); ++i) {
        const Change& c = pending_[i];
        if (!accepted[i] || c.state == ChangeState::Uncertain) {
            keep.push_back(c);
            continue;
        }
        lastStored_ << changeLabel(c);
    }
    pending_ = std::move(keep);
    readBackNow();
    emit changed();
    return rejected;
}

quint64 Dataset::currentRowId() const {
    if (state_ == State::Insert || state_ == State::Edit) return editBuffer_.id;
    return current_ >= 0 && current_ < rows_.size() ? rows_[current_].id : 0;
}

bool Dataset::isPending(quint64 rowId) const {
    for (const Change& c : pending_)
        if (c.rowId == rowId) return true;
    return false;
}

QString Dataset::rowLabel(const QVector<QVariant>& values) const {
    QStringList parts;
    const QStringList keys = rule_ == UpdateRule::KeyColumns ? keyColumns_ : QStringList();
    for (int i = 0; i < fields_.size() && i < values.size(); ++i) {
        const bool isKey = keys.contains(fields_[i].name, Qt::CaseInsensitive);
        if (!keys.isEmpty() && !isKey) continue;
        if (keys.isEmpty() && isEmptyValue(values[i])) continue;
        parts << QString("%1 = %2").arg(fields_[i].name, formatValue(fields_[i], values[i], true));
    }
    return parts.join(", ");
}

QString Dataset::changeLabel(const Change& c) const {
    const QVector<QVariant>& values = c.kind == Change::Delete ? c.oldValues : c.newValues;
    return QString("%1 em %2 (%3)").arg(operationName(c.kind), table_, rowLabel(values));
}

QStringList Dataset::refusedChanges() const {
    QStringList out;
    for (const Change& c : pending_) {
        if (c.lastError.isEmpty()) continue;
        out << changeLabel(c) + ": " + c.lastError;
    }
    return out;
}

QString Dataset::columnList() const {
    QStringList names;
    for (const Field& f : fields_)
        names << f.name;
    return names.join(", ");
}

// ---- what the server does not hold ----

void Dataset::setCaption(const QString& field, const QString& caption, bool replace) {
    const QString key = field.toUpper();
    if (replace || !captions_.contains(key)) captions_[key] = caption;
}

QString Dataset::caption(const QString& field) const {
    return captions_.value(field.toUpper());
}

QString Dataset::columnLabel(int col) const {
    const QString& name = fields_[col].name;
    const QString shown = caption(name);
    return shown.isEmpty() ? name : QString("%1 (%2)").arg(shown, name);
}

QString Dataset::unsavedReport(const QString& reason, bool withReasons) const {
    QStringList blocks;
    const auto block = [&](const QString& operation, const QVector<QVariant>& values,
                           const QHash<int, QString>& typed, const QString& why) {
        QStringList lines;
        lines << QString("Tabela %1, %2 não gravada").arg(table_, operation);
        lines << QString("Chave: %1").arg(rowLabel(values));
        if (withReasons) lines << QString("Motivo: %1").arg(oneLine(why));
        // Each column as the operator gave it: the very text typed where there was one.
        for (int i = 0; i < fields_.size() && i < values.size(); ++i)
            lines << QString("  %1: %2")
                         .arg(columnLabel(i),
                              oneLine(typed.value(i, formatValue(fields_[i], values[i], true))));
        blocks << lines.join("\r\n");
    };
    const bool typing = state_ == State::Insert || state_ == State::Edit;
    for (const Change& c : pending_) {
        if (typing && c.rowId == editBuffer_.id) continue; // the row being typed holds its latest values
        const bool deletion = c.kind == Change::Delete;
        block(operationName(c.kind), deletion ? c.oldValues : c.newValues,
              deletion ? QHash<int, QString>() : c.typed, c.lastError.isEmpty() ? reason : c.lastError);
    }
    if (typing) {
        const Change* c = nullptr;
        for (const Change& x : pending_)
            if (x.rowId == editBuffer_.id) c = &x;
        const bool inserted = state_ == State::Insert || (c && c->kind == Change::Insert);
        QHash<int, QString> typed = c ? c->typed : QHash<int, QString>();
        for (auto it = typedTexts_.begin(); it != typedTexts_.end(); ++it)
            typed[it.key()] = it.value();
        block(inserted ? "inclusão" : "alteração", editBuffer_.values, typed, reason);
    }
    return blocks.join("\r\n\r\n");
}

QString Dataset::failureText(const std::exception& e) const {
    QString text = errorText(e, table_);
    if (!dynamic_cast<const Error*>(&e)) return text;
    // After a save that stored part of what was sent: which rows are on the server, which are not.
    const QStringList refused = refusedChanges();
    if (!lastStored_.isEmpty() && !refused.isEmpty())
        text += "\rGravadas: " + lastStored_.join("; ") + ".\rContinuam pendentes:";
    for (const QString& reason : lastStored_.isEmpty() ? pendingErrors() : refused)
        text += "\r" + reason;
    return text;
}

QStringList Dataset::pendingErrors() const {
    QStringList out;
    for (const Change& c : pending_)
        if (!c.lastError.isEmpty()) out << c.lastError;
    return out;
}

// ---- values to and from the server ----

fb::Value Dataset::toServer(int col, const QVariant& v) const {
    if (isEmptyValue(v)) return fb::Value::null();
    const Field& f = fields_[col];
    switch (f.type) {
    case FieldType::Integer:
        return fb::Value::integer(v.toInt());
    case FieldType::Decimal:
        return fb::Value::scaled(v.toLongLong(), f.scale);
    case FieldType::Text: {
        auto bytes = platform::toCp1252(v.toString());
        if (!bytes) throw Error(QString("O campo %1 contém caracteres fora do Windows-1252").arg(f.name));
        return fb::Value::bytes(std::move(*bytes));
    }
    case FieldType::Date: {
        const QDate d = v.toDate();
        return fb::Value::ofDate({d.year(), d.month(), d.day()});
    }
    case FieldType::Time: {
        const QTime t = v.toTime();
        return fb::Value::ofTime({t.hour(), t.minute(), t.second(), t.msec() * 10});
    }
    default:
        throw Error(QString("A coluna %1 é de um tipo que o programa não grava.").arg(f.name));
    }
}

QVariant Dataset::fromServer(int col, const fb::Value& v) const {
    if (v.isNull()) return {};
    const Field& f = fields_[col];
    switch (v.kind) {
    case fb::Value::Kind::Integer:
        if (f.type == FieldType::Decimal) return qint64(v.number);
        return v.number >= std::numeric_limits<int>::min() && v.number <= std::numeric_limits<int>::max()
                   ? QVariant(int(v.number))
                   : QVariant(qint64(v.number));
    case fb::Value::Kind::Scaled:
        return qint64(v.number);
    case fb::Value::Kind::Text:
        return platform::fromCp1252(v.text);
    case fb::Value::Kind::Date:
        if (f.type == FieldType::Timestamp)
            return QDateTime(QDate(v.date.year, v.date.month, v.date.day),
                             QTime(v.time.hours, v.time.minutes, v.time.seconds, v.time.fractions / 10));
        return QDate(v.date.year, v.date.month, v.date.day);
    case fb::Value::Kind::Time:
        return QTime(v.time.hours, v.time.minutes, v.time.seconds, v.time.fractions / 10);
    case fb::Value::Kind::Double:
        return v.real;
    default:
        return {};
    }
}

} // namespace data
