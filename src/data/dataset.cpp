#include "dataset.h"

#include "platform/codec.h"

#include <QRegularExpression>

#include <limits>

namespace data {

namespace {

bool isEmptyValue(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

bool sameValue(const QVariant& a, const QVariant& b) {
    if (isEmptyValue(a) || isEmptyValue(b)) return isEmptyValue(a) == isEmptyValue(b);
    return a == b;
}

QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, '0');
}

// Delphi-style date pattern ("dd/mm/yy", "dd/mm/yyyy") with the workstation's separator.
QString formatDate(const QDate& d, const QString& pattern, QChar sep) {
    QString out;
    for (int i = 0; i < pattern.size();) {
        const QStringView rest = QStringView(pattern).mid(i);
        if (rest.startsWith(u"yyyy")) {
            out += QString::number(d.year()).rightJustified(4, '0');
            i += 4;
        } else if (rest.startsWith(u"yy")) {
            out += twoDigits(((d.year() % 100) + 100) % 100);
            i += 2;
        } else if (rest.startsWith(u"dd")) {
            out += twoDigits(d.day());
            i += 2;
        } else if (rest.startsWith(u"mm")) {
            out += twoDigits(d.month());
            i += 2;
        } else if (pattern[i] == '/') {
            out += sep;
            ++i;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}

QString formatScaled(qint64 units, int scale, int minDecimals, QChar decimal) {
    const int places = -scale;
    // The magnitude as unsigned: the smallest 64-bit value has no positive counterpart.
    const quint64 magnitude = units < 0 ? 0 - quint64(units) : quint64(units);
    QString digits = QString::number(magnitude);
    QString intPart = digits, frac;
    if (places > 0) {
        digits = digits.rightJustified(places + 1, '0');
        intPart = digits.left(digits.size() - places);
        frac = digits.right(places);
        while (frac.size() > minDecimals && frac.endsWith('0'))
            frac.chop(1);
    }
    QString out = (units < 0 ? "-" : "") + intPart;
    if (!frac.isEmpty()) out += decimal + frac;
    return out;
}

} // namespace

int expandYear(int twoDigits, const QDate& today) {
    const int year = today.year();
    int candidate = (year / 100) * 100 + twoDigits;
    if (candidate > year + 50)
        candidate -= 100;
    else if (candidate <= year - 50)
        candidate += 100;
    return candidate;
}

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
    readRows();
    state_ = State::Browse;
    current_ = rows_.isEmpty() ? -1 : qBound(0, keep, int(rows_.size()) - 1);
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
        for (auto it = typed.begin(); it != typed.end();) {
            bool stands = false;
            try {
                stands = sameValue(parseText(fields_[it.key()], it.value()), editBuffer_.values[it.key()]);
            } catch (const Error&) {
            }
            it = stands ? std::next(it) : typed.erase(it);
        }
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
        }
    } else {
        pending_.push_back({Change::Delete, row.id, row.values, {}, {}});
    }
    rows_.remove(current_);
    if (current_ >= rows_.size()) current_ = int(rows_.size()) - 1;
    eof_ = rows_.isEmpty();
    emit changed();
    if (afterDelete) afterDelete(*this);
    scrolled();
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

QVariant Dataset::parseText(const Field& f, const QString& text) const {
    const QString t = text.trimmed();
    switch (f.type) {
    case FieldType::Text:
        return text.isEmpty() ? QVariant() : QVariant(text);
    case FieldType::Integer: {
        if (t.isEmpty()) return {};
        static const QRegularExpression re("^[+-]?[0-9]+$");
        bool ok = false;
        const qlonglong n = re.match(t).hasMatch() ? t.toLongLong(&ok) : 0;
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw Error(notAnInteger(text));
        return int(n);
    }
    case FieldType::Decimal: {
        if (t.isEmpty()) return {};
        const QString dec = QRegularExpression::escape(QString(seps_.decimal));
        const QRegularExpression re("^([+-]?)([0-9]*)(?:" + dec + "([0-9]*))?$");
        const auto m = re.match(t);
        const int places = -f.scale;
        if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
            throw Error(QString("\"%1\" não é um número válido.").arg(text));
        QString frac = m.captured(3);
        while (frac.size() > places && frac.endsWith('0'))
            frac.chop(1);
        if (frac.size() > places)
            throw Error(QString("'%1' tem mais de %2 casas decimais; o campo %3 não guarda esse valor.")
                            .arg(text)
                            .arg(places)
                            .arg(f.name));
        const QString digits =
            (m.captured(2).isEmpty() ? "0" : m.captured(2)) + frac.leftJustified(places, '0');
        QString stripped = digits;
        while (stripped.size() > 1 && stripped.startsWith('0'))
            stripped.remove(0, 1);
        if (stripped.size() > 15)
            throw Error(QString("O valor '%1' é grande demais para o campo %2.").arg(text, f.name));
        qint64 units = stripped.toLongLong();
        if (m.captured(1) == "-") units = -units;
        return units;
    }
    case FieldType::Date: {
        QString s = t;
        s.replace('_', ' ');
        if (QString(s).remove(seps_.date).trimmed().isEmpty()) return {};
        const QStringList parts = s.split(seps_.date);
        // A day, month or year with a blank left in it, or left out, is not a
        // date: it is never stored as an empty or another date.
        if (parts.size() == 3) {
            bool incomplete = false;
            for (const QString& p : parts)
                incomplete |= p.isEmpty() || p.contains(' ');
            incomplete |= parts[2].size() != 2 && parts[2].size() != 4;
            if (incomplete)
                throw Error(QString("A data '%1' do campo %2 está incompleta: digite o dia, o mês e o ano "
                                    "com dois ou quatro algarismos.")
                                .arg(text, f.name));
        }
        // Digits only: toInt() takes a sign, and a typed year "-6" would be stored as 1994.
        static const QRegularExpression digits("^[0-9]+$");
        const auto allDigits = [&] {
            for (const QString& p : parts)
                if (!digits.match(p).hasMatch()) return false;
            return true;
        };
        bool okD = false, okM = false, okY = false;
        if (parts.size() == 3 && allDigits()) {
            const int d = parts[0].toInt(&okD);
            const int m = parts[1].toInt(&okM);
            const QString& ys = parts[2];
            int y = ys.toInt(&okY);
            if (okY && ys.size() == 2) y = expandYear(y);
            const QDate date(y, m, d);
            if (okD && okM && okY && date.isValid()) return date;
        }
        throw Error(QString("\"%1\" não é uma data válida.").arg(text));
    }
    case FieldType::Time: {
        if (t.isEmpty()) return {};
        const QStringList parts = t.split(seps_.time);
        if (parts.size() >= 2 && parts.size() <= 3) {
            bool a = false, b = false, c = true;
            const int h = parts[0].toInt(&a), m = parts[1].toInt(&b);
            const int sec = parts.size() == 3 ? parts[2].toInt(&c) : 0;
            const QTime time(h, m, sec);
            if (a && b && c && time.isValid()) return time;
        }
        throw Error(QString("\"%1\" não é uma hora válida.").arg(text));
    }
    default:
        throw Error(QString("A coluna %1 não pode ser editada.").arg(f.name));
    }
}

void Dataset::setText(int col, const QString& text) {
    // Kept as typed, refused or not, until the row is posted or cancelled.
    typedTexts_[col] = text;
    setValue(col, parseText(fields_[col], text));
}

QString Dataset::formatValue(const Field& f, const QVariant& v, bool forEdit) const {
    if (isEmptyValue(v)) return {};
    switch (f.type) {
    case FieldType::Text:
        return v.toString();
    case FieldType::Integer:
        return QString::number(v.toInt());
    case FieldType::Decimal: {
        int minDecimals = 0;
        if (!forEdit && !f.displayFormat.isEmpty()) {
            const qsizetype dot = f.displayFormat.indexOf('.');
            minDecimals = dot < 0 ? 0 : int(f.displayFormat.size() - dot - 1);
        }
        return formatScaled(v.toLongLong(), f.scale, minDecimals, seps_.decimal);
    }
    case FieldType::Date: {
        const QString pattern = !f.displayFormat.isEmpty() ? f.displayFormat : QString("dd/mm/yyyy");
        if (!forEdit || f.editMask.isEmpty()) return formatDate(v.toDate(), pattern, seps_.date);
        // The entry text reads back as the stored date: a year that two digits
        // would put in another century is given with four.
        const QDate d = v.toDate();
        const bool twoDigits = expandYear(((d.year() % 100) + 100) % 100) == d.year();
        return formatDate(d, twoDigits ? QString("dd/mm/yy") : QString("dd/mm/yyyy"), seps_.date);
    }
    case FieldType::Time: {
        const QTime t = v.toTime();
        return twoDigits(t.hour()) + seps_.time + twoDigits(t.minute()) + seps_.time + twoDigits(t.second());
    }
    case FieldType::Timestamp:
        return formatDate(v.toDateTime().date(), "dd/mm/yyyy", seps_.date) + " " +
               v.toDateTime().time().toString("hh:mm:ss");
    default:
        return v.toString();
    }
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

// ---- conversion to and from the server ----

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
