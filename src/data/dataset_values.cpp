// The columns of a dataset and the values of its rows: reading them, setting
// those of the row being typed (checked against what the column holds) and
// their text as shown and as typed (the conversions: field_text.cpp).
#include "dataset.h"

#include "data/value_codec.h"

namespace data {


int Dataset::fieldIndex(const QString& name) const {
    return fieldIndexIn(fields_, name);
}

int Dataset::requireField(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0) throw Error(QString("A coluna %1 não existe na tabela %2.").arg(name, table_));
    return i;
}

const Field& Dataset::field(const QString& name) const {
    return fields_[requireField(name)];
}

QVariant Dataset::valueAt(int row, int col) const {
    if (col < 0 || col >= fields_.size()) return {};
    return store_.valueAt(row, col);
}

QVariant Dataset::value(int col) const {
    return valueAt(store_.current(), col);
}
QVariant Dataset::value(const QString& field) const {
    return value(requireField(field));
}

void Dataset::setValue(const QString& field, const QVariant& v) {
    setValue(requireField(field), v);
}

void Dataset::setValue(int col, const QVariant& v) {
    requireEditing();
    const QVariant stored = storableValue(fields_[col], v);
    if (sameValue(store_.typing().values[col], stored)) return;
    store_.setTyped(col, stored);
    emit fieldChanged(col);
}

// ---- text of fields (the conversions themselves: field_text.cpp) ----

QVariant Dataset::parseText(const Field& f, const QString& text) const {
    return valueFromText(f, text, seps_);
}

QString Dataset::formatValue(const Field& f, const QVariant& v, bool forEdit) const {
    return textFromValue(f, v, forEdit, seps_);
}

void Dataset::setText(int col, const QString& text) {
    pending_.type(col, text);
    setValue(col, parseText(fields_[col], text));
}

QString Dataset::displayText(int row, int col) const {
    if (col < 0 || col >= fields_.size()) return {};
    return formatValue(fields_[col], valueAt(row, col), false);
}

QString Dataset::displayText(const QString& field) const {
    return displayText(store_.current(), requireField(field));
}

QString Dataset::editText(int row, int col) const {
    if (col < 0 || col >= fields_.size()) return {};
    return formatValue(fields_[col], valueAt(row, col), true);
}

} // namespace data
