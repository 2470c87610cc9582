#include "db_controls.h"

#include "platform/codec.h"
#include "widgets/guard.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

namespace widgets {

namespace {

// The character a key types into the box; none for a shortcut (Ctrl or Alt
// held), whose text some platforms give as its letter: Ctrl+V is a paste into
// a number box, not a "v".
QChar typedChar(const QKeyEvent* e) {
    const QString t = e->text();
    if (t.isEmpty() || !t[0].isPrint() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return {};
    return t[0];
}

bool editsText(QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord) ||
        e->matches(QKeySequence::DeleteStartOfWord))
        return true;
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
    return !typedChar(e).isNull();
}

// The first turn of a key that edits a bound box: a character the column cannot
// hold is refused with a beep, and the row goes into editing. Answers whether
// the key goes on to the box; one that does not is taken here.
bool admitsEditingKey(QKeyEvent* e, const FieldValidator& validator, FieldLink& link) {
    if (const QChar c = typedChar(e); !c.isNull() && !validator.accepts(c)) {
        link.messages().beep();
        e->accept();
        return false;
    }
    if (!link.beginTyping()) {
        e->accept();
        return false;
    }
    return true;
}

// Runs a control's key-press handler; answers whether the key was cancelled.
bool runKeyPress(const KeyPressHandler& handler, QKeyEvent* e, platform::Messages& messages) {
    if (!handler || e->text().isEmpty()) return false;
    QChar c = e->text().at(0);
    bool cancelled = false;
    guarded(messages, [&] {
        handler(c);
        cancelled = c.isNull();
    });
    if (cancelled) e->accept();
    return cancelled;
}

// The operator changed the text of `box`: the link takes it, and the caret
// stays where it was when the text did not have to be shown again.
void takeOperatorText(QLineEdit* box, FieldLink& link) {
    const int caret = box->cursorPosition();
    const QString before = box->text();
    link.changedByOperator();
    if (box->text() == before) box->setCursorPosition(caret);
}

} // namespace

bool refusesCommit(const QInputMethodEvent* e, const FieldValidator& validator) {
    for (QChar c : e->commitString())
        if (!validator.accepts(c)) return true;
    return false;
}

// ---- FieldValidator ----

bool FieldValidator::accepts(QChar c) const {
    if (!platform::isCp1252(c)) return false;
    if (integerOnly_) return c.isDigit() && c.unicode() < 128 ? true : (c == '+' || c == '-');
    return true;
}

QValidator::State FieldValidator::validate(QString& input, int&) const {
    refused_.clear();
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (accepts(input[i])) continue;
        const bool pair = input[i].isHighSurrogate() && i + 1 < input.size() && input[i + 1].isLowSurrogate();
        refused_ = input.mid(i, pair ? 2 : 1);
        return Invalid;
    }
    return Acceptable;
}

QString refusedCharacterMessage(const QString& character) {
    return QString("O caractere \"%1\" não pode ser gravado neste campo: o texto não foi colado.")
        .arg(character);
}

void tellRefusedText(QLineEdit* box, const FieldValidator* validator, platform::Messages& messages) {
    QObject::connect(box, &QLineEdit::inputRejected, box, [box, validator, &messages] {
        // A text only too long was cut at the column's length, as typed keys stop there.
        const QString refused = validator->takeRefused();
        if (refused.isEmpty()) return;
        messages.beep();
        // Once the box is done with the refused text: the message takes the focus from it.
        QTimer::singleShot(0, box, [&messages, refused] { messages.show(refusedCharacterMessage(refused)); });
    });
}

void limitToColumn(QLineEdit* box, FieldValidator* validator, const data::Field* column) {
    if (!column) return;
    validator->setIntegerOnly(column->type == data::FieldType::Integer);
    box->setMaxLength(column->type == data::FieldType::Text && column->size > 0 ? column->size : 32767);
}

// ---- FieldLink ----

FieldLink::FieldLink(QWidget* control, platform::Messages& messages, std::function<QString()> read,
                     std::function<void(const QString&)> write)
    : QObject(control), control_(control), messages_(messages), read_(std::move(read)),
      write_(std::move(write)) {}

FieldLink::~FieldLink() = default;

void FieldLink::bind(data::Dataset* dataset, const QString& field) {
    if (dataset_) disconnect(dataset_, nullptr, this, nullptr);
    dataset_ = dataset;
    field_ = field;
    hook_ = dataset->addUpdateHook([this] { flush(); }); // the old one goes with its handle
    connect(dataset, &data::Dataset::changed, this, [this] {
        // Entering editing on the same row changes no value: the text, caret and
        // selection that the operator is typing into stay as they are.
        if (dataset_->currentRow() == lastRow_ && lastState_ == data::State::Browse &&
            dataset_->state() == data::State::Edit) {
            lastState_ = data::State::Edit;
            return;
        }
        const bool moved = dataset_->currentRow() != lastRow_ || dataset_->state() != lastState_;
        if (moved && !dataset_->editing()) dirty_ = false;
        if (moved && lastState_ == data::State::Browse) dirty_ = false;
        if (!dirty_) load();
    });
    connect(dataset, &data::Dataset::fieldChanged, this, [this](int col) {
        if (col == column() && !dirty_) load();
    });
    load();
}

int FieldLink::column() const {
    return dataset_ ? dataset_->fieldIndex(field_) : -1;
}

const data::Field* FieldLink::fieldDef() const {
    const int c = column();
    return c < 0 ? nullptr : &dataset_->shape().columns[c];
}

void FieldLink::load() {
    lastRow_ = dataset_ ? dataset_->currentRow() : -1;
    lastState_ = dataset_ ? dataset_->state() : data::State::Closed;
    const int c = column();
    QString text;
    if (c >= 0 && dataset_->active()) {
        text = dataset_->text(dataset_->currentRow(), c,
                              control_->hasFocus() ? data::Dataset::TextFor::Edit
                                                   : data::Dataset::TextFor::Display);
    }
    write_(text);
    emit reloaded();
}

bool FieldLink::beginTyping() {
    if (!dataset_ || !dataset_->active()) return false;
    if (dataset_->editing()) return true;
    return guarded(messages_, [this] { dataset_->edit(); });
}

void FieldLink::changedByOperator() {
    const QString text = read_();
    if (!beginTyping()) {
        dirty_ = false;
        load();
        return;
    }
    // Entering editing may have shown the stored row again (a new row on an
    // empty table): the operator's text wins.
    if (read_() != text) write_(text);
    dirty_ = true;
    typedText_ = text;
}

void FieldLink::flush() {
    if (!dirty_ || !dataset_) return;
    const int c = column();
    if (c < 0 || !dataset_->editing()) {
        dirty_ = false;
        return;
    }
    dataset_->setText(field_, read_());
    dirty_ = false;
}

// ---- DBEdit ----

DBEdit::DBEdit(platform::Messages& messages, QWidget* parent)
    : QLineEdit(parent),
      link_(
          this, messages, [this] { return text(); }, [this](const QString& t) { setText(t); }),
      validator_(new FieldValidator(this)) {
    setValidator(validator_);
    tellRefusedText(this, validator_, messages);
    connect(this, &QLineEdit::textEdited, this, [this] { takeOperatorText(this, link_); });
    connect(&link_, &FieldLink::reloaded, this, [this] { applyField(); });
}

void DBEdit::bind(data::Dataset* dataset, const QString& field) {
    link_.bind(dataset, field);
}

void DBEdit::applyField() {
    limitToColumn(this, validator_, link_.fieldDef());
}

void DBEdit::setFlat() {
    setFrame(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    setPalette(p);
}

void DBEdit::keyPressEvent(QKeyEvent* e) {
    if (runKeyPress(keyPress, e, link_.messages())) return;
    if (!isReadOnly() && editsText(e)) {
        if (!admitsEditingKey(e, *validator_, link_)) return;
    }
    QLineEdit::keyPressEvent(e);
}

void DBEdit::inputMethodEvent(QInputMethodEvent* e) {
    if (!isReadOnly() && refusesCommit(e, *validator_)) {
        link_.messages().beep();
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

void DBEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (!link_.dirty()) link_.load();
}

void DBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    guarded(link_.messages(), [this] { link_.flush(); });
    if (!link_.dirty()) link_.load();
}

// ---- DBComboBox ----

DBComboBox::DBComboBox(platform::Messages& messages, QWidget* parent)
    : QComboBox(parent),
      link_(
          this, messages, [this] { return currentText(); }, [this](const QString& t) { showText(t); }),
      validator_(new FieldValidator(this)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setValidator(validator_);
    tellRefusedText(lineEdit(), validator_, messages);
    // The box holds exactly what was typed: no item's longer text is completed
    // into it, and leaving it does not swap the text for an item that matches
    // it regardless of case (nor report that item as chosen).
    setCompleter(nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { takeOperatorText(lineEdit(), link_); });
    connect(this, &QComboBox::activated, this, [this](int index) {
        showText(itemText(index));
        link_.changedByOperator();
    });
    // Filling or emptying the list makes the box show a list item: it shows
    // the stored value (or what the operator is typing) again.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { listChanged(); });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { listChanged(); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { listChanged(); });
    connect(&link_, &FieldLink::reloaded, this, [this] { applyField(); });
}

void DBComboBox::showText(const QString& text) {
    loading_ = true;
    // The list marks the stored value when it holds it, and nothing otherwise.
    setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setEditText(text);
    loading_ = false;
}

void DBComboBox::listChanged() {
    if (loading_) return;
    if (link_.dirty())
        showText(link_.typedText());
    else
        link_.load();
}

void DBComboBox::inputMethodEvent(QInputMethodEvent* e) {
    if (refusesCommit(e, *validator_)) {
        link_.messages().beep();
        e->accept();
        return;
    }
    QComboBox::inputMethodEvent(e);
}

void DBComboBox::bind(data::Dataset* dataset, const QString& field) {
    link_.bind(dataset, field);
}

void DBComboBox::applyField() {
    limitToColumn(lineEdit(), validator_, link_.fieldDef());
}

void DBComboBox::keyPressEvent(QKeyEvent* e) {
    if (runKeyPress(keyPress, e, link_.messages())) return;
    const bool chooses = e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp ||
                         e->key() == Qt::Key_PageDown;
    if (editsText(e) || chooses) {
        if (!admitsEditingKey(e, *validator_, link_)) return;
        if (chooses) {
            QComboBox::keyPressEvent(e);
            link_.changedByOperator();
            return;
        }
    }
    QComboBox::keyPressEvent(e);
}

void DBComboBox::wheelEvent(QWheelEvent* e) {
    e->ignore();
}

void DBComboBox::focusInEvent(QFocusEvent* e) {
    QComboBox::focusInEvent(e);
    if (!link_.dirty()) link_.load();
}

void DBComboBox::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason) return; // its own list is open
    guarded(link_.messages(), [this] { link_.flush(); });
    if (!link_.dirty()) link_.load();
    // Leaving the box means another control of the window took the focus,
    // not that the window itself lost it (another program, a message box).
    if (onExit && e->reason() != Qt::ActiveWindowFocusReason) guarded(link_.messages(), onExit);
}

// ---- DBLookupComboBox ----

DBLookupComboBox::DBLookupComboBox(platform::Messages& messages, QWidget* parent)
    : QComboBox(parent), messages_(messages) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this](int index) { pick(index); });
}

void DBLookupComboBox::bind(data::Dataset* dataset, const QString& field, data::Dataset* list,
                            const QString& keyField, const QString& listField) {
    // Bound again: the old tables no longer rebuild the list.
    if (dataset_) disconnect(dataset_, nullptr, this, nullptr);
    if (list_) disconnect(list_, nullptr, this, nullptr);
    dataset_ = dataset;
    list_ = list;
    field_ = field;
    keyField_ = keyField;
    listField_ = listField;
    connect(dataset, &data::Dataset::changed, this, [this] { rebuild(); });
    connect(dataset, &data::Dataset::fieldChanged, this, [this] { rebuild(); });
    connect(list, &data::Dataset::changed, this, [this] { rebuild(); });
    rebuild();
}

void DBLookupComboBox::rebuild() {
    if (loading_) return;
    loading_ = true;
    clear();
    int selected = -1;
    if (list_ && list_->active()) {
        const int keyCol = list_->fieldIndex(keyField_);
        const int textCol = list_->fieldIndex(listField_);
        const QVariant stored = dataset_ && dataset_->active() && dataset_->fieldIndex(field_) >= 0
                                    ? dataset_->value(field_)
                                    : QVariant();
        for (int r = 0; r < list_->recordCount(); ++r) {
            const QVariant key = list_->valueAt(r, keyCol);
            addItem(list_->text(r, textCol), key);
            if (stored.isValid() && key.isValid() && key.toLongLong() == stored.toLongLong() && selected < 0)
                selected = r;
        }
    }
    setCurrentIndex(selected);
    loading_ = false;
}

void DBLookupComboBox::pick(int index) {
    if (!dataset_ || !list_ || index < 0) return;
    guarded(messages_, [&] {
        const QVariant key = itemData(index);
        dataset_->edit();
        dataset_->setValue(field_, key);
        list_->moveTo(index);
    });
    rebuild();
}

void DBLookupComboBox::keyPressEvent(QKeyEvent* e) {
    if (runKeyPress(keyPress, e, messages_)) return;
    QComboBox::keyPressEvent(e);
}

// ---- DBText ----

void DBText::bind(data::Dataset* dataset, const QString& field) {
    if (dataset_)
        disconnect(dataset_, nullptr, this, nullptr); // bound again: the old table no longer shows here
    dataset_ = dataset;
    field_ = field;
    connect(dataset, &data::Dataset::changed, this, [this] { load(); });
    connect(dataset, &data::Dataset::fieldChanged, this, [this] { load(); });
    load();
}

void DBText::load() {
    const int c = dataset_ ? dataset_->fieldIndex(field_) : -1;
    setText(c >= 0 && dataset_->active() ? dataset_->text(dataset_->currentRow(), c) : QString());
}

} // namespace widgets
