// The login panel that covers the window until a user of the suite with
// access to this program identifies himself.
#pragma once

#include "editors/panel_kit.h"
#include "widgets/db_controls.h"

#include <QLineEdit>

namespace app {

// A plain edit box with the window's key-press hook.
class KeyEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit KeyEdit(QWidget* parent = nullptr);
    widgets::KeyPressHandler keyPress;
    std::function<void()> onExit;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    widgets::FieldValidator* validator_;
};

class LoginPanel : public QFrame {
    Q_OBJECT
  public:
    explicit LoginPanel(QWidget* parent = nullptr);

    QLabel* heading;
    QLabel* nameLabel;
    KeyEdit* nameEdit;
    QLabel* passwordLabel;
    KeyEdit* passwordEdit;
    QPushButton* okButton;
    QPushButton* cancelLoginButton;

    QList<QWidget*> tabOrder() const { return {nameEdit, passwordEdit, okButton, cancelLoginButton}; }

    // After a refused attempt: the focus goes to `box` with its text
    // selected, so that what the operator types next replaces it.
    static void typeAgainIn(KeyEdit* box);
};

} // namespace app
