// The rows of a cached dataset and their states (held by the row store):
// opening and closing, moving between rows, inserting, editing, posting and
// deleting into the list of pending changes. Reading rows is in dataset_read.cpp, the values of the
// row being typed in dataset_values.cpp, sending changes in dataset_send.cpp.
#include "dataset.h"

#include <QRegularExpression>

namespace data {

Error Dataset::notOpen() const {
    return Error(QString("A tabela %1 não está aberta; a operação não pode ser feita.").arg(table_));
}

Dataset::Dataset(QString name, Database& db, QString table, UpdateRule rule, QStringList keyColumns)
    : name_(std::move(name)), db_(db), table_(std::move(table)), rule_(rule),
      keyColumns_(std::move(keyColumns)), seps_(platform::systemSeparators()),
      sender_(db_, table_, fields_, rule_, keyColumns_),
      settling_(db_, table_, fields_, pending_, sender_,
                {[this](const Field& f, const QVariant& v, bool forEdit) { return formatValue(f, v, forEdit); },
                 [this](const QString& field) { return caption(field); },
                 [this](const Change& c) { return changeLabel(c); }},
                lastStored_) {
    sender_.renumbered = [this](const Change& c, int col, const QVariant& from) { renumbered(c, col, from); };
    relayEvents();
}

void Dataset::relayEvents() {
    const auto relay = [this](Handler Dataset::*handler) {
        return [this, handler] {
            if (this->*handler) (this->*handler)(*this);
        };
    };
    store_.events = {
        relay(&Dataset::beforeInsert), relay(&Dataset::afterInsert),  relay(&Dataset::beforePost),
        relay(&Dataset::afterPost),    relay(&Dataset::beforeDelete), relay(&Dataset::afterDelete),
        relay(&Dataset::afterScroll),  relay(&Dataset::beforeClose),  [this] { emit changed(); }};
}

Dataset::~Dataset() = default;

void Dataset::setFormat(const QString& field, const QString& displayFormat, const QString& editMask) {
    formats_[field.toUpper()] = {displayFormat, editMask};
    const int i = fieldIndex(field);
    if (i >= 0) {
        fields_[i].displayFormat = displayFormat;
        fields_[i].editMask = editMask;
    }
}

// ---- reading (rows themselves: dataset_read.cpp) ----

void Dataset::open() {
    if (store_.active()) return;
    store_.open(readRows());
}

void Dataset::close() {
    store_.close([this] {
        pending_.clear();
        fields_.clear();
    });
}

void Dataset::refresh() {
    if (!store_.active()) throw notOpen();
    if (!pending_.isEmpty()) throw mustApplyUpdates();
    const int keep = store_.current();
    // The current row stays current by its key, as stored (a new row may have moved
    // in the order, or taken another number); without a key, by its place.
    const QVector<QVariant> was =
        keep >= 0 && keep < store_.size() ? store_.row(keep).values : QVector<QVariant>();
    StoredRows rows = readRows();
    int current = keep;
    if (sender_.locatedByKey() && !was.isEmpty()) {
        for (int r = 0; r < rows.size(); ++r) {
            bool same = true;
            for (int i = 0; i < fields_.size() && same; ++i)
                same = !sender_.isKeyColumn(i) || sameValue(rows.value(r, i), was[i]);
            if (same) {
                current = r;
                break;
            }
        }
    }
    releaseLater(store_.reread(std::move(rows), current));
}

void Dataset::cancelUpdates() {
    cancel();
    pending_.clear();
    if (store_.active()) refresh();
}

// ---- navigation ----

bool Dataset::moveTo(int row) {
    if (!store_.active()) throw notOpen();
    if (store_.isEmpty()) return false;
    row = qBound(0, row, store_.size() - 1);
    if (store_.editing()) {
        if (row == store_.current()) return true;
        post();
        row = qBound(0, row, store_.size() - 1);
    }
    return store_.moveTo(row);
}

void Dataset::first() {
    moveTo(0);
    store_.reachedFirst();
}

void Dataset::last() {
    if (!store_.isEmpty()) moveTo(store_.size() - 1);
    store_.reachedLast();
}

void Dataset::next() {
    if (!store_.active()) throw notOpen();
    if (store_.isEmpty() || store_.current() >= store_.size() - 1) {
        if (store_.editing()) post();
        store_.reachedLast();
        return;
    }
    moveTo(store_.current() + 1);
}

void Dataset::prior() {
    if (!store_.active()) throw notOpen();
    if (store_.current() <= 0) {
        if (store_.editing()) post();
        store_.reachedFirst();
        return;
    }
    moveTo(store_.current() - 1);
}

QStringList Dataset::orderByColumns() const {
    static const QRegularExpression re("\\border\\s+by\\s+(.+)$",
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(sql_.trimmed());
    QStringList cols;
    if (!m.hasMatch()) return cols;
    for (QString part : m.captured(1).split(',')) {
        static const QRegularExpression blanks("\\s+");
        part = part.trimmed().section(blanks, 0, 0);
        if (!part.isEmpty()) cols << part.toUpper();
    }
    return cols;
}

bool Dataset::findKey(const QVariantList& values) {
    if (!store_.active()) throw notOpen();
    const QStringList cols = orderByColumns();
    if (cols.isEmpty()) throw Error(QString("A tabela %1 não tem uma ordem pela qual buscar.").arg(table_));
    QVector<int> idx;
    for (int i = 0; i < cols.size() && i < values.size(); ++i)
        idx << requireField(cols[i]);
    for (int r = 0; r < store_.size(); ++r) {
        bool match = true;
        for (int i = 0; i < idx.size() && match; ++i)
            match = sameValue(store_.storedAt(r, idx[i]), values[i]);
        if (match) {
            moveTo(r);
            return true;
        }
    }
    return false;
}

// ---- editing ----

void Dataset::requireEditing() const {
    if (!store_.editing()) throw Error(QString("A linha da tabela %1 não está em edição.").arg(table_));
}

void Dataset::startRow(bool atEnd) {
    if (!store_.active()) throw notOpen();
    if (store_.editing()) post();
    pending_.forgetTyping();
    store_.insert(atEnd, int(fields_.size()));
}

void Dataset::insert() {
    startRow(false);
}
void Dataset::append() {
    startRow(true);
}

void Dataset::edit() {
    if (store_.editing()) return;
    if (!store_.active()) throw notOpen();
    if (store_.isEmpty()) {
        insert();
        return;
    }
    pending_.forgetTyping();
    store_.edit();
}

void Dataset::cancel() {
    if (store_.editing()) pending_.forgetTyping();
    store_.cancel();
}

int Dataset::addUpdateHook(std::function<void()> hook) {
    hooks_[nextHook_] = std::move(hook); // QMap::insert would copy it
    return nextHook_++;
}

void Dataset::removeUpdateHook(int id) {
    hooks_.remove(id);
}

void Dataset::updateRecord() {
    // Every control writes its text, also after one was refused, so that the
    // row holds, and its report shows, what the operator typed in each box.
    const auto hooks = hooks_; // a hook may unregister a control
    std::exception_ptr refused;
    for (const auto& h : hooks) {
        try {
            h();
        } catch (...) {
            if (!refused) refused = std::current_exception();
        }
    }
    if (refused) std::rethrow_exception(refused);
}

void Dataset::post() {
    if (!store_.editing()) return;
    updateRecord();
    store_.post([this](const Row& before, const Row& typed) { recordPost(before, typed); },
                [this] { saveAfterChange(); });
}

// Checks the posted row and keeps its change for the server, with the
// operator's texts that still stand for its values.
void Dataset::recordPost(const Row& before, const Row& typed) {
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_[i].required && isEmptyValue(typed.values[i])) throw requiredField(fields_[i].name);
    }
    const auto stands = [this, &typed](int col, const QString& text) {
        return textStands(fields_[col], text, typed.values[col], seps_);
    };
    if (store_.state() == State::Insert) {
        Change c{Change::Insert, typed.id, {}, typed.values, {}};
        c.typed = pending_.takeTyping({}, stands);
        pending_.add(c);
    } else {
        bool changedAny = false;
        for (int i = 0; i < fields_.size(); ++i)
            changedAny |= !sameValue(before.values[i], typed.values[i]);
        if (changedAny) {
            if (Change* c = pending_.find(before.id)) {
                c->newValues = typed.values; // an insert or update not yet sent keeps its old values
                c->typed = pending_.takeTyping(c->typed, stands);
            } else {
                Change update{Change::Update, before.id, before.values, typed.values, {}};
                update.typed = pending_.takeTyping({}, stands);
                pending_.add(update);
            }
        }
    }
    pending_.forgetTyping();
}

void Dataset::remove() {
    if (!store_.active()) throw notOpen();
    if (store_.state() == State::Insert) {
        cancel();
        return;
    }
    if (store_.isEmpty()) return;
    if (store_.state() == State::Edit) cancel();
    store_.remove([this](const Row& row, int position) { recordDeletion(row, position); },
                  [this] { saveAfterChange(); });
}

// Keeps the deletion of `row`, which stood at `position`, for the server:
// a row the server never had just goes.
void Dataset::recordDeletion(const Row& row, int position) {
    if (Change* c = pending_.find(row.id)) {
        if (c->kind == Change::Insert) {
            pending_.drop(row.id);
        } else {
            c->kind = Change::Delete;
            c->position = position;
        }
    } else {
        Change deletion{Change::Delete, row.id, row.values, {}, {}};
        deletion.position = position;
        pending_.add(deletion);
    }
}

QStringList Dataset::restoreRefusedDeletions() {
    QStringList reasons;
    QVector<std::pair<int, Row>> back;
    const auto refused = [](const Change& c) {
        return c.kind == Change::Delete && c.state == ChangeState::Refused && c.held == HeldRow::No;
    };
    for (const Change& c : pending_) {
        if (!refused(c)) continue;
        reasons << c.reason(table_);
        back.push_back({c.position, Row{c.oldValues, c.rowId}});
    }
    if (reasons.isEmpty()) return reasons;
    pending_.dropIf(refused);
    store_.putBack(back);
    return reasons;
}

} // namespace data
