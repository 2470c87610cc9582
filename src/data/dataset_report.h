// What a dataset tells the operator about what the server does not hold: the
// report of everything unsaved, and the text of a failed operation with the
// reasons of the changes that stay. Made from the dataset's public face.
#pragma once

#include "data/dataset.h"

#include <QString>

#include <exception>

namespace data {

// Everything `ds` holds that the server does not: the row being typed and
// every pending change, each with its table, operation, key and every column
// as the operator gave it (the text typed into its box or cell, also one the
// column refused, named by its caption on screen and its column name), and
// `reason` or the server's own reason (Reasons::Left out for a message that
// already gave them). Empty when nothing is unsaved.
enum class Reasons { Given, Left };
QString unsavedReport(const Dataset& ds, const QString& reason, Reasons reasons = Reasons::Given);

// The text of an error raised by an operation on `ds`, followed by the
// server's reasons for the changes it refused: those of the save that raised
// it (SaveRefused), or those pending now.
QString failureText(const Dataset& ds, const std::exception& e);

// The changes pending in `ds` that something stands in the way of, each with
// its reason, as the operator reads them.
QVector<Refusal> refusals(const Dataset& ds);

} // namespace data
