// Sends the changes of one cached dataset to the server, one row at a time:
// the insert, update and delete of a change (their text: row_statements.h),
// how each finds its row as this workstation read it, a new row's number
// taken again when another workstation got it first, the look for a
// duplicate of a new row, and the short waits while another transaction
// holds a row. It also carries out, in a transaction of its own, what the
// operator's answer to a question decided (an AnswerPlan), and reads a row
// back as the server holds it now. It keeps no rows and decides nothing for
// the operator; it never calls the conflict settling.
#pragma once

#include "data/database.h"
#include "data/pending_changes.h"
#include "data/save_rules.h"
#include "data/table_shape.h"

#include <QDeadlineTimer>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

namespace data {

// Over which version of the row a change is expected: the row as it was read,
// or the row as the operator's question showed it (Change::serverValues).
enum class ExpectedRow { AsRead, AsAsked };

// What carrying out an operator's answer sends, over the row the question
// showed (Change::serverValues).
struct AnswerPlan {
    enum class Send {
        Nothing,         // the server already holds what the answer wants
        DeleteShown,     // delete the row as it was shown
        UpdateShown,     // set `values` on the row as it was shown (only the columns that differ)
        InsertOwnNumber, // the change's new row again, under its own number
        InsertNextFree,  // the change's new row under the next free number, beside the row shown
    } send = Send::Nothing;
    QVector<QVariant> values;
    // Said instead of the server's words when the row's own number was taken meanwhile by a stored row.
    QString numberTaken;
};

class RowSender {
  public:
    // `shape` (its columns, read with the rows) and `rules` are the dataset's;
    // the columns may change between sends but not during one.
    RowSender(Database& db, const TableShape& shape, const SaveRules& rules);

    // Whether a new row can take the next free number.
    bool renumbers() const;
    // The column new rows are numbered by; -1 when none.
    int numberColumn() const;

    // Starts a send: its deadline begins (the database's save deadline), and
    // its transaction, which never waits on a row another one holds.
    fb::Transaction begin();
    // Whether the send stops before its next statement: its deadline passed,
    // or the program is asked to end.
    bool stopping() const;

    // Sends change `c`: an insert (after the duplicate look), or an update or
    // deletion of the row exactly as it was read. A row no longer as read is
    // refused as changed by another user (DataError::Kind::RowChanged). A new
    // row that takes another number keeps the one it had in `renumberedFrom`.
    void send(fb::Transaction& tra, Change& c);
    // Carries out `plan` for change `c` in a transaction of its own and
    // commits it; answers whether the server took it. A refusal is kept with
    // the change (noteRefusal, and tellHeld for a held row); a failed link is raised.
    bool carryOut(Change& c, const AnswerPlan& plan);

    // Looks, in a transaction of its own, for a row like the new row of `c`
    // in the duplicate look's columns; one found is kept in `c`
    // (Found::Duplicate). Answers whether there is one.
    bool findDuplicate(Change& c);

    // Why the server refused `c`, kept with it as its state: a row another
    // transaction held or changed is a conflict (HeldRow::Suspected until
    // tellHeld() looked), a row no longer as read is a conflict, any other
    // refusal is Refused.
    void noteRefusal(Change& c, const std::exception& e) const;
    // A change refused for a held row whose row, as last committed, is still
    // the row it expects (`over`): nothing changed it, another transaction
    // still holds it. It stays pending with its reason (HeldRow::Held), no
    // conflict to settle.
    void tellHeld(Change& c, ExpectedRow over);

    // The row of `c` as the server holds it now, in a statement of its own:
    // the row of the same key, or, without key columns, the row with the most
    // columns equal to the one read. False when there is none.
    bool serverRow(const Change& c, QVector<QVariant>& values);
    // Whether the server holds `c` as it was sent (a new row with every
    // column, a change's changed columns, a deleted row gone or changed).
    bool storedAsSent(const Change& c);

    // ---- rows as the server compares them ----
    // Equal as the server compares them in a where clause (text without its
    // trailing blanks; an empty value apart from '').
    bool sameOnServer(int col, const QVariant& a, const QVariant& b) const;
    bool sameRowOnServer(const QVector<QVariant>& a, const QVector<QVariant>& b) const;

  private:
    enum class Numbering { Own, NextFree };
    // Inserts the new row of `c` (see Numbering); only a new row, or one under
    // the next free number, moves to another number by itself.
    void insert(fb::Transaction& tra, Change& c, Numbering numbering);
    // Runs `statement` that touches a row; touching none is refused as a row changed elsewhere.
    void touch(fb::Transaction& tra, const QString& statement, const std::vector<fb::Value>& params);
    bool lookForDuplicate(fb::Transaction& tra, Change& c);
    void giveNumber(Change& c, int keyCol, int key);
    // Runs `statement`, again after a short pause while another transaction
    // holds its row: at most the lock wait, never past the send's deadline
    // nor once the program is asked to end.
    void whileHeld(fb::Transaction& tra, const std::function<void()>& statement);
    void sendPlan(fb::Transaction& tra, Change& c, const AnswerPlan& plan);
    // Where clauses finding a row as `values` hold it: by every column, or by
    // the key columns (every column without them); values go to `params`.
    QString rowLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const;
    QString keyLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const;
    QVector<QVariant> rowFrom(const fb::Row& row) const;
    QString selectAll() const;

    Database& db_;
    const TableShape& shape_;
    const SaveRules& rules_;
    QDeadlineTimer deadline_;
};

} // namespace data
