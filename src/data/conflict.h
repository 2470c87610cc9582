// A change the server refused because the row it was meant for is no longer
// the row this workstation read, and the one who settles it. The data layer
// only describes the conflict; the window layer passes in who asks the operator.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace data {

struct Conflict {
    // What the operator did, and what the server holds now.
    enum class Kind {
        Changed,        // the operator changed the row; another workstation changed or replaced it meanwhile
        Gone,           // the operator changed the row; another workstation deleted it meanwhile
        DeletedChanged, // the operator deleted the row; another workstation changed it meanwhile
        // The operator's new row meets a row the server already holds for the same
        // thing (a balance of the same account and date); "now" shows that row.
        Duplicate,
        DuplicateGone, // the same question, but the row found before is gone since
    };
    quint64 change = 0; // the pending change's row
    Kind kind = Kind::Changed;
    bool canStoreAsNew = false; // the row can be stored under the next free number instead
    QString number;             // the row's number (key), as shown
    QString table;
    QStringList columns;
    QStringList captions; // each column's caption on screen; empty where it has none
    // Each column as shown to the operator: as the operator left it (empty for
    // a deletion), as it was read (empty for a new row), and as the server
    // holds it now (empty when gone).
    QStringList mine, read, now;
    QVector<bool> differs; // the versions disagree in this column, as the server compares
    QString reason;        // the refusal, in the operator's words

    bool deletion() const { return kind == Kind::DeletedChanged; }
    bool insertion() const { return kind == Kind::Duplicate || kind == Kind::DuplicateGone; }
    bool duplicate() const { return insertion(); }
    // The server no longer holds the row the question is about.
    bool goneOnServer() const { return kind == Kind::Gone || kind == Kind::DuplicateGone; }
};

class ConflictResolver {
  public:
    enum class Answer {
        KeepMine,   // the operator's changed columns on the row as the server holds it now
                    // (a row gone is stored again under its number; a deletion deletes the row as now)
        StoreAsNew, // the row as the operator left it, under the next free number
        KeepTheirs, // drop the change and read the server's rows again
        Later,      // leave the change pending
    };
    virtual ~ConflictResolver() = default;
    virtual Answer settle(const Conflict& conflict) = 0;
    // Tells the operator what became of changes whose fate was settled later
    // (a commit whose answer was lost, read back from the server).
    virtual void inform(const QString& sentence) { (void)sentence; }
};

} // namespace data
