#include "db_grid.h"

#include "widgets/db_controls.h"
#include "widgets/guard.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

namespace widgets {

namespace {

// Editors of the grid's cells: a list for pick-list columns, a masked box
// for dates, a plain box otherwise; all refuse what the column cannot hold.
class GridDelegate : public QStyledItemDelegate {
  public:
    GridDelegate(DatasetModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        const GridColumn& col = model_->columns()[index.column()];
        data::Dataset* ds = model_->dataset();
        const int fc = model_->fieldColumn(index.column());
        const data::Field* f = fc >= 0 ? &ds->fields()[fc] : nullptr;
        auto* validator = new FieldValidator(parent);
        if (!col.pickList.isEmpty()) {
            auto* box = new QComboBox(parent);
            box->setEditable(true);
            box->setInsertPolicy(QComboBox::NoInsert);
            box->addItems(col.pickList);
            box->lineEdit()->setValidator(validator);
            limitToColumn(box->lineEdit(), validator, f);
            return box;
        }
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (f && f->type == data::FieldType::Date && !f->editMask.isEmpty()) {
            // Day and month may stay empty, the two year digits must be typed.
            const QChar sep = ds->separators().date;
            edit->setInputMask(QString("00") + sep + "00" + sep + "99;_");
        } else {
            edit->setValidator(validator);
            limitToColumn(edit, validator, f);
        }
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->setEditText(text);
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        QString text;
        if (auto* box = qobject_cast<QComboBox*>(editor))
            text = box->currentText();
        else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            text = edit->text();
            // A masked date is read as shown, blanks as spaces, so that a refusal quotes what the operator
            // saw.
            if (!edit->inputMask().isEmpty())
                text = !edit->hasAcceptableInput() && edit->displayText().count('_') == 6
                           ? QString()
                           : edit->displayText().replace('_', ' ');
        }
        if (text == index.data(Qt::EditRole).toString()) return;
        model->setData(index, text, Qt::EditRole);
    }

  private:
    DatasetModel* model_;
};

} // namespace

// ---- DatasetModel ----

DatasetModel::DatasetModel(platform::Messages& messages, QObject* parent)
    : QAbstractTableModel(parent), messages_(messages) {}

void DatasetModel::bind(data::Dataset* dataset) {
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
    if (role == Qt::DisplayRole) return dataset_->displayText(index.row(), fc);
    if (role == Qt::EditRole) return dataset_->editText(index.row(), fc);
    if (role == Qt::TextAlignmentRole) return int(columns_[index.column()].alignment);
    return {};
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !dataset_) return false;
    const int fc = fieldColumn(index.column());
    return guarded(messages_, *dataset_, [&] {
        if (dataset_->currentRow() != index.row()) dataset_->moveTo(index.row());
        dataset_->edit();
        dataset_->setText(fc, value.toString());
    });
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
    setItemDelegate(new GridDelegate(model_, this));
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

void DBGrid::bind(data::Dataset* dataset) {
    model_->bind(dataset);
}

void DBGrid::setColumns(QVector<GridColumn> cols) {
    model_->setColumns(std::move(cols));
    for (int i = 0; i < model_->columns().size(); ++i)
        setColumnWidth(i, model_->columns()[i].width);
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
    QTableView::currentChanged(current, previous);
    if (following_ || !current.isValid()) return;
    data::Dataset* ds = model_->dataset();
    if (!ds || !ds->active() || current.row() == ds->currentRow()) return;
    // Moving to another row posts the row being typed; a refusal keeps the grid on it.
    guarded(messages_, *ds, [&] { ds->moveTo(current.row()); });
    followDataset();
}

void DBGrid::keyPressEvent(QKeyEvent* e) {
    data::Dataset* ds = model_->dataset();
    const bool editable = !model_->readOnly() && ds && ds->active();
    if (editable && state() != QAbstractItemView::EditingState) {
        if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
            guarded(messages_, *ds, [&] { ds->insert(); });
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
            if (!ds->isEmpty() && messages_.ask(data::deleteRecordQuestion()))
                guarded(messages_, *ds, [&] { ds->remove(); });
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Down && e->modifiers() == Qt::NoModifier &&
            (ds->isEmpty() || ds->currentRow() == ds->recordCount() - 1)) {
            // Moving below the last row starts a new one, unless that row is an untouched new one.
            if (!(ds->state() == data::State::Insert && !ds->modified()))
                guarded(messages_, *ds, [&] { ds->append(); });
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_Escape &&
            (ds->state() == data::State::Insert || ds->state() == data::State::Edit)) {
            ds->cancel();
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

} // namespace widgets
