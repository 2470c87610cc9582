#include "dialog_messages.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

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

// The operator reads the Portuguese; the words for support wait under "Mostrar detalhes".
void setTexts(QMessageBox& box, const QString& message) {
    const platform::MessageParts parts = platform::splitMessage(message);
    box.setText(forDisplay(parts.text));
    if (!parts.details.isEmpty()) box.setDetailedText(forDisplay(parts.details));
}

} // namespace

bool installQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Beside the program (the Windows folder), else where this system's Qt keeps them.
    for (const QString& folder : {QCoreApplication::applicationDirPath() + "/translations",
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)})
        if (translator->load("qtbase_pt_BR", folder)) return QCoreApplication::installTranslator(translator);
    delete translator;
    writeToStandardError("As traduções do Qt (qtbase_pt_BR.qm) não foram encontradas: os botões "
                         "próprios do Qt aparecerão em inglês.");
    return false;
}

void DialogMessages::show(const QString& text) {
    writeToStandardError(platform::plainMessage(text));
    if (unattended_) return;
    QMessageBox box(QMessageBox::NoIcon, "Tabelas Financeiras", QString(), QMessageBox::Ok, parent_);
    setTexts(box, text);
    box.exec();
}

bool DialogMessages::ask(const QString& text, Default byDefault) {
    writeToStandardError(platform::plainMessage(text));
    if (unattended_) return false;
    QMessageBox box(QMessageBox::Question, "Tabelas Financeiras", QString(), QMessageBox::NoButton, parent_);
    setTexts(box, text);
    QPushButton* yes = box.addButton("Sim", QMessageBox::YesRole);
    QPushButton* no = box.addButton("Não", QMessageBox::NoRole);
    box.setDefaultButton(byDefault == Default::Yes ? yes : no);
    box.exec();
    return box.clickedButton() == yes;
}

void DialogMessages::beep() {
    QApplication::beep();
}

} // namespace app
