// The data-bound controls of the sections: each shows a column of the current
// row of a dataset and writes what the operator types back to it.
#pragma once

#include "data/dataset.h"
#include "platform/messages.h"
#include "widgets/db_navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <utility>

namespace widgets {

// A key-press handler: receives the typed character and may replace it by
// QChar() to cancel the key for the control.
using KeyPressHandler = std::function<void(QChar& key)>;

// Refuses characters a column cannot hold: those without a Windows-1252
// byte everywhere, and all but digits and signs in integer columns.
class FieldValidator : public QValidator {
  public:
    explicit FieldValidator(QObject* parent) : QValidator(parent) {}
    void setIntegerOnly(bool on) { integerOnly_ = on; }
    bool accepts(QChar c) const;
    State validate(QString& input, int& pos) const override;
    // The first character the last refused text held (both halves of a pair
    // beyond the 16-bit range); empty once taken, or when none was refused.
    QString takeRefused() const { return std::exchange(refused_, {}); }

  private:
    bool integerOnly_ = false;
    mutable QString refused_;
};

// The words that name a character the box refused.
QString refusedCharacterMessage(const QString& character);

// A text given to `box` whole (a paste by keys, by its menu or by the middle
// button; a drop) holding a character the column cannot hold is refused whole,
// as the validator does; the operator hears a beep and reads which character.
void tellRefusedText(QLineEdit* box, const FieldValidator* validator, platform::Messages& messages);

// Whether an input method's committed text holds a character the validator
// refuses: the caller drops the commit whole, with a beep, as for a typed key.
bool refusesCommit(const QInputMethodEvent* e, const FieldValidator& validator);

// Makes `box` hold what the column can: at most its length for text, digits
// and signs for integers. A null column leaves the box as it is.
void limitToColumn(QLineEdit* box, FieldValidator* validator, const data::Field* column);

// What a bound box shares: the link to its column, the pending typed text
// and the write-back before a post.
class FieldLink : public QObject {
    Q_OBJECT
  public:
    FieldLink(QWidget* control, platform::Messages& messages, std::function<QString()> read,
              std::function<void(const QString&)> write);
    ~FieldLink() override;

    void bind(data::Dataset* dataset, const QString& field);
    data::Dataset* dataset() const { return dataset_; }
    const QString& field() const { return field_; }
    int column() const;
    const data::Field* fieldDef() const;

    // The operator is about to change the text: the row goes into editing.
    // Answers false when the dataset refuses (closed).
    bool beginTyping();
    // The control's text was changed by the operator, by whatever path (a
    // key, an input method, a paste, a drop, an undo, a list choice): the row
    // goes into editing with that text kept, as for a typed key. When the
    // row cannot be edited the control shows the stored value again.
    void changedByOperator();
    // Writes the typed text to the column; raises the column's error.
    void flush();
    void load();
    bool dirty() const { return dirty_; }
    // The text the operator last gave the control, while dirty.
    const QString& typedText() const { return typedText_; }

    platform::Messages& messages() const { return messages_; }

  signals:
    void reloaded();

  private:
    QWidget* control_;
    platform::Messages& messages_;
    std::function<QString()> read_;
    std::function<void(const QString&)> write_;
    QPointer<data::Dataset> dataset_;
    QString field_;
    data::Dataset::UpdateHook hook_; // while it lives, the dataset asks for the typed text before a post
    bool dirty_ = false;
    QString typedText_;
    int lastRow_ = -1;
    data::State lastState_ = data::State::Closed;
};

// Edit box bound to a column (`DBEdit..`): stops at the column's length,
// takes only digits and signs for integer columns and beeps otherwise.
class DBEdit : public QLineEdit {
    Q_OBJECT
  public:
    DBEdit(platform::Messages& messages, QWidget* parent = nullptr);
    void bind(data::Dataset* dataset, const QString& field);
    FieldLink& link() { return link_; }
    KeyPressHandler keyPress;
    // Shown without a border, in the colour of what lies under it.
    void setFlat();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void applyField();
    FieldLink link_;
    FieldValidator* validator_;
};

// Drop-down list that also accepts typing (`DBComboBox..`, `CBTipo`...).
class DBComboBox : public QComboBox {
    Q_OBJECT
  public:
    DBComboBox(platform::Messages& messages, QWidget* parent = nullptr);
    void bind(data::Dataset* dataset, const QString& field);
    FieldLink& link() { return link_; }
    KeyPressHandler keyPress;
    // Runs when the focus leaves the box.
    std::function<void()> onExit;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    void applyField();
    void showText(const QString& text);
    void listChanged();
    FieldLink link_;
    FieldValidator* validator_;
    bool loading_ = false;
};

// Lookup list: shows `listField` of the rows of `list`, stores their
// `keyField` in the bound column and makes the picked row current.
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
  public:
    DBLookupComboBox(platform::Messages& messages, QWidget* parent = nullptr);
    void bind(data::Dataset* dataset, const QString& field, data::Dataset* list, const QString& keyField,
              const QString& listField);
    KeyPressHandler keyPress;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void rebuild();
    void pick(int index);
    platform::Messages& messages_;
    QPointer<data::Dataset> dataset_, list_;
    QString field_, keyField_, listField_;
    bool loading_ = false;
};

// Read-only text of a column (`DBText1`).
class DBText : public QLabel {
    Q_OBJECT
  public:
    explicit DBText(QWidget* parent = nullptr) : QLabel(parent) {}
    void bind(data::Dataset* dataset, const QString& field);

  private:
    void load();
    QPointer<data::Dataset> dataset_;
    QString field_;
};

} // namespace widgets
