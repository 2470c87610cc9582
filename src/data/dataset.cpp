// The rows of a cached dataset and their states (held by the row store):
// opening and closing, moving between rows, inserting, editing, posting and
// deleting into the list of pending changes. Reading rows is in
// dataset_read.cpp, the values of the row being typed in dataset_values.cpp,
// saving in dataset_save.cpp.
#include "dataset.h"

#include <QRegularExpression>

namespace data {

DataError Dataset::notOpen() const {
    return DataError(
        QString("A tabela %1 não está aberta; a operação não pode ser feita.").arg(shape_.table));
}

Dataset::Dataset(QString name, Database& db, TableShape shape, SaveRules rules)
    : name_(std::move(name)), db_(db), shape_(std::move(shape)), rules_(std::move(rules)),
      seps_(platform::systemSeparators()), words_(shape_, seps_), sender_(db_, shape_, rules_),
      settling_(db_, shape_, pending_, sender_, words_) {
    relayEvents();
    // Rows waiting for a row of another dataset follow that row's number when the save changes it.
    if (Dataset* other = rules_.waitFor.dataset)
        connect(other, &Dataset::keyRenumbered, this, [this](const QVariant& from, const QVariant& to) {
            followKey(rules_.waitFor.field, from, to);
        });
}

void Dataset::relayEvents() {
    const auto relay = [this](Handler Events::*handler) {
        return [this, handler] {
            if (events.*handler) (events.*handler)(*this);
        };
    };
    store_.events = {relay(&Events::beforeInsert), relay(&Events::afterInsert),  relay(&Events::beforePost),
                     relay(&Events::afterPost),    relay(&Events::beforeDelete), relay(&Events::afterDelete),
                     relay(&Events::afterScroll),  relay(&Events::beforeClose),  [this] { emit changed(); }};
}

Dataset::~Dataset() = default;

void Dataset::setSql(const QString& sql, std::vector<fb::Value> params) {
    sql_ = sql;
    params_ = std::move(params);
}

void Dataset::setCaption(const QString& field, const QString& caption, bool replace) {
    const QString key = field.toUpper();
    if (replace || !shape_.captions.contains(key)) shape_.captions[key] = caption;
}

// ---- reading (rows themselves: dataset_read.cpp) ----

void Dataset::open() {
    if (store_.active()) return;
    store_.open(readRows());
}

void Dataset::close() {
    const PendingNotice tell(*this);
    store_.close([this] {
        pending_.clear();
        shape_.columns.clear();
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
    if (shape_.locatedByKey() && !was.isEmpty()) {
        for (int r = 0; r < rows.size(); ++r) {
            bool same = true;
            for (int i = 0; i < shape_.columns.size() && same; ++i)
                same = !shape_.isKeyColumn(i) || sameValue(rows.value(r, i), was[i]);
            if (same) {
                current = r;
                break;
            }
        }
    }
    releaseLater(store_.reread(std::move(rows), current));
}

void Dataset::cancel(Cancel what) {
    const PendingNotice tell(*this);
    if (store_.editing()) pending_.forgetTyping();
    store_.cancel();
    if (what == Cancel::Typing) return;
    pending_.clear();
    if (store_.active()) refresh();
}

void Dataset::discard(quint64 rowId) {
    const PendingNotice tell(*this);
    if (pending_.drop(rowId)) emit changed();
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
    if (cols.isEmpty())
        throw DataError(QString("A tabela %1 não tem uma ordem pela qual buscar.").arg(shape_.table));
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
    if (!store_.editing())
        throw DataError(QString("A linha da tabela %1 não está em edição.").arg(shape_.table));
}

void Dataset::startRow(bool atEnd) {
    if (!store_.active()) throw notOpen();
    if (store_.editing()) post();
    pending_.forgetTyping();
    store_.insert(atEnd, int(shape_.columns.size()));
}

void Dataset::insert(Place place) {
    startRow(place == Place::AtEnd);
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

Dataset::UpdateHook Dataset::addUpdateHook(std::function<void()> hook) {
    auto held = std::make_shared<std::function<void()>>(std::move(hook));
    std::erase_if(hooks_, [](const auto& h) { return h.expired(); });
    hooks_.push_back(held);
    return held;
}

void Dataset::postRow(const std::function<void()>& save) {
    if (!store_.editing()) return;
    // Every control writes its text, also after one was refused, so that the
    // row holds, and its report shows, what the operator typed in each box.
    // A hook may let go of its control meanwhile: each is held while it runs.
    std::vector<std::shared_ptr<std::function<void()>>> hooks;
    for (const auto& h : hooks_)
        if (auto live = h.lock()) hooks.push_back(std::move(live));
    std::exception_ptr refused;
    for (const auto& h : hooks) {
        try {
            (*h)();
        } catch (...) {
            if (!refused) refused = std::current_exception();
        }
    }
    if (refused) std::rethrow_exception(refused);
    store_.post([this](const Row& before, const Row& typed) { recordPost(before, typed); }, save);
}

void Dataset::post() {
    const PendingNotice tell(*this);
    postRow([this] { saveAfterChange(); });
}

// Checks the posted row and keeps its change for the server, with the
// operator's texts that still stand for its values.
void Dataset::recordPost(const Row& before, const Row& typed) {
    const QVector<Field>& fields = shape_.columns;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].required && isEmptyValue(typed.values[i])) throw requiredField(fields[i].name);
    }
    const auto stands = [&](int col, const QString& text) {
        return textStands(fields[col], text, typed.values[col], seps_);
    };
    if (store_.state() == State::Insert) {
        Change c{Change::Insert, typed.id, {}, typed.values, {}};
        c.typed = pending_.takeTyping({}, stands);
        pending_.add(c);
    } else {
        bool changedAny = false;
        for (int i = 0; i < fields.size(); ++i)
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
    const PendingNotice tell(*this);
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

// ---- changes an earlier run left waiting ----

int Dataset::rowOfKey(const QVector<QVariant>& values) const {
    if (!shape_.locatedByKey()) return -1;
    for (int r = 0; r < store_.size(); ++r) {
        const Row row = store_.row(r);
        bool same = true;
        for (int i = 0; i < shape_.columns.size() && same; ++i)
            same = !shape_.isKeyColumn(i) || sameValue(row.values[i], values.value(i));
        if (same) return r;
    }
    return -1;
}

bool Dataset::adopt(Change c) {
    if (store_.editing()) return false;
    open(); // a section that was left closed it

    const PendingNotice tell(*this);
    // Its run may have ended between the server's yes and the journal's next write: it is read
    // back before it is ever sent (a new row is not stored twice under another number).
    c.state = ChangeState::Uncertain;
    c.clearReason();
    c.fromEarlierRun = true;
    const int r = rowOfKey(c.kind == Change::Insert ? c.newValues : c.oldValues);
    if (c.kind == Change::Delete) {
        if (r < 0) return true; // gone already
        store_.moveTo(r);
        store_.remove(
            [&](const Row& row, int position) {
                c.rowId = row.id;
                c.position = position;
                pending_.add(c);
            },
            {});
        return true;
    }
    if (c.kind == Change::Update && r >= 0) {
        c.rowId = store_.row(r).id;
        for (int i = 0; i < shape_.columns.size() && i < c.newValues.size(); ++i)
            store_.setStored(c.rowId, i, c.newValues[i]);
    } else {
        // A new row, or a row read no more: shown at the end; the send tells what the server holds.
        c.rowId = store_.takeId();
        store_.putBack({{store_.size(), Row{c.newValues, c.rowId}}});
    }
    pending_.add(c);
    emit changed();
    return true;
}

} // namespace data
