// The table a cached dataset edits, as one value its collaborators share: the
// table's name, how a change finds its row (by the key columns, or by every
// column), the columns as the statement describes them with the formats they
// are shown in, and their captions on screen. The dataset owns it; the row
// sender, the conflict settling and the reports read it.
#pragma once

#include "data/field.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace data {

// How sent changes find their row on the server: by the key columns, or by
// every column (the suite's tables without a key).
enum class UpdateRule { KeyColumns, AllColumns };

// How a column is shown (a display format such as "dd/mm/yy" or "0.00") and
// typed (an entry mask); empty where the column's type decides.
struct ColumnFormat {
    QString display;
    QString editMask;
};

struct TableShape {
    TableShape(QString tableName = {}, UpdateRule updateRule = UpdateRule::AllColumns, QStringList keys = {},
               QHash<QString, ColumnFormat> columnFormats = {})
        : table(std::move(tableName)), rule(updateRule), keyColumns(std::move(keys)),
          formats(std::move(columnFormats)) {}

    QString table;
    UpdateRule rule = UpdateRule::AllColumns;
    QStringList keyColumns;
    // The formats of the columns that have one, by column name in upper case.
    QHash<QString, ColumnFormat> formats;

    // ---- kept by the dataset ----
    // The columns as the last read described them, each with its format; none while closed.
    QVector<Field> columns;
    // The caption the operator sees for a column on screen, by column name in
    // upper case; the controls that show a column set it.
    QHash<QString, QString> captions;

    // Whether changes find their row by the key columns.
    bool locatedByKey() const { return rule == UpdateRule::KeyColumns && !keyColumns.isEmpty(); }
    bool isKeyColumn(int col) const {
        return locatedByKey() && keyColumns.contains(columns[col].name, Qt::CaseInsensitive);
    }
    // The index of the column named `name` (any case); -1 when there is none.
    int column(const QString& name) const { return fieldIndexIn(columns, name); }
    // The caption of column `name` on screen; empty where it has none.
    QString caption(const QString& name) const { return captions.value(name.toUpper()); }
};

} // namespace data
