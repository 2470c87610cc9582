// Files the program writes in folders shared with other operators. Another
// operator may have left anything at a name there: a link to the database, a
// hard link, a file of their own. So a file is only ever created new, under a
// name nobody holds, and a file that is rewritten whole is replaced by a new
// one, never opened where it stands.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// Where writeNewFile() put a file, or why it could not.
struct NewFile {
    QString path;    // empty when no file was written
    int folder = -1; // which of the folders given holds it
    QString error;   // why the last folder tried refused it
};

// Writes `bytes` into a new file named `stem` + `suffix` in the first of
// `folders` (each ending with a separator) where a file can be made; when that
// name is taken by anything (a file, a folder, a link), `stem` + " (2)" +
// `suffix`, then " (3)" and so on: what is there is never opened. The file
// gets read and write for the owner and the group only.
NewFile writeNewFile(const QStringList& folders, const QString& stem, const QString& suffix,
                     const QByteArray& bytes);

// Replaces the file at `path` with one holding `bytes`: a new file of a name
// nobody else holds, in the same folder, renamed over `path`. A link or a
// hard link at `path` is replaced, never written through. Read and write for
// the owner and the group. With Durability::Synced the file and the rename
// are on the disk before it answers (a power cut leaves the old file or the
// new one, whole). Answers the error text, empty on success.
enum class Durability { Cached, Synced };
QString replaceFile(const QString& path, const QByteArray& bytes, Durability durability = Durability::Cached);

// The bytes of the regular file at `path`, never through a link; nothing when
// there is no such file or it cannot be read.
std::optional<QByteArray> readOwnFile(const QString& path);

// The operator's own data folder, with a trailing separator, made when
// missing with access for the operator only: where the program keeps what a
// shared folder cannot take.
QString ownDataFolder();

} // namespace platform
