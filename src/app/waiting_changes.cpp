/*
 * Keeps the pending changes of the watched tables in a journal, counts them in the status line and
 * sends them again on a timer. Nothing works until watch() is called: before that, retry() and
 * offerLeftBehind() return at once and waiting() answers zero. The journal's count signal drives
 * show(), which starts the timer while anything waits and stops it at zero. Each timer tick
 * retries without conflict questions. offerLeftBehind() either adopts each earlier run's journal
 * and retries it with questions, or writes it to an unsaved-changes file and dismisses it.
 */
#include "waiting_changes.h"

#include "app/server_wait.h"
#include "app/unsaved_changes.h"
#include "platform/codec.h"

#include <QApplication>
#include <QDateTime>

#include <cstdio>

namespace app {

WaitingChanges::WaitingChanges(platform::Messages& messages, QString journalFolder, QString suiteFolder,
                               QLabel* statusLine)
    : messages_(messages), journalFolder_(std::move(journalFolder)), suiteFolder_(std::move(suiteFolder)),
      statusLine_(statusLine) {
    timer_.setInterval(kRetryIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { retry(Asking::Never); });
}

WaitingChanges::~WaitingChanges() = default;

void WaitingChanges::watch(data::DataModule& dm, const QList<data::Dataset*>& tables) {
    dm_ = &dm;
    tables_ = tables;
    // Assigning to the unique_ptr destroys any journal an earlier watch() made, along with its
    // signal connection.
    journal_ = std::make_unique<data::PendingJournal>(journalFolder_, tables);
    connect(journal_.get(), &data::PendingJournal::waitingChanged, this, [this](int count) { show(count); });
}

int WaitingChanges::waiting() const {
    return journal_ ? journal_->waiting() : 0;
}

void WaitingChanges::show(int count) {
    // The timer is started only when idle, because QTimer::start on an active timer would restart
    // the interval at each new count.
    if (count > 0 && !timer_.isActive()) timer_.start();
    if (count == 0) timer_.stop();
    if (!statusLine_) return;
    statusLine_->setText(
        count == 0   ? QString()
        : count == 1 ? "1 alteração espera para ser gravada no servidor. O programa tenta de novo sozinho."
                     : QString("%1 alterações esperam para ser gravadas no servidor. O programa tenta de "
                               "novo sozinho.")
                           .arg(count));
}

void WaitingChanges::retry(Asking asking) {
    // Never inside another wait, a box, or a retry: the next turn comes soon.
    if (!dm_ || retrying_ || ServerWait::active() || QApplication::activeModalWidget()) return;
    retrying_ = true;
    for (data::Dataset* table : tables_) {
        // Skips a table with nothing pending, a table where a row is being typed, and a table that
        // is not active.
        if (table->pending().isEmpty() || table->editing() || !table->active()) continue;
        // Without a resolver, a conflict met during the save stays pending instead of asking. The
        // data module's resolver is put back after the save, whether it returned or threw, because
        // the exception is caught inside the loop.
        if (asking == Asking::Never) table->setConflictResolver(nullptr);
        try {
            (void)table->save();
        } catch (const std::exception& e) {
            // Still out of reach, or still held: it waits on, counted in the status line.
            std::fprintf(stderr, "%s\n", e.what());
        }
        table->setConflictResolver(dm_->conflictResolver());
    }
    retrying_ = false;
}

void WaitingChanges::offerLeftBehind() {
    if (!journal_) return;
    for (const data::LeftJournal& left : data::PendingJournal::leftBehind(journalFolder_)) {
        const QString question =
            "Quando o programa foi encerrado da última vez, estas alterações esperavam para ser gravadas no "
            "servidor:\r\r" +
            left.report +
            "\r\rGravá-las agora? Cada uma é conferida com o que o servidor tem antes de ser gravada. "
            "Responda \"Não\" para guardá-las num arquivo de alterações não gravadas.";
        if (messages_.ask(question, platform::Messages::Default::Yes)) {
            if (!journal_->adopt(left)) continue; // another copy of the program took them
            retry(Asking::WhenConflicting);
            continue;
        }
        QString lines = left.report;
        // The report separates lines with bare CR. They become CRLF, with a final line end, before
        // encoding to CP-1252. When toCp1252 gives no value, the UTF-8 bytes are written instead.
        const auto bytes = platform::toCp1252(lines.replace('\r', "\r\n") + "\r\n");
        // Passing journalFolder_ as the fallback sends the file to the operator's own folder when
        // the suite folder refuses it.
        const KeptFile kept = keepUnsavedFile(
            suiteFolder_,
            "ALTERACOES NAO GRAVADAS " + QDateTime::currentDateTime().toString("yyyy-MM-dd hh-mm-ss"),
            bytes ? QByteArray::fromStdString(*bytes) : lines.toUtf8(), journalFolder_);
        if (kept.path.isEmpty()) {
            messages_.show(kept.note + "\r\r" + left.report);
            continue; // the journal stays: offered again at the next start
        }
        // The journal is dismissed only once a file holds its changes, so the changes always exist
        // in one place or the other.
        data::PendingJournal::dismiss(left);
        messages_.show(kept.note);
    }
}

} // namespace app
