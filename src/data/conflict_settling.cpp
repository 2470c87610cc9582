#include "conflict_settling.h"

#include <QSet>

namespace data {

namespace {

using Fate = ChangeFate::Fate;
using Answer = ConflictResolver::Answer;

// How many times a change that met yet another change is put to the operator in one save.
constexpr int kRounds = 4;

} // namespace

ConflictSettling::ConflictSettling(Database& db, const TableShape& shape, PendingChanges& pending,
                                   RowSender& sender, const ChangeWords& words)
    : db_(db), shape_(shape), pending_(pending), sender_(sender), words_(words) {}

QString ConflictSettling::keyText(const QVector<QVariant>& values) const {
    QStringList parts;
    for (int i = 0; i < shape_.columns.size(); ++i)
        if (shape_.isKeyColumn(i)) parts << words_.value(shape_.columns[i], values[i], true);
    return parts.join(", ");
}

QVector<Conflict> ConflictSettling::conflicts(SaveResult* result) {
    QVector<Conflict> out;
    QSet<quint64> done;
    for (Change& c : pending_) {
        if (!c.conflict()) continue;
        if (c.duplicate()) {
            if (!sender_.findDuplicate(c)) c.found = Found::DuplicateGone; // still the same question
        } else {
            c.found = sender_.serverRow(c, c.serverValues) ? Found::OwnRow : Found::Nothing;
        }
        // A deletion whose row is gone already has what it wanted; so has a change another
        // workstation made just as this operator typed it: nothing is left to decide.
        if ((c.kind == Change::Delete && !c.serverHasRow()) || alreadyStored(c)) {
            done.insert(c.rowId);
            alreadyDone(c, result);
            continue;
        }
        out << describe(c);
    }
    pending_.dropIf([&](const Change& c) { return done.contains(c.rowId); });
    return out;
}

// Whether the row the server holds now already has every value the operator
// gave: each column their change altered (each but the number, for a new row
// beside its duplicate) holds exactly what they typed. Columns they did not
// touch may differ; their change never sends them.
bool ConflictSettling::alreadyStored(const Change& c) const {
    if (c.kind == Change::Delete || !c.serverHasRow()) return false;
    for (int i = 0; i < shape_.columns.size(); ++i) {
        const bool given = c.kind == Change::Insert ? !shape_.isKeyColumn(i)
                                                    : !identicalValue(c.oldValues[i], c.newValues[i]);
        if (given && !identicalValue(c.serverValues[i], c.newValues[i])) return false;
    }
    return true;
}

// Change `c` counted as stored without a word: its row becomes the server's
// (under the server's number, for a new row that met its duplicate).
void ConflictSettling::alreadyDone(const Change& c, SaveResult* result) {
    ChangeFate fate{c.rowId, Fate::AlreadyDone, words_.change(c), {}, {}, {}, {}};
    if (c.serverHasRow()) {
        serverRows_.push_back({c.rowId, c.serverValues});
        const int key = sender_.numberColumn();
        if (key >= 0 && !sameValue(c.newValues[key], c.serverValues[key])) {
            fate.from = c.newValues[key];
            fate.to = c.serverValues[key];
        }
    }
    if (result) result->changes.push_back(fate);
}

QVector<std::pair<quint64, QVector<QVariant>>> ConflictSettling::takeServerRows() {
    return std::exchange(serverRows_, {});
}

// Change `c` as the operator's question shows it: each column as the
// operator left it, as it was read and as the server holds it now.
Conflict ConflictSettling::describe(Change& c) {
    Conflict k;
    k.change = c.rowId;
    if (c.kind == Change::Delete)
        k.kind = Conflict::Kind::DeletedChanged;
    else if (c.duplicate())
        k.kind = c.serverHasRow() ? Conflict::Kind::Duplicate : Conflict::Kind::DuplicateGone;
    else
        k.kind = c.serverHasRow() ? Conflict::Kind::Changed : Conflict::Kind::Gone;
    k.canStoreAsNew = c.kind != Change::Delete && sender_.renumbers();
    k.number = keyText(c.kind == Change::Insert ? c.newValues : c.oldValues);
    k.table = shape_.table;
    k.reason = c.reason(shape_.table);
    QVector<QVariant> versions; // of one column: mine, as read, now
    for (int i = 0; i < shape_.columns.size(); ++i) {
        const Field& f = shape_.columns[i];
        k.columns << f.name;
        k.captions << shape_.caption(f.name);
        versions.clear();
        if (c.kind != Change::Delete) versions << c.newValues[i];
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
        k.mine << (c.kind == Change::Delete ? QString() : c.typed.value(i, shown(c.newValues[i])));
        k.read << (c.kind == Change::Insert ? QString() : shown(c.oldValues[i]));
        k.now << (c.serverHasRow() ? shown(c.serverValues[i]) : QString());
        k.differs << differs;
    }
    return k;
}

// ---- the operator's answers ----

void ConflictSettling::settle(ConflictResolver& resolver, SaveResult& result) {
    QSet<quint64> later;
    for (int round = 0; round < kRounds; ++round) {
        bool again = false;
        for (const Conflict& k : conflicts(&result)) {
            if (later.contains(k.change)) continue;
            Change* c = pending_.find(k.change);
            if (!c) continue;
            switch (resolver.settle(k)) {
            case Answer::KeepMine:
                // Refused again: it stays pending with the new reason, and is put again.
                again = !keepMine(*c, &result) || again;
                break;
            case Answer::StoreAsNew:
                again = !storeAsNew(*c, &result) || again;
                break;
            case Answer::KeepTheirs:
                keepTheirs(*c, &result);
                break;
            case Answer::Later:
                later.insert(k.change);
                break;
            }
        }
        if (!again) break;
    }
}

// Answer `answer` for change `c`, carried out: `c` leaves the list, and what
// became of it goes to `result` (a row stored under the next free number
// with the number it had and the one it took).
void ConflictSettling::answered(Change& c, Answer answer, SaveResult* result) {
    if (result) {
        ChangeFate fate;
        fate.rowId = c.rowId;
        fate.fate = Fate::Answered;
        fate.answer = answer;
        fate.change = words_.change(c);
        const int key = sender_.numberColumn();
        if (c.renumberedFrom.isValid() && key >= 0) {
            fate.from = c.renumberedFrom;
            fate.to = c.newValues[key];
        }
        result->changes.push_back(fate);
    }
    pending_.drop(c.rowId);
}

// The operator's change over the row exactly as the question showed it.
AnswerPlan ConflictSettling::keepMinePlan(const Change& c) const {
    AnswerPlan plan;
    if (c.kind == Change::Delete) {
        // The row the operator was shown, as it is now; a row already gone needs nothing.
        plan.send = c.serverHasRow() ? AnswerPlan::Send::DeleteShown : AnswerPlan::Send::Nothing;
        return plan;
    }
    if (c.serverHasRow()) {
        // The columns the operator changed (against the row they stand beside, for a
        // duplicate), never its number.
        plan.send = AnswerPlan::Send::UpdateShown;
        plan.values = c.serverValues;
        const QVector<QVariant>& base = c.duplicate() ? c.serverValues : c.oldValues;
        for (int i = 0; i < shape_.columns.size(); ++i)
            if (!shape_.isKeyColumn(i) && !sameValue(base[i], c.newValues[i]))
                plan.values[i] = c.newValues[i];
        return plan;
    }
    // Gone from the server: stored again under its own number, never over a row that took it meanwhile.
    plan.send = AnswerPlan::Send::InsertOwnNumber;
    plan.numberTaken = QString("O número %1 da tabela %2 já é de outra linha, incluída por outra estação "
                               "depois que esta foi excluída; nada foi gravado sobre ela.")
                           .arg(keyText(c.newValues), shape_.table);
    return plan;
}

bool ConflictSettling::keepMine(Change& c, SaveResult* result) {
    if (!c.conflict() || !sender_.carryOut(c, keepMinePlan(c))) return false;
    answered(c, Answer::KeepMine, result);
    return true;
}

bool ConflictSettling::storeAsNew(Change& c, SaveResult* result) {
    if (!c.conflict() || c.kind == Change::Delete) return false;
    if (!sender_.carryOut(c, AnswerPlan{AnswerPlan::Send::InsertNextFree, {}, {}})) return false;
    answered(c, Answer::StoreAsNew, result);
    return true;
}

void ConflictSettling::keepTheirs(Change& c, SaveResult* result) {
    answered(c, Answer::KeepTheirs, result);
}

// ---- a commit whose answer was lost ----

void ConflictSettling::commitOrMarkUncertain(fb::Transaction& tra, QVector<bool>& accepted) {
    try {
        tra.commit();
        return;
    } catch (const fb::ClientError& e) {
        if (!e.linkFailed()) throw;
    }
    for (int i = 0; i < pending_.size(); ++i) {
        if (!accepted[i]) continue;
        accepted[i] = false;
        pending_[i].state = ChangeState::Uncertain;
        pending_[i].failure =
            DataError("A conexão com o servidor caiu durante a gravação, e não se sabe se o "
                      "servidor a gravou: ela será conferida no servidor antes de ser enviada de novo.");
    }
    db_.close();
}

// Read back on a new connection before anything is sent again.
bool ConflictSettling::settleUncertain() {
    QStringList stored, notStored;
    QSet<quint64> settled;
    bool lostAnswer = false;
    for (Change& c : pending_) {
        if (c.state != ChangeState::Uncertain) continue;
        lostAnswer |= !c.fromEarlierRun;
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
    QString notice =
        lostAnswer ? "A conexão com o servidor caiu durante a gravação. Conferido depois no servidor:"
                   : "Alterações que esperavam quando o programa foi encerrado, conferidas no servidor:";
    if (!stored.isEmpty()) notice += "\rJá estava gravada: " + stored.join("; ") + ".";
    if (!notStored.isEmpty())
        notice += "\rNão foi gravada e continua pendente: " + notStored.join("; ") + ".";
    notices_ << notice;
    return true;
}

bool ConflictSettling::readBackNow() {
    try {
        return settleUncertain();
    } catch (const fb::ClientError& e) {
        if (!e.linkFailed()) throw;
        db_.close();
        return false;
    }
}

QStringList ConflictSettling::takeNotices() {
    return std::exchange(notices_, {});
}

} // namespace data
