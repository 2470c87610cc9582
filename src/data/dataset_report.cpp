// What a dataset tells the operator about the changes the server does not
// hold: the label of a change and of its row, the captions of the columns,
// the report of everything unsaved and the text of a failed operation.
#include "dataset.h"

namespace data {

namespace {

QString operationName(int kind) {
    switch (kind) {
    case 0:
        return "inclusão";
    case 1:
        return "alteração";
    default:
        return "exclusão";
    }
}

QString oneLine(QString text) {
    return text.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
}

} // namespace

QString Dataset::rowLabel(const QVector<QVariant>& values) const {
    QStringList parts;
    const QStringList keys = rule_ == UpdateRule::KeyColumns ? keyColumns_ : QStringList();
    for (int i = 0; i < fields_.size() && i < values.size(); ++i) {
        const bool isKey = keys.contains(fields_[i].name, Qt::CaseInsensitive);
        if (!keys.isEmpty() && !isKey) continue;
        if (keys.isEmpty() && isEmptyValue(values[i])) continue;
        parts << QString("%1 = %2").arg(fields_[i].name, formatValue(fields_[i], values[i], true));
    }
    return parts.join(", ");
}

QString Dataset::changeLabel(const Change& c) const {
    const QVector<QVariant>& values = c.kind == Change::Delete ? c.oldValues : c.newValues;
    return QString("%1 em %2 (%3)").arg(operationName(c.kind), table_, rowLabel(values));
}

QVector<Refusal> Dataset::refusals() const {
    QVector<Refusal> out;
    for (const Change& c : pending_)
        if (c.hasReason()) out.push_back({changeLabel(c), c.reason(table_)});
    return out;
}

QStringList Dataset::refusedChanges() const {
    QStringList out;
    for (const Refusal& r : refusals())
        out << r.change + ": " + r.reason;
    return out;
}

// ---- what the server does not hold ----

void Dataset::setCaption(const QString& field, const QString& caption, bool replace) {
    const QString key = field.toUpper();
    if (replace || !captions_.contains(key)) captions_[key] = caption;
}

QString Dataset::caption(const QString& field) const {
    return captions_.value(field.toUpper());
}

QString Dataset::columnLabel(int col) const {
    const QString& name = fields_[col].name;
    const QString shown = caption(name);
    return shown.isEmpty() ? name : QString("%1 (%2)").arg(shown, name);
}

QString Dataset::unsavedReport(const QString& reason, Reasons reasons) const {
    QStringList blocks;
    const auto block = [&](const QString& operation, const QVector<QVariant>& values,
                           const QHash<int, QString>& typed, const QString& why) {
        QStringList lines;
        lines << QString("Tabela %1, %2 não gravada").arg(table_, operation);
        lines << QString("Chave: %1").arg(rowLabel(values));
        if (reasons == Reasons::Given) lines << QString("Motivo: %1").arg(oneLine(why));
        // Each column as the operator gave it: the very text typed where there was one.
        for (int i = 0; i < fields_.size() && i < values.size(); ++i)
            lines << QString("  %1: %2")
                         .arg(columnLabel(i),
                              oneLine(typed.value(i, formatValue(fields_[i], values[i], true))));
        blocks << lines.join("\r\n");
    };
    const bool typing = store_.editing();
    const Row& typed = store_.typing();
    for (const Change& c : pending_) {
        if (typing && c.rowId == typed.id) continue; // the row being typed holds its latest values
        const bool deletion = c.kind == Change::Delete;
        block(operationName(c.kind), deletion ? c.oldValues : c.newValues,
              deletion ? QHash<int, QString>() : c.typed, c.hasReason() ? c.reason(table_) : reason);
    }
    if (typing) {
        const Change* c = pending_.find(typed.id);
        const bool inserted = store_.state() == State::Insert || (c && c->kind == Change::Insert);
        block(inserted ? "inclusão" : "alteração", typed.values, pending_.typedTexts(c), reason);
    }
    return blocks.join("\r\n\r\n");
}

QString Dataset::failureText(const std::exception& e) const {
    QString text = errorText(e, table_);
    // A save's refusal tells the changes as that save left them; another error of
    // this layer, the changes pending now.
    if (auto* refused = dynamic_cast<const RefusedChanges*>(&e)) return text + refused->details();
    if (!dynamic_cast<const Error*>(&e)) return text;
    return text + refusalDetails(lastStored_, refusals());
}

QStringList Dataset::pendingErrors() const {
    return pending_.errors(table_);
}
} // namespace data
