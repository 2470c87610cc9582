#include "conflict_settling.h"

#include "data/row_statements.h"

#include <QSet>

namespace data {

ConflictSettling::ConflictSettling(Database& db, QString table, const QVector<Field>& fields,
                                   PendingChanges& pending, RowSender& sender, Words words, QStringList& stored)
    : db_(db), table_(std::move(table)), fields_(fields), pending_(pending), sender_(sender),
      words_(std::move(words)), stored_(stored) {}

QString ConflictSettling::keyText(const QVector<QVariant>& values) const {
    QStringList parts;
    for (int i = 0; i < fields_.size(); ++i)
        if (sender_.isKeyColumn(i)) parts << words_.value(fields_[i], values[i], true);
    return parts.join(", ");
}

QVector<Conflict> ConflictSettling::conflicts() {
    QVector<Conflict> out;
    for (Change& c : pending_) {
        if (!c.conflict()) continue;
        if (c.duplicate()) {
            // Writable, for the look's lock; rolled back when it ends.
            fb::Transaction tra = sender_.begin();
            if (!sender_.findDuplicate(tra, c)) c.found = Found::DuplicateGone; // still the same question
        } else {
            c.found = sender_.serverRow(c, c.serverValues) ? Found::OwnRow : Found::Nothing;
        }
        out << describe(c);
    }
    return out;
}

// Change `c` as the operator's question shows it: each column as the
// operator left it, as it was read and as the server holds it now.
Conflict ConflictSettling::describe(Change& c) {
    Conflict k;
    k.change = c.rowId;
    k.deletion = c.kind == Change::Delete;
    k.insertion = c.kind == Change::Insert;
    k.goneOnServer = !c.serverHasRow();
    k.duplicate = c.duplicate();
    k.canStoreAsNew = !k.deletion && sender_.renumbers();
    k.number = keyText(c.kind == Change::Insert ? c.newValues : c.oldValues);
    k.table = table_;
    k.reason = c.reason(table_);
    QVector<QVariant> versions; // of one column: mine, as read, now
    for (int i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        k.columns << f.name;
        k.captions << words_.caption(f.name);
        versions.clear();
        if (!k.deletion) versions << c.newValues[i];
        if (c.kind != Change::Insert) versions << c.oldValues[i];
        if (c.serverHasRow()) versions << c.serverValues[i];
        bool differs = false;
        bool emptyText = false;
        for (const QVariant& v : versions) {
            differs = differs || !sender_.sameOnServer(i, v, versions[0]);
            emptyText = emptyText || (!isEmptyValue(v) && words_.value(f, v, false).isEmpty());
        }
        // A column without a value beside one holding an empty text: both would show as nothing.
        const auto shown = [&](const QVariant& v) {
            return emptyText && isEmptyValue(v) ? QString("(sem valor)") : words_.value(f, v, false);
        };
        k.mine << (k.deletion ? QString() : c.typed.value(i, shown(c.newValues[i])));
        k.read << (c.kind == Change::Insert ? QString() : shown(c.oldValues[i]));
        k.now << (c.serverHasRow() ? shown(c.serverValues[i]) : QString());
        k.differs << differs;
    }
    return k;
}

// `send` carries out the answer in a transaction of its own. The change
// leaves the list only once the server took it.
bool ConflictSettling::settle(Change& c, const std::function<void(fb::Transaction&)>& send) {
    const quint64 change = c.rowId;
    try {
        fb::Transaction tra = sender_.begin();
        send(tra);
        tra.commit();
    } catch (const fb::Error& e) {
        if (e.linkFailed()) throw;
        sender_.noteRefusal(c, e);
        if (c.held != HeldRow::No)
            sender_.tellHeld(c, c.serverHasRow() ? ExpectedRow::AsAsked : ExpectedRow::AsRead);
        return false;
    } catch (const Error& e) {
        sender_.noteRefusal(c, e);
        return false;
    }
    stored_ << words_.change(c);
    pending_.drop(change);
    return true;
}

// The operator's change over the row exactly as the question showed it.
void ConflictSettling::keepMineOver(fb::Transaction& tra, Change& c) {
    std::vector<fb::Value> params;
    if (c.kind == Change::Delete) {
        // The row the operator was shown, as it is now; a row already gone needs nothing.
        if (c.serverHasRow())
            sender_.touch(tra, statements::remove(table_, sender_.rowLocation(c.serverValues, params)), params);
        return;
    }
    if (c.serverHasRow()) {
        // The columns the operator changed (against the row they stand beside, for a
        // duplicate), never its number.
        QVector<QVariant> target = c.serverValues;
        const QVector<QVariant>& base = c.duplicate() ? c.serverValues : c.oldValues;
        for (int i = 0; i < fields_.size(); ++i)
            if (!sender_.isKeyColumn(i) && !sameValue(base[i], c.newValues[i])) target[i] = c.newValues[i];
        const QStringList sets = statements::assignments(fields_, c.serverValues, target, params);
        if (!sets.isEmpty())
            sender_.touch(tra, statements::update(table_, sets, sender_.rowLocation(c.serverValues, params)),
                          params);
        return;
    }
    // Gone from the server: stored again under its own number, never over a row that took it meanwhile.
    try {
        sender_.insert(tra, c, RowSender::Numbering::Own);
    } catch (const fb::Error& e) {
        if (e.kind() != fb::ErrorKind::UniqueViolation || !sender_.locatedByKey()) throw;
        throw Error(QString("O número %1 da tabela %2 já é de outra linha, incluída por outra estação "
                            "depois que esta foi excluída; nada foi gravado sobre ela.")
                        .arg(keyText(c.newValues), table_),
                    Failure::RecordChanged);
    }
}

bool ConflictSettling::keepMine(quint64 change) {
    Change* c = pending_.find(change);
    if (!c || !c->conflict()) return false;
    return settle(*c, [this, c](fb::Transaction& tra) { keepMineOver(tra, *c); });
}

bool ConflictSettling::storeAsNew(quint64 change) {
    Change* c = pending_.find(change);
    if (!c || !c->conflict() || c->kind == Change::Delete) return false;
    return settle(*c, [this, c](fb::Transaction& tra) {
        c->duplicates = DuplicateCheck::StoreBeside;
        sender_.insert(tra, *c, RowSender::Numbering::NextFree);
    });
}

bool ConflictSettling::keepTheirs(quint64 change) {
    return pending_.drop(change);
}

// ---- a commit whose answer was lost ----

void ConflictSettling::commitOrMarkUncertain(fb::Transaction& tra, QVector<bool>& accepted) {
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

// Read back on a new connection before anything is sent again.
bool ConflictSettling::settleUncertain() {
    QStringList stored, notStored;
    QSet<quint64> settled;
    for (Change& c : pending_) {
        if (c.state != ChangeState::Uncertain) continue;
        const QString label = words_.change(c);
        if (sender_.storedAsSent(c)) {
            stored << label;
            settled.insert(c.rowId);
        } else {
            notStored << label;
            c.state = ChangeState::Unsent;
            c.clearReason();
        }
    }
    if (stored.isEmpty() && notStored.isEmpty()) return false;
    pending_.dropIf([&](const Change& c) { return settled.contains(c.rowId); });
    QString notice = "A conexão com o servidor caiu durante a gravação. Conferido depois no servidor:";
    if (!stored.isEmpty()) notice += "\rJá estava gravada: " + stored.join("; ") + ".";
    if (!notStored.isEmpty()) notice += "\rNão foi gravada e continua pendente: " + notStored.join("; ") + ".";
    notices_ << notice;
    return true;
}

bool ConflictSettling::readBackNow() {
    try {
        return settleUncertain();
    } catch (const fb::Error& e) {
        if (!e.linkFailed()) throw;
        db_.close();
        return false;
    }
}

bool ConflictSettling::isUncertain(quint64 rowId) const {
    for (const Change& c : pending_)
        if (c.rowId == rowId && c.state == ChangeState::Uncertain) return true;
    return false;
}

QStringList ConflictSettling::takeNotices() {
    return std::exchange(notices_, {});
}

} // namespace data
