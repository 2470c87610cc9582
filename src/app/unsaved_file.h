// The file that keeps the changes the server refused when nobody was there to
// answer (a logout, a shutdown).
#pragma once

#include <QByteArray>
#include <QString>

namespace app {

struct KeptFile {
    QString path; // empty when no file could be written
    QString note; // for the operator and standard error: where the changes are, or that they are nowhere
};

// Writes `bytes` into a new file "<stem>.txt" in the suite folder, or, when
// that folder takes no file from this user, in the operator's own data folder
// (`ownFolder`, or platform::ownDataFolder() when empty). A name already
// there, whatever it is, is left alone: the next free "<stem> (n).txt" is taken.
KeptFile keepUnsavedFile(const QString& suiteFolder, const QString& stem, const QByteArray& bytes,
                         const QString& ownFolder = {});

} // namespace app
