// The sending side of the cached dataset: the statements built for each
// pending change, how they locate their row, what happens when another
// workstation got there first, the report of what the server does not hold,
// and the conversion of the cache's values to and from statement parameters.
#include "dataset.h"

#include "platform/codec.h"

#include <limits>

namespace data {

namespace {

constexpr int kRenumberAttempts = 20;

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

bool Dataset::locatedByKey() const {
    return rule_ == UpdateRule::KeyColumns && !keyColumns_.isEmpty();
}

bool Dataset::isKeyColumn(int col) const {
    return locatedByKey() && keyColumns_.contains(fields_[col].name, Qt::CaseInsensitive);
}

// Locates a row by `values`: by every column when `allColumns`, else by the key columns.
QString Dataset::whereClause(const QVector<QVariant>& values, bool allColumns,
                             std::vector<fb::Value>& params) const {
    QStringList conds;
    for (int i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        if (!allColumns && !keyColumns_.contains(f.name, Qt::CaseInsensitive)) continue;
        if (isEmptyValue(values[i])) {
            conds << f.name + " is null";
        } else {
            conds << f.name + " = ?";
            params.push_back(toServer(i, values[i]));
        }
    }
    return conds.join(" and ");
}

// The columns of change `c` that the operator changed: "COL = ?" each, their values added to `params`.
QStringList Dataset::changedColumns(const Change& c, std::vector<fb::Value>& params) const {
    QStringList sets;
    for (int i = 0; i < fields_.size(); ++i) {
        if (sameValue(c.oldValues[i], c.newValues[i])) continue;
        sets << fields_[i].name + " = ?";
        params.push_back(toServer(i, c.newValues[i]));
    }
    return sets;
}

// Where an update of change `c` finds its row: by the key, and only while every
// column it changes still holds what this workstation read. Another
// workstation's change of other columns is kept; a change of the same column,
// or another row under the same number, leaves nothing matched.
QString Dataset::updateLocation(const Change& c, std::vector<fb::Value>& params) const {
    if (!locatedByKey()) return whereClause(c.oldValues, true, params);
    QString where = whereClause(c.oldValues, false, params);
    for (int i = 0; i < fields_.size(); ++i) {
        if (isKeyColumn(i) || sameValue(c.oldValues[i], c.newValues[i])) continue;
        if (isEmptyValue(c.oldValues[i])) {
            where += " and " + fields_[i].name + " is null";
        } else {
            where += " and " + fields_[i].name + " = ?";
            params.push_back(toServer(i, c.oldValues[i]));
        }
    }
    return where;
}

// Inserts the row of change `c`. With `nextFree` it takes the largest number on
// the server plus one from the start; otherwise its own number, and the next
// free one only when another workstation took that number for a new row since
// this one was started (a number of a deleted row is never taken this way).
void Dataset::insertRow(fb::Transaction& tra, Change& c, bool nextFree) {
    std::vector<fb::Value> params;
    QStringList marks;
    for (int i = 0; i < fields_.size(); ++i) {
        marks << "?";
        params.push_back(toServer(i, c.newValues[i]));
    }
    const std::string sql =
        QString("insert into %1 (%2) values (%3)").arg(table_, columnList(), marks.join(", ")).toStdString();
    const int keyCol = renumberColumn_.isEmpty() ? -1 : fieldIndex(renumberColumn_);
    const auto renumber = [&] {
        fb::Result r = tra.query(renumberStatement_.toStdString());
        const qint64 largest = r.rows.empty() || r.rows[0][0].isNull() ? 0 : r.rows[0][0].number;
        const int key = int(largest + 1);
        c.newValues[keyCol] = key;
        params[std::size_t(keyCol)] = fb::Value::integer(key);
        for (Row& row : rows_)
            if (row.id == c.rowId) row.values[keyCol] = key;
    };
    if (nextFree && keyCol >= 0) renumber();
    for (int attempt = 0;; ++attempt) {
        try {
            tra.execute(sql, params);
            return;
        } catch (const fb::Error& e) {
            const bool again = e.kind() == fb::ErrorKind::UniqueViolation && keyCol >= 0 &&
                               attempt < kRenumberAttempts && (c.kind == Change::Insert || nextFree);
            if (!again) throw;
        }
        renumber();
    }
}

void Dataset::sendOne(fb::Transaction& tra, Change& c) {
    std::vector<fb::Value> params;
    if (c.kind == Change::Insert) {
        insertRow(tra, c, false);
        return;
    }
    if (c.kind == Change::Update) {
        const QStringList sets = changedColumns(c, params);
        if (sets.isEmpty()) return;
        const QString where = updateLocation(c, params);
        const auto n = tra.execute(
            QString("update %1 set %2 where %3").arg(table_, sets.join(", "), where).toStdString(), params);
        if (n == 0) throw recordChanged();
        return;
    }
    // A deletion takes the row only as it was read, in every column.
    const QString where = whereClause(c.oldValues, true, params);
    const auto n = tra.execute(QString("delete from %1 where %2").arg(table_, where).toStdString(), params);
    if (n == 0) throw recordChanged();
}

void Dataset::noteRefusal(Change& c, const std::exception& e) {
    c.lastError = errorText(e, table_);
    c.conflict = false;
    c.heldText.clear();
    if (auto* fe = dynamic_cast<const fb::Error*>(&e)) {
        // Another transaction changed the row while this one waited for it,
        // or still holds it now that the wait ran out: the server says the
        // same of both, tellHeldRows() tells them apart.
        c.conflict = fe->kind() == fb::ErrorKind::UpdateConflict && c.kind != Change::Insert;
        if (c.conflict) c.heldText = rowHeldText(e);
    } else if (auto* de = dynamic_cast<const Error*>(&e)) {
        c.conflict = de->failure() == Failure::RecordChanged;
    }
}

// A refusal for a row another transaction held: when the row, as the server
// last committed it, is still the one this change expects, nothing changed
// it; the other transaction still holds it. That is no conflict to settle:
// the change stays pending with the reason, to be sent again later.
// `asAsked`: the change is expected over the row as the operator's question
// showed it, not as it was read.
void Dataset::tellHeldRows(const QVector<int>& changes, bool asAsked) {
    for (int i : changes) {
        Change& c = pending_[i];
        const QVector<QVariant>& expected = asAsked ? c.serverValues : c.oldValues;
        QVector<QVariant> now;
        if (!serverRow(c, now)) continue;
        bool same = true;
        for (int col = 0; col < fields_.size() && same; ++col)
            same = sameValue(now[col], expected[col]);
        if (!same) continue;
        c.conflict = false;
        c.lastError = c.heldText;
    }
}

int Dataset::applyUpdates() {
    if (pending_.isEmpty()) return 0;
    fb::Transaction tra = db_.connection().begin();
    QVector<bool> accepted(pending_.size(), false);
    int rejected = 0;
    for (int i = 0; i < pending_.size(); ++i) {
        Change& c = pending_[i];
        try {
            sendOne(tra, c);
            accepted[i] = true;
            c.lastError.clear();
            c.conflict = false;
        } catch (const fb::Error& e) {
            if (e.linkFailed()) throw;
            noteRefusal(c, e);
            ++rejected;
        } catch (const Error& e) {
            noteRefusal(c, e);
            ++rejected;
        }
    }
    tra.commit();
    QVector<int> clashed;
    for (int i = 0; i < pending_.size(); ++i)
        if (!accepted[i] && !pending_[i].heldText.isEmpty()) clashed << i;
    tellHeldRows(clashed, false);
    // Only now, with the server's yes, do the sent changes leave the list.
    QVector<Change> keep;
    for (int i = 0; i < pending_.size(); ++i)
        if (!accepted[i]) keep.push_back(pending_[i]);
    pending_ = std::move(keep);
    emit changed();
    return rejected;
}

quint64 Dataset::currentRowId() const {
    if (state_ == State::Insert || state_ == State::Edit) return editBuffer_.id;
    return current_ >= 0 && current_ < rows_.size() ? rows_[current_].id : 0;
}

bool Dataset::isPending(quint64 rowId) const {
    for (const Change& c : pending_)
        if (c.rowId == rowId) return true;
    return false;
}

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

QStringList Dataset::refusedChanges() const {
    QStringList out;
    for (const Change& c : pending_) {
        if (c.lastError.isEmpty()) continue;
        const QVector<QVariant>& values = c.kind == Change::Delete ? c.oldValues : c.newValues;
        out << QString("%1 em %2 (%3): %4").arg(operationName(c.kind), table_, rowLabel(values), c.lastError);
    }
    return out;
}

QString Dataset::columnList() const {
    QStringList names;
    for (const Field& f : fields_)
        names << f.name;
    return names.join(", ");
}

// The row of change `c` as the server holds it now. With key columns it is the
// row of the same key. Without them no row can be told from another, so it is
// the row that has the most columns equal to the row as it was read (the
// suite's keyless tables hold a single row).
bool Dataset::serverRow(const Change& c, QVector<QVariant>& values) {
    std::vector<fb::Value> params;
    QString sql = QString("select %1 from %2").arg(columnList(), table_);
    if (locatedByKey()) sql += " where " + whereClause(c.oldValues, false, params);
    const fb::Result r = db_.connection().query(sql.toStdString(), params);
    int best = -1, bestScore = -1;
    for (std::size_t row = 0; row < r.rows.size(); ++row) {
        int score = 0;
        for (int i = 0; i < fields_.size(); ++i)
            score += sameValue(fromServer(i, r.rows[row][std::size_t(i)]), c.oldValues[i]) ? 1 : 0;
        if (score > bestScore) {
            best = int(row);
            bestScore = score;
        }
    }
    if (best < 0) return false;
    values.clear();
    for (int i = 0; i < fields_.size(); ++i)
        values.push_back(fromServer(i, r.rows[std::size_t(best)][std::size_t(i)]));
    return true;
}

// Whether the row the server now holds under the number of change `c` is
// another row than the one read: the suite's tables keep no identity but the
// number, which is reused once the largest row is deleted. The columns the
// operator left alone tell: a row another workstation edited still agrees in
// most of them, a new row that took the number differs in more than it agrees.
bool Dataset::numberReused(const Change& c) const {
    if (!locatedByKey() || !c.serverHasRow) return false;
    int agree = 0, differ = 0;
    for (int pass = 0; pass < 2 && agree + differ == 0; ++pass) {
        for (int i = 0; i < fields_.size(); ++i) {
            if (isKeyColumn(i)) continue;
            const bool operatorChanged =
                c.kind != Change::Delete && !sameValue(c.oldValues[i], c.newValues[i]);
            if (pass == 0 && operatorChanged) continue;
            if (isEmptyValue(c.oldValues[i]) && isEmptyValue(c.serverValues[i])) continue;
            if (sameValue(c.oldValues[i], c.serverValues[i]))
                ++agree;
            else
                ++differ;
        }
    }
    return differ > agree;
}

QString Dataset::keyText(const QVector<QVariant>& values) const {
    QStringList parts;
    for (int i = 0; i < fields_.size(); ++i)
        if (isKeyColumn(i)) parts << formatValue(fields_[i], values[i], true);
    return parts.join(", ");
}

QVector<Conflict> Dataset::conflicts() {
    QVector<Conflict> out;
    for (Change& c : pending_) {
        if (!c.conflict) continue;
        c.serverHasRow = serverRow(c, c.serverValues);
        c.reused = c.reused || numberReused(c);
        Conflict k;
        k.change = c.rowId;
        k.deletion = c.kind == Change::Delete;
        k.goneOnServer = !c.serverHasRow;
        k.numberReused = c.reused;
        k.number = keyText(c.kind == Change::Insert ? c.newValues : c.oldValues);
        k.table = table_;
        k.reason = c.lastError;
        for (int i = 0; i < fields_.size(); ++i) {
            const Field& f = fields_[i];
            k.columns << f.name;
            k.captions << caption(f.name);
            k.read << formatValue(f, c.oldValues[i], false);
            if (!k.deletion) k.mine << c.typed.value(i, formatValue(f, c.newValues[i], false));
            if (c.serverHasRow) k.now << formatValue(f, c.serverValues[i], false);
            bool differs = false;
            if (!k.deletion) differs = !sameValue(c.newValues[i], c.oldValues[i]);
            if (c.serverHasRow) {
                differs = differs || !sameValue(c.serverValues[i], c.oldValues[i]);
                if (!k.deletion) differs = differs || !sameValue(c.serverValues[i], c.newValues[i]);
            }
            k.differs << differs;
        }
        out << k;
    }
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

QString Dataset::unsavedReport(const QString& reason, bool withReasons) const {
    QStringList blocks;
    const auto block = [&](const QString& operation, const QVector<QVariant>& values,
                           const QHash<int, QString>& typed, const QString& why) {
        QStringList lines;
        lines << QString("Tabela %1, %2 não gravada").arg(table_, operation);
        lines << QString("Chave: %1").arg(rowLabel(values));
        if (withReasons) lines << QString("Motivo: %1").arg(oneLine(why));
        // Each column as the operator gave it: the very text typed where there was one.
        for (int i = 0; i < fields_.size() && i < values.size(); ++i)
            lines << QString("  %1: %2")
                         .arg(columnLabel(i),
                              oneLine(typed.value(i, formatValue(fields_[i], values[i], true))));
        blocks << lines.join("\r\n");
    };
    const bool typing = state_ == State::Insert || state_ == State::Edit;
    for (const Change& c : pending_) {
        if (typing && c.rowId == editBuffer_.id) continue; // the row being typed holds its latest values
        const bool deletion = c.kind == Change::Delete;
        block(operationName(c.kind), deletion ? c.oldValues : c.newValues,
              deletion ? QHash<int, QString>() : c.typed, c.lastError.isEmpty() ? reason : c.lastError);
    }
    if (typing) {
        const Change* c = nullptr;
        for (const Change& x : pending_)
            if (x.rowId == editBuffer_.id) c = &x;
        const bool inserted = state_ == State::Insert || (c && c->kind == Change::Insert);
        QHash<int, QString> typed = c ? c->typed : QHash<int, QString>();
        for (auto it = typedTexts_.begin(); it != typedTexts_.end(); ++it)
            typed[it.key()] = it.value();
        block(inserted ? "inclusão" : "alteração", editBuffer_.values, typed, reason);
    }
    return blocks.join("\r\n\r\n");
}

// ---- settling a conflict ----

bool Dataset::keepMine(quint64 change) {
    Change* c = pendingFor(change);
    if (!c || !c->conflict) return false;
    try {
        fb::Transaction tra = db_.connection().begin();
        std::vector<fb::Value> params;
        QString sql;
        if (c->kind == Change::Delete) {
            // Only the row the operator was shown, as it is now; another row under the number is not theirs.
            if (c->serverHasRow && !c->reused)
                sql = QString("delete from %1 where %2")
                          .arg(table_, whereClause(c->serverValues, true, params));
        } else if (c->reused) {
            // The number is another row's now: the operator's row goes under the next free number.
            insertRow(tra, *c, true);
        } else if (c->serverHasRow) {
            // The columns the operator changed, over the row exactly as the question showed it.
            const QStringList sets = changedColumns(*c, params);
            const QString where = whereClause(c->serverValues, true, params);
            if (!sets.isEmpty())
                sql = QString("update %1 set %2 where %3").arg(table_, sets.join(", "), where);
        } else {
            // Deleted elsewhere: stored again under its own number, unless a new row took it meanwhile.
            try {
                insertRow(tra, *c, false);
            } catch (const fb::Error& e) {
                if (e.kind() != fb::ErrorKind::UniqueViolation || !locatedByKey()) throw;
                c->reused = true;
                throw Error(
                    QString("O número %1 da tabela %2 já é de outra linha, incluída por outra estação "
                            "depois que esta foi excluída; nada foi gravado sobre ela.")
                        .arg(keyText(c->newValues), table_),
                    Failure::RecordChanged);
            }
        }
        if (!sql.isEmpty() && tra.execute(sql.toStdString(), params) == 0) throw recordChanged();
        tra.commit();
    } catch (const fb::Error& e) {
        if (e.linkFailed()) throw;
        noteRefusal(*c, e);
        if (!c->heldText.isEmpty()) tellHeldRows({int(c - pending_.data())}, c->serverHasRow);
        return false;
    } catch (const Error& e) {
        noteRefusal(*c, e);
        return false;
    }
    pending_.removeIf([&](const Change& x) { return x.rowId == change; });
    emit changed();
    return true;
}

void Dataset::keepTheirs(quint64 change) {
    if (pending_.removeIf([&](const Change& x) { return x.rowId == change; }) > 0) emit changed();
}

QString Dataset::failureText(const std::exception& e) const {
    QString text = errorText(e, table_);
    if (dynamic_cast<const Error*>(&e))
        for (const QString& reason : pendingErrors())
            text += "\r" + reason;
    return text;
}

QStringList Dataset::pendingErrors() const {
    QStringList out;
    for (const Change& c : pending_)
        if (!c.lastError.isEmpty()) out << c.lastError;
    return out;
}

// ---- values to and from the server ----

fb::Value Dataset::toServer(int col, const QVariant& v) const {
    if (isEmptyValue(v)) return fb::Value::null();
    const Field& f = fields_[col];
    switch (f.type) {
    case FieldType::Integer:
        return fb::Value::integer(v.toInt());
    case FieldType::Decimal:
        return fb::Value::scaled(v.toLongLong(), f.scale);
    case FieldType::Text: {
        auto bytes = platform::toCp1252(v.toString());
        if (!bytes) throw Error(QString("O campo %1 contém caracteres fora do Windows-1252").arg(f.name));
        return fb::Value::bytes(std::move(*bytes));
    }
    case FieldType::Date: {
        const QDate d = v.toDate();
        return fb::Value::ofDate({d.year(), d.month(), d.day()});
    }
    case FieldType::Time: {
        const QTime t = v.toTime();
        return fb::Value::ofTime({t.hour(), t.minute(), t.second(), t.msec() * 10});
    }
    default:
        throw Error(QString("A coluna %1 é de um tipo que o programa não grava.").arg(f.name));
    }
}

QVariant Dataset::fromServer(int col, const fb::Value& v) const {
    if (v.isNull()) return {};
    const Field& f = fields_[col];
    switch (v.kind) {
    case fb::Value::Kind::Integer:
        if (f.type == FieldType::Decimal) return qint64(v.number);
        return v.number >= std::numeric_limits<int>::min() && v.number <= std::numeric_limits<int>::max()
                   ? QVariant(int(v.number))
                   : QVariant(qint64(v.number));
    case fb::Value::Kind::Scaled:
        return qint64(v.number);
    case fb::Value::Kind::Text:
        return platform::fromCp1252(v.text);
    case fb::Value::Kind::Date:
        if (f.type == FieldType::Timestamp)
            return QDateTime(QDate(v.date.year, v.date.month, v.date.day),
                             QTime(v.time.hours, v.time.minutes, v.time.seconds, v.time.fractions / 10));
        return QDate(v.date.year, v.date.month, v.date.day);
    case fb::Value::Kind::Time:
        return QTime(v.time.hours, v.time.minutes, v.time.seconds, v.time.fractions / 10);
    case fb::Value::Kind::Double:
        return v.real;
    default:
        return {};
    }
}

} // namespace data
