// Sends the changes of one cached dataset to the server, one row at a time,
// in the transaction the dataset gives: the insert, update and delete of a
// change (their text: row_statements.h), how each finds its row as this
// workstation read it, a new row's number taken again when another
// workstation got it first, the look for a duplicate of a new row, and the
// short waits while another transaction holds a row. It also reads a row
// back as the server holds it now, for conflicts and for commits whose
// answer was lost. It keeps no rows: the dataset owns them and their columns.
#pragma once

#include "data/database.h"
#include "data/field.h"
#include "data/pending_changes.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

namespace data {

// How sent changes find their row on the server: by the key columns, or by
// every column (the suite's tables without a key).
enum class UpdateRule { KeyColumns, AllColumns };

// Over which version of the row a change is expected: the row as it was read,
// or the row as the operator's question showed it (Change::serverValues).
enum class ExpectedRow { AsRead, AsAsked };

class RowSender {
  public:
    // Under the row's own number, or the next free one.
    enum class Numbering { Own, NextFree };

    // `fields` are the dataset's columns, read with its rows; they may change
    // between sends but not during one.
    RowSender(Database& db, QString table, const QVector<Field>& fields, UpdateRule rule,
              QStringList keyColumns);

    // After a unique-key rejection of an insert, the row takes the server's
    // largest number (`maxStatement`) plus one and is tried again.
    void setKeyRenumbering(const QString& keyColumn, const QString& maxStatement);
    // Whether a row can take the next free number.
    bool renumbers() const;
    // A new row is first looked for by `columns`; one found refuses it with `sentence`.
    void setDuplicateCheck(const QStringList& columns, const QString& sentence);
    // Before that look, `lockStatement` locks the row its "?" (`column`'s value) names.
    void setDuplicateGuard(const QString& column, const QString& lockStatement);
    // Told when a new row took another number than it had: its change, the column, the old number.
    std::function<void(const Change&, int col, const QVariant& from)> renumbered;

    // Starts a send: its deadline begins (the database's save deadline), and
    // its transaction, which never waits on a row another one holds.
    fb::Transaction begin();
    // Whether the send stops before its next statement: its deadline passed,
    // or the program is asked to end.
    bool stopping() const;

    // Sends change `c`: an insert (after the duplicate look), or an update or
    // deletion of the row exactly as it was read. A row no longer as read is
    // refused as changed by another user (Failure::RecordChanged).
    void send(fb::Transaction& tra, Change& c);
    // Inserts the new row of `c` (see Numbering); only a new row, or one under
    // the next free number, moves to another number by itself.
    void insert(fb::Transaction& tra, Change& c, Numbering numbering);
    // Runs `statement` that touches a row and answers how many rows it
    // touched; 0 is refused as a row changed elsewhere.
    void touch(fb::Transaction& tra, const QString& statement, const std::vector<fb::Value>& params);
    // Looks for a row like the new row of `c` in the duplicate check's
    // columns; one found is kept in `c` (Found::Duplicate).
    bool findDuplicate(fb::Transaction& tra, Change& c);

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
    bool locatedByKey() const;
    bool isKeyColumn(int col) const;
    // Equal as the server compares them in a where clause (text without its
    // trailing blanks; an empty value apart from '').
    bool sameOnServer(int col, const QVariant& a, const QVariant& b) const;
    bool sameRowOnServer(const QVector<QVariant>& a, const QVector<QVariant>& b) const;
    // Where clauses finding a row as `values` hold it: by every column, or by
    // the key columns (every column without them); values go to `params`.
    QString rowLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const;
    QString keyLocation(const QVector<QVariant>& values, std::vector<fb::Value>& params) const;
    QVector<QVariant> rowFrom(const fb::Row& row) const;

  private:
    void giveNumber(Change& c, int keyCol, int key);
    // Runs `statement`, again after a short pause while another transaction
    // holds its row: at most the lock wait, never past the send's deadline
    // nor once the program is asked to end.
    void whileHeld(fb::Transaction& tra, const std::function<void()>& statement);
    QString selectAll() const;

    Database& db_;
    QString table_;
    const QVector<Field>& fields_;
    UpdateRule rule_;
    QStringList keyColumns_;
    QString renumberColumn_, renumberStatement_;
    QStringList duplicateColumns_;
    QString duplicateSentence_;
    QString duplicateGuardColumn_, duplicateGuard_;
    QDeadlineTimer deadline_;
};

} // namespace data
