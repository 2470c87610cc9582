// The statements a dataset sends for its rows (row_statements.h).
#include "data/row_statements.h"

#include "data/value_codec.h"

namespace data::statements {

QString columnList(const QVector<Field>& fields) {
    QStringList names;
    for (const Field& f : fields)
        names << f.name;
    return names.join(", ");
}

// Joins with "and" a condition for each column `wanted` picks, adding each bound value to `params`
// in column order so the ? marks line up; picking none gives empty text.
QString where(const QVector<Field>& fields, const QVector<QVariant>& values, const std::function<bool(int)>& wanted,
              std::vector<fb::Value>& params) {
    QStringList conds;
    for (int i = 0; i < fields.size(); ++i) {
        if (!wanted(i)) continue;
        // An empty value becomes "is null", since "= ?" against a null never matches; it adds no
        // parameter.
        if (isEmptyValue(values[i])) {
            conds << fields[i].name + " is null";
        } else {
            conds << fields[i].name + " = ?";
            params.push_back(toServer(fields[i], values[i]));
        }
    }
    return conds.join(" and ");
}

QStringList assignments(const QVector<Field>& fields, const QVector<QVariant>& from, const QVector<QVariant>& to,
                        std::vector<fb::Value>& params) {
    QStringList sets;
    for (int i = 0; i < fields.size(); ++i) {
        // Only columns whose value differs get a set, so an unchanged row yields an empty list,
        // which send() takes as nothing to send.
        if (sameValue(from[i], to[i])) continue;
        sets << fields[i].name + " = ?";
        params.push_back(toServer(fields[i], to[i]));
    }
    return sets;
}

// One ? per column, in the order columnList gives, so rowParameters over the same fields fills
// them.
QString insert(const QString& table, const QVector<Field>& fields) {
    QStringList marks;
    for (int i = 0; i < fields.size(); ++i)
        marks << "?";
    return QString("insert into %1 (%2) values (%3)").arg(table, columnList(fields), marks.join(", "));
}

std::vector<fb::Value> rowParameters(const QVector<Field>& fields, const QVector<QVariant>& values) {
    std::vector<fb::Value> params;
    params.reserve(std::size_t(fields.size()));
    for (int i = 0; i < fields.size(); ++i)
        params.push_back(toServer(fields[i], values[i]));
    return params;
}

// Callers add the assignments' values to the parameters before the where clause's, matching the
// order of the ? marks here.
QString update(const QString& table, const QStringList& assignments, const QString& where) {
    return QString("update %1 set %2 where %3").arg(table, assignments.join(", "), where);
}

QString remove(const QString& table, const QString& where) {
    return QString("delete from %1 where %2").arg(table, where);
}

} // namespace data::statements
