// A dataset's rows and changes in the operator's words (change_words.h).
#include "data/change_words.h"

#include "data/field_text.h"

namespace data {

QString ChangeWords::value(const Field& f, const QVariant& v, bool forEdit) const {
    return textFromValue(f, v, forEdit, separators_);
}

QString ChangeWords::row(const QVector<QVariant>& values) const {
    QStringList parts;
    // Key columns count only under the KeyColumns rule. Otherwise `keys` is empty and every column
    // that holds a value is listed instead.
    const QStringList keys = shape_.rule == UpdateRule::KeyColumns ? shape_.keyColumns : QStringList();
    const QVector<Field>& fields = shape_.columns;
    // The loop stops at the shorter of the column list and the value list.
    for (int i = 0; i < fields.size() && i < values.size(); ++i) {
        const bool isKey = keys.contains(fields[i].name, Qt::CaseInsensitive);
        // With keys {CODIGOCTA}, a row gives "CODIGOCTA = 4" and nothing else. The key names are
        // matched case-insensitively.
        if (!keys.isEmpty() && !isKey) continue;
        if (keys.isEmpty() && isEmptyValue(values[i])) continue;
        parts << QString("%1 = %2").arg(fields[i].name, value(fields[i], values[i], true));
    }
    return parts.join(", ");
}

QString ChangeWords::operation(Change::Kind kind) {
    switch (kind) {
    case Change::Insert:
        return "inclusão";
    case Change::Update:
        return "alteração";
    case Change::Delete:
        // Delete falls through to the return after the switch, so any kind other than Insert or
        // Update also reads "exclusão".
        break;
    }
    return "exclusão";
}

QString ChangeWords::change(const Change& c) const {
    // A deletion has no new values, so its row is described by the values that were read.
    const QVector<QVariant>& values = c.kind == Change::Delete ? c.oldValues : c.newValues;
    return QString("%1 em %2 (%3)").arg(operation(c.kind), shape_.table, row(values));
}

QString ChangeWords::column(int col) const {
    const QString& name = shape_.columns[col].name;
    const QString shown = shape_.caption(name);
    // With no caption, the column appears as its bare name.
    return shown.isEmpty() ? name : QString("%1 (%2)").arg(shown, name);
}

} // namespace data
