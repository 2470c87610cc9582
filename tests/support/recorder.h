// Records what the program would have shown the operator.
#pragma once

#include "platform/messages.h"

#include <QStringList>

#include <functional>

namespace tftest {

class Recorder : public platform::Messages {
  public:
    void show(const QString& text) override {
        shown << text;
        if (onShow) onShow(); // what happens while the box is open
    }
    bool ask(const QString& text) override {
        asked << text;
        return answer;
    }
    void beep() override { ++beeps; }

    QStringList shown;
    QStringList asked;
    bool answer = true;
    int beeps = 0;
    std::function<void()> onShow;
};

} // namespace tftest
