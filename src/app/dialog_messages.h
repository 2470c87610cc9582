// Messages shown to the operator in modal dialogs.
#pragma once

#include "platform/messages.h"

class QWidget;

namespace app {

class DialogMessages : public platform::Messages {
  public:
    void setParent(QWidget* parent) { parent_ = parent; }
    // Nobody is there to answer (the program is being terminated): messages
    // go to standard error only and every question is answered no.
    void setUnattended(bool on) { unattended_ = on; }
    void show(const QString& text) override;
    bool ask(const QString& text) override;
    void beep() override;

  private:
    QWidget* parent_ = nullptr;
    bool unattended_ = false;
};

} // namespace app
