// Puts to the operator a change that the server refused because its row is no
// longer the row read (changed, deleted or replaced by another workstation),
// or because the server already holds the same new row: the row as the
// operator left it, as it was read and as the server holds it now, column by
// column, the columns that differ marked. "Decidir depois" is the default
// button, so a hurried Enter changes nothing.
#pragma once

#include "data/conflict.h"
#include "platform/messages.h"

class QWidget;

namespace app {

class ConflictDialog : public data::ConflictResolver {
  public:
    void setParent(QWidget* parent) { parent_ = parent; }
    // Where the notes of inform() go.
    void setMessages(platform::Messages* messages) { messages_ = messages; }
    // Nobody is there to answer (the program is being terminated): every
    // conflict is left for later, and so kept with what was not saved.
    void setUnattended(bool on) { unattended_ = on; }
    Answer settle(const data::Conflict& conflict) override;
    void inform(const QString& sentence) override;

  private:
    QWidget* parent_ = nullptr;
    platform::Messages* messages_ = nullptr;
    bool unattended_ = false;
};

} // namespace app
