// A cached dataset: the rows of one select statement held in memory, a current
// row, a state and the list of changes not yet on the server, with one way
// to save them.
//
// Values are QVariant: an invalid QVariant is an empty (NULL) column; integer
// columns hold int, text QString, decimals qint64 in units of the column's
// scale (hundredths for the suite's money columns), dates QDate, times QTime.
//
// One public face over collaborators that each do one thing, sharing the
// table's shape (table_shape.h): the rows, the cursor and the states
// (RowStore, row_store.h), the changes not yet on the server with the texts
// the operator typed (PendingChanges, pending_changes.h), the statements sent
// for each change (RowSender, row_sender.h), what a send could not decide
// (ConflictSettling, conflict_settling.h), and changes put into words
// (ChangeWords, change_words.h). The dataset's own parts: moving and editing
// (dataset.cpp), reading the rows (dataset_read.cpp), the values of the row
// being typed (dataset_values.cpp), the save (dataset_save.cpp). What it
// tells the operator is in dataset_report.h.
#pragma once

#include "data/change_words.h"
#include "data/conflict.h"
#include "data/conflict_settling.h"
#include "data/database.h"
#include "data/pending_changes.h"
#include "data/row_sender.h"
#include "data/row_store.h"
#include "data/save_result.h"
#include "data/save_rules.h"
#include "data/table_shape.h"
#include "platform/system.h"

#include <QObject>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

namespace data {

class Dataset : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(Dataset&)>;
    // Called in the documented order. An error raised by a Before handler
    // cancels the operation; one raised by an After handler reaches the caller
    // after the operation took effect.
    struct Events {
        Handler beforeInsert, afterInsert, beforePost, afterPost, beforeDelete, afterDelete, afterScroll,
            beforeClose;
    };
    Events events;

    // `shape` names the table, how a change finds its row and the columns'
    // formats; `rules` how changes are saved (save_rules.h).
    Dataset(QString name, Database& db, TableShape shape, SaveRules rules = {});
    ~Dataset() override;

    const QString& name() const { return name_; }
    // The table, its columns as read (none while closed), keys, formats and captions.
    const TableShape& shape() const { return shape_; }
    // The select statement the dataset reads, with values for its "?" marks,
    // in order, sent with it by open() and refresh(); may change while closed.
    const QString& sql() const { return sql_; }
    void setSql(const QString& sql, std::vector<fb::Value> params = {});
    // The caption the operator sees for a column on screen; the controls that
    // show it set it (a box's label replaces a grid's column title).
    void setCaption(const QString& field, const QString& caption, bool replace = true);
    // The workstation's separators, with which numbers and dates are shown and read.
    void setSeparators(const platform::Separators& s) { seps_ = s; }
    const platform::Separators& separators() const { return seps_; }
    // Who is asked about changes that met another workstation's change; none
    // leaves them pending. Not owned.
    void setConflictResolver(ConflictResolver* resolver) { resolver_ = resolver; }

    // ---- reading ----
    void open();
    void close();
    // Reads all rows again, keeping the current row. Refused while changes are pending.
    void refresh();
    State state() const { return store_.state(); }
    bool active() const { return store_.active(); }
    // A row is being inserted or edited.
    bool editing() const { return store_.editing(); }
    // Whether the row being typed changed since it entered editing.
    bool modified() const { return store_.modified(); }

    // ---- editing ----
    enum class Place { BeforeCurrent, AtEnd };
    void insert(Place place = Place::BeforeCurrent);
    void edit(); // on an empty dataset this starts a new row
    // Posts the row being typed into the pending changes; under
    // SavePolicy::SaveAfterEachChange it then saves, and raises SaveRefused
    // when the save left changes with the dataset.
    void post();
    // Typing: drops the row being typed. EveryChange: also drops every pending
    // change and reads the rows again.
    enum class Cancel { Typing, EveryChange };
    void cancel(Cancel what = Cancel::Typing);
    // Drops the pending change of row `rowId` (a refusal the operator gave
    // up); the next read shows the server's row.
    void discard(quint64 rowId);
    // Deletes the current row, as post() saves.
    void remove();

    // ---- the cursor ----
    void first();
    void last();
    void next();
    void prior();
    bool moveTo(int row);
    bool eof() const { return store_.eof(); }
    int recordCount() const { return store_.size(); }
    int currentRow() const { return store_.current(); }
    // The identity of the current row, kept by its pending change until the
    // server took it; 0 when there is no current row.
    quint64 currentRowId() const { return store_.currentId(); }
    // Finds a row by the columns of the statement's order by.
    bool findKey(const QVariantList& values);

    // ---- values ----
    int fieldIndex(const QString& name) const { return shape_.column(name); } // -1 when unknown
    QVariant value(const QString& field) const;
    QVariant valueAt(int row, int col) const;
    // Sets a column of the row being inserted or edited. The value must fit
    // the column: an overlong text or a character with no Windows-1252 byte
    // is refused with an error, nothing is cut.
    void setValue(const QString& field, const QVariant& v);
    // The operator's text for a column, parsed and checked; refused with a
    // clear error when it cannot be held. Kept as typed for the reports.
    void setText(const QString& field, const QString& text);
    // A value as the operator sees it (display format, workstation's
    // separators), or, with Edit, as an entry control starts from it.
    enum class TextFor { Display, Edit };
    QString text(int row, int col, TextFor purpose = TextFor::Display) const;

    // ---- saving ----
    // The one save: posts the row being typed, sends every pending change in
    // one transaction, puts those that met another workstation's change to
    // the conflict resolver, shows again the rows whose deletion the server
    // refused for good, and reads the rows again once nothing stays pending.
    // Answers what became of each change. A failed link is raised, every
    // change then staying pending; a row that cannot be posted too.
    SaveResult save();
    // The changes not yet on the server, each with its state and reason.
    const PendingChanges& pending() const { return pending_; }

    // Controls bound to the dataset write what the operator typed before a
    // post; a hook that throws stops the post with the row still in editing,
    // after every other hook wrote its text. The hook stays while the
    // returned handle lives.
    using UpdateHook = std::shared_ptr<void>;
    [[nodiscard]] UpdateHook addUpdateHook(std::function<void()> hook);

  signals:
    // Rows, current row or state changed: bound controls re-read.
    void changed();
    // One column of the current row changed.
    void fieldChanged(int col);
    // The save gave a new row another number than the one it had.
    void keyRenumbered(const QVariant& from, const QVariant& to);
    // The pending changes may have changed (an operation that can add, send
    // or drop them ended, however it ended).
    void pendingChanged();

  private:
    using Row = StoredRow;
    friend class PendingJournal; // gives back the changes an earlier run left waiting
    // Tells pendingChanged() once the operation that holds it ends, however it ends.
    struct PendingNotice {
        explicit PendingNotice(Dataset& d) : ds(d) {}
        ~PendingNotice() { emit ds.pendingChanged(); }
        PendingNotice(const PendingNotice&) = delete;
        PendingNotice& operator=(const PendingNotice&) = delete;
        Dataset& ds;
    };

    // Takes `c`, kept by an earlier run, as a change of this dataset: its row
    // shows what it holds, and the next save sends it through every check a
    // change of this run meets (the row as it was read, the duplicates).
    // Answers false when it could not be taken (a row is being typed).
    bool adopt(Change c);
    // The row holding `values`' key among the rows read; -1 when none does.
    int rowOfKey(const QVector<QVariant>& values) const;

    DataError notOpen() const;
    int requireField(const QString& name) const;
    void requireEditing() const;
    // The store's events call this dataset's handlers.
    void relayEvents();
    void startRow(bool atEnd);
    // Writes what the bound controls hold, then posts; `save`: the save step after it.
    void postRow(const std::function<void()>& save);
    void recordPost(const Row& before, const Row& typed);
    void recordDeletion(const Row& row, int position);
    // The save step of a post or deletion under SaveAfterEachChange.
    void saveAfterChange();
    class Reader;
    // Reads the rows of the statement, and their columns into the shape.
    StoredRows readRows();
    // Frees rows that a re-read replaced once the event loop has shown the new ones.
    static void releaseLater(StoredRows&& rows);
    QStringList orderByColumns() const;

    // The save's steps (dataset_save.cpp).
    void sendPending(SaveResult& result);
    // Why change `c` is not sent this time, or nothing when it goes now.
    QString deferral(const Change& c, bool first) const;
    void restoreRefusedDeletions(SaveResult& result);
    void pendingFates(SaveResult& result) const;
    void takeServerRows(const SaveResult& result);
    // A new row the save numbered anew: here and on screen, and for the rows that follow it.
    void renumbered(quint64 rowId, const QVariant& from, const QVariant& to);
    // Tells renumbered() of every pending change the send gave another number
    // (into `numbered` too, when given), once.
    void followRenumbering(QHash<quint64, std::pair<QVariant, QVariant>>* numbered);
    // Rows not yet stored whose `field` holds `from` take `to` (their row took another number).
    void followKey(const QString& field, const QVariant& from, const QVariant& to);
    // Whether a row not yet stored (being added, or pending) holds `value` in `field`.
    bool holdsUnstored(const QString& field, const QVariant& value) const;

    QString name_;
    Database& db_;
    TableShape shape_;
    SaveRules rules_;
    QString sql_;
    std::vector<fb::Value> params_;
    platform::Separators seps_;
    RowStore store_;         // the rows, the cursor, the state and the row being typed
    PendingChanges pending_; // with the texts the operator typed
    std::vector<std::weak_ptr<std::function<void()>>> hooks_;
    ConflictResolver* resolver_ = nullptr;
    ChangeWords words_;         // over shape_ and seps_
    RowSender sender_;          // over shape_ and rules_
    ConflictSettling settling_; // over pending_ and sender_
};

// A column of the current row as the operator sees it; empty when the dataset has no such column.
QString displayText(const Dataset& ds, const QString& field);

} // namespace data
