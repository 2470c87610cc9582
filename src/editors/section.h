// One section of the window as the window drives it: the table it edits, what
// happens when it is entered and left, where the focus lands, the order of its
// controls, and its panel, which is built the first time the section is shown.
#pragma once

#include "data/data_module.h"
#include "platform/messages.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace editors {

// What the sections of one window share.
struct SectionContext {
    data::DataModule& dm;
    platform::Messages& messages;
    // A termination request arrived: nothing typed is dropped, it goes to the file at the close.
    // The window's own flag.
    const bool& terminating;
    // The payment means (FP.FORMAPAGTO) as read when the session started.
    QStringList paymentMeans;
    // Moves the focus on as Tab does; Enter in the sections' boxes calls it.
    std::function<void()> focusNext;
    // Enables or disables the window's buttons "Contas" to "Sair".
    std::function<void(bool)> setWindowButtonsEnabled;
};

class Section {
  public:
    Section(SectionContext& context, data::Dataset& table, QString title, QString rowName);
    virtual ~Section() = default;
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // The text above the section while it is shown.
    const QString& title() const { return title_; }
    // The row as the question about unsaved changes names it ("a conta").
    const QString& rowName() const { return rowName_; }
    // The table the section edits: opened when the session starts, saved and closed with the others.
    data::Dataset& table() const { return table_; }

    // The panel; null until the section is first shown.
    QWidget* panel() const { return panel_; }
    // Builds the panel inside `window` if it is not built yet, hidden, and wires Enter in its boxes.
    QWidget* build(QWidget* window);

    // Every table is open: the section reads its pick lists. Only for a built section.
    virtual void sessionStarted() {}
    // Before its panel is shown, and after.
    virtual void enter() {}
    virtual void entered() {}
    // The focus left the panel.
    virtual void leave() {}
    // Where the operator starts working when the section is shown.
    virtual QWidget* firstFocus() const = 0;
    // The focusable controls in the order Tab and Enter visit them.
    virtual QList<QWidget*> tabOrder() const = 0;

  protected:
    virtual QWidget* make(QWidget* window) = 0;
    // The panel was just built and placed.
    virtual void built() {}
    // The boxes where Enter moves on like Tab instead of reaching the box.
    virtual QList<QWidget*> enterMovesOn() const = 0;
    // Enter in `box` runs `action` instead of reaching the box.
    static void onEnter(QWidget* box, std::function<void()> action);

    // Closes `ds` unless it holds changes the server has not taken; answers whether it closed.
    bool closeUnlessPending(data::Dataset& ds);
    // Sends what `ds` holds; a failure is told to the operator, naming the row and the section.
    void saveShowingFailure(data::Dataset& ds, const QString& what, const QString& section);
    // Opens the accounts, pointed back at every account unless a change of them is still open or pending.
    void openEveryAccount();

    SectionContext& context_;

  private:
    data::Dataset& table_;
    QString title_;
    QString rowName_;
    QWidget* panel_ = nullptr;
};

// A section whose panel is a `Panel`, made on the window over the session's tables.
template <typename Panel> class SectionOf : public Section {
  public:
    using Section::Section;

  protected:
    // The panel; null until the section is first shown.
    Panel* panel() const { return static_cast<Panel*>(Section::panel()); }
    Panel* newPanel(QWidget* window) { return new Panel(context_.dm, context_.messages, window); }
};

// The five sections in the order of their buttons.
std::vector<std::unique_ptr<Section>> makeSections(SectionContext& context);

} // namespace editors
