// The main window (object name "Form1"): the title, the section buttons, "Sair", the login panel,
// and the five sections, whose panels lie on top of each other, each built when first shown. The
// window switches between them, saves them all at the close and runs the session's login.
#pragma once

#include "access/operator_state.h"
#include "app/login_panel.h"
#include "app/unsaved_changes.h"
#include "app/waiting_changes.h"
#include "data/data_module.h"
#include "editors/section.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "settings/shared_settings.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace app {

// What the window reads from the computer; tests put their own.
struct Environment {
    QString programFolder;
    QString suiteFolder;
    platform::Separators separators;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // The operator's own folder, where the changes that wait for the server are journalled;
    // empty: platform::ownDataFolder().
    QString journalFolder;
};

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    MainWindow(platform::Messages& messages, settings::SharedSettings& settings,
               operator_access::OperatorState& op, Environment env);
    ~MainWindow() override;

    // True when the settings file was missing: the program must end at once.
    bool programEnded() const { return stage_ == Stage::Ended; }

    // Makes the sections over the data module and builds the first; called once it exists.
    void attachDataModule(data::DataModule& dm);

    // The first activation: the sections read, then the login (or the skip
    // marker's decision). When it fails, the sections stay out of reach and
    // the operator is asked to try again or to leave.
    void startSession();
    // Run first by every session start; throws when what the session needs
    // could not be made (the program makes the data module again there).
    std::function<void()> prepareSession;
    // What the session needs could not be made before the window showed (the
    // server was down), and the operator was told why: the session's start
    // goes straight to the question, and each try makes it with `make` first.
    void prepareAtSessionStart(const std::function<void()>& make);
    static constexpr int kSessionRetryDelayMs = 1000;
    static inline const QString kSessionRetryQuestion =
        "O programa não pôde começar a sessão pelo motivo mostrado antes, e nenhuma seção pode ser usada "
        "antes do login.\r\rTentar de novo? Responda \"Não\" para encerrar o programa.";
    // The session's start began (the window was activated once)...
    bool activated() const { return stage_ == Stage::Starting || stage_ == Stage::Started; }
    // ...and ran to its end: the sections' rows are read and the login step reached.
    bool sessionStarted() const { return stage_ == Stage::Started; }

    // A termination request (logout, shutdown): saves what can be saved
    // without asking anyone, keeps the rest in a file of the suite folder
    // whose path goes to standard error, and closes the window.
    void terminate();
    // A termination request arrived: from now on nothing the operator has not
    // stored is discarded (it goes to the file at the close), and a save
    // waits for another workstation's lock at most this long.
    void beginTermination();
    static constexpr int kTerminationLockTimeoutSeconds = 1;

    // Writes the last-activity stamp; the minute beat calls it.
    void stampActivity();
    const QTimer& activityTimer() const { return activityTimer_; }

  protected:
    bool event(QEvent* e) override;
    // Tab and Enter go round the section shown.
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void loadSettings();
    void buildButtons();
    void showSection(editors::Section& section);
    void focusSection(editors::Section& section);
    void enableSections(bool on);
    void buildTabOrder();
    void onFocusChanged(QWidget* old, QWidget* now);
    void sessionFailed();
    void saveAndExit();
    // Saves the five tables, then closes them. Answers false when a save
    // failed and the operator chose to stay: then nothing is closed.
    bool saveAndCloseTables();
    void keepUnsaved(const UnsavedChanges& unsaved);
    void run(const std::function<void()>& handler);

    // Login (the panel covers the window until it succeeds).
    void wireLogin();
    void loginStep();
    void loginCheck();
    // The login is behind (or skipped): what an earlier run left waiting is offered back.
    void sessionOpened();

    platform::Messages& messages_;
    settings::SharedSettings& settings_;
    operator_access::OperatorState& op_;
    Environment env_;
    data::DataModule* dm_ = nullptr;
    std::unique_ptr<editors::SectionContext> context_;
    std::vector<std::unique_ptr<editors::Section>> sections_;
    QList<QPushButton*> sectionButtons_; // one per section, in the same order
    QPushButton* exitButton_ = nullptr;
    QLabel* sectionTitle_ = nullptr;
    LoginPanel* loginPanel_ = nullptr;
    QLabel* statusLine_ = nullptr; // what waits for the server
    std::unique_ptr<WaitingChanges> waiting_;
    QTimer activityTimer_;
    // Where the window is in its life: Ended (the settings file was missing),
    // Waiting for the activation that starts the session (again, after a
    // failed start), Starting it, or Started.
    enum class Stage { Ended, Waiting, Starting, Started };
    Stage stage_ = Stage::Waiting;
    bool failureShown_ = false; // the session cannot start yet, and the operator read why
    // A termination request arrived; the sections read it through their context.
    bool terminating_ = false;
    bool centred_ = false;                // placed at the centre of the screen, when first shown
    QPushButton* cancelButton_ = nullptr; // the button that Esc presses; none when null
};

} // namespace app
