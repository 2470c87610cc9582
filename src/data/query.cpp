/*
 * Runs the set text on the connection when opened, then reads an integer column, found by name
 * regardless of case, from the first row of the result.
 */
#include "query.h"

namespace data {

void Query::open() {
    result_ = db_.connection().query(sql_.toStdString());
    open_ = true;
}

qint64 Query::asInteger(const QString& column) const {
    for (std::size_t i = 0; i < result_.columns.size(); ++i) {
        if (QString::fromStdString(result_.columns[i].name).compare(column, Qt::CaseInsensitive) != 0)
            continue;
        if (result_.rows.empty() || result_.rows[0][i].isNull()) return 0;
        return result_.rows[0][i].number;
    }
    throw DataError(QString("A coluna %1 não veio na consulta.").arg(column));
}

} // namespace data
