// Values to a statement's input message, and a fetched row's message back to
// values: the layouts Firebird's message metadata describes.
#include "codec.h"
#include "error.h"
#include "message.h"

#include <cstring>
#include <string>

using namespace Firebird;

namespace fb::detail {

namespace {

// Gives each parameter the type of the value that goes to it.
void setTypes(ThrowStatusWrapper* st, IMetadataBuilder* builder, const std::vector<Value>& params) {
    // Each type code gets +1, the nullable bit that describe() strips with & ~1u, so every
    // parameter carries a null flag. Index i is the parameter's position, the same one fill() uses
    // for offsets.
    for (unsigned i = 0; i < params.size(); ++i) {
        const Value& p = params[i];
        switch (p.kind) {
        case Value::Kind::Null:
            // A null goes as a one-byte VARCHAR with character set 0; fill() sets its null flag to
            // -1, so its bytes are never read.
            builder->setType(st, i, SQL_VARYING + 1);
            builder->setLength(st, i, 1);
            builder->setCharSet(st, i, 0);
            break;
        case Value::Kind::Integer:
        case Value::Kind::Scaled:
            builder->setType(st, i, SQL_INT64 + 1);
            builder->setLength(st, i, sizeof(int64_t));
            // A scaled value keeps its own scale, e.g. 12.34 as number 1234 with scale -2; a plain
            // integer gets scale 0.
            builder->setScale(st, i, p.kind == Value::Kind::Scaled ? p.scale : 0);
            break;
        case Value::Kind::Text:
            builder->setType(st, i, SQL_VARYING + 1);
            // An empty text still declares length 1, as the null case does; fill() writes its
            // length prefix as 0, so no byte of it is read.
            builder->setLength(st, i, p.text.empty() ? 1u : static_cast<unsigned>(p.text.size()));
            builder->setCharSet(st, i, 0);
            break;
        case Value::Kind::Date:
            builder->setType(st, i, SQL_TYPE_DATE + 1);
            builder->setLength(st, i, sizeof(ISC_DATE));
            break;
        case Value::Kind::Time:
            builder->setType(st, i, SQL_TYPE_TIME + 1);
            builder->setLength(st, i, sizeof(ISC_TIME));
            break;
        case Value::Kind::Double:
            builder->setType(st, i, SQL_DOUBLE + 1);
            builder->setLength(st, i, sizeof(double));
            break;
        }
    }
}

// Writes each value, and its null flag, where the message's layout puts it.
void fill(ThrowStatusWrapper* st, IUtil* util, InMessage& msg, const std::vector<Value>& params) {
    // The buffer is already zeroed and sized by buildInput; offsets come from the metadata built
    // after setTypes(), so they match each value's declared type.
    unsigned char* buf = msg.buffer.data();
    for (unsigned i = 0; i < params.size(); ++i) {
        const Value& p = params[i];
        auto* nullFlag = reinterpret_cast<short*>(buf + msg.meta->getNullOffset(st, i));
        unsigned char* data = buf + msg.meta->getOffset(st, i);
        *nullFlag = p.isNull() ? -1 : 0;
        switch (p.kind) {
        case Value::Kind::Null:
            break;
        case Value::Kind::Integer:
        case Value::Kind::Scaled:
            std::memcpy(data, &p.number, sizeof(int64_t));
            break;
        case Value::Kind::Text: {
            // The two-byte length prefix comes first, in native byte order: "abc" writes 3 in
            // data[0..1], then 'a','b','c' from data+2.
            const auto len = static_cast<uint16_t>(p.text.size());
            std::memcpy(data, &len, sizeof len);
            // A VARCHAR is its length and its bytes, no terminator.
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
            std::memcpy(data + sizeof len, p.text.data(), p.text.size());
            break;
        }
        case Value::Kind::Date: {
            // IUtil encodes the calendar fields into Firebird's own date and time forms, which are
            // then copied in unaligned with memcpy.
            ISC_DATE d = util->encodeDate(p.date.year, p.date.month, p.date.day);
            std::memcpy(data, &d, sizeof d);
            break;
        }
        case Value::Kind::Time: {
            ISC_TIME t = util->encodeTime(p.time.hours, p.time.minutes, p.time.seconds, p.time.fractions);
            std::memcpy(data, &t, sizeof t);
            break;
        }
        case Value::Kind::Double:
            std::memcpy(data, &p.real, sizeof(double));
            break;
        }
    }
}

} // namespace

// The order matters: describe the statement's input, check the count, override each parameter's
// type with setTypes, build new metadata, size a zeroed buffer by it, then fill. With 2 markers
// and 3 values the message reads "statement expects 2 parameters, got 3".
InMessage buildInput(ThrowStatusWrapper* st, IUtil* util, IStatement* stmt,
                     const std::vector<Value>& params) {
    const Ref<IMessageMetadata> described(stmt->getInputMetadata(st));
    const unsigned count = described->getCount(st);
    if (count != params.size()) {
        throw ClientError::unsupported("statement expects " + std::to_string(count) + " parameters, got " +
                                       std::to_string(params.size()));
    }
    // The builder starts from the described metadata; setTypes() then replaces each parameter's
    // type with the one of its value.
    const Ref<IMetadataBuilder> builder(described->getBuilder(st));
    setTypes(st, builder.get(), params);
    InMessage msg;
    msg.meta.reset(builder->getMetadata(st));
    // Zero-filling leaves every byte defined, including padding and the unused part of a VARCHAR.
    msg.buffer.assign(msg.meta->getMessageLength(st), 0);
    fill(st, util, msg, params);
    return msg;
}

// The message:: helpers and the switches below must use Firebird's own codes; this fails the build
// if any constant differs.
static_assert(message::Text == SQL_TEXT && message::Varying == SQL_VARYING && message::Short == SQL_SHORT &&
              message::Long == SQL_LONG && message::Float == SQL_FLOAT && message::DoubleType == SQL_DOUBLE &&
              message::DFloat == SQL_D_FLOAT && message::Timestamp == SQL_TIMESTAMP &&
              message::DateType == SQL_TYPE_DATE && message::TimeType == SQL_TYPE_TIME &&
              message::Int64 == SQL_INT64 && message::Boolean == SQL_BOOLEAN);

// Reads each column's names, nullability, scale, length and offsets once, so decode() can later
// find its value in each fetched row without the metadata.
std::vector<Column> describe(ThrowStatusWrapper* st, IMessageMetadata* meta) {
    std::vector<Column> cols;
    const unsigned n = meta->getCount(st);
    cols.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Column c;
        c.name = meta->getAlias(st, i);
        c.field = meta->getField(st, i);
        c.relation = meta->getRelation(st, i);
        c.nullable = meta->isNullable(st, i);
        c.scale = meta->getScale(st, i);
        c.length = meta->getLength(st, i);
        c.offset = meta->getOffset(st, i);
        c.nullOffset = meta->getNullOffset(st, i);
        // Clearing the nullable bit lets the switch below and decodeInto() compare against plain
        // codes, e.g. SQL_LONG + 1 becomes SQL_LONG.
        c.sqlType = meta->getType(st, i) & ~1u;
        switch (c.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_BOOLEAN:
            // Integer storage with a negative scale is a NUMERIC/DECIMAL; a BOOLEAN has scale 0
            // and counts as Integer.
            c.type = c.scale < 0 ? ColumnType::Numeric : ColumnType::Integer;
            break;
        case SQL_TEXT:
            c.type = ColumnType::Text;
            c.fixedLength = true;
            break;
        case SQL_VARYING:
            c.type = ColumnType::Text;
            break;
        case SQL_TYPE_DATE:
            c.type = ColumnType::Date;
            break;
        case SQL_TYPE_TIME:
            c.type = ColumnType::Time;
            break;
        case SQL_TIMESTAMP:
            c.type = ColumnType::Timestamp;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            c.type = ColumnType::Double;
            break;
        default:
            c.type = ColumnType::Other;
        }
        cols.push_back(std::move(c));
    }
    return cols;
}

namespace {

// The calendar date of Firebird's day number `days` (days since 17 November
// 1858), proleptic Gregorian as Firebird counts: by the days since 1 March of
// year 0, in eras of 400 years.
Date dateOf(int32_t days) {
    constexpr int64_t kMarchOfYearZero = 678881; // days from 1 March of year 0 to Firebird's day 0
    const int64_t z = int64_t(days) + kMarchOfYearZero;
    // Subtracting 146096 before dividing makes the division round down for negative z, so days
    // before 1 March of year 0 fall in era -1.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Trace of day 0: z = 678881, era 4, dayOfEra 94493, yearOfEra (94493 - 64 + 2 - 0) / 365 =
    // 258, dayOfYear 261, m 8, day 17, month 11, year 258 + 1600 = 1858: 17 November 1858.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t m = (5 * dayOfYear + 2) / 153; // from March
    const int day = int(dayOfYear - (153 * m + 2) / 5 + 1);
    // m counts months from March, so m 10 and 11 are January and February, which belong to the
    // next calendar year; hence the +1 on the year.
    const int month = int(m < 10 ? m + 3 : m - 9);
    return {int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

// A time of day in units of 1/10000 s.
Time timeOf(uint32_t t) {
    // 12:34:56.7890 is 452967890: /36000000 gives 12, /600000 % 60 gives 34, /10000 % 60 gives 56,
    // % 10000 gives 7890.
    return {int(t / 36000000), int(t / 600000 % 60), int(t / 10000 % 60), int(t % 10000)};
}

} // namespace

// Fills `v`, a null value, with column `c` of the fetched row `buf`.
void decodeInto(Value& v, const Column& c, const unsigned char* buf) {
    // When the null flag is set, v is left as it was, so callers must pass a null Value.
    if (message::isNull(buf, c)) return;
    switch (c.sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        v.number = message::integer(buf, c);
        // A negative scale makes a Scaled value keeping that scale, e.g. NUMERIC(9,2) 12.34 gives
        // number 1234, scale -2; otherwise scale is reset to 0.
        v.kind = c.scale < 0 ? Value::Kind::Scaled : Value::Kind::Integer;
        v.scale = c.scale < 0 ? c.scale : 0;
        return;
    // A boolean comes back as an Integer, leaving v.scale untouched.
    case SQL_BOOLEAN:
        v.number = message::integer(buf, c);
        v.kind = Value::Kind::Integer;
        return;
    case SQL_TEXT:
    case SQL_VARYING:
        v.text = message::text(buf, c);
        v.kind = Value::Kind::Text;
        return;
    case SQL_TYPE_DATE:
        v.date = dateOf(message::days(buf, c));
        v.kind = Value::Kind::Date;
        return;
    case SQL_TYPE_TIME:
        v.time = timeOf(message::timeOfDay(buf, c));
        v.kind = Value::Kind::Time;
        return;
    // A timestamp comes back as a Date value that carries both its date and its time fields.
    case SQL_TIMESTAMP:
        v.date = dateOf(message::days(buf, c));
        v.time = timeOf(message::timeOfDay(buf, c));
        v.kind = Value::Kind::Date;
        return;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        v.real = message::real(buf, c);
        v.kind = Value::Kind::Double;
        return;
    default:
        // Reached for any type describe() mapped to ColumnType::Other.
        throw ClientError::unsupported("unsupported column type in result");
    }
}

Value decode(const Column& c, const unsigned char* buf) {
    Value v;
    decodeInto(v, c, buf);
    return v;
}

// The row gets one default value per column; columns() must have set result_.columns first, or
// every row is empty.
void ResultReader::row(const unsigned char* message) {
    Row& row = result_.rows.emplace_back(result_.columns.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        decodeInto(row[i], result_.columns[i], message);
}

} // namespace fb::detail
