// The rows of a cached dataset and their states: opening and closing,
// moving between rows, inserting, editing, posting and deleting into the list
// of pending changes, and the values of the row being typed. Reading rows is
// in dataset_read.cpp, sending changes in dataset_send.cpp, the text of a
// value in field_text.cpp.
#include "dataset.h"

#include "platform/codec.h"

#include <QRegularExpression>

#include <limits>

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
    typedTexts_.clear();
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
    typedTexts_.clear();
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
        typedTexts_.clear();
        eof_ = rows_.isEmpty();
        emit changed();
    }
}

Dataset::Change* Dataset::pendingFor(quint64 rowId) {
    for (Change& c : pending_)
        if (c.rowId == rowId) return &c;
    return nullptr;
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
    const auto typedFor = [this](QHash<int, QString> typed) {
        for (auto it = typedTexts_.begin(); it != typedTexts_.end(); ++it)
            typed[it.key()] = it.value();
        QList<int> gone;
        for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
            bool stands = false;
            try {
                stands = sameValue(parseText(fields_[it.key()], it.value()), editBuffer_.values[it.key()]);
            } catch (const Error&) {
            }
            if (!stands) gone << it.key();
        }
        for (int col : gone)
            typed.remove(col);
        return typed;
    };
    if (state_ == State::Insert) {
        Change c{Change::Insert, editBuffer_.id, {}, editBuffer_.values, {}};
        c.typed = typedFor({});
        pending_.push_back(c);
    } else {
        bool changedAny = false;
        for (int i = 0; i < fields_.size(); ++i)
            changedAny |= !sameValue(before.values[i], editBuffer_.values[i]);
        if (changedAny) {
            if (Change* c = pendingFor(before.id)) {
                c->newValues = editBuffer_.values; // an insert or update not yet sent keeps its old values
                c->typed = typedFor(c->typed);
            } else {
                Change update{Change::Update, before.id, before.values, editBuffer_.values, {}};
                update.typed = typedFor({});
                pending_.push_back(update);
            }
        }
    }
    rows_[current_] = editBuffer_;
    state_ = State::Browse;
    modified_ = false;
    typedTexts_.clear();
    emit changed();
    if (afterPost) afterPost(*this);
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
    if (Change* c = pendingFor(row.id)) {
        if (c->kind == Change::Insert) {
            pending_.removeIf([&](const Change& x) { return x.rowId == row.id; });
        } else {
            c->kind = Change::Delete;
            c->position = current_;
        }
    } else {
        pending_.push_back({Change::Delete, row.id, row.values, {}, {}});
        pending_.back().position = current_;
    }
    rows_.remove(current_);
    if (current_ >= rows_.size()) current_ = int(rows_.size()) - 1;
    eof_ = rows_.isEmpty();
    emit changed();
    if (afterDelete) afterDelete(*this);
    scrolled();
}

QStringList Dataset::restoreRefusedDeletions() {
    QStringList reasons;
    QVector<Change> keep;
    for (const Change& c : pending_) {
        const bool refused = c.kind == Change::Delete && c.state == ChangeState::Refused && c.heldText.isEmpty();
        if (!refused) {
            keep.push_back(c);
            continue;
        }
        reasons << c.lastError;
        current_ = qBound(0, c.position, int(rows_.size()));
        rows_.insert(current_, Row{c.oldValues, c.rowId});
    }
    if (reasons.isEmpty()) return reasons;
    pending_ = std::move(keep);
    bof_ = current_ == 0;
    eof_ = false;
    emit changed();
    scrolled();
    return reasons;
}

// ---- fields ----

int Dataset::fieldIndex(const QString& name) const {
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int Dataset::requireField(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0) throw Error(QString("A coluna %1 não existe na tabela %2.").arg(name, table_));
    return i;
}

const Field& Dataset::field(const QString& name) const {
    return fields_[requireField(name)];
}

QVariant Dataset::valueAt(int row, int col) const {
    if (row < 0 || row >= rows_.size() || col < 0 || col >= fields_.size()) return {};
    if ((state_ == State::Insert || state_ == State::Edit) && row == current_) return editBuffer_.values[col];
    return rows_[row].values[col];
}

QVariant Dataset::value(int col) const {
    return valueAt(current_, col);
}
QVariant Dataset::value(const QString& field) const {
    return value(requireField(field));
}

void Dataset::setValue(const QString& field, const QVariant& v) {
    setValue(requireField(field), v);
}

void Dataset::setValue(int col, const QVariant& v) {
    requireEditing();
    const Field& f = fields_[col];
    QVariant stored = v;
    if (f.type == FieldType::Text && !isEmptyValue(v)) {
        const QString s = v.toString();
        if (!platform::toCp1252(s))
            throw Error(QString("O campo %1 não aceita caracteres fora do conjunto Windows-1252: \"%2\"")
                            .arg(f.name, s));
        if (s.size() > f.size)
            throw Error(QString("O campo %1 aceita no máximo %2 caracteres; o texto digitado tem %3.")
                            .arg(f.name)
                            .arg(f.size)
                            .arg(s.size()));
        stored = s.isEmpty() ? QVariant() : QVariant(s);
    } else if (f.type == FieldType::Integer && !isEmptyValue(v)) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw Error(notAnInteger(v.toString()));
        stored = int(n);
    } else if (f.type == FieldType::Decimal && !isEmptyValue(v)) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n > 999999999999999LL || n < -999999999999999LL)
            throw Error(QString("O valor %1 não cabe no campo %2.").arg(v.toString(), f.name));
        stored = qint64(n);
    } else if (f.type == FieldType::Date && !isEmptyValue(v) && !v.toDate().isValid()) {
        throw Error(QString("\"%1\" não é uma data válida.").arg(v.toString()));
    }
    if (sameValue(editBuffer_.values[col], stored)) return;
    editBuffer_.values[col] = stored;
    modified_ = true;
    emit fieldChanged(col);
}

// ---- text of fields (the conversions themselves: field_text.cpp) ----

QVariant Dataset::parseText(const Field& f, const QString& text) const {
    return valueFromText(f, text, seps_);
}

QString Dataset::formatValue(const Field& f, const QVariant& v, bool forEdit) const {
    return textFromValue(f, v, forEdit, seps_);
}

void Dataset::setText(int col, const QString& text) {
    // Kept as typed, refused or not, until the row is posted or cancelled.
    typedTexts_[col] = text;
    setValue(col, parseText(fields_[col], text));
}

QString Dataset::displayText(int row, int col) const {
    if (col < 0 || col >= fields_.size()) return {};
    return formatValue(fields_[col], valueAt(row, col), false);
}

QString Dataset::displayText(const QString& field) const {
    return displayText(current_, requireField(field));
}

QString Dataset::editText(int row, int col) const {
    if (col < 0 || col >= fields_.size()) return {};
    return formatValue(fields_[col], valueAt(row, col), true);
}

} // namespace data
