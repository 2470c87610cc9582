// The statements a dataset sends for its rows, built from the columns its
// select read: the text of each statement, and its parameters in the order
// of its "?" marks. Every value goes as a parameter, never in the text; an
// empty value in a where clause is "is null". No state: the dataset passes
// its table and columns.
#pragma once

#include "data/field.h"
#include "data/firebird/value.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

namespace data::statements {

// "A, B, C": every column, in the select's order.
QString columnList(const QVector<Field>& fields);

// "A = ? and B is null": the columns `wanted` says, as `values` hold them;
// their values go to `params`.
QString where(const QVector<Field>& fields, const QVector<QVariant>& values, const std::function<bool(int)>& wanted,
              std::vector<fb::Value>& params);

// "A = ?" for each column that differs between `from` and `to`; their values
// in `to` go to `params`.
QStringList assignments(const QVector<Field>& fields, const QVector<QVariant>& from, const QVector<QVariant>& to,
                        std::vector<fb::Value>& params);

// "insert into T (A, B) values (?, ?)" and its parameters for a row.
QString insert(const QString& table, const QVector<Field>& fields);
std::vector<fb::Value> rowParameters(const QVector<Field>& fields, const QVector<QVariant>& values);

QString update(const QString& table, const QStringList& assignments, const QString& where);
QString remove(const QString& table, const QString& where);

} // namespace data::statements
