// Messages shown to the operator in modal dialogs.
#pragma once

#include "platform/messages.h"

class QWidget;

namespace app {

// Qt's own texts in the program's boxes (standard buttons, "Mostrar
// detalhes...") from Qt's Brazilian Portuguese translations: beside the
// program in translations/, else where this system's Qt keeps them. Answers
// whether they were found; without them those few texts stay in English.
bool installQtTranslations();

// Shows each message's Portuguese; the words it marks for support go to the
// box's details and, with the rest, to standard error.
class DialogMessages : public platform::Messages {
  public:
    void setParent(QWidget* parent) { parent_ = parent; }
    // Nobody is there to answer (the program is being terminated): messages
    // go to standard error only and every question is answered no.
    void setUnattended(bool on) { unattended_ = on; }
    void show(const QString& text) override;
    using platform::Messages::ask;
    bool ask(const QString& text, Default byDefault) override;
    void beep() override;

  private:
    QWidget* parent_ = nullptr;
    bool unattended_ = false;
};

} // namespace app
