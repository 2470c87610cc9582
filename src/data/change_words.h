// A dataset's rows and changes put into words for the operator: a value as
// shown, a row by its key ("CODIGOCTA = 4"), a change ("alteração em CONTAS
// (CODIGOCTA = 4)") and a column by its caption on screen. Over the dataset's
// table shape and the workstation's separators, which it does not own.
#pragma once

#include "data/pending_changes.h"
#include "data/table_shape.h"
#include "platform/system.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace data {

class ChangeWords {
  public:
    ChangeWords(const TableShape& shape, const platform::Separators& separators)
        : shape_(shape), separators_(separators) {}

    // A value of column `f` as shown (`forEdit`: as an entry control starts from it).
    QString value(const Field& f, const QVariant& v, bool forEdit) const;
    // A row by its key columns, or by its columns that hold a value where the table has no key.
    QString row(const QVector<QVariant>& values) const;
    // What a change is: its operation, table and row.
    QString change(const Change& c) const;
    // The operation of a change: "inclusão", "alteração", "exclusão".
    static QString operation(Change::Kind kind);
    // Column `col` by its caption on screen, with its name: "Nome (NOMEBCO)"; its name where it has none.
    QString column(int col) const;

  private:
    const TableShape& shape_;
    const platform::Separators& separators_;
};

} // namespace data
