// The changes that wait for the server, as the window handles them: kept in
// the journal from the moment they wait (data/pending_journal.h), tried again
// when the operator switches sections and every little while, counted in the
// window's status line, and, at the start, those an earlier run of the program
// left waiting offered back.
#pragma once

#include "data/data_module.h"
#include "data/pending_journal.h"
#include "platform/messages.h"

#include <QLabel>
#include <QObject>
#include <QTimer>

#include <memory>

namespace app {

class WaitingChanges : public QObject {
    Q_OBJECT
  public:
    // `journalFolder`: the operator's own folder, with a trailing separator;
    // `suiteFolder`: where a change the operator does not take back is kept
    // as a file of unsaved changes; `statusLine`: where the count is shown.
    WaitingChanges(platform::Messages& messages, QString journalFolder, QString suiteFolder,
                   QLabel* statusLine);
    ~WaitingChanges() override;

    // Journals the changes of `tables` from now on.
    void watch(data::DataModule& dm, const QList<data::Dataset*>& tables);
    // Offers back, one question each, the changes earlier runs left waiting:
    // "Sim" puts them back and sends them now; "Não" keeps them in a file of
    // unsaved changes, as the close does.
    void offerLeftBehind();
    // Sends again what waits, in the tables where no row is being typed.
    // Quietly: a change that still cannot go just goes on waiting. Never: one
    // that met another workstation's change is not asked about (no question
    // comes up by itself while the operator types or right after they chose
    // "Decidir depois"); the check mark and the close ask.
    enum class Asking { Never, WhenConflicting };
    void retry(Asking asking);
    int waiting() const;

    // How often what waits is tried again by itself.
    static constexpr int kRetryIntervalMs = 15000;

  private:
    void show(int count);

    platform::Messages& messages_;
    QString journalFolder_;
    QString suiteFolder_;
    QLabel* statusLine_;
    data::DataModule* dm_ = nullptr;
    QList<data::Dataset*> tables_;
    std::unique_ptr<data::PendingJournal> journal_;
    QTimer timer_;
    bool retrying_ = false;
};

} // namespace app
