// Grid of the rows of a dataset: a QTableView over a model that adapts it.
#pragma once

#include "data/dataset.h"
#include "platform/messages.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

namespace widgets {

struct GridColumn {
    QString field;
    QString title;
    int width = 64;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QStringList pickList;
    bool readOnly = false;
};

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    DatasetModel(platform::Messages& messages, QObject* parent);
    void bind(data::Dataset* dataset);
    data::Dataset* dataset() const { return dataset_; }
    QVector<GridColumn>& columns() { return columns_; }
    void setColumns(QVector<GridColumn> cols);
    void setReadOnly(bool on) { readOnly_ = on; }
    bool readOnly() const { return readOnly_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Writes the operator's text to a cell's column, putting its row into
    // editing; raises the dataset's error when the text cannot be held.
    void writeCell(const QModelIndex& index, const QString& text);
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int fieldColumn(int gridColumn) const;

  signals:
    void currentMoved(int row);

  private:
    void datasetChanged();
    platform::Messages& messages_;
    QPointer<data::Dataset> dataset_;
    QVector<GridColumn> columns_;
    bool readOnly_ = true;
    int rows_ = 0;
};

class DBGrid : public QTableView {
    Q_OBJECT
  public:
    DBGrid(platform::Messages& messages, QWidget* parent = nullptr);
    ~DBGrid() override;
    void bind(data::Dataset* dataset);
    void setColumns(QVector<GridColumn> cols);
    QVector<GridColumn>& columns() { return model_->columns(); }
    void setReadOnly(bool on);
    DatasetModel* datasetModel() const { return model_; }
    data::Dataset* dataset() const { return model_->dataset(); }

    // Typing a letter in a grid does not jump to a row: the row changes only
    // when the operator moves to it.
    void keyboardSearch(const QString&) override {}

    // The cell editor that is open, if any (tests and the delegate).
    QWidget* openEditor() const { return editor_; }
    void editorOpened(QWidget* editor, const QModelIndex& index);
    void cellChangedByOperator(const QModelIndex& index);
    // The text an editor holds, as the column gets it.
    static QString editorText(QWidget* editor);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void commitData(QWidget* editor) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void changeEvent(QEvent* e) override;

  private:
    void nameColumns();
    void fitColumns();
    void followDataset();
    // Writes the open editor's text to its row; raises when it is refused.
    void commitOpenEditor();
    void tellOnce(const QString& text);
    void handleKey(QKeyEvent* e);
    platform::Messages& messages_;
    DatasetModel* model_;
    bool following_ = false;
    bool changingCurrent_ = false;
    data::Dataset::UpdateHook hook_; // while it lives, the dataset asks for the open cell before a post
    QPointer<QWidget> editor_;
    QPersistentModelIndex editorIndex_;
    QString refusal_;
    QString told_; // the refusal last shown, until the operator changes the cell again
};

} // namespace widgets
