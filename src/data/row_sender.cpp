#include "row_sender.h"

#include "data/row_statements.h"
#include "data/value_codec.h"
#include "platform/termination.h"

#include <algorithm>

namespace data {

namespace {

constexpr int kRenumberAttempts = 20;

bool rowHeld(const fb::Error& e) {
    return e.kind() == fb::ErrorKind::UpdateConflict || e.kind() == fb::ErrorKind::LockTimeout;
}

} // namespace

RowSender::RowSender(Database& db, QString table, const QVector<Field>& fields, UpdateRule rule,
                     QStringList keyColumns)
    : db_(db), table_(std::move(table)), fields_(fields), rule_(rule), keyColumns_(std::move(keyColumns)) {}

void RowSender::setKeyRenumbering(const QString& keyColumn, const QString& maxStatement) {
    renumberColumn_ = keyColumn.toUpper();
    renumberStatement_ = maxStatement;
}

bool RowSender::renumbers() const {
    return !renumberColumn_.isEmpty() && fieldIndexIn(fields_, renumberColumn_) >= 0;
}

void RowSender::setDuplicateCheck(const QStringList& columns, const QString& sentence) {
    duplicateColumns_ = columns;
    duplicateSentence_ = sentence;
}

void RowSender::setDuplicateGuard(const QString& column, const QString& lockStatement) {
    duplicateGuardColumn_ = column;
    duplicateGuard_ = lockStatement;
}

fb::Transaction RowSender::begin() {
    deadline_ = QDeadlineTimer(db_.saveDeadlineMs());
    return db_.connection().begin(false, fb::Connection::LockWait::Fail);
}

bool RowSender::stopping() const {
    return deadline_.hasExpired() || platform::terminationPending();
}

// ---- rows as the server compares them ----

bool RowSender::locatedByKey() const {
    return rule_ == UpdateRule::KeyColumns && !keyColumns_.isEmpty();
}

bool RowSender::isKeyColumn(int col) const {
    return locatedByKey() && keyColumns_.contains(fields_[col].name, Qt::CaseInsensitive);
}

bool RowSender::sameOnServer(int col, const QVariant& a, const QVariant& b) const {
    if (isEmptyValue(a) || isEmptyValue(b)) return isEmptyValue(a) == isEmptyValue(b);
    if (fields_[col].type != FieldType::Text) return a == b;
    const auto trimmed = [](QString t) {
        while (t.endsWith(' '))
            t.chop(1);
        return t;
    };
    return trimmed(a.toString()) == trimmed(b.toString());
}

bool RowSender::sameRowOnServer(const QVector<QVariant>& a, const QVector<QVariant>& b) const {
    for (int i = 0; i < fields_.size(); ++i)
        if (!sameOnServer(i, a.value(i), b.value(i))) return false;
    return true;
}

QString RowSender::rowLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    return statements::where(fields_, values, [](int) { return true; }, params);
}

QString RowSender::keyLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    if (!locatedByKey()) return rowLocation(values, params);
    return statements::where(fields_, values, [this](int i) { return isKeyColumn(i); }, params);
}

QVector<QVariant> RowSender::rowFrom(const fb::Row& row) const {
    QVector<QVariant> values;
    for (int i = 0; i < fields_.size(); ++i)
        values.push_back(fromServer(fields_[i], row[std::size_t(i)]));
    return values;
}

QString RowSender::selectAll() const {
    return QString("select %1 from %2").arg(statements::columnList(fields_), table_);
}

// ---- sending ----

// An update or a deletion finds its row by the whole row as this workstation
// read it, compared as the server compares: a row changed in any column, or
// another row under the same number, leaves nothing matched, and the change
// goes to the operator as a conflict.
void RowSender::send(fb::Transaction& tra, Change& c) {
    if (c.kind == Change::Insert) {
        if (findDuplicate(tra, c)) throw Error(duplicateSentence_, Failure::RecordChanged);
        insert(tra, c, Numbering::Own);
        return;
    }
    std::vector<fb::Value> params;
    if (c.kind == Change::Update) {
        const QStringList sets = statements::assignments(fields_, c.oldValues, c.newValues, params);
        if (sets.isEmpty()) return;
        touch(tra, statements::update(table_, sets, rowLocation(c.oldValues, params)), params);
    } else {
        touch(tra, statements::remove(table_, rowLocation(c.oldValues, params)), params);
    }
}

void RowSender::touch(fb::Transaction& tra, const QString& statement, const std::vector<fb::Value>& params) {
    const std::string sql = statement.toStdString();
    uint64_t touched = 0;
    whileHeld(tra, [&] { touched = tra.execute(sql, params); });
    if (touched == 0) throw recordChanged();
}

// Two workstations adding the same row at once take turns: each first locks
// the row the guard names (the account of a balance) until it commits, so
// the second one looks only once the first one's row is there.
bool RowSender::findDuplicate(fb::Transaction& tra, Change& c) {
    if (duplicateColumns_.isEmpty() || c.duplicates == DuplicateCheck::StoreBeside) return false;
    const int guarded = duplicateGuardColumn_.isEmpty() ? -1 : fieldIndexIn(fields_, duplicateGuardColumn_);
    if (guarded >= 0 && !isEmptyValue(c.newValues[guarded])) {
        const std::string lock = duplicateGuard_.toStdString();
        const std::vector<fb::Value> key{toServer(fields_[guarded], c.newValues[guarded])};
        whileHeld(tra, [&] { tra.query(lock, key); });
    }
    std::vector<fb::Value> params;
    const QString where = statements::where(
        fields_, c.newValues,
        [this](int i) { return duplicateColumns_.contains(fields_[i].name, Qt::CaseInsensitive); }, params);
    const fb::Result r = tra.query(QString("%1 where %2").arg(selectAll(), where).toStdString(), params);
    if (r.rows.empty()) return false;
    c.serverValues = rowFrom(r.rows[0]);
    c.found = Found::Duplicate;
    return true;
}

// Gives the row of change `c` the number `key`.
void RowSender::giveNumber(Change& c, int keyCol, int key) {
    const QVariant from = c.newValues[keyCol];
    c.newValues[keyCol] = key;
    if (renumbered) renumbered(c, keyCol, from);
}

// A number another workstation holds, committed or not yet, is never tried
// twice: each new try takes the larger of the server's largest number and
// the last one tried, plus one. A row stored again after a deletion keeps
// its own number or fails.
void RowSender::insert(fb::Transaction& tra, Change& c, Numbering numbering) {
    const int keyCol = renumberColumn_.isEmpty() ? -1 : fieldIndexIn(fields_, renumberColumn_);
    // Under the next free number, the largest on the server decides; otherwise the row's own counts as tried.
    qint64 tried = keyCol >= 0 && numbering == Numbering::Own && !isEmptyValue(c.newValues[keyCol])
                       ? c.newValues[keyCol].toLongLong()
                       : 0;
    const auto renumber = [&] {
        const fb::Result r = tra.query(renumberStatement_.toStdString());
        const qint64 largest = r.rows.empty() || r.rows[0][0].isNull() ? 0 : r.rows[0][0].number;
        tried = std::max(largest, tried) + 1;
        giveNumber(c, keyCol, int(tried));
    };
    if (numbering == Numbering::NextFree && keyCol >= 0) renumber();
    const std::string sql = statements::insert(table_, fields_).toStdString();
    const bool mayMove = keyCol >= 0 && (c.kind == Change::Insert || numbering == Numbering::NextFree);
    for (int attempt = 0;; ++attempt) {
        const std::vector<fb::Value> params = statements::rowParameters(fields_, c.newValues);
        try {
            tra.send(sql, params);
            return;
        } catch (const fb::Error& e) {
            // A number held by another workstation's insert not yet committed is refused at once
            // (the transaction does not wait on locks), as one already stored is.
            const bool taken = e.kind() == fb::ErrorKind::UniqueViolation || e.kind() == fb::ErrorKind::LockTimeout;
            if (!taken || !mayMove || attempt >= kRenumberAttempts || platform::terminationPending()) throw;
        }
        renumber();
    }
}

// A row another transaction holds fails the statement at once. The other
// one may be a workstation's save of a moment: its row is tried again after
// a pause, a little longer each time. When that transaction commits, the
// next try sees its change (read committed) and finds the row as read, or
// rightly none.
void RowSender::whileHeld(fb::Transaction& tra, const std::function<void()>& statement) {
    using namespace std::chrono_literals;
    const qint64 wait = db_.lockTimeout() > 0 ? qint64(db_.lockTimeout()) * 1000 : deadline_.remainingTime();
    const QDeadlineTimer bound(deadline_.isForever() ? wait : std::min(wait, deadline_.remainingTime()));
    std::chrono::milliseconds pause = 25ms;
    for (;;) {
        try {
            statement();
            return;
        } catch (const fb::Error& e) {
            if (!rowHeld(e) || platform::terminationPending() || bound.hasExpired()) throw;
        }
        tra.pause(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      bound.remainingTimeAsDuration())));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

// ---- refusals ----

void RowSender::noteRefusal(Change& c, const std::exception& e) const {
    c.state = ChangeState::Refused;
    c.held = HeldRow::No;
    if (auto* fe = dynamic_cast<const fb::Error*>(&e)) {
        c.failure = *fe;
        // Another transaction still holds the row now that the wait ran out,
        // or changed it again while this one ran the statement a second time:
        // tellHeld() tells them apart.
        if (rowHeld(*fe) && c.kind != Change::Insert) {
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

void RowSender::tellHeld(Change& c, ExpectedRow over) {
    const QVector<QVariant>& expected = over == ExpectedRow::AsAsked ? c.serverValues : c.oldValues;
    QVector<QVariant> now;
    if (!serverRow(c, now) || !sameRowOnServer(now, expected)) return;
    c.state = ChangeState::Refused;
    c.held = HeldRow::Held;
}

// ---- rows read back ----

bool RowSender::serverRow(const Change& c, QVector<QVariant>& values) {
    std::vector<fb::Value> params;
    QString sql = selectAll();
    const QVector<QVariant>& known = c.kind == Change::Insert ? c.newValues : c.oldValues;
    if (locatedByKey()) sql += " where " + keyLocation(known, params);
    const fb::Result r = db_.connection().query(sql.toStdString(), params);
    int best = -1, bestScore = -1;
    for (std::size_t row = 0; row < r.rows.size(); ++row) {
        const QVector<QVariant> candidate = rowFrom(r.rows[row]);
        int score = 0;
        for (int i = 0; i < fields_.size(); ++i)
            score += sameOnServer(i, candidate[i], known[i]) ? 1 : 0;
        if (score > bestScore) {
            best = int(row);
            bestScore = score;
        }
    }
    if (best < 0) return false;
    values = rowFrom(r.rows[std::size_t(best)]);
    return true;
}

bool RowSender::storedAsSent(const Change& c) {
    QVector<QVariant> now;
    const bool found = serverRow(c, now);
    switch (c.kind) {
    case Change::Insert:
        return found && sameRowOnServer(now, c.newValues);
    case Change::Update:
        if (!found) return false;
        for (int i = 0; i < fields_.size(); ++i)
            if (!sameValue(c.oldValues[i], c.newValues[i]) && !sameOnServer(i, now[i], c.newValues[i]))
                return false;
        return true;
    default:
        return !found || !sameRowOnServer(now, c.oldValues);
    }
}

} // namespace data
