// The changes a dataset holds that the server does not have yet, in the
// order they were made, and the texts the operator typed for them: the ONE
// place where a typed text is kept, both for the row being typed and for
// each pending change, so that a report or a conflict shows the very text
// typed rather than the value read from it.
#pragma once

#include "data/error_text.h"
#include "data/field.h"
#include "data/firebird/error.h"
#include "platform/system.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <variant>

namespace data {

// Where a change stands: Unsent (never sent, or sent and rolled back),
// Deferred (not sent this time: the save ran out of time, the program is
// ending, or it waits for another row), Refused (the server said no;
// `failure` says why), Conflict (the row is no longer the row read: settled
// by the operator), Uncertain (sent in a commit whose answer was lost: read
// back before anything is sent again).
enum class ChangeState { Unsent, Deferred, Refused, Conflict, Uncertain };

// The row of the server that a change was last put beside, kept with it:
// Nothing (not looked for yet, or gone), OwnRow (its own row as the server
// holds it now, read by conflicts()), Duplicate (another row like its new
// row, found by the duplicate check), DuplicateGone (the duplicate check's
// row is gone since: still a question of a duplicate).
enum class Found { Nothing, OwnRow, Duplicate, DuplicateGone };

// Whether a new row is looked for among the server's rows before it is
// stored (see SaveRules::duplicates): Look, or StoreBeside once the operator
// chose to store it beside the row found.
enum class DuplicateCheck { Look, StoreBeside };

// Why a change is not on the server: nothing stands in its way; the failure
// the server gave, kept whole and put into words only when it is reported;
// or the data layer's own reason (not sent this time, or a commit whose
// answer was lost), already in words.
using ChangeFailure = std::variant<std::monostate, fb::ClientError, DataError>;

// Whether a refusal came from a row another transaction held: No; Suspected
// (the server's wait ran out, or the row changed again while it was sent:
// RowSender::tellHeld() looks); Held (the row is as this change expects,
// still held by the other transaction: the change waits, nothing to settle).
enum class HeldRow { No, Suspected, Held };

// A change on its way to the server.
struct Change {
    enum Kind { Insert, Update, Delete } kind;
    quint64 rowId;
    QVector<QVariant> oldValues;
    QVector<QVariant> newValues;
    ChangeFailure failure;
    ChangeState state = ChangeState::Unsent;
    Found found = Found::Nothing;
    QVector<QVariant> serverValues{}; // the row found, while there is one
    DuplicateCheck duplicates = DuplicateCheck::Look;
    HeldRow held = HeldRow::No;
    QHash<int, QString> typed{}; // the operator's texts by column, as typed
    int position = -1;           // a deletion: where its row stood among the rows
    // A new row the send gave another number: the number it had before; empty otherwise.
    QVariant renumberedFrom{};
    bool conflict() const { return state == ChangeState::Conflict; }
    // Whether something stands in its way (see `failure`).
    bool hasReason() const { return !std::holds_alternative<std::monostate>(failure); }
    // The operator's words for `failure`, the server's named on table `table`; empty when none.
    QString reason(const QString& table) const;
    // Nothing stands in its way any more.
    void clearReason() {
        failure = std::monostate{};
        held = HeldRow::No;
    }
    // Whether `serverValues` holds a row of the server.
    bool serverHasRow() const { return found == Found::OwnRow || found == Found::Duplicate; }
    // Whether the duplicate check refused it.
    bool duplicate() const { return found == Found::Duplicate || found == Found::DuplicateGone; }
};

// Whether the operator's `text` for a column of field `f` still stands for
// `value`: it reads as that very value (a text the column refused, or one
// written over since, does not).
bool textStands(const Field& f, const QString& text, const QVariant& value, const platform::Separators& seps);

class PendingChanges {
  public:
    using Texts = QHash<int, QString>; // by column

    bool isEmpty() const { return list_.isEmpty(); }
    int size() const { return int(list_.size()); }
    Change& operator[](int i) { return list_[i]; }
    const Change& operator[](int i) const { return list_[i]; }
    QVector<Change>::iterator begin() { return list_.begin(); }
    QVector<Change>::iterator end() { return list_.end(); }
    QVector<Change>::const_iterator begin() const { return list_.cbegin(); }
    QVector<Change>::const_iterator end() const { return list_.cend(); }
    int indexOf(const Change& c) const { return int(&c - list_.data()); }

    void add(Change c) { list_.push_back(std::move(c)); }
    // The pending change of row `rowId`; null when it has none.
    Change* find(quint64 rowId);
    const Change* find(quint64 rowId) const;
    // Drops the change of row `rowId`; answers whether there was one.
    bool drop(quint64 rowId);
    void dropIf(const std::function<bool(const Change&)>& which) { list_.removeIf(which); }
    // Drops every change and every typed text.
    void clear();
    // The reasons of the changes the server refused or that wait, in order,
    // the server's named on table `table`.
    QStringList errors(const QString& table) const;
    // The changes the last save stored, as the operator reads them (a later
    // failure's text names them beside those that stay).
    const QStringList& lastStored() const { return lastStored_; }
    void setLastStored(QStringList stored) { lastStored_ = std::move(stored); }

    // ---- the texts of the row being typed ----
    // Kept as typed, refused or not, until the row is posted or cancelled.
    void type(int col, const QString& text) { typing_[col] = text; }
    void forgetTyping() { typing_.clear(); }
    // The row being typed no longer holds the value typed in `col`.
    void forgetTyping(int col) { typing_.remove(col); }
    // The texts of the row being typed over those of its pending change `c`
    // (may be null): what the operator gave in each column.
    Texts typedTexts(const Change* c) const;
    // Posting the row being typed: `earlier` texts (those of its change) with
    // the new ones over them, keeping only those that still stand for the
    // row's values (`stands`); the texts of the row being typed are taken.
    Texts takeTyping(Texts earlier, const std::function<bool(int col, const QString& text)>& stands);

  private:
    QVector<Change> list_;
    Texts typing_;
    QStringList lastStored_;
};

} // namespace data
