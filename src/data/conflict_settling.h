// Settling what a send could not decide alone, for one cached dataset: a
// change whose row is no longer the row read (the three versions gathered
// for the operator, the operator asked, and the answer turned into what the
// row sender is to send), and changes sent in a commit whose answer was lost
// (read back from the server before anything is sent again). It asks and
// decides; the row sender sends. Works on the dataset's pending changes;
// keeps no rows of its own.
#pragma once

#include "data/change_words.h"
#include "data/conflict.h"
#include "data/pending_changes.h"
#include "data/row_sender.h"
#include "data/save_result.h"

#include <QStringList>
#include <QVector>

namespace data {

class ConflictSettling {
  public:
    ConflictSettling(Database& db, const TableShape& shape, PendingChanges& pending, RowSender& sender,
                     const ChangeWords& words);

    // ---- a row no longer the row read ----
    // Every change in conflict that is a question for the operator, each with
    // the row as the server holds it now (read here: the row of the change,
    // or the duplicate of a new row). A change the server already settled
    // leaves the list without a question, and goes to `result` when given: a
    // deletion whose row is gone, or a change another workstation already made
    // as this operator typed it (alreadyStored()).
    QVector<Conflict> conflicts(SaveResult* result = nullptr);
    // The rows of the changes conflicts() found already stored, as the server
    // holds them, by row; the dataset's rows take them. Taken once.
    QVector<std::pair<quint64, QVector<QVariant>>> takeServerRows();
    // Puts each change in conflict to `resolver` in turn and carries out the
    // answers; what became of each goes to `result`. An answer that meets yet
    // another change (another workstation, or a number taken meanwhile) is put
    // again with what the server holds then; nothing is dropped without an answer.
    void settle(ConflictResolver& resolver, SaveResult& result);
    // The operator's answers, each over the row as conflicts() read it;
    // each answers whether the server took it (then the change leaves the
    // list, and what became of it goes to `result` when given). A refusal
    // leaves the change pending with the new reason.
    bool keepMine(Change& c, SaveResult* result = nullptr);
    bool storeAsNew(Change& c, SaveResult* result = nullptr);
    // Drops the change; the next re-read shows the server's row.
    void keepTheirs(Change& c, SaveResult* result = nullptr);

    // ---- a commit whose answer was lost ----
    // Commits the send; when the connection drops during the commit, the
    // changes it carried (`accepted`) are marked uncertain and taken out of
    // `accepted`, and the connection closed.
    void commitOrMarkUncertain(fb::Transaction& tra, QVector<bool>& accepted);
    // Reads back the uncertain changes: those the server holds as sent leave
    // the list, the rest are to be sent again; the operator is told which
    // (takeNotices). Raises a lost connection, leaving them as they are.
    // Answers whether any was settled.
    bool settleUncertain();
    // The same where the server can be reached now; otherwise that waits for
    // the next save. Answers whether any was settled.
    bool readBackNow();
    // The sentences for the operator about changes settled later; taken once.
    QStringList takeNotices();

  private:
    bool alreadyStored(const Change& c) const;
    void alreadyDone(const Change& c, SaveResult* result);
    Conflict describe(Change& c);
    AnswerPlan keepMinePlan(const Change& c) const;
    void answered(Change& c, ConflictResolver::Answer answer, SaveResult* result);
    QString keyText(const QVector<QVariant>& values) const;

    Database& db_;
    const TableShape& shape_;
    PendingChanges& pending_;
    RowSender& sender_;
    const ChangeWords& words_;
    QStringList notices_;
    QVector<std::pair<quint64, QVector<QVariant>>> serverRows_;
};

} // namespace data
