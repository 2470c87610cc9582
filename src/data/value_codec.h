// A column's value on its three ways: as the dataset holds it (checked
// against what the column can store), as a statement parameter sent to the
// server, and back from a value the server sent. The text the operator
// types and sees is the other half of the codec: field_text.h. No state:
// the dataset passes the column.
#pragma once

#include "data/field.h"
#include "data/firebird/value.h"

#include <QVariant>

namespace data {

// `v` as a column of field `f` holds it: an empty text becomes an empty value,
// an integer an int, a decimal a qint64 in units of the column's scale. What
// the column cannot store (an overlong text, a character with no
// Windows-1252 byte, a number out of range, an impossible date) is refused
// with an Error naming the column; nothing is cut.
QVariant storableValue(const Field& f, const QVariant& v);

// A held value of a column of field `f` as a statement parameter; an empty
// value is NULL.
fb::Value toServer(const Field& f, const QVariant& v);

// A value the server sent for a column of field `f` as the dataset holds it.
QVariant fromServer(const Field& f, const fb::Value& v);

} // namespace data
