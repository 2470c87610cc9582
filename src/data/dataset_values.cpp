// The columns of a dataset and the values of its rows: reading them, setting
// those of the row being typed (checked against what the column holds) and
// their text as shown and as typed (the conversions: field_text.cpp).
#include "dataset.h"

#include "data/field_text.h"
#include "data/value_codec.h"

namespace data {

int Dataset::requireField(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0) throw DataError(QString("A coluna %1 não existe na tabela %2.").arg(name, shape_.table));
    return i;
}

QVariant Dataset::valueAt(int row, int col) const {
    if (col < 0 || col >= shape_.columns.size()) return {};
    return store_.valueAt(row, col);
}

QVariant Dataset::value(const QString& field) const {
    return valueAt(store_.current(), requireField(field));
}

void Dataset::setValue(const QString& field, const QVariant& v) {
    const int col = requireField(field);
    requireEditing();
    const QVariant stored = storableValue(shape_.columns[col], v);
    if (sameValue(store_.typing().values[col], stored)) return;
    store_.setTyped(col, stored);
    emit fieldChanged(col);
}

// ---- text of fields (the conversions themselves: field_text.cpp) ----

void Dataset::setText(const QString& field, const QString& text) {
    const int col = requireField(field);
    pending_.type(col, text);
    setValue(field, valueFromText(shape_.columns[col], text, seps_));
}

QString Dataset::text(int row, int col, TextFor purpose) const {
    if (col < 0 || col >= shape_.columns.size()) return {};
    return textFromValue(shape_.columns[col], valueAt(row, col), purpose == TextFor::Edit, seps_);
}

QString displayText(const Dataset& ds, const QString& field) {
    return ds.text(ds.currentRow(), ds.fieldIndex(field));
}

} // namespace data
