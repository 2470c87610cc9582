// Settling what a send could not decide alone, for one cached dataset: a
// change whose row is no longer the row read (the three versions gathered
// for the operator, and the operator's answer carried out), and changes sent
// in a commit whose answer was lost (read back from the server before
// anything is sent again). Works on the dataset's pending changes through
// its row sender; keeps no rows of its own.
#pragma once

#include "data/conflict.h"
#include "data/pending_changes.h"
#include "data/row_sender.h"

#include <QStringList>
#include <QVector>

#include <functional>

namespace data {

class ConflictSettling {
  public:
    // How the dataset puts its rows into words for the operator.
    struct Words {
        // A value as shown (`forEdit`: as an entry control starts from it).
        std::function<QString(const Field&, const QVariant&, bool forEdit)> value;
        // A column's caption on screen; empty where it has none.
        std::function<QString(const QString& field)> caption;
        // What a change is: "alteração em CONTAS (CODIGOCTA = 4)".
        std::function<QString(const Change&)> change;
    };

    // `stored` receives the label of each change the server took here.
    ConflictSettling(Database& db, QString table, const QVector<Field>& fields, PendingChanges& pending,
                     RowSender& sender, Words words, QStringList& stored);

    // ---- a row no longer the row read ----
    // Every change in conflict, each with the row as the server holds it now
    // (read here: the row of the change, or the duplicate of a new row).
    QVector<Conflict> conflicts();
    // The operator's answers (see Dataset::keepMine and the others); each
    // answers whether the server took it. A refusal leaves the change
    // pending with the new reason.
    bool keepMine(quint64 change);
    bool storeAsNew(quint64 change);
    // Drops the change; answers whether there was one.
    bool keepTheirs(quint64 change);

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
    bool isUncertain(quint64 rowId) const;
    // The sentences for the operator about changes settled later; taken once.
    QStringList takeNotices();

  private:
    Conflict describe(Change& c);
    // Carries out an answer in a transaction of its own (see conflict_settling.cpp).
    bool settle(Change& c, const std::function<void(fb::Transaction&)>& send);
    void keepMineOver(fb::Transaction& tra, Change& c);
    QString keyText(const QVector<QVariant>& values) const;

    Database& db_;
    QString table_;
    const QVector<Field>& fields_;
    PendingChanges& pending_;
    RowSender& sender_;
    Words words_;
    QStringList& stored_;
    QStringList notices_;
};

} // namespace data
