// When a dataset's changes go to the server, and what its save step raises
// when the server did not take them all.
#pragma once

#include "data/error_text.h"

#include <QStringList>
#include <QVector>

namespace data {

// SaveAfterEachChange: every post and every deletion runs the dataset's save
// step at once (Dataset::saveChanges). HoldUntilApplied: the changes wait in
// the dataset until something sends them.
enum class SavePolicy { HoldUntilApplied, SaveAfterEachChange };

// A change the server did not take: the change as the operator reads it
// ("alteração em CONTAS (CODIGOCTA = 4)") and the reason it stays pending.
struct Refusal {
    QString change;
    QString reason;
};

// The lines that follow the text of a failed save: after a send that stored
// part of what it sent (`stored`, as the changes read), which rows are on
// the server and which stay pending; otherwise the reason of each pending change.
QString refusalDetails(const QStringList& stored, const QVector<Refusal>& pending);

// Raised by the save step when changes stay with the dataset: the server
// refused some, which stay pending, so the rows were not read again; or it
// refused deletions for good (`keptDeletions`, their reasons), whose rows
// are shown again.
class RefusedChanges : public Error {
  public:
    RefusedChanges(QVector<Refusal> pending, QStringList stored, QStringList keptDeletions);

    // The changes still pending, each with its reason, as the save left them.
    const QVector<Refusal>& pending() const { return pending_; }
    int count() const { return int(pending_.size()); }
    // The changes the same save stored.
    const QStringList& stored() const { return stored_; }
    const QStringList& keptDeletions() const { return keptDeletions_; }
    QString details() const { return refusalDetails(stored_, pending_); }

  private:
    QVector<Refusal> pending_;
    QStringList stored_;
    QStringList keptDeletions_;
};

} // namespace data
