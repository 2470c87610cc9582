#include "row_sender.h"

#include "data/row_statements.h"
#include "data/value_codec.h"
#include "platform/termination.h"

#include <algorithm>

namespace data {

namespace {

constexpr int kRenumberAttempts = 20;

} // namespace

RowSender::RowSender(Database& db, const TableShape& shape, const SaveRules& rules)
    : db_(db), shape_(shape), rules_(rules) {}

int RowSender::numberColumn() const {
    return rules_.renumbering.column.isEmpty() ? -1 : shape_.column(rules_.renumbering.column);
}

bool RowSender::renumbers() const {
    return numberColumn() >= 0;
}

fb::Transaction RowSender::begin() {
    deadline_ = QDeadlineTimer(db_.saveDeadlineMs());
    return db_.connection().begin(false, fb::Connection::LockWait::Fail);
}

bool RowSender::stopping() const {
    return deadline_.hasExpired() || platform::terminationPending();
}

// ---- rows as the server compares them ----

bool RowSender::sameOnServer(int col, const QVariant& a, const QVariant& b) const {
    if (isEmptyValue(a) || isEmptyValue(b)) return isEmptyValue(a) == isEmptyValue(b);
    if (shape_.columns[col].type != FieldType::Text) return a == b;
    const auto trimmed = [](QString t) {
        while (t.endsWith(' '))
            t.chop(1);
        return t;
    };
    return trimmed(a.toString()) == trimmed(b.toString());
}

bool RowSender::sameRowOnServer(const QVector<QVariant>& a, const QVector<QVariant>& b) const {
    for (int i = 0; i < shape_.columns.size(); ++i)
        if (!sameOnServer(i, a.value(i), b.value(i))) return false;
    return true;
}

QString RowSender::rowLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    return statements::where(
        shape_.columns, values, [](int) { return true; }, params);
}

QString RowSender::keyLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const {
    if (!shape_.locatedByKey()) return rowLocation(values, params);
    return statements::where(
        shape_.columns, values, [this](int i) { return shape_.isKeyColumn(i); }, params);
}

QVector<QVariant> RowSender::rowFrom(const fb::Row& row) const {
    QVector<QVariant> values;
    for (int i = 0; i < shape_.columns.size(); ++i)
        values.push_back(fromServer(shape_.columns[i], row[std::size_t(i)]));
    return values;
}

QString RowSender::selectAll() const {
    return QString("select %1 from %2").arg(statements::columnList(shape_.columns), shape_.table);
}

// ---- sending ----

// An update or a deletion finds its row by the whole row as this workstation
// read it, compared as the server compares: a row changed in any column, or
// another row under the same number, leaves nothing matched, and the change
// goes to the operator as a conflict.
void RowSender::send(fb::Transaction& tra, Change& c) {
    if (c.kind == Change::Insert) {
        if (lookForDuplicate(tra, c))
            throw DataError(rules_.duplicates.sentence, DataError::Kind::RowChanged);
        insert(tra, c, Numbering::Own);
        return;
    }
    std::vector<fb::Value> params;
    if (c.kind == Change::Update) {
        const QStringList sets = statements::assignments(shape_.columns, c.oldValues, c.newValues, params);
        if (sets.isEmpty()) return;
        touch(tra, statements::update(shape_.table, sets, rowLocation(c.oldValues, params)), params);
    } else {
        touch(tra, statements::remove(shape_.table, rowLocation(c.oldValues, params)), params);
    }
}

// The answer's statements over the row exactly as the question showed it.
void RowSender::sendPlan(fb::Transaction& tra, Change& c, const AnswerPlan& plan) {
    std::vector<fb::Value> params;
    switch (plan.send) {
    case AnswerPlan::Send::Nothing:
        return;
    case AnswerPlan::Send::DeleteShown:
        touch(tra, statements::remove(shape_.table, rowLocation(c.serverValues, params)), params);
        return;
    case AnswerPlan::Send::UpdateShown: {
        const QStringList sets = statements::assignments(shape_.columns, c.serverValues, plan.values, params);
        if (!sets.isEmpty())
            touch(tra, statements::update(shape_.table, sets, rowLocation(c.serverValues, params)), params);
        return;
    }
    case AnswerPlan::Send::InsertOwnNumber:
        try {
            insert(tra, c, Numbering::Own);
        } catch (const fb::ClientError& e) {
            // A number a row stored meanwhile took; one still held by another transaction is tried again
            // later.
            if (!e.keyTaken() || e.rowHeld() || !shape_.locatedByKey() || plan.numberTaken.isEmpty()) throw;
            throw DataError(plan.numberTaken, DataError::Kind::RowChanged);
        }
        return;
    case AnswerPlan::Send::InsertNextFree:
        c.duplicates = DuplicateCheck::StoreBeside;
        insert(tra, c, Numbering::NextFree);
        return;
    }
}

bool RowSender::carryOut(Change& c, const AnswerPlan& plan) {
    try {
        fb::Transaction tra = begin();
        sendPlan(tra, c, plan);
        tra.commit();
        return true;
    } catch (const fb::ClientError& e) {
        if (e.linkFailed()) throw;
        noteRefusal(c, e);
        if (c.held != HeldRow::No) tellHeld(c, c.serverHasRow() ? ExpectedRow::AsAsked : ExpectedRow::AsRead);
    } catch (const DataError& e) {
        noteRefusal(c, e);
    }
    return false;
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
bool RowSender::findDuplicate(Change& c) {
    // Writable, for the look's lock; rolled back when it ends.
    fb::Transaction tra = begin();
    return lookForDuplicate(tra, c);
}

bool RowSender::lookForDuplicate(fb::Transaction& tra, Change& c) {
    const SaveRules::DuplicateLook& look = rules_.duplicates;
    if (look.columns.isEmpty() || c.duplicates == DuplicateCheck::StoreBeside) return false;
    const int guarded = look.guardColumn.isEmpty() ? -1 : shape_.column(look.guardColumn);
    if (guarded >= 0 && !isEmptyValue(c.newValues[guarded])) {
        const std::string lock = look.guardStatement.toStdString();
        const std::vector<fb::Value> key{toServer(shape_.columns[guarded], c.newValues[guarded])};
        whileHeld(tra, [&] { tra.query(lock, key); });
    }
    std::vector<fb::Value> params;
    const QString where = statements::where(
        shape_.columns, c.newValues,
        [&](int i) { return look.columns.contains(shape_.columns[i].name, Qt::CaseInsensitive); }, params);
    const fb::Result r = tra.query(QString("%1 where %2").arg(selectAll(), where).toStdString(), params);
    if (r.rows.empty()) return false;
    c.serverValues = rowFrom(r.rows[0]);
    c.found = Found::Duplicate;
    return true;
}

// Gives the row of change `c` the number `key`; the number it had first stays in `renumberedFrom`.
void RowSender::giveNumber(Change& c, int keyCol, int key) {
    if (!c.renumberedFrom.isValid()) c.renumberedFrom = c.newValues[keyCol];
    c.newValues[keyCol] = key;
}

// A number another workstation holds, committed or not yet, is never tried
// twice: each new try takes the larger of the server's largest number and
// the last one tried, plus one. A row stored again after a deletion keeps
// its own number or fails.
void RowSender::insert(fb::Transaction& tra, Change& c, Numbering numbering) {
    const int keyCol = numberColumn();
    // Under the next free number, the largest on the server decides; otherwise the row's own counts as tried.
    qint64 tried = keyCol >= 0 && numbering == Numbering::Own && !isEmptyValue(c.newValues[keyCol])
                       ? c.newValues[keyCol].toLongLong()
                       : 0;
    const auto renumber = [&] {
        const fb::Result r = tra.query(rules_.renumbering.largestStatement.toStdString());
        const qint64 largest = r.rows.empty() || r.rows[0][0].isNull() ? 0 : r.rows[0][0].number;
        tried = std::max(largest, tried) + 1;
        giveNumber(c, keyCol, int(tried));
    };
    if (numbering == Numbering::NextFree && keyCol >= 0) renumber();
    const std::string sql = statements::insert(shape_.table, shape_.columns).toStdString();
    const bool mayMove = keyCol >= 0 && (c.kind == Change::Insert || numbering == Numbering::NextFree);
    for (int attempt = 0;; ++attempt) {
        const std::vector<fb::Value> params = statements::rowParameters(shape_.columns, c.newValues);
        try {
            tra.send(sql, params);
            return;
        } catch (const fb::ClientError& e) {
            // A number held by another workstation's insert not yet committed is refused at once
            // (the transaction does not wait on locks), as one already stored is.
            if (!e.keyTaken() || !mayMove || attempt >= kRenumberAttempts || platform::terminationPending())
                throw;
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
        } catch (const fb::ClientError& e) {
            if (!e.rowHeld() || platform::terminationPending() || bound.hasExpired()) throw;
        }
        tra.pause(std::min(
            pause, std::chrono::duration_cast<std::chrono::milliseconds>(bound.remainingTimeAsDuration())));
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

// ---- refusals ----

void RowSender::noteRefusal(Change& c, const std::exception& e) const {
    c.state = ChangeState::Refused;
    c.held = HeldRow::No;
    if (auto* fe = dynamic_cast<const fb::ClientError*>(&e)) {
        c.failure = *fe;
        // Another transaction still holds the row now that the wait ran out,
        // or changed it again while this one ran the statement a second time:
        // tellHeld() tells them apart.
        if (fe->rowHeld() && c.kind != Change::Insert) {
            c.state = ChangeState::Conflict;
            c.held = HeldRow::Suspected;
        }
    } else if (auto* de = dynamic_cast<const DataError*>(&e)) {
        c.failure = *de;
        if (de->rowChanged()) c.state = ChangeState::Conflict;
    } else {
        c.failure = DataError(errorText(e, shape_.table));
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
    if (shape_.locatedByKey()) sql += " where " + keyLocation(known, params);
    const fb::Result r = db_.connection().query(sql.toStdString(), params);
    int best = -1, bestScore = -1;
    for (std::size_t row = 0; row < r.rows.size(); ++row) {
        const QVector<QVariant> candidate = rowFrom(r.rows[row]);
        int score = 0;
        for (int i = 0; i < shape_.columns.size(); ++i)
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
        for (int i = 0; i < shape_.columns.size(); ++i)
            if (!sameValue(c.oldValues[i], c.newValues[i]) && !sameOnServer(i, now[i], c.newValues[i]))
                return false;
        return true;
    default:
        return !found || !sameRowOnServer(now, c.oldValues);
    }
}

} // namespace data
