// The rows held in memory, the cursor and the state (row_store.h).
#include "data/row_store.h"

namespace data {

// Sets modified_, which followTyped deliberately leaves untouched when it writes the same slot.
void RowStore::setTyped(int col, const QVariant& v) {
    typing_.values[col] = v;
    modified_ = true;
}

QVariant RowStore::valueAt(int row, int col) const {
    if (row < 0 || row >= rows_.size()) return {};
    // The typed values stand in for the current row. An out-of-range column there still yields an
    // empty QVariant through QVector::value, before the column check below.
    if (editing() && row == current_) return typing_.values.value(col);
    if (col < 0 || col >= rows_.columns()) return {};
    return rows_.value(row, col);
}

quint64 RowStore::currentId() const {
    // For a row being inserted, this is the identity insert() took with takeId().
    if (editing()) return typing_.id;
    return current_ >= 0 && current_ < rows_.size() ? rows_.id(current_) : 0;
}

void RowStore::setStored(quint64 id, int col, const QVariant& v) {
    const int row = rows_.find(id);
    if (row >= 0) rows_.set(row, col, v);
}

// Identities are handed out as one block. For example, with nextId_ at 5 and three rows read, the
// rows get 5, 6 and 7 and nextId_ becomes 8, so no identity is given twice.
void RowStore::number(StoredRows& rows) {
    rows.number(nextId_);
    nextId_ += quint64(rows.size());
}

void RowStore::open(StoredRows rows) {
    number(rows);
    rows_ = std::move(rows);
    state_ = State::Browse;
    current_ = rows_.isEmpty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.isEmpty();
    fire(events.changed);
    if (!rows_.isEmpty()) fire(events.afterScroll);
}

// The current row is clamped: with 4 rows and current 9, the cursor lands on row 3. Unlike open,
// no AfterScroll is fired. The replaced rows are answered to the caller.
StoredRows RowStore::reread(StoredRows rows, int current) {
    number(rows);
    StoredRows replaced = std::exchange(rows_, std::move(rows));
    state_ = State::Browse;
    current_ = rows_.isEmpty() ? -1 : qBound(0, current, rows_.size() - 1);
    bof_ = current_ <= 0;
    eof_ = rows_.isEmpty();
    fire(events.changed);
    return replaced;
}

void RowStore::close(const Step& drop) {
    // If BeforeClose raises, the store stays open. `drop` runs after the rows are gone but before
    // the cursor and flags are reset.
    if (state_ == State::Closed) return;
    fire(events.beforeClose);
    state_ = State::Closed;
    rows_ = StoredRows();
    if (drop) drop();
    current_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    fire(events.changed);
}

bool RowStore::moveTo(int row) {
    const bool moved = row != current_;
    current_ = row;
    // Every move clears eof_. The dataset calls reachedLast to set it again.
    bof_ = row == 0;
    eof_ = false;
    if (moved) {
        fire(events.changed);
        fire(events.afterScroll);
    }
    return moved;
}

void RowStore::insert(bool atEnd, int columns) {
    fire(events.beforeInsert);
    StoredRow row;
    row.id = takeId();
    row.values.resize(columns);
    // When there is no current row (an empty store) or `atEnd` is set, the row is appended.
    // Otherwise it takes the current row's position and pushes that row down.
    const int at = atEnd || current_ < 0 ? rows_.size() : current_;
    rows_.insert(at, row);
    // The held row stays empty until post copies the typed values into it.
    typing_ = row;
    current_ = at;
    state_ = State::Insert;
    modified_ = false;
    bof_ = eof_ = false;
    fire(events.changed);
    fire(events.afterInsert);
    fire(events.afterScroll);
}

void RowStore::edit() {
    typing_ = rows_.row(current_);
    state_ = State::Edit;
    modified_ = false;
    fire(events.changed);
}

void RowStore::cancel() {
    if (state_ == State::Insert) {
        // The inserted row leaves before the editing check. The cursor falls back to the new last
        // row, or to -1 when none remain.
        rows_.remove(current_);
        if (current_ >= rows_.size()) current_ = rows_.size() - 1;
    }
    if (!editing()) return;
    state_ = State::Browse;
    modified_ = false;
    eof_ = rows_.isEmpty();
    fire(events.changed);
}

void RowStore::post(const PostStep& record, const Step& save) {
    fire(events.beforePost);
    // `record` sees the held row before setRow overwrites it. Because `save` runs last, a save
    // that raises leaves the row already posted.
    record(rows_.row(current_), typing_);
    rows_.setRow(current_, typing_);
    state_ = State::Browse;
    modified_ = false;
    fire(events.changed);
    fire(events.afterPost);
    if (save) save();
}

void RowStore::remove(const DeleteStep& record, const Step& save) {
    fire(events.beforeDelete);
    // `record` gets the same row-and-position pair that putBack takes back.
    record(rows_.row(current_), current_);
    rows_.remove(current_);
    if (current_ >= rows_.size()) current_ = rows_.size() - 1;
    eof_ = rows_.isEmpty();
    fire(events.changed);
    fire(events.afterDelete);
    if (save) save();
    // AfterScroll comes after `save`, so a save that raises skips it.
    fire(events.afterScroll);
}

void RowStore::putBack(const QVector<std::pair<int, StoredRow>>& rows) {
    if (rows.isEmpty()) return;
    for (const auto& [position, row] : rows) {
        // Each position is bounded to 0..size. Rows go in one after another: putting back (2, A)
        // then (0, B) inserts A at 2, then B at 0, which shifts A to 3, and B is current.
        current_ = qBound(0, position, rows_.size());
        rows_.insert(current_, row);
    }
    bof_ = current_ == 0;
    eof_ = false;
    fire(events.changed);
    fire(events.afterScroll);
}

} // namespace data
