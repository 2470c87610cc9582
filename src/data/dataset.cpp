#include "dataset.h"

#include "platform/codec.h"

#include <QRegularExpression>

#include <limits>

namespace data {

namespace {

constexpr int kRenumberAttempts = 20;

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

// ---- reading ----

void Dataset::readRows() {
    fb::Connection& con = db_.connection();
    fb::Result result = con.query(sql_.toStdString(), params_);
    QVector<Field> fields;
    fields.reserve(int(result.columns.size()));
    for (const fb::Column& c : result.columns) {
        Field f;
        f.name = QString::fromStdString(c.name);
        switch (c.type) {
        case fb::ColumnType::Integer:
            f.type = FieldType::Integer;
            break;
        case fb::ColumnType::Numeric:
            f.type = FieldType::Decimal;
            break;
        case fb::ColumnType::Text:
            f.type = FieldType::Text;
            break;
        case fb::ColumnType::Date:
            f.type = FieldType::Date;
            break;
        case fb::ColumnType::Time:
            f.type = FieldType::Time;
            break;
        case fb::ColumnType::Timestamp:
            f.type = FieldType::Timestamp;
            break;
        default:
            f.type = FieldType::Other;
        }
        f.size = int(c.length);
        f.scale = c.scale;
        f.required = !c.nullable;
        const auto fmt = formats_.value(f.name.toUpper());
        f.displayFormat = fmt.first;
        f.editMask = fmt.second;
        fields.push_back(f);
    }
    fields_ = std::move(fields);
    QVector<Row> rows;
    rows.reserve(int(result.rows.size()));
    for (const fb::Row& r : result.rows) {
        Row row;
        row.id = nextId_++;
        row.values.reserve(int(r.size()));
        for (std::size_t i = 0; i < r.size(); ++i)
            row.values.push_back(fromServer(int(i), r[i]));
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
}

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
    const auto hooks = hooks_; // a hook may unregister a control
    for (const auto& h : hooks)
        h();
}

void Dataset::post() {
    if (state_ != State::Insert && state_ != State::Edit) return;
    updateRecord();
    if (beforePost) beforePost(*this);
    for (int i = 0; i < fields_.size(); ++i) {
        if (fields_[i].required && isEmptyValue(editBuffer_.values[i])) throw requiredField(fields_[i].name);
    }
    const Row& before = rows_[current_];
    if (state_ == State::Insert) {
        pending_.push_back({Change::Insert, editBuffer_.id, {}, editBuffer_.values, {}});
    } else {
        bool changedAny = false;
        for (int i = 0; i < fields_.size(); ++i)
            changedAny |= !sameValue(before.values[i], editBuffer_.values[i]);
        if (changedAny) {
            if (Change* c = pendingFor(before.id)) {
                c->newValues = editBuffer_.values; // an insert or update not yet sent keeps its old values
            } else {
                pending_.push_back({Change::Update, before.id, before.values, editBuffer_.values, {}});
            }
        }
    }
    rows_[current_] = editBuffer_;
    state_ = State::Browse;
    modified_ = false;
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

// ---- sending ----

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

void Dataset::sendOne(fb::Transaction& tra, Change& c) {
    std::vector<fb::Value> params;
    if (c.kind == Change::Insert) {
        QStringList cols, marks;
        for (int i = 0; i < fields_.size(); ++i) {
            cols << fields_[i].name;
            marks << "?";
            params.push_back(toServer(i, c.newValues[i]));
        }
        const std::string sql = QString("insert into %1 (%2) values (%3)")
                                    .arg(table_, cols.join(", "), marks.join(", "))
                                    .toStdString();
        const int keyCol = renumberColumn_.isEmpty() ? -1 : fieldIndex(renumberColumn_);
        for (int attempt = 0;; ++attempt) {
            try {
                tra.execute(sql, params);
                return;
            } catch (const fb::Error& e) {
                if (e.kind() != fb::ErrorKind::UniqueViolation || keyCol < 0 || attempt >= kRenumberAttempts)
                    throw;
            }
            // Another workstation took this number since the row was started: take the next free one.
            fb::Result r = tra.query(renumberStatement_.toStdString());
            const qint64 largest = r.rows.empty() || r.rows[0][0].isNull() ? 0 : r.rows[0][0].number;
            const int key = int(largest + 1);
            c.newValues[keyCol] = key;
            params[std::size_t(keyCol)] = fb::Value::integer(key);
            for (Row& row : rows_)
                if (row.id == c.rowId) row.values[keyCol] = key;
        }
    }
    if (c.kind == Change::Update) {
        QStringList sets;
        for (int i = 0; i < fields_.size(); ++i) {
            if (sameValue(c.oldValues[i], c.newValues[i])) continue;
            sets << fields_[i].name + " = ?";
            params.push_back(toServer(i, c.newValues[i]));
        }
        if (sets.isEmpty()) return;
        const QString where = whereClause(c.oldValues, rule_ == UpdateRule::AllColumns, params);
        const auto n = tra.execute(
            QString("update %1 set %2 where %3").arg(table_, sets.join(", "), where).toStdString(), params);
        if (n == 0) throw recordChanged();
        return;
    }
    if (c.kind == Change::Delete) {
        const QString where = whereClause(c.oldValues, rule_ == UpdateRule::AllColumns, params);
        const auto n =
            tra.execute(QString("delete from %1 where %2").arg(table_, where).toStdString(), params);
        if (n == 0) throw recordChanged();
    }
}

int Dataset::applyUpdates() {
    if (pending_.isEmpty()) return 0;
    fb::Transaction tra = db_.connection().begin();
    QVector<bool> accepted(pending_.size(), false);
    int rejected = 0;
    for (int i = 0; i < pending_.size(); ++i) {
        Change& c = pending_[i];
        c.conflict = false;
        try {
            sendOne(tra, c);
            accepted[i] = true;
            c.lastError.clear();
        } catch (const fb::Error& e) {
            if (e.kind() == fb::ErrorKind::LostConnection) throw;
            c.lastError = errorText(e);
            // Another transaction changed the row while this one waited for it.
            c.conflict = e.kind() == fb::ErrorKind::UpdateConflict && c.kind != Change::Insert;
            ++rejected;
        } catch (const Error& e) {
            c.lastError = e.text();
            c.conflict = e.failure() == Failure::RecordChanged;
            ++rejected;
        }
    }
    tra.commit();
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
    const bool byKey = rule_ == UpdateRule::KeyColumns && !keyColumns_.isEmpty();
    std::vector<fb::Value> params;
    QString sql = QString("select %1 from %2").arg(columnList(), table_);
    if (byKey) sql += " where " + whereClause(c.oldValues, false, params);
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

QVector<Conflict> Dataset::conflicts() {
    QVector<Conflict> out;
    for (Change& c : pending_) {
        if (!c.conflict) continue;
        c.serverHasRow = serverRow(c, c.serverValues);
        Conflict k;
        k.change = c.rowId;
        k.deletion = c.kind == Change::Delete;
        k.goneOnServer = !c.serverHasRow;
        k.table = table_;
        k.reason = c.lastError;
        for (int i = 0; i < fields_.size(); ++i) {
            const Field& f = fields_[i];
            k.columns << f.name;
            k.read << formatValue(f, c.oldValues[i], false);
            if (!k.deletion) k.mine << formatValue(f, c.newValues[i], false);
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

QString Dataset::unsavedReport(const QString& reason, bool withReasons) const {
    QStringList blocks;
    const auto block = [&](const QString& operation, const QVector<QVariant>& values, const QString& why) {
        QStringList lines;
        lines << QString("Tabela %1, %2 não gravada").arg(table_, operation);
        lines << QString("Chave: %1").arg(rowLabel(values));
        if (withReasons)
            lines << QString("Motivo: %1").arg(QString(why).replace('\r', ' ').replace('\n', ' '));
        for (int i = 0; i < fields_.size() && i < values.size(); ++i)
            lines << QString("  %1: %2").arg(fields_[i].name, formatValue(fields_[i], values[i], true));
        blocks << lines.join("\r\n");
    };
    for (const Change& c : pending_) {
        const bool typedAgain =
            (state_ == State::Insert || state_ == State::Edit) && c.rowId == editBuffer_.id;
        if (typedAgain) continue; // the row being typed holds its latest values
        block(operationName(c.kind), c.kind == Change::Delete ? c.oldValues : c.newValues,
              c.lastError.isEmpty() ? reason : c.lastError);
    }
    if (state_ == State::Insert || state_ == State::Edit) {
        const Change* c = nullptr;
        for (const Change& x : pending_)
            if (x.rowId == editBuffer_.id) c = &x;
        const bool inserted = state_ == State::Insert || (c && c->kind == Change::Insert);
        block(inserted ? "inclusão" : "alteração", editBuffer_.values, reason);
    }
    return blocks.join("\r\n\r\n");
}

bool Dataset::keepMine(quint64 change) {
    Change* c = pendingFor(change);
    if (!c || !c->conflict) return false;
    // Located by the key, or by the whole row as the server holds it now.
    const bool allColumns = rule_ == UpdateRule::AllColumns || keyColumns_.isEmpty();
    try {
        fb::Transaction tra = db_.connection().begin();
        std::vector<fb::Value> params;
        QString sql;
        if (c->kind == Change::Delete) {
            if (c->serverHasRow)
                sql = QString("delete from %1 where %2")
                          .arg(table_, whereClause(c->serverValues, allColumns, params));
        } else if (c->serverHasRow) {
            // The columns the operator changed, over whatever the other workstation wrote.
            QStringList sets;
            for (int i = 0; i < fields_.size(); ++i) {
                if (sameValue(c->oldValues[i], c->newValues[i])) continue;
                sets << fields_[i].name + " = ?";
                params.push_back(toServer(i, c->newValues[i]));
            }
            const QString where = whereClause(c->serverValues, allColumns, params);
            sql = QString("update %1 set %2 where %3").arg(table_, sets.join(", "), where);
        } else {
            QStringList marks;
            for (int i = 0; i < fields_.size(); ++i) {
                marks << "?";
                params.push_back(toServer(i, c->newValues[i]));
            }
            sql = QString("insert into %1 (%2) values (%3)").arg(table_, columnList(), marks.join(", "));
        }
        if (!sql.isEmpty() && tra.execute(sql.toStdString(), params) == 0) throw recordChanged();
        tra.commit();
    } catch (const fb::Error& e) {
        if (e.kind() == fb::ErrorKind::LostConnection) throw;
        c->lastError = errorText(e);
        c->conflict = e.kind() == fb::ErrorKind::UpdateConflict;
        return false;
    } catch (const Error& e) {
        c->lastError = e.text();
        c->conflict = e.failure() == Failure::RecordChanged;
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
    QString text = errorText(e);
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

} // namespace data
