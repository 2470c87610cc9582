// What a dataset tells the operator about the changes the server does not
// hold (dataset_report.h).
#include "data/dataset_report.h"

namespace data {

namespace {

QString oneLine(QString text) {
    return text.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
}

// One change as the operator reads it: table, operation, key, reason and every column as given.
QString changeBlock(const TableShape& shape, const ChangeWords& words, const QString& operation,
                    const QVector<QVariant>& values, const QHash<int, QString>& typed, const QString* why) {
    QStringList lines;
    lines << QString("Tabela %1, %2 não gravada").arg(shape.table, operation);
    lines << QString("Chave: %1").arg(words.row(values));
    if (why) lines << QString("Motivo: %1").arg(oneLine(*why));
    // Each column as the operator gave it: the very text typed where there was one.
    for (int i = 0; i < shape.columns.size() && i < values.size(); ++i)
        lines << QString("  %1: %2")
                     .arg(words.column(i),
                          oneLine(typed.value(i, words.value(shape.columns[i], values[i], true))));
    return lines.join("\r\n");
}

QString pendingBlock(const Dataset& ds, const ChangeWords& words, const Change& c, const QString* reason) {
    const bool deletion = c.kind == Change::Delete;
    const QString why = c.hasReason() || !reason ? c.reason(ds.shape().table) : *reason;
    return changeBlock(ds.shape(), words, ChangeWords::operation(c.kind),
                       deletion ? c.oldValues : c.newValues, deletion ? QHash<int, QString>() : c.typed,
                       reason ? &why : nullptr);
}

} // namespace

QString changeReport(const Dataset& ds, const Change& change, const QString& reason) {
    return pendingBlock(ds, ChangeWords(ds.shape(), ds.separators()), change, &reason);
}

QVector<Refusal> refusals(const Dataset& ds) {
    const ChangeWords words(ds.shape(), ds.separators());
    QVector<Refusal> out;
    for (const Change& c : ds.pending())
        if (c.hasReason()) out.push_back({words.change(c), c.reason(ds.shape().table)});
    return out;
}

QString unsavedReport(const Dataset& ds, const QString& reason, Reasons reasons) {
    const TableShape& shape = ds.shape();
    const ChangeWords words(shape, ds.separators());
    const QString* why = reasons == Reasons::Given ? &reason : nullptr;
    QStringList blocks;
    const bool typing = ds.editing();
    const quint64 typedId = typing ? ds.currentRowId() : 0;
    for (const Change& c : ds.pending()) {
        if (typing && c.rowId == typedId) continue; // the row being typed holds its latest values
        blocks << pendingBlock(ds, words, c, why);
    }
    if (typing) {
        const Change* c = ds.pending().find(typedId);
        const bool inserted = ds.state() == State::Insert || (c && c->kind == Change::Insert);
        QVector<QVariant> values;
        for (int i = 0; i < shape.columns.size(); ++i)
            values << ds.valueAt(ds.currentRow(), i);
        blocks << changeBlock(shape, words, inserted ? "inclusão" : "alteração", values,
                              ds.pending().typedTexts(c), why);
    }
    return blocks.join("\r\n\r\n");
}

QString failureText(const Dataset& ds, const std::exception& e) {
    QString text = errorText(e, ds.shape().table);
    // A save's refusal tells the changes as that save left them; another error of
    // this layer, the changes pending now.
    if (auto* refused = dynamic_cast<const SaveRefused*>(&e))
        return text + refusalDetails(refused->result().stored(), refused->result().pending());
    if (!dynamic_cast<const DataError*>(&e)) return text;
    return text + refusalDetails(ds.pending().lastStored(), refusals(ds));
}

} // namespace data
