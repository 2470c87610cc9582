// Messages shown to the operator in modal dialogs.
#pragma once

#include "platform/messages.h"

class QWidget;

namespace app {

class DialogMessages : public platform::Messages {
  public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void show(const QString& text) override;
    bool ask(const QString& text) override;
    void beep() override;

  private:
    QWidget* parent_ = nullptr;
};

} // namespace app
