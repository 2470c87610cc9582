// The rows of a cached dataset as held in memory: the rows in their order,
// the current row and whether the cursor reached either end, the state
// (closed, browsing, or a row being inserted or edited, with the values
// being typed) and the events fired, in their documented order, as these
// change. It knows no server and no columns: the dataset reads the rows and
// keeps the changes for the server.
#pragma once

#include "data/stored_rows.h"

#include <QVariant>
#include <QVector>

#include <functional>
#include <utility>

namespace data {

enum class State { Closed, Browse, Insert, Edit };

class RowStore {
  public:
    using Event = std::function<void()>;
    // A part of an operation that the dataset does at its place in the
    // operation: raising from it stops the operation there.
    using Step = std::function<void()>;
    // Recording a posted row: the row as it was and as typed.
    using PostStep = std::function<void(const StoredRow& before, const StoredRow& typed)>;
    // Recording a deletion: the row and where it stood.
    using DeleteStep = std::function<void(const StoredRow& row, int position)>;

    // Called in the documented order. A Before event that raises cancels the
    // operation; an After event that raises reaches the caller once the
    // operation took effect. `changed`: the rows, the current row or the
    // state changed.
    struct Events {
        Event beforeInsert, afterInsert, beforePost, afterPost, beforeDelete, afterDelete, afterScroll,
            beforeClose, changed;
    };
    Events events;

    State state() const { return state_; }
    bool active() const { return state_ != State::Closed; }
    // A row is being inserted or edited.
    bool editing() const { return state_ == State::Insert || state_ == State::Edit; }
    int size() const { return rows_.size(); }
    bool isEmpty() const { return rows_.isEmpty(); }
    // A held row, and one of its values (not those of the row being typed).
    StoredRow row(int row) const { return rows_.row(row); }
    QVariant storedAt(int row, int col) const { return rows_.value(row, col); }
    int current() const { return current_; }
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    // A new identity for a row added.
    quint64 takeId() { return nextId_++; }

    // The row being inserted or edited; meaningful only while editing().
    const StoredRow& typing() const { return typing_; }
    // Sets a value of the row being typed, which counts as modified.
    void setTyped(int col, const QVariant& v);
    // Sets a value of the row being typed that follows another row (its
    // number changed): not a change of the operator's.
    void followTyped(int col, const QVariant& v) { typing_.values[col] = v; }
    // Whether the row being typed changed since it entered editing.
    bool modified() const { return modified_; }
    // The value of a row as shown: the row being typed in place of the current row.
    QVariant valueAt(int row, int col) const;
    // The identity of the current row (of the row being typed); 0 when there is none.
    quint64 currentId() const;
    // Sets a value of the held row `id` (not of the row being typed).
    void setStored(quint64 id, int col, const QVariant& v);

    // ---- reading: the rows read get identities of their own ----
    // Opens on `rows`, on the first row (AfterScroll when there is one).
    void open(StoredRows rows);
    // Rows read again: browsing them, on row `current` (bounded). Answers the rows they replace.
    StoredRows reread(StoredRows rows, int current);
    // BeforeClose; then `drop` (what the dataset lets go with the rows) and no rows.
    void close(const Step& drop);

    // ---- the cursor (a row being typed is posted by the dataset first) ----
    // Answers whether the current row changed (then AfterScroll).
    bool moveTo(int row);
    void reachedFirst() { bof_ = true; }
    void reachedLast() { eof_ = true; }

    // ---- editing ----
    // BeforeInsert; an empty row of `columns` values before the current row
    // (or after the last one), being inserted; AfterInsert; AfterScroll.
    void insert(bool atEnd, int columns);
    // The current row being edited.
    void edit();
    // Drops the row being typed (an inserted row leaves the rows).
    void cancel();
    // BeforePost; `record`; the row takes the typed values; AfterPost; then `save`.
    void post(const PostStep& record, const Step& save);
    // BeforeDelete; `record`; the current row leaves; AfterDelete; `save`; AfterScroll.
    void remove(const DeleteStep& record, const Step& save);
    // Rows deleted earlier back where they stood (by position, in order), the last one current.
    void putBack(const QVector<std::pair<int, StoredRow>>& rows);

  private:
    void fire(const Event& e) const {
        if (e) e();
    }

    // The rows read get identities from nextId_ on.
    void number(StoredRows& rows);

    State state_ = State::Closed;
    StoredRows rows_;
    int current_ = -1;
    bool eof_ = true, bof_ = true;
    StoredRow typing_;
    bool modified_ = false;
    quint64 nextId_ = 1;
};

} // namespace data
