// Settling what a send could not decide alone: a change whose row is no
// longer the row read (the three versions gathered for the operator, and the
// answer carried out), and a change sent in a commit whose answer was lost
// (read back from the server before anything is sent again).
#include "dataset.h"

#include "data/row_statements.h"

#include <QSet>

namespace data {


void Dataset::setDuplicateCheck(const QStringList& columns, const QString& sentence) {
    duplicateColumns_ = columns;
    duplicateSentence_ = sentence;
}

void Dataset::setDuplicateGuard(const QString& column, const QString& lockStatement) {
    duplicateGuardColumn_ = column;
    duplicateGuard_ = lockStatement;
}

void Dataset::holdWhileUnstored(const QString& field, std::function<bool(const QVariant&)> unstored,
                                const QString& sentence) {
    holdField_ = field;
    unstored_ = std::move(unstored);
    holdSentence_ = sentence;
}

namespace {

bool sameText(const QVariant& a, const QVariant& b) {
    return !isEmptyValue(a) && !isEmptyValue(b) && a.toString() == b.toString();
}

} // namespace

void Dataset::followKey(const QString& field, const QVariant& from, const QVariant& to) {
    const int col = fieldIndex(field);
    if (col < 0) return;
    // The new value in the type of this column (an account number kept as text, say).
    const QVariant value = fields_[col].type == FieldType::Text ? QVariant(to.toString()) : to;
    QSet<quint64> moved;
    for (Change& c : pending_) {
        if (c.kind == Change::Delete || !sameText(c.newValues[col], from)) continue;
        c.newValues[col] = value;
        c.typed.remove(col);
        moved.insert(c.rowId);
    }
    if (store_.state() == State::Insert && sameText(store_.typing().values[col], from)) {
        store_.followTyped(col, value);
        pending_.forgetTyping(col);
        moved.insert(store_.typing().id);
    }
    for (const quint64 id : moved)
        store_.setStored(id, col, value);
    if (!moved.isEmpty()) emit changed();
}

bool Dataset::holdsUnstored(const QString& field, const QVariant& value) const {
    const int col = fieldIndex(field);
    if (col < 0) return false;
    if (store_.state() == State::Insert && sameText(store_.typing().values[col], value)) return true;
    for (const Change& c : pending_)
        if (c.kind == Change::Insert && sameText(c.newValues[col], value)) return true;
    return false;
}

QStringList Dataset::takeNotices() {
    return std::exchange(notices_, {});
}

// The row of change `c` as the server holds it now. With key columns it is the
// row of the same key. Without them no row can be told from another, so it is
// the row that has the most columns equal to the row as it was read (the
// suite's keyless tables hold a single row).
bool Dataset::serverRow(const Change& c, QVector<QVariant>& values) {
    std::vector<fb::Value> params;
    QString sql = QString("select %1 from %2").arg(columnList(), table_);
    const QVector<QVariant>& known = c.kind == Change::Insert ? c.newValues : c.oldValues;
    if (locatedByKey()) sql += " where " + keyLocation(known, params);
    const fb::Result r = db_.connection().query(sql.toStdString(), params);
    int best = -1, bestScore = -1;
    for (std::size_t row = 0; row < r.rows.size(); ++row) {
        const QVector<QVariant> candidate = rowFrom(r.rows[row]);
        int score = 0;
        for (int i = 0; i < fields_.size(); ++i)
            score += sameOnServer(i, candidate[i], known[i]) ? 1 : 0;
        if (score > bestScore) {
            best = int(row);
            bestScore = score;
        }
    }
    if (best < 0) return false;
    values = rowFrom(r.rows[std::size_t(best)]);
    return true;
}

QString Dataset::keyText(const QVector<QVariant>& values) const {
    QStringList parts;
    for (int i = 0; i < fields_.size(); ++i)
        if (isKeyColumn(i)) parts << formatValue(fields_[i], values[i], true);
    return parts.join(", ");
}

QVector<Conflict> Dataset::conflicts() {
    QVector<Conflict> out;
    QVector<QVariant> versions; // of one column: mine, as read, now
    for (Change& c : pending_) {
        if (!c.conflict()) continue;
        if (c.duplicate()) {
            // Writable, for the look's lock; rolled back when it ends.
            sendDeadline_ = QDeadlineTimer(db_.saveDeadlineMs());
            fb::Transaction tra = beginWriting();
            if (!findDuplicate(tra, c)) c.found = Found::DuplicateGone; // still the same question
        } else {
            c.found = serverRow(c, c.serverValues) ? Found::OwnRow : Found::Nothing;
        }
        Conflict k;
        k.change = c.rowId;
        k.deletion = c.kind == Change::Delete;
        k.insertion = c.kind == Change::Insert;
        k.goneOnServer = !c.serverHasRow();
        k.duplicate = c.duplicate();
        k.canStoreAsNew = !k.deletion && !renumberColumn_.isEmpty() && fieldIndex(renumberColumn_) >= 0;
        k.number = keyText(c.kind == Change::Insert ? c.newValues : c.oldValues);
        k.table = table_;
        k.reason = c.reason(table_);
        for (int i = 0; i < fields_.size(); ++i) {
            const Field& f = fields_[i];
            k.columns << f.name;
            k.captions << caption(f.name);
            versions.clear();
            if (!k.deletion) versions << c.newValues[i];
            if (c.kind != Change::Insert) versions << c.oldValues[i];
            if (c.serverHasRow()) versions << c.serverValues[i];
            bool differs = false;
            bool emptyText = false;
            for (const QVariant& v : versions) {
                differs = differs || !sameOnServer(i, v, versions[0]);
                emptyText = emptyText || (!isEmptyValue(v) && formatValue(f, v, false).isEmpty());
            }
            // A column without a value beside one holding an empty text: both would show as nothing.
            const auto shown = [&](const QVariant& v) {
                return emptyText && isEmptyValue(v) ? QString("(sem valor)") : formatValue(f, v, false);
            };
            k.mine << (k.deletion ? QString() : c.typed.value(i, shown(c.newValues[i])));
            k.read << (c.kind == Change::Insert ? QString() : shown(c.oldValues[i]));
            k.now << (c.serverHasRow() ? shown(c.serverValues[i]) : QString());
            k.differs << differs;
        }
        out << k;
    }
    return out;
}

// Carries out an answer in a transaction of its own: `send` inserts, or
// gives the statement that must touch a row. Answers whether the server took
// it; the change leaves the list only then.
bool Dataset::settle(Change& c,
                     const std::function<void(fb::Transaction&, std::vector<fb::Value>&, QString&)>& send) {
    const quint64 change = c.rowId;
    try {
        sendDeadline_ = QDeadlineTimer(db_.saveDeadlineMs());
        fb::Transaction tra = beginWriting();
        std::vector<fb::Value> params;
        QString sql;
        send(tra, params, sql);
        uint64_t touched = 1;
        if (!sql.isEmpty()) whileHeld(tra, [&] { touched = tra.execute(sql.toStdString(), params); });
        if (touched == 0) throw recordChanged();
        tra.commit();
    } catch (const fb::Error& e) {
        if (e.linkFailed()) throw;
        noteRefusal(c, e);
        if (c.held != HeldRow::No)
            tellHeldRows({pending_.indexOf(c)}, c.serverHasRow() ? ExpectedRow::AsAsked : ExpectedRow::AsRead);
        return false;
    } catch (const Error& e) {
        noteRefusal(c, e);
        return false;
    }
    lastStored_ << changeLabel(c);
    pending_.drop(change);
    emit changed();
    return true;
}

bool Dataset::keepMine(quint64 change) {
    Change* c = pending_.find(change);
    if (!c || !c->conflict()) return false;
    return settle(*c, [this, c](fb::Transaction& tra, std::vector<fb::Value>& params, QString& sql) {
        if (c->kind == Change::Delete) {
            // The row the operator was shown, as it is now; a row already gone needs nothing.
            if (c->serverHasRow())
                sql = statements::remove(table_, rowLocation(c->serverValues, params));
            return;
        }
        if (c->serverHasRow()) {
            // The columns the operator changed (against the row they stand beside, for a
            // duplicate), over the row exactly as the question showed it; never its number.
            QVector<QVariant> target = c->serverValues;
            const QVector<QVariant>& base = c->duplicate() ? c->serverValues : c->oldValues;
            for (int i = 0; i < fields_.size(); ++i)
                if (!isKeyColumn(i) && !sameValue(base[i], c->newValues[i])) target[i] = c->newValues[i];
            const QStringList sets = changedColumns(c->serverValues, target, params);
            if (!sets.isEmpty()) sql = statements::update(table_, sets, rowLocation(c->serverValues, params));
            return;
        }
        // Gone from the server: stored again under its own number, never over a row that took it meanwhile.
        try {
            insertRow(tra, *c, Numbering::Own);
        } catch (const fb::Error& e) {
            if (e.kind() != fb::ErrorKind::UniqueViolation || !locatedByKey()) throw;
            throw Error(QString("O número %1 da tabela %2 já é de outra linha, incluída por outra estação "
                                "depois que esta foi excluída; nada foi gravado sobre ela.")
                            .arg(keyText(c->newValues), table_),
                        Failure::RecordChanged);
        }
    });
}

bool Dataset::storeAsNew(quint64 change) {
    Change* c = pending_.find(change);
    if (!c || !c->conflict() || c->kind == Change::Delete) return false;
    return settle(*c, [this, c](fb::Transaction& tra, std::vector<fb::Value>&, QString&) {
        c->duplicates = DuplicateCheck::StoreBeside;
        insertRow(tra, *c, Numbering::NextFree);
    });
}

void Dataset::keepTheirs(quint64 change) {
    if (pending_.drop(change)) emit changed();
}

// ---- a commit whose answer was lost ----

// Whether the server holds change `c` as it was sent: a new row under its
// number with every column as sent; a changed row with every column the
// operator changed as sent; a deleted row gone (or no longer as read).
bool Dataset::storedAsSent(const Change& c) {
    QVector<QVariant> now;
    const bool found = serverRow(c, now);
    switch (c.kind) {
    case Change::Insert:
        return found && sameRowOnServer(now, c.newValues);
    case Change::Update:
        if (!found) return false;
        for (int i = 0; i < fields_.size(); ++i)
            if (!sameValue(c.oldValues[i], c.newValues[i]) && !sameOnServer(i, now[i], c.newValues[i]))
                return false;
        return true;
    default:
        return !found || !sameRowOnServer(now, c.oldValues);
    }
}

// The changes whose commit lost its answer, read back on a new connection
// before anything is sent again: what the server holds as sent counts as
// stored and leaves the list, the operator told so; the rest are sent again.
// Raises a lost connection when the server cannot be reached yet, leaving
// them as they are.
void Dataset::settleUncertain() {
    QStringList stored, notStored;
    for (Change& c : pending_) {
        if (c.state != ChangeState::Uncertain) continue;
        const QString label = changeLabel(c);
        if (storedAsSent(c)) {
            stored << label;
            c.rowId = 0; // marked for removal below
        } else {
            notStored << label;
            c.state = ChangeState::Unsent;
            c.clearReason();
        }
    }
    if (stored.isEmpty() && notStored.isEmpty()) return;
    pending_.dropIf([](const Change& c) { return c.rowId == 0; });
    QString notice = "A conexão com o servidor caiu durante a gravação. Conferido depois no servidor:";
    if (!stored.isEmpty()) notice += "\rJá estava gravada: " + stored.join("; ") + ".";
    if (!notStored.isEmpty())
        notice += "\rNão foi gravada e continua pendente: " + notStored.join("; ") + ".";
    notices_ << notice;
    emit changed();
}

// Commits the send. When the connection drops during the commit the server
// may have stored the sent changes or not: they are marked to be read back,
// never sent again before that.
void Dataset::commitOrMarkUncertain(fb::Transaction& tra, QVector<bool>& accepted) {
    try {
        tra.commit();
        return;
    } catch (const fb::Error& e) {
        if (!e.linkFailed()) throw;
    }
    for (int i = 0; i < pending_.size(); ++i) {
        if (!accepted[i]) continue;
        accepted[i] = false;
        pending_[i].state = ChangeState::Uncertain;
        pending_[i].failure = Error("A conexão com o servidor caiu durante a gravação, e não se sabe se o "
                                    "servidor a gravou: ela será conferida no servidor antes de ser enviada de novo.");
    }
    db_.close();
}

// Reads back at once what a lost commit left uncertain, where the server can
// be reached again; otherwise that waits for the next save.
void Dataset::readBackNow() {
    try {
        settleUncertain();
    } catch (const fb::Error& e) {
        if (!e.linkFailed()) throw;
        db_.close();
    }
}

bool Dataset::isUncertain(quint64 rowId) const {
    for (const Change& c : pending_)
        if (c.rowId == rowId && c.state == ChangeState::Uncertain) return true;
    return false;
}

} // namespace data
