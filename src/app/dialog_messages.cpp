#include "dialog_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace app {

namespace {
// The suite separates lines with a lone carriage return.
QString forDisplay(QString text) {
    return text.replace("\r\n", "\n").replace('\r', '\n');
}

// A message shown to the operator is also written to the program's standard
// error, as one line: its line breaks become blanks.
void writeToStandardError(QString text) {
    text.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}
} // namespace

void DialogMessages::show(const QString& text) {
    writeToStandardError(text);
    if (unattended_) return;
    QMessageBox box(QMessageBox::NoIcon, "Tabelas Financeiras", forDisplay(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool DialogMessages::ask(const QString& text) {
    writeToStandardError(text);
    if (unattended_) return false;
    QMessageBox box(QMessageBox::Question, "Tabelas Financeiras", forDisplay(text), QMessageBox::NoButton,
                    parent_);
    QPushButton* yes = box.addButton("Sim", QMessageBox::YesRole);
    QPushButton* no = box.addButton("Não", QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void DialogMessages::beep() {
    QApplication::beep();
}

} // namespace app
