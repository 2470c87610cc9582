/*
 * Turns the sections' failed saves at the close into three outputs: the exit question, a kept file
 * and a report on standard error. Each add records two texts per dataset: a failure block for the
 * question and a report block for the file. keep builds the file's text from the non-empty reports
 * and passes it to keepUnsavedFile, which tries the suite folder and then the operator's own
 * folder; printToStandardError prints the same reports.
 */
#include "unsaved_changes.h"

#include "data/dataset_report.h"
#include "data/error_text.h"
#include "platform/codec.h"
#include "platform/messages.h"
#include "platform/own_files.h"

#include <cstdio>
#include <optional>
#include <string>

namespace app {

KeptFile keepUnsavedFile(const QString& suiteFolder, const QString& stem, const QByteArray& bytes,
                         const QString& ownFolder) {
    const QString suffix = ".txt";
    const platform::NewFile shared = platform::writeNewFile({suiteFolder}, stem, suffix, bytes);
    if (!shared.path.isEmpty()) return {shared.path, "Alterações não gravadas guardadas em " + shared.path};
    // An empty ownFolder means platform::ownDataFolder().
    const QString own = ownFolder.isEmpty() ? platform::ownDataFolder() : ownFolder;
    const platform::NewFile mine = platform::writeNewFile({own}, stem, suffix, bytes);
    // Only the suite folder refused: the note names the fallback path and adds the suite folder's
    // error for support.
    if (!mine.path.isEmpty()) {
        // The system's own words (often English) go to the box's details.
        return {mine.path, QString("A pasta %1 não aceitou o arquivo das alterações não gravadas. Elas foram "
                                   "guardadas na pasta deste usuário: %2")
                                   .arg(suiteFolder, mine.path) +
                               platform::forSupport(QString("\r%1: %2").arg(suiteFolder, shared.error))};
    }
    // Both writes failed: the path stays empty and the note carries both folders' errors.
    return {{},
            QString("Alterações não gravadas: nenhum arquivo pôde ser escrito na pasta %1 nem na pasta %2. "
                    "Elas seguem abaixo:")
                    .arg(suiteFolder, own) +
                platform::forSupport(
                    QString("\r%1: %2\r%3: %4").arg(suiteFolder, shared.error, own, mine.error))};
}

void UnsavedChanges::add(const data::Dataset& ds, const QString& what, const std::exception& e) {
    add(ds, what, data::failureText(ds, e), data::errorText(e));
}

void UnsavedChanges::add(const data::Dataset& ds, const QString& what, const data::SaveResult& saved) {
    add(ds, what, saved.text(), saved.reason());
}

void UnsavedChanges::add(const data::Dataset& ds, const QString& what, const QString& failure,
                         const QString& reason) {
    // The question's block lists what stays unsaved with an empty reason and Reasons::Left.
    failures_ << QString("Não foi possível gravar %1:\r%2\r%3")
                     .arg(what, failure, data::unsavedReport(ds, {}, data::Reasons::Left));
    // This report may be empty; reports() drops it, so a failure can appear in the question yet
    // add nothing to the file.
    reports_ << data::unsavedReport(ds, reason);
}

QString UnsavedChanges::question() const {
    return failures_.join("\r\r") + "\r\rSair mesmo assim? O que não foi gravado será perdido.";
}

QStringList UnsavedChanges::reports() const {
    QStringList blocks;
    for (const QString& r : reports_)
        if (!r.isEmpty()) blocks << r;
    return blocks;
}

KeptFile UnsavedChanges::keep(const QString& suiteFolder, const QDateTime& when,
                              const QString& ownFolder) const {
    const QStringList blocks = reports();
    // With no report to keep, nothing is written and both path and note come back empty.
    if (blocks.isEmpty()) return {};
    // The time is written with hyphens because a colon cannot appear in a Windows file name.
    const QString stem = "ALTERACOES NAO GRAVADAS " + when.toString("yyyy-MM-dd hh-mm-ss");
    const QString header =
        QString("Tabelas Financeiras: alterações não gravadas ao encerrar o programa em %1.\r\n"
                "Digite-as de novo quando o servidor as aceitar.\r\n\r\n")
            .arg(when.toString("dd/MM/yyyy hh:mm:ss"));
    const QString text = platform::plainMessage(header + blocks.join("\r\n\r\n") + "\r\n");
    // The suite's text files are Windows-1252; a server reason that has no such bytes keeps them all in
    // UTF-8.
    const std::optional<std::string> single = platform::toCp1252(text);
    // One character outside Windows-1252 makes the whole file UTF-8, the header included.
    const QByteArray bytes = single ? QByteArray::fromStdString(*single) : text.toUtf8();
    return keepUnsavedFile(suiteFolder, stem, bytes, ownFolder);
}

void UnsavedChanges::printToStandardError() const {
    // Blocks are separated by LF here, not by the file's CR LF.
    std::fprintf(stderr, "%s\n", platform::plainMessage(reports().join("\n\n")).toUtf8().constData());
    std::fflush(stderr);
}

} // namespace app
