// The changes of the edited tables that wait for the server (left pending by
// a save: a row another workstation holds, a server out of reach, an answer
// "Decidir depois"), kept in a file of the operator's own folder from the
// moment they wait until they are stored or dropped, so that a power cut or a
// killed program loses none of them. The next start offers them back.
//
// The file, "ALTERACOES EM ESPERA <start> <process>.txt" in the operator's own
// folder, is made new (never through a link), rewritten whole by a new file
// renamed over it and synced to the disk each time, and removed once nothing
// waits. While the program runs it holds a lock beside it
// ("... .trava"), so a second copy of the program never takes the changes of
// one still running. Its text is that of the file of unsaved changes
// (Windows-1252, CR LF lines): for each change its table, operation, key,
// reason and every column as the operator gave it; then lines starting with
// "#" that hold the change itself, every value exact, for the program to take
// it back.
#pragma once

#include "data/dataset.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

namespace data {

// One change as a journal keeps it: the dataset it belongs to, by name, and the change.
struct JournalEntry {
    QString dataset;
    Change change;
};

// A journal an earlier run left behind: its process ended with changes waiting.
struct LeftJournal {
    QString path;
    QString report; // what the operator reads: the blocks of the file of unsaved changes
    QVector<JournalEntry> entries;
};

class PendingJournal : public QObject {
    Q_OBJECT
  public:
    // Keeps in `folder` (with a trailing separator) the changes that wait in
    // `datasets`, each time one of them says its pending changes changed.
    PendingJournal(QString folder, QList<Dataset*> datasets);
    ~PendingJournal() override;

    // Writes the journal now (or removes it when nothing waits). Answers the
    // error text; empty when it was written. Called by itself on every change.
    QString write();
    // The file, while there is one.
    QString path() const;
    // How many changes wait now, across the datasets.
    int waiting() const;

    // Journals of earlier runs in `folder` whose process has ended.
    static QVector<LeftJournal> leftBehind(const QString& folder);
    // Puts the changes of `left` back into their open datasets, as changes
    // the next save sends through every check (the row as it was read, the
    // duplicates), so that nothing is stored twice; journals them here, then
    // removes `left`'s file. Answers false when another copy of the program
    // holds it, or it could not be journalled here (it then stays).
    bool adopt(const LeftJournal& left);
    // Drops `left`'s file (its changes were kept elsewhere, or the operator let them go).
    static void dismiss(const LeftJournal& left);

    // The text of a journal holding `entries` of `datasets` (what write() puts in the file).
    static QByteArray text(const QList<Dataset*>& datasets, const QVector<JournalEntry>& entries);
    // The entries a journal's text holds; the lines that are not the program's are skipped.
    static QVector<JournalEntry> entriesOf(const QByteArray& text);

  signals:
    // The number of changes that wait changed.
    void waitingChanged(int count);

  private:
    QVector<JournalEntry> collect() const;
    Dataset* dataset(const QString& name) const;

    QString folder_;
    QList<Dataset*> datasets_;
    QString stem_;
    QByteArray written_; // what the file holds now; empty when there is none
    int waiting_ = 0;
    class Lock;
    std::unique_ptr<Lock> lock_;
};

} // namespace data
