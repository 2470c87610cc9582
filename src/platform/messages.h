// How the program speaks to the operator. The window layer shows real
// dialogs; tests record what would have been shown.
#pragma once

#include <QString>

namespace platform {

class Messages {
  public:
    virtual ~Messages() = default;
    // A modal message with OK. Lines are separated by a carriage return.
    virtual void show(const QString& text) = 0;
    // A modal yes/no question; true for yes.
    virtual bool ask(const QString& text) = 0;
    // The platform's short warning sound for a refused key.
    virtual void beep() = 0;
};

} // namespace platform
