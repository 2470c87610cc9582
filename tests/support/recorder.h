// Records what the program would have shown the operator.
#pragma once

#include "platform/messages.h"

#include <QStringList>

#include <functional>

namespace tftest {

class Recorder : public platform::Messages {
  public:
    void show(const QString& text) override {
        shown << platform::plainMessage(text);
        boxes << platform::splitMessage(text);
        if (onShow) onShow(); // what happens while the box is open
    }
    using platform::Messages::ask;
    bool ask(const QString& text, Default byDefault) override {
        asked << platform::plainMessage(text);
        defaults << byDefault;
        boxes << platform::splitMessage(text);
        return answer;
    }
    void beep() override { ++beeps; }

    // Each message and question whole, as standard error gets it.
    QStringList shown;
    QStringList asked;
    QList<Default> defaults; // each question's answer to Enter
    // Each message and question as its box shows it: the operator's text, the details.
    QList<platform::MessageParts> boxes;
    bool answer = true;
    int beeps = 0;
    std::function<void()> onShow;
};

} // namespace tftest
