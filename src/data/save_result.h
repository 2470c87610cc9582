// What a save made of each change a dataset held: stored (under its own
// number or another), asked about and answered, refused for good, left
// pending with its reason, or not known after a commit whose answer was lost.
// Dataset::save answers it; a post or deletion that saved by itself and left
// changes with the dataset raises it inside SaveRefused.
#pragma once

#include "data/conflict.h"
#include "data/error_text.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace data {

// A change still pending after a save: the change as the operator reads it
// ("alteração em CONTAS (CODIGOCTA = 4)") and the reason it stays.
struct Refusal {
    QString change;
    QString reason;
};

struct ChangeFate {
    enum class Fate {
        Stored,      // the server holds it
        Renumbered,  // the server holds it under another number (`from`, `to`)
        Answered,    // met another workstation's change; the operator's `answer` was carried out
        AlreadyDone, // met another workstation's change that did the same (a deletion of a row
                     // deleted elsewhere): nothing left to send or to ask
        Refused,     // refused for good (a deletion of a row others refer to): dropped, its row shown again
        Pending,     // stays with the dataset, for `reason` (an answer "later" included)
        Unknown,     // sent in a commit whose answer was lost: read back before it is ever sent again
    };
    quint64 rowId = 0;
    Fate fate = Fate::Pending;
    QString change; // as the operator reads it
    QString reason; // why it stays, or why it was refused; empty otherwise
    QVariant from, to;
    ConflictResolver::Answer answer = ConflictResolver::Answer::Later;
};

struct SaveResult {
    QVector<ChangeFate> changes; // in the order the changes were made
    // Sentences for the operator about changes whose fate the server told only
    // later (a commit whose answer was lost, settled by reading the rows back).
    QStringList notices;

    // Nothing stays with the dataset: every change is on the server or was
    // dropped by the operator's answer, and no deletion was refused.
    bool complete() const;
    // The changes the server took in this save, as the operator reads them.
    QStringList stored() const;
    // The changes that stay, each with its reason.
    QVector<Refusal> pending() const;
    // The reasons of the deletions refused for good, whose rows are shown again.
    QStringList refusedDeletions() const;
    // The fate of row `rowId`'s change; null when this save had none.
    const ChangeFate* of(quint64 rowId) const;

    // Why an incomplete save left changes with the dataset, in one line or a
    // few: the refused deletions' reasons, or the sentence that the rows were
    // not read again.
    QString reason() const;
    // What the operator reads about an incomplete save: reason(), then the
    // lines of refusalDetails().
    QString text() const;
};

// The lines that follow the text of a failed save: after a send that stored
// part of what it sent (`stored`, as the changes read), which rows are on the
// server and which stay pending; otherwise the reason of each pending change.
QString refusalDetails(const QStringList& stored, const QVector<Refusal>& pending);

// Raised by a post or deletion that saved at once (SavePolicy::SaveAfterEachChange)
// when the save left changes with the dataset; the row was posted or deleted.
class SaveRefused : public DataError {
  public:
    explicit SaveRefused(SaveResult result);
    const SaveResult& result() const { return result_; }

  private:
    SaveResult result_;
};

} // namespace data
