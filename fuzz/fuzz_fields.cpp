// The text of fields, in a Brazilian and an American workstation's
// separators: what the operator types is read or refused with a sentence,
// and what a field writes for a value (to show it, or to start an edit from)
// reads back as that same value.
// Input: a byte for the separators, one for the column, one for the way
// (typed text or a value), then the text or the value's bytes.
#include "data/error_text.h"
#include "data/field_text.h"
#include "fuzz_check.h"
#include "platform/codec.h"

#include <QRegularExpression>

#include <array>

namespace {

struct Column {
    data::Field field;
    // Whether the shown text names the value fully; a two-digit year does
    // not name the century of a date outside the window.
    bool shownInFull;
};

data::Field field(data::FieldType type, int scale = 0, QString display = {}, QString mask = {}) {
    data::Field f;
    f.name = "COLUNA";
    f.type = type;
    f.size = 20;
    f.scale = scale;
    f.displayFormat = std::move(display);
    f.editMask = std::move(mask);
    return f;
}

const std::array<Column, 8>& columns() {
    using data::FieldType;
    static const std::array<Column, 8> all{{
        {field(FieldType::Integer), true},
        {field(FieldType::Text), true},
        {field(FieldType::Decimal, -2, "0.00"), true},
        {field(FieldType::Decimal, -2), true},
        {field(FieldType::Decimal, -4), true},
        {field(FieldType::Decimal, 0), true},
        {field(FieldType::Date, 0, "dd/mm/yy", "!99/99/00;1;_"), false},
        {field(FieldType::Time), true},
    }};
    return all;
}

QString describe(const QVariant& v) {
    return v.isValid() ? v.toString() + " (" + v.typeName() + ")" : QString("empty");
}

bool withinWindow(const QDate& d) {
    return data::expandYear(((d.year() % 100) + 100) % 100) == d.year();
}

// `v` written both ways reads back as `v`.
void roundTrip(const platform::Separators& seps, const Column& c, const QVariant& v) {
    const QString edit = data::textFromValue(c.field, v, true, seps);
    FUZZ_CHECK(data::valueFromText(c.field, edit, seps) == v,
               describe(v) + " edited as \"" + edit + "\" reads back as " +
                   describe(data::valueFromText(c.field, edit, seps)));
    const bool full = c.shownInFull || (v.typeId() == QMetaType::QDate && withinWindow(v.toDate()));
    if (!full) return;
    const QString shown = data::textFromValue(c.field, v, false, seps);
    FUZZ_CHECK(data::valueFromText(c.field, shown, seps) == v,
               describe(v) + " shown as \"" + shown + "\" reads back as " +
                   describe(data::valueFromText(c.field, shown, seps)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzzcheck::Input in(data, size);
    const bool brazilian = in.byte() % 2 == 0;
    const platform::Separators seps =
        brazilian ? platform::Separators{'/', ':', ','} : platform::Separators{'/', ':', '.'};
    const Column& c = columns()[in.byte() % columns().size()];
    const bool typed = in.byte() % 2 == 0;

    if (typed) {
        const std::string bytes = in.rest();
        const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        QVariant v;
        try {
            v = data::valueFromText(c.field, text, seps);
        } catch (const data::DataError& e) {
            static const QRegularExpression sentence("^\\S.* (não|tem|é|está) .*\\.",
                                                     QRegularExpression::DotMatchesEverythingOption);
            FUZZ_CHECK(e.text().contains(sentence), "a refusal is a sentence: " + e.text());
            return 0;
        }
        if (v.isValid()) roundTrip(seps, c, v);
        return 0;
    }

    QVariant v;
    switch (c.field.type) {
    case data::FieldType::Integer:
        v = int(in.u32());
        break;
    case data::FieldType::Text:
        v = platform::fromCp1252(in.rest());
        if (v.toString().isEmpty()) return 0;
        break;
    case data::FieldType::Decimal: {
        const auto units = qint64(in.u64());
        // A column wider than the suite's 15 digits (another program's NUMERIC(18)) is
        // still shown; only what fits 15 digits can be typed back.
        const QString shown = data::textFromValue(c.field, units, false, seps);
        FUZZ_CHECK(!shown.isEmpty(), "every amount is shown");
        if (units > 999999999999999LL || units < -999999999999999LL) return 0;
        v = units;
        break;
    }
    case data::FieldType::Date: {
        // The server's dates: 1 January 1 to 31 December 9999.
        const qint64 first = QDate(1, 1, 1).toJulianDay(), last = QDate(9999, 12, 31).toJulianDay();
        v = QDate::fromJulianDay(first + qint64(in.u32() % quint32(last - first + 1)));
        break;
    }
    case data::FieldType::Time:
        v = QTime(in.byte() % 24, in.byte() % 60, in.byte() % 60);
        break;
    default:
        return 0;
    }
    roundTrip(seps, c, v);
    return 0;
}
