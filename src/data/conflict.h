// A change the server refused because another workstation changed or deleted
// its row since it was read, and the one who settles it. The data layer only
// describes the conflict; the window layer passes in who asks the operator.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace data {

struct Conflict {
    quint64 change = 0;        // the pending change, for Dataset::keepMine and Dataset::keepTheirs
    bool deletion = false;     // the operator deleted the row; otherwise changed it
    bool goneOnServer = false; // the server no longer holds the row
    bool numberReused = false; // the row was deleted and its number now holds another row
    QString number;            // the row's number (key), as shown
    QString table;
    QStringList columns;
    QStringList captions; // each column's caption on screen; empty where it has none
    // Each column as shown to the operator: as the operator left it (empty for
    // a deletion), as it was read, and as the server holds it now (empty when gone).
    QStringList mine, read, now;
    QVector<bool> differs; // the versions disagree in this column
    QString reason;        // the refusal, in the operator's words
};

class ConflictResolver {
  public:
    enum class Answer {
        KeepMine,   // send the change again so that it overwrites the server's row (a reused
                    // number: store the row under the next free number)
        KeepTheirs, // drop the change and read the server's rows again
        Later,      // leave the change pending
    };
    virtual ~ConflictResolver() = default;
    virtual Answer settle(const Conflict& conflict) = 0;
};

} // namespace data
