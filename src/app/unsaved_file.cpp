/*
 * Writes the bytes to a new text file in the suite folder, or in the operator's own folder when
 * that first write gives no path. It also builds the note that says where the changes went, or
 * that neither folder took them.
 */
#include "unsaved_file.h"

#include "platform/own_files.h"

namespace app {

KeptFile keepUnsavedFile(const QString& suiteFolder, const QString& stem, const QByteArray& bytes,
                         const QString& ownFolder) {
    const QString suffix = ".txt";
    const platform::NewFile shared = platform::writeNewFile({suiteFolder}, stem, suffix, bytes);
    // The shared folder's error is kept so that the note for the fallback can say why that folder
    // refused the file.
    if (!shared.path.isEmpty()) return {shared.path, "Alterações não gravadas guardadas em " + shared.path};
    const QString own = ownFolder.isEmpty() ? platform::ownDataFolder() : ownFolder;
    const platform::NewFile mine = platform::writeNewFile({own}, stem, suffix, bytes);
    if (!mine.path.isEmpty()) {
        return {mine.path, QString("A pasta %1 não aceitou o arquivo das alterações não gravadas (%2). "
                                   "Elas foram guardadas na pasta deste usuário: %3")
                               .arg(suiteFolder, shared.error, mine.path)};
    }
    // An empty path tells the caller that no file exists. The note names both folders and both
    // errors, and the caller shows the changes themselves after it.
    return {{},
            QString("Alterações não gravadas: nenhum arquivo pôde ser escrito na pasta %1 (%2) nem na "
                    "pasta %3 (%4). Elas seguem abaixo:")
                .arg(suiteFolder, shared.error, own, mine.error)};
}

} // namespace app
