// The value codec: a column's value as held, sent and received (value_codec.h).
#include "data/value_codec.h"

#include "data/error_text.h"
#include "platform/codec.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <limits>

namespace data {

// The checks run in order and the first failure throws: for a text, the Windows-1252 check comes
// before the length check, and the length counts QString characters, so with `f.size` 10 "Cartão"
// (6) passes and an 11-character text is refused. An empty value, or a column type not handled
// here, comes back unchanged.
QVariant storableValue(const Field& f, const QVariant& v) {
    QVariant stored = v;
    if (f.type == FieldType::Text && !isEmptyValue(v)) {
        const QString s = v.toString();
        // toCp1252 gives nothing back when some character has no Windows-1252 byte, and this
        // refuses the whole text rather than replacing that character.
        if (!platform::toCp1252(s))
            throw DataError(QString("O campo %1 não aceita caracteres fora do conjunto Windows-1252: \"%2\"")
                                .arg(f.name, s));
        if (s.size() > f.size)
            throw DataError(QString("O campo %1 aceita no máximo %2 caracteres; o texto digitado tem %3.")
                                .arg(f.name)
                                .arg(f.size)
                                .arg(s.size()));
        // A text that passed both checks but is empty is held as an invalid QVariant, so the
        // column holds an empty value instead of "".
        stored = s.isEmpty() ? QVariant() : QVariant(s);
    } else if (f.type == FieldType::Integer && !isEmptyValue(v)) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // toLongLong fails on a non-numeric value, and the range test refuses what an int cannot
        // hold: 3000000000 converts but is refused here.
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw DataError(notAnInteger(v.toString()));
        stored = int(n);
    } else if (f.type == FieldType::Decimal && !isEmptyValue(v)) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // The limit is fifteen nines either way, so 999999999999999 is kept as a qint64 and
        // 1000000000000000 is refused with the column's name.
        if (!ok || n > 999999999999999LL || n < -999999999999999LL)
            throw DataError(QString("O valor %1 não cabe no campo %2.").arg(v.toString(), f.name));
        stored = qint64(n);
    } else if (f.type == FieldType::Date && !isEmptyValue(v) && !v.toDate().isValid()) {
        throw DataError(QString("\"%1\" não é uma data válida.").arg(v.toString()));
    }
    return stored;
}

// An empty value becomes NULL before the type is looked at. A decimal goes out as its held integer
// with the column's scale, and a text is encoded again at this point. Time fractions are sent at
// ten times the millisecond count (250 ms becomes 2500). Any type not listed here, a Timestamp
// column among them, is refused.
fb::Value toServer(const Field& f, const QVariant& v) {
    if (isEmptyValue(v)) return fb::Value::null();
    switch (f.type) {
    case FieldType::Integer:
        return fb::Value::integer(v.toInt());
    case FieldType::Decimal:
        return fb::Value::scaled(v.toLongLong(), f.scale);
    case FieldType::Text: {
        auto bytes = platform::toCp1252(v.toString());
        if (!bytes) throw DataError(QString("O campo %1 contém caracteres fora do Windows-1252").arg(f.name));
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
        throw DataError(QString("A coluna %1 é de um tipo que o programa não grava.").arg(f.name));
    }
}

// The kind the server sent chooses the branch, and the column's type refines it. An integer for a
// decimal column stays a qint64, and any other integer becomes an int when it fits (5000000000
// stays a qint64). A Date kind for a Timestamp column also takes the value's time part. Fractions
// are divided by ten back to milliseconds, and a kind not listed gives an invalid value.
QVariant fromServer(const Field& f, const fb::Value& v) {
    if (v.isNull()) return {};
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
