// The main window (object name "Form1"): the title, the section buttons, "Sair", the five
// section panels laid on top of each other and the login panel.
#pragma once

#include "access/operator_state.h"
#include "app/login_panel.h"
#include "app/unsaved_changes.h"
#include "data/data_module.h"
#include "editors/accounts_panel.h"
#include "editors/balances_panel.h"
#include "editors/boleto_panel.h"
#include "editors/defaults_panel.h"
#include "editors/payment_conditions_panel.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "settings/shared_settings.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace app {

// What the window reads from the computer; tests put their own.
struct Environment {
    QString programFolder;
    QString suiteFolder;
    platform::Separators separators;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    MainWindow(platform::Messages& messages, settings::SharedSettings& settings,
               operator_access::OperatorState& op, Environment env);
    ~MainWindow() override;

    // True when the settings file was missing: the program must end at once.
    bool programEnded() const { return ended_; }

    // Builds the sections over the data module; called once it exists.
    void attachDataModule(data::DataModule& dm);

    QString accountColumns;
    QString payablesColumns;

    QLabel* sectionTitle;
    QPushButton *paymentConditionsButton, *accountsButton, *balancesButton, *defaultsButton, *boletoButton,
        *exitButton;
    editors::PaymentConditionsPanel* paymentConditionsPanel = nullptr;
    editors::AccountsPanel* accountsPanel = nullptr;
    editors::BalancesPanel* balancesPanel = nullptr;
    editors::DefaultsPanel* defaultsPanel = nullptr;
    editors::BoletoPanel* boletoPanel = nullptr;
    LoginPanel* loginPanel = nullptr;
    QTimer activityTimer;

    void loadSettings();
    // The first activation: the sections read, then the login (or the skip
    // marker's decision). When it fails, the sections stay out of reach and
    // the operator is asked to try again or to leave.
    void startSession();
    // Run first by every session start; throws when what the session needs
    // could not be made (the program makes the data module again there).
    std::function<void()> prepareSession;
    static constexpr int kSessionRetryDelayMs = 1000;
    static inline const QString kSessionRetryQuestion =
        "O programa não pôde começar a sessão pelo motivo mostrado antes, e nenhuma seção pode ser usada "
        "antes do login.\r\rTentar de novo? Responda \"Não\" para encerrar o programa.";
    bool activated() const { return activated_; }

    void showPaymentConditions();
    void showAccounts();
    void showBalances();
    void showDefaults();
    void showBoletoData();
    void saveAndExit();
    void leaveAccounts();
    void leaveBalances();
    void leaveBoletoData();
    // Posts the five edited datasets, then closes them. Answers false when a
    // post failed and the operator chose to stay: then nothing is closed.
    bool saveAndCloseTables();
    // A termination request (logout, shutdown): saves what can be saved
    // without asking anyone, keeps the rest in a file of the suite folder
    // whose path goes to standard error, and closes the window.
    void terminate();
    // A termination request arrived: from now on nothing the operator has not
    // stored is discarded (it goes to the file at the close), and a save
    // waits for another workstation's lock at most this long.
    void beginTermination();
    static constexpr int kTerminationLockTimeoutSeconds = 1;

    void stampActivity();

    // Login (the panel covers the window until it succeeds).
    void loginStep();
    void loginCheck();
    void upperCaseLoginName();

    // Moves the focus to the next control of the window's tab order.
    void focusNextField();
    // The button that Esc presses; none when null.
    QPushButton* cancelButton() const { return cancelButton_; }

    QList<QWidget*> sectionPanels() const;

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void showSection(QPushButton* button, QWidget* panel, const QString& title);
    void focusSection(QWidget* panel);
    void keepUnsaved(const UnsavedChanges& unsaved);
    void sessionFailed();
    void restoreAccountsStatement();
    void postShowingFailure(data::Dataset& ds, const QString& what, const QString& section);
    // Closes `ds` unless it holds changes the server has not taken; answers whether it closed.
    bool closeUnlessPending(data::Dataset& ds);
    void wireKeys();
    void buildTabOrder();
    void onFocusChanged(QWidget* old, QWidget* now);
    void run(const std::function<void()>& handler);

    platform::Messages& messages_;
    settings::SharedSettings& settings_;
    operator_access::OperatorState& op_;
    Environment env_;
    data::DataModule* dm_ = nullptr;
    bool ended_ = false;
    bool activated_ = false;
    bool centred_ = false;
    bool terminating_ = false;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace app
