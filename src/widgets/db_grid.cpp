#include "db_grid.h"

#include "data/dataset_report.h"
#include "widgets/db_controls.h"
#include "widgets/guard.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionHeader>

#include <algorithm>

namespace widgets {

namespace {

// Marks an editor whose text the operator changed.
constexpr const char* kTyped = "tfTyped";

// Editors of the grid's cells: a list for pick-list columns, a masked box
// for dates, a plain box otherwise; all refuse what the column cannot hold.
class GridDelegate : public QStyledItemDelegate {
  public:
    GridDelegate(DBGrid* grid, DatasetModel* model) : QStyledItemDelegate(grid), grid_(grid), model_(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        const GridColumn& col = model_->columns()[index.column()];
        data::Dataset* ds = model_->dataset();
        const int fc = model_->fieldColumn(index.column());
        const data::Field* f = fc >= 0 ? &ds->shape().columns[fc] : nullptr;
        QWidget* editor = nullptr;
        QLineEdit* line = nullptr;
        if (!col.pickList.isEmpty()) {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->addItems(col.pickList);
            auto* validator = new FieldValidator(box); // goes with its editor
            box->lineEdit()->setValidator(validator);
            limitToColumn(box->lineEdit(), validator, f);
            QObject::connect(box, &QComboBox::activated, grid_, [this, box, index] {
                box->setProperty(kTyped, true);
                grid_->cellChangedByOperator(index);
            });
            editor = box;
            line = box->lineEdit();
        } else {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(false);
            if (f && f->type == data::FieldType::Date && !f->editMask.isEmpty()) {
                // Day and month may stay empty, the year digits must be typed:
                // two, or four where the stored year is shown with four.
                const QChar sep = ds->separators().date;
                const QString shown = index.data(Qt::EditRole).toString();
                const bool fourDigits = shown.size() - shown.lastIndexOf(sep) - 1 == 4;
                edit->setInputMask(QString("00") + sep + "00" + sep + (fourDigits ? "9999;_" : "99;_"));
            } else {
                auto* validator = new FieldValidator(edit); // goes with its editor
                edit->setValidator(validator);
                limitToColumn(edit, validator, f);
            }
            editor = line = edit;
        }
        // Whatever changes the cell's text (a key, an input method, a paste,
        // an undo) puts its row into editing, as typing does.
        QObject::connect(line, &QLineEdit::textEdited, grid_, [this, editor, index] {
            editor->setProperty(kTyped, true);
            grid_->cellChangedByOperator(index);
        });
        grid_->editorOpened(editor, index);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The row re-shown (it entered editing, another column changed) never
        // takes back what the operator typed into the cell.
        if (editor->property(kTyped).toBool()) return;
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->setEditText(text);
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        const QString text = DBGrid::editorText(editor);
        if (text == index.data(Qt::EditRole).toString()) return;
        model->setData(index, text, Qt::EditRole);
    }

  private:
    DBGrid* grid_;
    DatasetModel* model_;
};

} // namespace

QString DBGrid::editorText(QWidget* editor) {
    if (auto* box = qobject_cast<QComboBox*>(editor)) return box->currentText();
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) return {};
    if (edit->inputMask().isEmpty()) return edit->text();
    // A masked date is read as shown, blanks as "_", so that a refusal quotes
    // what the operator saw; a mask left wholly blank is an empty date.
    const QString shown = edit->displayText();
    return shown.count('_') == 6 ? QString() : shown;
}

// ---- DatasetModel ----

DatasetModel::DatasetModel(platform::Messages& messages, QObject* parent)
    : QAbstractTableModel(parent), messages_(messages) {}

void DatasetModel::bind(data::Dataset* dataset) {
    if (dataset_)
        disconnect(dataset_, nullptr, this, nullptr); // bound again: the old table no longer shows here
    beginResetModel();
    dataset_ = dataset;
    rows_ = dataset->active() ? dataset->recordCount() : 0;
    endResetModel();
    connect(dataset, &data::Dataset::changed, this, [this] { datasetChanged(); });
    connect(dataset, &data::Dataset::fieldChanged, this, [this](int col) {
        const int row = dataset_->currentRow();
        for (int c = 0; c < columns_.size(); ++c)
            if (fieldColumn(c) == col) emit dataChanged(index(row, c), index(row, c));
    });
}

void DatasetModel::setColumns(QVector<GridColumn> cols) {
    beginResetModel();
    columns_ = std::move(cols);
    endResetModel();
}

void DatasetModel::datasetChanged() {
    const int now = dataset_ && dataset_->active() ? dataset_->recordCount() : 0;
    if (now != rows_) {
        beginResetModel();
        rows_ = now;
        endResetModel();
    } else if (rows_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    }
    emit currentMoved(dataset_ && dataset_->active() ? dataset_->currentRow() : -1);
}

int DatasetModel::fieldColumn(int gridColumn) const {
    if (!dataset_ || gridColumn < 0 || gridColumn >= columns_.size()) return -1;
    return dataset_->fieldIndex(columns_[gridColumn].field);
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}
int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!dataset_ || !dataset_->active() || !index.isValid()) return {};
    const int fc = fieldColumn(index.column());
    if (role == Qt::DisplayRole) return dataset_->text(index.row(), fc);
    if (role == Qt::EditRole) return dataset_->text(index.row(), fc, data::Dataset::TextFor::Edit);
    if (role == Qt::TextAlignmentRole) return int(columns_[index.column()].alignment);
    return {};
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !dataset_) return false;
    return guarded(messages_, *dataset_, [&] { writeCell(index, value.toString()); });
}

void DatasetModel::writeCell(const QModelIndex& index, const QString& text) {
    const int fc = fieldColumn(index.column());
    if (dataset_->currentRow() != index.row()) dataset_->moveTo(index.row());
    dataset_->edit();
    dataset_->setText(dataset_->shape().columns[fc].name, text);
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size())
        return columns_[section].title;
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section < columns_.size())
        return int(columns_[section].alignment);
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!readOnly_ && index.isValid() && !columns_[index.column()].readOnly &&
        fieldColumn(index.column()) >= 0)
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- DBGrid ----

DBGrid::DBGrid(platform::Messages& messages, QWidget* parent)
    : QTableView(parent), messages_(messages), model_(new DatasetModel(messages, this)) {
    setModel(model_);
    setItemDelegate(new GridDelegate(this, model_));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(model_, &DatasetModel::currentMoved, this, [this] { followDataset(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { followDataset(); });
}

DBGrid::~DBGrid() = default;

void DBGrid::bind(data::Dataset* dataset) {
    model_->bind(dataset);
    nameColumns();
    // A cell being typed reaches the row before every post, whoever asks for it.
    hook_ = dataset->addUpdateHook([this] { commitOpenEditor(); }); // the old one goes with its handle
}

void DBGrid::editorOpened(QWidget* editor, const QModelIndex& index) {
    editor_ = editor;
    editorIndex_ = index;
}

void DBGrid::tellOnce(const QString& text) {
    // One move of the operator can close the cell and change the row: one refusal, one message.
    if (text == told_) return;
    told_ = text;
    messages_.show(text);
}

void DBGrid::cellChangedByOperator(const QModelIndex& index) {
    told_.clear();
    data::Dataset* ds = model_->dataset();
    if (!ds || !ds->active()) return;
    if (ds->currentRow() == index.row() && ds->editing()) return;
    guarded(messages_, *ds, [&] {
        if (ds->currentRow() != index.row()) ds->moveTo(index.row());
        ds->edit();
    });
}

void DBGrid::commitOpenEditor() {
    if (!editor_ || !editorIndex_.isValid()) return;
    const QString text = editorText(editor_);
    if (text == editorIndex_.data(Qt::EditRole).toString()) return;
    model_->writeCell(editorIndex_, text);
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    const bool opened = QTableView::edit(index, trigger, event);
    // Installed after the delegate's filter, so it sees the keys first.
    if (opened && editor_) editor_->installEventFilter(this);
    return opened;
}

bool DBGrid::eventFilter(QObject* watched, QEvent* e) {
    if (watched == editor_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        auto* line = qobject_cast<QLineEdit*>(editor_);
        const bool leaves =
            key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter;
        // A date whose mask is not filled would silently keep the focus: the
        // operator is told why, or an emptied date is taken as empty.
        if (leaves && line && !line->inputMask().isEmpty() && !line->hasAcceptableInput()) {
            data::Dataset* ds = model_->dataset();
            if (ds && guarded(messages_, *ds, [this] { commitOpenEditor(); }))
                QTableView::closeEditor(line, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    return QTableView::eventFilter(watched, e);
}

void DBGrid::commitData(QWidget* editor) {
    data::Dataset* ds = model_->dataset();
    if (editor != editor_ || !ds) {
        QTableView::commitData(editor);
        return;
    }
    refusal_.clear();
    try {
        commitOpenEditor();
    } catch (const std::exception& e) {
        refusal_ = data::failureText(*ds, e);
    }
}

void DBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Another window took the focus (a message box, another program): the cell
    // stays open as it is; it is written when its row is posted.
    if (editor == editor_ && hint == QAbstractItemDelegate::NoHint && !editor->isActiveWindow()) {
        refusal_.clear();
        return;
    }
    // The toolkit closes a cell whose mask is not filled without committing
    // it (the focus left, the row changed): the typed text is tried here, and
    // refused aloud, instead of being dropped.
    if (editor == editor_ && refusal_.isEmpty() && hint != QAbstractItemDelegate::RevertModelCache &&
        editor->property(kTyped).toBool())
        commitData(editor);
    if (editor == editor_ && !refusal_.isEmpty()) {
        // The cell keeps the typed text and its row stays in editing. When the
        // operator moved to another row, the move itself reports the refusal.
        const QString why = refusal_;
        refusal_.clear();
        if (!changingCurrent_) tellOnce(why);
        return;
    }
    QTableView::closeEditor(editor, hint);
    if (editor == editor_) editor_ = nullptr;
}

// A column's title names it where no box of a section gives it a caption.
void DBGrid::nameColumns() {
    if (data::Dataset* ds = model_->dataset())
        for (const GridColumn& c : model_->columns())
            ds->setCaption(c.field, c.title.trimmed(), false);
}

void DBGrid::setColumns(QVector<GridColumn> cols) {
    model_->setColumns(std::move(cols));
    nameColumns();
    fitColumns();
}

// Each column as wide as it was given, or as its title needs in the style
// and font of the moment, whichever is wider: some styles' header margins
// leave no room for short titles in narrow columns.
void DBGrid::fitColumns() {
    const QHeaderView* header = horizontalHeader();
    for (int i = 0; i < model_->columns().size(); ++i) {
        const GridColumn& col = model_->columns()[i];
        QStyleOptionHeader opt;
        opt.initFrom(header);
        opt.orientation = Qt::Horizontal;
        opt.section = i;
        opt.text = col.title;
        opt.textAlignment = col.alignment;
        const int title =
            header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header).width();
        setColumnWidth(i, std::max(col.width, title));
    }
}

void DBGrid::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::FontChange) fitColumns();
}

void DBGrid::setReadOnly(bool on) {
    model_->setReadOnly(on);
    setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                       : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
}

void DBGrid::followDataset() {
    data::Dataset* ds = model_->dataset();
    if (!ds || !ds->active() || ds->currentRow() < 0) return;
    following_ = true;
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex target = model_->index(ds->currentRow(), col);
    if (currentIndex() != target) setCurrentIndex(target);
    following_ = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    changingCurrent_ = true;
    QTableView::currentChanged(current, previous);
    changingCurrent_ = false;
    if (following_ || !current.isValid()) return;
    data::Dataset* ds = model_->dataset();
    if (!ds || !ds->active() || current.row() == ds->currentRow()) return;
    // Moving to another row posts the row being typed; a refusal keeps the grid on it.
    try {
        ds->moveTo(current.row());
    } catch (const std::exception& e) {
        tellOnce(data::failureText(*ds, e));
    }
    followDataset();
}

void DBGrid::mousePressEvent(QMouseEvent* e) {
    QTableView::mousePressEvent(e);
    told_.clear(); // the next move may be refused aloud again
}

void DBGrid::keyPressEvent(QKeyEvent* e) {
    handleKey(e);
    told_.clear();
}

void DBGrid::handleKey(QKeyEvent* e) {
    data::Dataset* ds = model_->dataset();
    const bool editable = !model_->readOnly() && ds && ds->active();
    if (editable && state() != QAbstractItemView::EditingState) {
        if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
            guarded(messages_, *ds, [&] { ds->insert(); });
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
            if (ds->recordCount() > 0 && messages_.ask(data::deleteRecordQuestion()))
                guarded(messages_, *ds, [&] { ds->remove(); });
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Down && e->modifiers() == Qt::NoModifier &&
            (ds->recordCount() == 0 || ds->currentRow() == ds->recordCount() - 1)) {
            // Moving below the last row starts a new one, unless that row is an untouched new one.
            if (!(ds->state() == data::State::Insert && !ds->modified()))
                guarded(messages_, *ds, [&] { ds->insert(data::Dataset::Place::AtEnd); });
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Escape && ds->editing()) {
            ds->cancel();
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

} // namespace widgets
