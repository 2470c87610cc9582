#include "db_controls.h"

#include "platform/codec.h"
#include "widgets/guard.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace widgets {

namespace {

// The navigator's glyphs, drawn at any size: in the buttons' text colour when
// enabled, halfway to the button colour when disabled, whatever the style. A
// character from a font would take the font's thin strokes, which some
// styles and fonts anti-alias to a grey that looks disabled.
class NavigatorGlyph : public QIconEngine {
  public:
    explicit NavigatorGlyph(DBNavigator::Button button) : button_(button) {}
    QIconEngine* clone() const override { return new NavigatorGlyph(button_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QGuiApplication::palette();
        QColor ink = palette.color(QPalette::Active, QPalette::ButtonText);
        if (mode == QIcon::Disabled) {
            const QColor button = palette.color(QPalette::Active, QPalette::Button);
            ink = QColor((ink.red() + button.red()) / 2, (ink.green() + button.green()) / 2,
                         (ink.blue() + button.blue()) / 2);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A 16 by 16 drawing, centred and scaled to the rectangle.
        const qreal side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(side / 16, side / 16);
        QPen pen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        const auto triangle = [&](QPointF a, QPointF b, QPointF c) { painter->drawPolygon(QPolygonF{a, b, c}); };
        switch (button_) {
        case DBNavigator::First:
            painter->drawRect(QRectF(3, 3, 2, 10));
            triangle({12, 3}, {12, 13}, {6, 8});
            break;
        case DBNavigator::Prior:
            triangle({11, 3}, {11, 13}, {5, 8});
            break;
        case DBNavigator::Next:
            triangle({5, 3}, {5, 13}, {11, 8});
            break;
        case DBNavigator::Last:
            triangle({4, 3}, {4, 13}, {10, 8});
            painter->drawRect(QRectF(11, 3, 2, 10));
            break;
        case DBNavigator::Insert:
            painter->drawRect(QRectF(3, 7, 10, 2));
            painter->drawRect(QRectF(7, 3, 2, 10));
            break;
        case DBNavigator::Delete:
            painter->drawRect(QRectF(3, 7, 10, 2));
            break;
        case DBNavigator::Edit:
            triangle({3, 11}, {13, 11}, {8, 5});
            break;
        case DBNavigator::Post:
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawPolyline(QPolygonF{{3, 8.5}, {6.5, 12}, {13, 4.5}});
            break;
        case DBNavigator::Cancel:
            painter->setPen(pen);
            painter->drawLine(QPointF(4, 4), QPointF(12, 12));
            painter->drawLine(QPointF(12, 4), QPointF(4, 12));
            break;
        case DBNavigator::Refresh:
            pen.setWidthF(1.8);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            // Three quarters of a circle, the arrow at its open end.
            painter->drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
            painter->setPen(Qt::NoPen);
            painter->setBrush(ink);
            triangle({8, 0.8}, {8, 6.2}, {11.6, 3.5});
            break;
        }
        painter->restore();
    }

  private:
    DBNavigator::Button button_;
};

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
    for (QChar c : input)
        if (!accepts(c)) return Invalid;
    return Acceptable;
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

FieldLink::~FieldLink() {
    if (dataset_ && hook_) dataset_->removeUpdateHook(hook_);
}

void FieldLink::bind(data::Dataset* dataset, const QString& field) {
    if (dataset_) {
        if (hook_) dataset_->removeUpdateHook(hook_);
        disconnect(dataset_, nullptr, this, nullptr);
    }
    dataset_ = dataset;
    field_ = field;
    hook_ = dataset->addUpdateHook([this] { flush(); });
    connect(dataset, &data::Dataset::changed, this, [this] {
        // Entering editing on the same row changes no value: the text, caret and
        // selection that the operator is typing into stay as they are.
        if (dataset_->currentRow() == lastRow_ && lastState_ == data::State::Browse &&
            dataset_->state() == data::State::Edit) {
            lastState_ = data::State::Edit;
            return;
        }
        const bool moved = dataset_->currentRow() != lastRow_ || dataset_->state() != lastState_;
        if (moved && dataset_->state() != data::State::Edit && dataset_->state() != data::State::Insert)
            dirty_ = false;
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
    return c < 0 ? nullptr : &dataset_->fields()[c];
}

void FieldLink::load() {
    lastRow_ = dataset_ ? dataset_->currentRow() : -1;
    lastState_ = dataset_ ? dataset_->state() : data::State::Closed;
    const int c = column();
    QString text;
    if (c >= 0 && dataset_->active()) {
        text = control_->hasFocus() ? dataset_->editText(dataset_->currentRow(), c)
                                    : dataset_->displayText(dataset_->currentRow(), c);
    }
    write_(text);
    emit reloaded();
}

bool FieldLink::beginTyping() {
    if (!dataset_ || !dataset_->active()) return false;
    if (dataset_->state() == data::State::Edit || dataset_->state() == data::State::Insert) return true;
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
    if (c < 0 || (dataset_->state() != data::State::Edit && dataset_->state() != data::State::Insert)) {
        dirty_ = false;
        return;
    }
    dataset_->setText(c, read_());
    dirty_ = false;
}

// ---- DBEdit ----

DBEdit::DBEdit(platform::Messages& messages, QWidget* parent)
    : QLineEdit(parent),
      link_(
          this, messages, [this] { return text(); }, [this](const QString& t) { setText(t); }),
      validator_(new FieldValidator(this)) {
    setValidator(validator_);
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
        if (const QChar c = typedChar(e); !c.isNull() && !validator_->accepts(c)) {
            link_.messages().beep();
            e->accept();
            return;
        }
        if (!link_.beginTyping()) {
            e->accept();
            return;
        }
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
        if (const QChar c = typedChar(e); !c.isNull() && !validator_->accepts(c)) {
            link_.messages().beep();
            e->accept();
            return;
        }
        if (!link_.beginTyping()) {
            e->accept();
            return;
        }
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
            addItem(list_->displayText(r, textCol), key);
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
    dataset_ = dataset;
    field_ = field;
    connect(dataset, &data::Dataset::changed, this, [this] { load(); });
    connect(dataset, &data::Dataset::fieldChanged, this, [this] { load(); });
    load();
}

void DBText::load() {
    const int c = dataset_ ? dataset_->fieldIndex(field_) : -1;
    setText(c >= 0 && dataset_->active() ? dataset_->displayText(dataset_->currentRow(), c) : QString());
}

// ---- DBNavigator ----

DBNavigator::DBNavigator(platform::Messages& messages, QWidget* parent)
    : QWidget(parent), messages_(messages) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    static const char* hints[10] = {"Primeiro registro", "Registro anterior", "Próximo registro",
                                    "Último registro",   "Incluir registro",  "Excluir registro",
                                    "Alterar registro",  "Gravar alteração",  "Cancelar alteração",
                                    "Atualizar dados"};
    for (int i = 0; i < 10; ++i) {
        auto* b = new QToolButton(this);
        b->setIcon(QIcon(new NavigatorGlyph(Button(i))));
        b->setToolTip(QString::fromUtf8(hints[i]));
        b->setAccessibleName(QString::fromUtf8(hints[i]));
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        buttons_[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] { click(Button(i)); });
    }
}

void DBNavigator::bind(data::Dataset* dataset) {
    dataset_ = dataset;
    connect(dataset, &data::Dataset::changed, this, [this] { updateButtons(); });
    connect(dataset, &data::Dataset::fieldChanged, this, [this] { updateButtons(); });
    updateButtons();
}

void DBNavigator::click(Button b) {
    if (!dataset_) return;
    data::Dataset& d = *dataset_;
    guarded(messages_, d, [&] {
        switch (b) {
        case First:
            d.first();
            break;
        case Prior:
            d.prior();
            break;
        case Next:
            d.next();
            break;
        case Last:
            d.last();
            break;
        case Insert:
            d.insert();
            break;
        case Delete:
            if (messages_.ask(data::deleteRecordQuestion())) d.remove();
            break;
        case Edit:
            d.edit();
            break;
        case Post:
            d.post();
            break;
        case Cancel:
            d.cancel();
            break;
        case Refresh:
            d.refresh();
            break;
        }
    });
    updateButtons();
}

void DBNavigator::updateButtons() {
    const bool active = dataset_ && dataset_->active();
    const bool editing =
        active && (dataset_->state() == data::State::Edit || dataset_->state() == data::State::Insert);
    const bool browsing = active && !editing;
    const bool atStart = !active || dataset_->currentRow() <= 0;
    const bool atEnd = !active || dataset_->currentRow() >= dataset_->recordCount() - 1;
    buttons_[First]->setEnabled(browsing && !atStart);
    buttons_[Prior]->setEnabled(browsing && !atStart);
    buttons_[Next]->setEnabled(browsing && !atEnd);
    buttons_[Last]->setEnabled(browsing && !atEnd);
    buttons_[Insert]->setEnabled(browsing);
    buttons_[Delete]->setEnabled(browsing && !dataset_->isEmpty());
    buttons_[Edit]->setEnabled(browsing);
    buttons_[Post]->setEnabled(editing);
    buttons_[Cancel]->setEnabled(editing);
    buttons_[Refresh]->setEnabled(browsing);
}

} // namespace widgets
