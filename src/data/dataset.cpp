// The rows of a cached dataset and their states: opening and closing,
// moving between rows, inserting, editing, posting and deleting into the list
// of pending changes. Reading rows is in dataset_read.cpp, the values of the
// row being typed in dataset_values.cpp, sending changes in dataset_send.cpp.
#include "dataset.h"

#include <QRegularExpression>

namespace data {

Error Dataset::notOpen() const {
    return Error(QString("A tabela %1 não está aberta; a operação não pode ser feita.").arg(table_));
}

Dataset::Dataset(QString name, Database& db, QString table, UpdateRule rule, QStringList keyColumns)
    : name_(std::move(name)), db_(db), table_(std::move(table)), rule_(rule),
      keyColumns_(std::move(keyColumns)), seps_(platform::systemSeparators()) {}

Dataset::~Dataset() = default;

void Dataset::setFormat(const QString& field, const QString& displayFormat, const QString& editMask) {
    formats_[field.toUpper()] = {displayFormat, editMask};
    const int i = fieldIndex(field);
    if (i >= 0) {
        fields_[i].displayFormat = displayFormat;
        fields_[i].editMask = editMask;
    }
}

void Dataset::setKeyRenumbering(const QString& keyColumn, const QString& maxStatement) {
    renumberColumn_ = keyColumn.toUpper();
    renumberStatement_ = maxStatement;
}

// ---- reading (rows themselves: dataset_read.cpp) ----

void Dataset::open() {
    if (state_ != State::Closed) return;
    readRows();
    state_ = State::Browse;
    current_ = rows_.isEmpty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.isEmpty();
    emit changed();
    if (!rows_.isEmpty()) scrolled();
}

void Dataset::close() {
    if (state_ == State::Closed) return;
    if (beforeClose) beforeClose(*this);
    state_ = State::Closed;
    rows_.clear();
    pending_.clear();
    fields_.clear();
    current_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    emit changed();
}

void Dataset::refresh() {
    if (state_ == State::Closed) throw notOpen();
    if (!pending_.isEmpty()) throw mustApplyUpdates();
    const int keep = current_;
    // The current row stays current by its key, as stored (a new row may have moved
    // in the order, or taken another number); without a key, by its place.
    const QVector<QVariant> was = current_ >= 0 && current_ < rows_.size() ? rows_[current_].values
                                                                           : QVector<QVariant>();
    readRows();
    state_ = State::Browse;
    current_ = rows_.isEmpty() ? -1 : qBound(0, keep, int(rows_.size()) - 1);
    if (locatedByKey() && !was.isEmpty()) {
        for (int r = 0; r < rows_.size(); ++r) {
            bool same = true;
            for (int i = 0; i < fields_.size() && same; ++i)
                same = !isKeyColumn(i) || sameValue(rows_[r].values[i], was[i]);
            if (same) {
                current_ = r;
                break;
            }
        }
    }
    bof_ = current_ <= 0;
    eof_ = rows_.isEmpty();
    emit changed();
}

void Dataset::cancelUpdates() {
    cancel();
    pending_.clear();
    if (state_ != State::Closed) refresh();
}

// ---- navigation ----

void Dataset::scrolled() {
    if (afterScroll) afterScroll(*this);
}

bool Dataset::moveTo(int row) {
    if (state_ == State::Closed) throw notOpen();
    if (rows_.isEmpty()) return false;
    row = qBound(0, row, int(rows_.size()) - 1);
    if (state_ == State::Insert || state_ == State::Edit) {
        if (row == current_) return true;
        post();
        row = qBound(0, row, int(rows_.size()) - 1);
    }
    const bool moved = row != current_;
    current_ = row;
    bof_ = row == 0;
    eof_ = false;
    if (moved) {
        emit changed();
        scrolled();
    }
    return moved;
}

void Dataset::first() {
    moveTo(0);
    bof_ = true;
}

void Dataset::last() {
    if (!rows_.isEmpty()) moveTo(int(rows_.size()) - 1);
    eof_ = true;
}

void Dataset::next() {
    if (state_ == State::Closed) throw notOpen();
    if (rows_.isEmpty() || current_ >= int(rows_.size()) - 1) {
        if (state_ == State::Insert || state_ == State::Edit) post();
        eof_ = true;
        return;
    }
    moveTo(current_ + 1);
}

void Dataset::prior() {
    if (state_ == State::Closed) throw notOpen();
    if (current_ <= 0) {
        if (state_ == State::Insert || state_ == State::Edit) post();
        bof_ = true;
        return;
    }
    moveTo(current_ - 1);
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
    if (state_ == State::Closed) throw notOpen();
    const QStringList cols = orderByColumns();
    if (cols.isEmpty()) throw Error(QString("A tabela %1 não tem uma ordem pela qual buscar.").arg(table_));
    QVector<int> idx;
    for (int i = 0; i < cols.size() && i < values.size(); ++i)
        idx << requireField(cols[i]);
    for (int r = 0; r < rows_.size(); ++r) {
        bool match = true;
        for (int i = 0; i < idx.size() && match; ++i)
            match = sameValue(rows_[r].values[idx[i]], values[i]);
        if (match) {
            moveTo(r);
            return true;
        }
    }
    return false;
}

// ---- editing ----

void Dataset::requireEditing() const {
    if (state_ != State::Insert && state_ != State::Edit)
        throw Error(QString("A linha da tabela %1 não está em edição.").arg(table_));
}

void Dataset::startRow(bool atEnd) {
    if (state_ == State::Closed) throw notOpen();
    if (state_ == State::Insert || state_ == State::Edit) post();
    if (beforeInsert) beforeInsert(*this);
    Row row;
    row.id = nextId_++;
    row.values.resize(fields_.size());
    const int at = atEnd || current_ < 0 ? int(rows_.size()) : current_;
    rows_.insert(at, row);
    editBuffer_ = row;
    pending_.forgetTyping();
    current_ = at;
    insertAt_ = at;
    state_ = State::Insert;
    modified_ = false;
    bof_ = eof_ = false;
    emit changed();
    if (afterInsert) afterInsert(*this);
    scrolled();
}

void Dataset::insert() {
    startRow(false);
}
void Dataset::append() {
    startRow(true);
}

void Dataset::edit() {
    if (state_ == State::Insert || state_ == State::Edit) return;
    if (state_ == State::Closed) throw notOpen();
    if (rows_.isEmpty()) {
        insert();
        return;
    }
    editBuffer_ = rows_[current_];
    pending_.forgetTyping();
    state_ = State::Edit;
    modified_ = false;
    emit changed();
}

void Dataset::cancel() {
    if (state_ == State::Insert) {
        rows_.remove(current_);
        if (current_ >= rows_.size()) current_ = int(rows_.size()) - 1;
    }
    if (state_ == State::Insert || state_ == State::Edit) {
        state_ = State::Browse;
        modified_ = false;
        pending_.forgetTyping();
        eof_ = rows_.isEmpty();
        emit changed();
    }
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
    if (state_ != State::Insert && state_ != State::Edit) return;
    updateRecord();
    if (beforePost) beforePost(*this);
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_[i].required && isEmptyValue(editBuffer_.values[i])) throw requiredField(fields_[i].name);
    }
    const Row& before = rows_[current_];
    // The operator's texts that still stand for the row's values go with the change.
    const auto stands = [this](int col, const QString& text) {
        return textStands(fields_[col], text, editBuffer_.values[col], seps_);
    };
    if (state_ == State::Insert) {
        Change c{Change::Insert, editBuffer_.id, {}, editBuffer_.values, {}};
        c.typed = pending_.takeTyping({}, stands);
        pending_.add(c);
    } else {
        bool changedAny = false;
        for (int i = 0; i < fields_.size(); ++i)
            changedAny |= !sameValue(before.values[i], editBuffer_.values[i]);
        if (changedAny) {
            if (Change* c = pending_.find(before.id)) {
                c->newValues = editBuffer_.values; // an insert or update not yet sent keeps its old values
                c->typed = pending_.takeTyping(c->typed, stands);
            } else {
                Change update{Change::Update, before.id, before.values, editBuffer_.values, {}};
                update.typed = pending_.takeTyping({}, stands);
                pending_.add(update);
            }
        }
    }
    rows_[current_] = editBuffer_;
    state_ = State::Browse;
    modified_ = false;
    pending_.forgetTyping();
    emit changed();
    if (afterPost) afterPost(*this);
    saveAfterChange();
}

void Dataset::remove() {
    if (state_ == State::Closed) throw notOpen();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (rows_.isEmpty()) return;
    if (state_ == State::Edit) cancel();
    if (beforeDelete) beforeDelete(*this);
    const Row row = rows_[current_];
    if (Change* c = pending_.find(row.id)) {
        if (c->kind == Change::Insert) {
            pending_.drop(row.id);
        } else {
            c->kind = Change::Delete;
            c->position = current_;
        }
    } else {
        Change deletion{Change::Delete, row.id, row.values, {}, {}};
        deletion.position = current_;
        pending_.add(deletion);
    }
    rows_.remove(current_);
    if (current_ >= rows_.size()) current_ = int(rows_.size()) - 1;
    eof_ = rows_.isEmpty();
    emit changed();
    if (afterDelete) afterDelete(*this);
    saveAfterChange();
    scrolled();
}

QStringList Dataset::restoreRefusedDeletions() {
    QStringList reasons;
    const auto refused = [](const Change& c) {
        return c.kind == Change::Delete && c.state == ChangeState::Refused && c.heldText.isEmpty();
    };
    for (const Change& c : pending_) {
        if (!refused(c)) continue;
        reasons << c.lastError;
        current_ = qBound(0, c.position, int(rows_.size()));
        rows_.insert(current_, Row{c.oldValues, c.rowId});
    }
    if (reasons.isEmpty()) return reasons;
    pending_.dropIf(refused);
    bof_ = current_ == 0;
    eof_ = false;
    emit changed();
    scrolled();
    return reasons;
}

} // namespace data
