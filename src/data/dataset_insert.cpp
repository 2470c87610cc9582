// Writing one new row: under its own number or the next free one, and
// statements tried again while another workstation's transaction holds
// their row.
#include "dataset.h"

#include "data/row_statements.h"
#include "platform/termination.h"

namespace data {

namespace {

constexpr int kRenumberAttempts = 20;

} // namespace

// Gives the row of change `c` the number `key`, here and on screen.
void Dataset::setKey(Change& c, int keyCol, int key) {
    const QVariant from = c.newValues[keyCol];
    c.newValues[keyCol] = key;
    store_.setStored(c.rowId, keyCol, key);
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
            const bool taken =
                e.kind() == fb::ErrorKind::UniqueViolation || e.kind() == fb::ErrorKind::LockTimeout;
            if (!taken || !mayMove || attempt >= kRenumberAttempts || platform::terminationPending()) throw;
        }
        renumber();
    }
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

} // namespace data
