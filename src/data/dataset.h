// A cached dataset: the rows of one select statement held in memory, a current
// row, a state and the list of changes not yet sent to the server.
//
// Values are QVariant: an invalid QVariant is an empty (NULL) column; integer
// columns hold int, text QString, decimals qint64 in units of the column's
// scale (hundredths for the suite's money columns), dates QDate, times QTime.
//
// One public face over collaborators that each do one thing: the rows, the
// cursor and the states (RowStore, row_store.h; reading the rows in
// dataset_read.cpp), the changes not yet sent with the texts the operator
// typed (PendingChanges, pending_changes.h), the statements sent for each
// change (RowSender, row_sender.h), what a send could not decide
// (ConflictSettling, conflict_settling.h) and a value's text (field_text.h).
// The dataset's own parts: moving and editing (dataset.cpp), the values of
// the row being typed (dataset_values.cpp), a send of every pending change
// (dataset_send.cpp), the save step its save policy runs (dataset_save.cpp)
// and the reports for the operator (dataset_report.cpp).
#pragma once

#include "data/conflict.h"
#include "data/conflict_settling.h"
#include "data/database.h"
#include "data/field.h"
#include "data/field_text.h"
#include "data/pending_changes.h"
#include "data/row_sender.h"
#include "data/row_store.h"
#include "data/save_policy.h"
#include "platform/system.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QVariant>
#include <QVector>

#include <functional>
#include <vector>

namespace data {

class Dataset : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(Dataset&)>;

    Dataset(QString name, Database& db, QString table, UpdateRule rule, QStringList keyColumns = {});
    ~Dataset() override;

    const QString& name() const { return name_; }
    const QString& table() const { return table_; }
    Database& database() const { return db_; }

    // The select statement the dataset reads; may change while closed.
    // Setting a statement drops the parameters of the previous one.
    const QString& sql() const { return sql_; }
    void setSql(const QString& sql) {
        sql_ = sql;
        params_.clear();
    }
    // Values for the statement's "?" marks, in order, sent with it by open()
    // and refresh(); set after the statement.
    void setParams(std::vector<fb::Value> params) { params_ = std::move(params); }

    // Display and entry formats kept for a column, whether or not the
    // dataset is open.
    void setFormat(const QString& field, const QString& displayFormat, const QString& editMask = {});

    // Events, called in the documented order. An error raised by a Before
    // handler cancels the operation; one raised by an After handler reaches
    // the caller after the operation took effect.
    Handler beforeInsert, afterInsert, beforePost, afterPost, beforeDelete, afterDelete, afterScroll,
        beforeClose;

    // Whether each post and deletion runs the save step at once; by default
    // the changes wait.
    void setSavePolicy(SavePolicy policy) { savePolicy_ = policy; }
    SavePolicy savePolicy() const { return savePolicy_; }

    // After a unique-key rejection of an insert, the send gives the row
    // the server's largest number plus one and tries again.
    void setKeyRenumbering(const QString& keyColumn, const QString& maxStatement) {
        sender_.setKeyRenumbering(keyColumn, maxStatement);
    }

    // ---- operations ----
    void open();
    void close();
    bool active() const { return store_.active(); }
    State state() const { return store_.state(); }

    void insert(); // before the current row
    void append(); // after the last row
    void edit();   // on an empty dataset this starts a new row
    void post();
    void cancel();
    void remove(); // delete the current row

    void first();
    void last();
    void next();
    void prior();
    bool moveTo(int row);
    bool eof() const { return store_.eof(); }
    bool bof() const { return store_.bof(); }
    bool isEmpty() const { return store_.isEmpty(); }
    int recordCount() const { return store_.size(); }
    int currentRow() const { return store_.current(); }

    // Sends every pending change in one transaction; answers how many the
    // server rejected. A lost connection is raised at once and every change
    // stays pending.
    int applyUpdates();
    // The save step: sends every pending change, puts those that met another
    // workstation's change to the conflict resolver, shows again the rows whose
    // deletion the server refused for good, and reads the rows again. Raises
    // RefusedChanges when changes stay with the dataset (the rows are then
    // not read again while any stays pending).
    void saveChanges();
    // Reads all rows again, keeping the row position. Refused while changes are pending.
    void refresh();
    // Drops every pending change and reads the rows again.
    void cancelUpdates();
    // Finds a row by the columns of the statement's order by.
    bool findKey(const QVariantList& values);
    QStringList orderByColumns() const;

    int pendingCount() const { return int(pending_.size()); }
    // The identity of the current row, kept by its pending change until the
    // server took it; 0 when there is no current row.
    quint64 currentRowId() const;
    bool isPending(quint64 rowId) const;
    // Whether the row's change went in a commit whose answer was lost: the
    // server may hold it; it is read back before it is ever sent again.
    bool isUncertain(quint64 rowId) const { return settling_.isUncertain(rowId); }
    // The changes the server refused, one line each: the operation, the row
    // (its key, or its values where the table has none) and the server's reason.
    QStringList refusedChanges() const;
    // The same changes, each with its reason apart.
    QVector<Refusal> refusals() const;
    // Everything this dataset holds that the server does not: the row being
    // typed and every pending change, each with its table, operation, key and
    // every column as the operator gave it (the text typed into its box or
    // cell, also one the column refused, named by its caption on screen and
    // its column name), and `reason` or the server's own
    // reason (Reasons::Left out for a message that already gave them). Empty
    // when nothing is unsaved.
    enum class Reasons { Given, Left };
    QString unsavedReport(const QString& reason, Reasons reasons = Reasons::Given) const;
    QStringList pendingErrors() const;

    // ---- changes that met another workstation's change ----
    // The pending changes that the last send refused because their row is no
    // longer the row this workstation read (changed, deleted or replaced
    // elsewhere), or because the server already holds the same new row (see
    // setDuplicateCheck), each with the row as the server holds it now (read
    // here, in a transaction of its own).
    QVector<Conflict> conflicts();
    // The operator keeps their change: the columns they changed are set on the
    // row exactly as conflicts() read it from the server; a row that is gone
    // is inserted again under its own number (a number taken meanwhile is a
    // conflict again, never written over); a deletion deletes the row as it is
    // now. Answers whether the server took it; a refusal leaves it pending
    // with the reason. Needs the row as conflicts() read it.
    bool keepMine(quint64 change);
    // Stores the row as the operator left it under the next free number; the
    // server's row stays as it is. Only where Conflict::canStoreAsNew.
    bool storeAsNew(quint64 change);
    // Drops the change; the next re-read shows the server's row.
    void keepTheirs(quint64 change);
    // A new row is first looked for among the server's rows by these columns
    // (a balance by account and date): one found is put to the operator as a
    // conflict whose reason is `sentence`, before a second is stored.
    void setDuplicateCheck(const QStringList& columns, const QString& sentence) {
        sender_.setDuplicateCheck(columns, sentence);
    }
    // Before that look, the send runs `lockStatement` (a select ... with lock,
    // its one "?" given `column`'s value), so that two workstations adding
    // the same row take turns.
    void setDuplicateGuard(const QString& column, const QString& lockStatement) {
        sender_.setDuplicateGuard(column, lockStatement);
    }
    // A row whose `field` names a row that `unstored` says is not on the server
    // yet (a balance of an account still pending) is not sent: it waits,
    // pending with `sentence`, and follows that row's number should it change
    // (see followKey).
    void holdWhileUnstored(const QString& field, std::function<bool(const QVariant&)> unstored,
                           const QString& sentence);
    // Rows not yet stored whose `field` holds `from` take `to` (their row took another number).
    void followKey(const QString& field, const QVariant& from, const QVariant& to);
    // Whether a row not yet stored (being added, or pending) holds `value` in `field`.
    bool holdsUnstored(const QString& field, const QVariant& value) const;
    // Sentences for the operator about changes whose fate the server told only
    // later (a commit whose answer was lost, settled by reading the rows back);
    // taken once.
    QStringList takeNotices() { return settling_.takeNotices(); }
    // Deletions the last send saw refused for good (other rows refer to the
    // row, a rule or a right of the server): the server keeps the row, so the
    // deletion is dropped and its row shown again where it stood, as the
    // current row. Answers their reasons; a deletion in conflict, or whose row
    // another transaction holds, stays pending.
    QStringList restoreRefusedDeletions();
    // Who settles conflicts after a send; none leaves them pending.
    void setConflictResolver(ConflictResolver* resolver) { resolver_ = resolver; }
    ConflictResolver* conflictResolver() const { return resolver_; }
    // The caption the operator sees for a column on screen; the controls that
    // show it set it (a box's label replaces a grid's column title).
    void setCaption(const QString& field, const QString& caption, bool replace = true);
    QString caption(const QString& field) const;

    // The text of an error raised by an operation on this dataset, followed by
    // the server's reasons for the changes it refused.
    QString failureText(const std::exception& e) const;

    // ---- fields ----
    const QVector<Field>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const; // -1 when unknown
    const Field& field(const QString& name) const;

    QVariant value(const QString& field) const;
    QVariant value(int col) const;
    QVariant valueAt(int row, int col) const;
    // Sets a column of the row being inserted or edited. The value must fit
    // the column: an overlong text or a character with no Windows-1252 byte
    // is refused with an error, nothing is cut.
    void setValue(const QString& field, const QVariant& v);
    void setValue(int col, const QVariant& v);

    // The operator's text for a column, parsed and checked; refused with a
    // clear error when it cannot be held.
    void setText(int col, const QString& text);
    void setText(const QString& field, const QString& text) { setText(requireField(field), text); }
    // How a column is shown (display format, workstation's separators).
    QString displayText(int row, int col) const;
    QString displayText(const QString& field) const;
    // The text an entry control starts from when the operator edits.
    QString editText(int row, int col) const;

    QVariant parseText(const Field& f, const QString& text) const;
    QString formatValue(const Field& f, const QVariant& v, bool forEdit) const;
    // The workstation's separators used to show and read numbers and dates.
    void setSeparators(const platform::Separators& s) { seps_ = s; }
    const platform::Separators& separators() const { return seps_; }
    // Controls bound to the dataset write what the operator typed before a
    // post; a hook that throws stops the post with the row still in editing.
    int addUpdateHook(std::function<void()> hook);
    void removeUpdateHook(int id);
    void updateRecord();

    // Whether the current row's values changed since it entered editing.
    bool modified() const { return store_.modified(); }

  signals:
    // Rows, current row or state changed: bound controls re-read.
    void changed();
    // One column of the current row changed.
    void fieldChanged(int col);
    // The send gave a new row another number than the one it had.
    void keyRenumbered(const QVariant& from, const QVariant& to);

  private:
    using Row = StoredRow;

    Error notOpen() const;
    int requireField(const QString& name) const;
    void requireEditing() const;
    // The store's events call this dataset's handlers.
    void relayEvents();
    // Runs the save step where the save policy says so.
    void saveAfterChange();
    void startRow(bool atEnd);
    void recordPost(const Row& before, const Row& typed);
    void recordDeletion(const Row& row, int position);
    class Reader;
    // Reads the rows of the statement, and their columns into fields_.
    StoredRows readRows();
    // Frees rows that a re-read replaced once the event loop has shown the new ones.
    static void releaseLater(StoredRows&& rows);
    QString rowLabel(const QVector<QVariant>& values) const;
    QString columnLabel(int col) const;
    // Why change `c` is not sent this time, or nothing when it goes now.
    QString deferral(const Change& c, bool first) const;
    // "alteração em CONTAS (CODIGOCTA = 4)": what a change is, for the operator.
    QString changeLabel(const Change& c) const;
    void settleUncertain();
    void readBackNow();
    // Rows not yet stored whose key a send changed follow it here and on screen.
    void renumbered(const Change& c, int col, const QVariant& from);

    QString name_;
    Database& db_;
    QString table_;
    UpdateRule rule_;
    QStringList keyColumns_;
    SavePolicy savePolicy_ = SavePolicy::HoldUntilApplied;
    QString sql_;
    std::vector<fb::Value> params_;
    QHash<QString, QPair<QString, QString>> formats_;

    QVector<Field> fields_;
    RowStore store_; // the rows, the cursor, the state and the row being typed
    PendingChanges pending_; // with the texts the operator typed
    platform::Separators seps_;
    QMap<int, std::function<void()>> hooks_;
    ConflictResolver* resolver_ = nullptr;
    int nextHook_ = 1;
    QHash<QString, QString> captions_;
    QString holdField_, holdSentence_;
    std::function<bool(const QVariant&)> unstored_;
    QStringList lastStored_; // the rows the last send stored, as refusedChanges() names them
    RowSender sender_;          // over fields_
    ConflictSettling settling_; // over pending_ and sender_
};

} // namespace data
