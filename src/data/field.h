// A column of a cached dataset as the select statement describes it, and what
// an empty value is: an invalid or null QVariant is an empty (NULL) column.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

namespace data {

enum class FieldType { Integer, Text, Decimal, Date, Time, Timestamp, Other };

struct Field {
    QString name;
    FieldType type = FieldType::Other;
    int size = 0;  // characters, for text
    int scale = 0; // power of ten of a decimal's unit (-2: hundredths)
    bool required = false;
    // Display and entry formats, where a dataset sets them.
    QString displayFormat;
    QString editMask;
};

// The index of the column named `name` (any case) in `fields`; -1 when none.
inline int fieldIndexIn(const QVector<Field>& fields, const QString& name) {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

inline bool isEmptyValue(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

// Two values are the same when both are empty, or both hold the same value.
inline bool sameValue(const QVariant& a, const QVariant& b) {
    if (isEmptyValue(a) || isEmptyValue(b)) return isEmptyValue(a) == isEmptyValue(b);
    return a == b;
}

// Two values are the very same: both empty, or of one type holding one value;
// texts character for character, trailing blanks included, and an empty text
// is not an empty value.
inline bool identicalValue(const QVariant& a, const QVariant& b) {
    if (isEmptyValue(a) || isEmptyValue(b)) return isEmptyValue(a) == isEmptyValue(b);
    return a.metaType() == b.metaType() && a == b;
}

} // namespace data
