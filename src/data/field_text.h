// The text of a column's value, both ways: what the operator types, read into
// the value the dataset holds, and the value written as the operator sees it in
// a grid or starts from in an entry box. Dates follow the column's display
// format and the two-digit-year window; numbers and dates use the
// workstation's separators. No state: the dataset passes the column and the
// separators it holds.
#pragma once

#include "data/field.h"
#include "platform/system.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace data {

// The operator's text for a column of field `f` as the value the dataset
// holds; an empty text is an empty value. Text that cannot be held (not a
// number, too many decimals, an incomplete or impossible date) is refused
// with an Error naming the column.
QVariant valueFromText(const Field& f, const QString& text, const platform::Separators& seps);

// A value of a column of field `f` as text: for display (the column's display
// format) or, with `forEdit`, as an entry box starts from, so that it reads
// back as the same value. An empty value is an empty text.
QString textFromValue(const Field& f, const QVariant& v, bool forEdit, const platform::Separators& seps);

// A year typed with two digits takes the century that puts it within fifty
// years of `today`'s year.
int expandYear(int twoDigits, const QDate& today = QDate::currentDate());

} // namespace data
