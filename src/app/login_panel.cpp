/*
 * Builds the hidden login panel and its edit boxes. KeyEdit refuses, with a beep, any typed or
 * composed character its FieldValidator rejects, hands other typed text's first character to the
 * keyPress hook, and calls onExit when the focus really leaves. LoginPanel lays out a raised,
 * centred identification box with name and password KeyEdits and OK and Cancel buttons, all under
 * their object names, and stays hidden until shown. typeAgainIn refocuses a box and selects its
 * text.
 */
#include "login_panel.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace app {

using namespace editors;

KeyEdit::KeyEdit(QWidget* parent) : QLineEdit(parent), validator_(new widgets::FieldValidator(this)) {
    // Names and passwords are compared in the suite's single-byte text: what has no byte there is refused.
    setValidator(validator_);
}

void KeyEdit::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    // A refused printable character is swallowed here, so the keyPress hook never sees it.
    if (!t.isEmpty() && t[0].isPrint() && !validator_->accepts(t[0])) {
        QApplication::beep();
        e->accept();
        return;
    }
    // The hook may clear c to consume the key: a carriage return set to QChar() never reaches
    // QLineEdit, so Enter types nothing.
    if (keyPress && !e->text().isEmpty()) {
        QChar c = e->text().at(0);
        keyPress(c);
        if (c.isNull()) {
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void KeyEdit::inputMethodEvent(QInputMethodEvent* e) {
    // Text committed by an input method is checked as typed keys are, or composition could bypass
    // the validator.
    if (widgets::refusesCommit(e, *validator_)) {
        QApplication::beep();
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void KeyEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Losing focus to a popup or to another window is not leaving the box, so onExit does not run
    // then.
    if (onExit && e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason) onExit();
}

void LoginPanel::typeAgainIn(KeyEdit* box) {
    box->setFocus();
    box->selectAll();
}

LoginPanel::LoginPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("PainelLogin");
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAutoFillBackground(true);
    hide();

    // The identification box sits in the middle of the covered window.
    auto* box = new QFrame(this);
    box->setFrameStyle(QFrame::Panel | QFrame::Raised);
    box->setGeometry(182, 120, 260, 150);
    heading = new QLabel("Identificação do Usuário", box);
    heading->setObjectName("Panel48");
    heading->setGeometry(2, 2, 256, 24);
    heading->setAlignment(Qt::AlignCenter);
    heading->setAutoFillBackground(true);
    heading->setFont(pixelFont(13, true));
    QPalette p = heading->palette();
    p.setColor(QPalette::Window, kNavy);
    p.setColor(QPalette::WindowText, Qt::white);
    heading->setPalette(p);

    nameLabel = makeLabel(box, "Nome", 20, 42);
    nameEdit = place(new KeyEdit(box), 70, 38, 170, 21);
    nameEdit->setObjectName("EditNome");
    passwordLabel = makeLabel(box, "Senha", 20, 74);
    passwordEdit = place(new KeyEdit(box), 70, 70, 170, 21);
    passwordEdit->setObjectName("EditSenhaU");
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setStyleSheet("lineedit-password-character: 35;"); // typed characters show as "#"
    okButton = makeButton(box, "OK", 50, 110, 75, 25);
    okButton->setObjectName("BotOkSenha");
    cancelLoginButton = makeButton(box, "Cancela", 140, 110, 75, 25);
    cancelLoginButton->setObjectName("BotCancSenha");
}

} // namespace app
