// The text of a column's value, both ways (see field_text.h).
#include "field_text.h"

#include "data/error_text.h"

#include <QRegularExpression>

#include <limits>

namespace data {

namespace {

QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, '0');
}

// A date written by the suite's pattern: "dd" day, "mm" month, "yy" or "yyyy"
// year, each "/" the workstation's date separator, anything else as it stands.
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

QString separatorName(QChar c) {
    if (c == ',') return "a vírgula";
    if (c == '.') return "o ponto";
    return "\"" + QString(c) + "\"";
}

// An amount with the thousands separator where no thousands end: the
// operator most likely wrote the cents after it.
QString misplacedGroup(const QString& text, const platform::Separators& seps) {
    const QString example = QString("1") + seps.group + "234" + seps.decimal + "56";
    QString group = separatorName(seps.group);
    group[0] = group[0].toUpper();
    return QString("\"%1\" não é um número válido: use %2 para separar os centavos (%3). %4 só separa os "
                   "milhares.")
        .arg(text, separatorName(seps.decimal), example, group);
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

namespace {

// The text of each kind of column read back into its value; an empty text is
// an empty value, and a text the column cannot hold is refused with the reason.

QVariant integerFromText(const QString& text, const QString& t) {
    if (t.isEmpty()) return {};
    static const QRegularExpression re("^[+-]?[0-9]+$");
    bool ok = false;
    const qlonglong n = re.match(t).hasMatch() ? t.toLongLong(&ok) : 0;
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw DataError(notAnInteger(text));
    return int(n);
}

QVariant decimalFromText(const Field& f, const QString& text, const QString& t,
                         const platform::Separators& seps) {
    if (t.isEmpty()) return {};
    // The whole part as typed: plain digits, or grouped by thousands from the right.
    const bool grouped = seps.group != seps.decimal;
    const QString dec = QRegularExpression::escape(QString(seps.decimal));
    const QString whole =
        grouped ? "[0-9]*|[0-9]{1,3}(?:" + QRegularExpression::escape(QString(seps.group)) + "[0-9]{3})+"
                : QString("[0-9]*");
    const QRegularExpression re("^([+-]?)(" + whole + ")(?:" + dec + "([0-9]*))?$");
    const auto m = re.match(t);
    const int places = -f.scale;
    if (grouped && !m.hasMatch() && t.contains(seps.group)) throw DataError(misplacedGroup(text, seps));
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        throw DataError(QString("\"%1\" não é um número válido.").arg(text));
    QString frac = m.captured(3);
    while (frac.size() > places && frac.endsWith('0'))
        frac.chop(1);
    if (frac.size() > places)
        throw DataError(QString("'%1' tem mais de %2 casas decimais; o campo %3 não guarda esse valor.")
                            .arg(text)
                            .arg(places)
                            .arg(f.name));
    const QString wholeDigits = QString(m.captured(2)).remove(seps.group);
    const QString digits = (wholeDigits.isEmpty() ? "0" : wholeDigits) + frac.leftJustified(places, '0');
    QString stripped = digits;
    while (stripped.size() > 1 && stripped.startsWith('0'))
        stripped.remove(0, 1);
    if (stripped.size() > 15)
        throw DataError(QString("O valor '%1' é grande demais para o campo %2.").arg(text, f.name));
    qint64 units = stripped.toLongLong();
    if (m.captured(1) == "-") units = -units;
    return units;
}

QVariant dateFromText(const Field& f, const QString& text, const QString& t,
                      const platform::Separators& seps) {
    QString s = t;
    s.replace('_', ' ');
    if (QString(s).remove(seps.date).trimmed().isEmpty()) return {};
    const QStringList parts = s.split(seps.date);
    // A day, month or year with a blank left in it, or left out, is not a
    // date: it is never stored as an empty or another date.
    if (parts.size() == 3) {
        bool incomplete = false;
        for (const QString& p : parts)
            incomplete |= p.isEmpty() || p.contains(' ');
        incomplete |= parts[2].size() != 2 && parts[2].size() != 4;
        if (incomplete)
            throw DataError(QString("A data '%1' do campo %2 está incompleta: digite o dia, o mês e o ano "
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
    throw DataError(QString("\"%1\" não é uma data válida.").arg(text));
}

QVariant timeFromText(const QString& text, const QString& t, const platform::Separators& seps) {
    if (t.isEmpty()) return {};
    const QStringList parts = t.split(seps.time);
    if (parts.size() >= 2 && parts.size() <= 3) {
        bool a = false, b = false, c = true;
        const int h = parts[0].toInt(&a), m = parts[1].toInt(&b);
        const int sec = parts.size() == 3 ? parts[2].toInt(&c) : 0;
        const QTime time(h, m, sec);
        if (a && b && c && time.isValid()) return time;
    }
    throw DataError(QString("\"%1\" não é uma hora válida.").arg(text));
}

} // namespace

QVariant valueFromText(const Field& f, const QString& text, const platform::Separators& seps) {
    const QString t = text.trimmed();
    switch (f.type) {
    case FieldType::Text:
        return text.isEmpty() ? QVariant() : QVariant(text);
    case FieldType::Integer:
        return integerFromText(text, t);
    case FieldType::Decimal:
        return decimalFromText(f, text, t, seps);
    case FieldType::Date:
        return dateFromText(f, text, t, seps);
    case FieldType::Time:
        return timeFromText(text, t, seps);
    default:
        throw DataError(QString("A coluna %1 não pode ser editada.").arg(f.name));
    }
}

QString textFromValue(const Field& f, const QVariant& v, bool forEdit, const platform::Separators& seps) {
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
        return formatScaled(v.toLongLong(), f.scale, minDecimals, seps.decimal);
    }
    case FieldType::Date: {
        const QString pattern = !f.displayFormat.isEmpty() ? f.displayFormat : QString("dd/mm/yyyy");
        if (!forEdit || f.editMask.isEmpty()) return formatDate(v.toDate(), pattern, seps.date);
        // The entry text reads back as the stored date: a year that two digits
        // would put in another century is given with four.
        const QDate d = v.toDate();
        const bool yearFitsTwoDigits = expandYear(((d.year() % 100) + 100) % 100) == d.year();
        return formatDate(d, yearFitsTwoDigits ? QString("dd/mm/yy") : QString("dd/mm/yyyy"), seps.date);
    }
    case FieldType::Time: {
        const QTime t = v.toTime();
        return twoDigits(t.hour()) + seps.time + twoDigits(t.minute()) + seps.time + twoDigits(t.second());
    }
    case FieldType::Timestamp:
        return formatDate(v.toDateTime().date(), "dd/mm/yyyy", seps.date) + " " +
               v.toDateTime().time().toString("hh:mm:ss");
    default:
        return v.toString();
    }
}

} // namespace data
