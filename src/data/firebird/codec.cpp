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
    for (unsigned i = 0; i < params.size(); ++i) {
        const Value& p = params[i];
        switch (p.kind) {
        case Value::Kind::Null:
            builder->setType(st, i, SQL_VARYING + 1);
            builder->setLength(st, i, 1);
            builder->setCharSet(st, i, 0);
            break;
        case Value::Kind::Integer:
        case Value::Kind::Scaled:
            builder->setType(st, i, SQL_INT64 + 1);
            builder->setLength(st, i, sizeof(int64_t));
            builder->setScale(st, i, p.kind == Value::Kind::Scaled ? p.scale : 0);
            break;
        case Value::Kind::Text:
            builder->setType(st, i, SQL_VARYING + 1);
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
            const auto len = static_cast<uint16_t>(p.text.size());
            std::memcpy(data, &len, sizeof len);
            // A VARCHAR is its length and its bytes, no terminator.
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
            std::memcpy(data + sizeof len, p.text.data(), p.text.size());
            break;
        }
        case Value::Kind::Date: {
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

InMessage buildInput(ThrowStatusWrapper* st, IUtil* util, IStatement* stmt,
                     const std::vector<Value>& params) {
    const Ref<IMessageMetadata> described(stmt->getInputMetadata(st));
    const unsigned count = described->getCount(st);
    if (count != params.size()) {
        throw ClientError::unsupported("statement expects " + std::to_string(count) + " parameters, got " +
                                       std::to_string(params.size()));
    }
    const Ref<IMetadataBuilder> builder(described->getBuilder(st));
    setTypes(st, builder.get(), params);
    InMessage msg;
    msg.meta.reset(builder->getMetadata(st));
    msg.buffer.assign(msg.meta->getMessageLength(st), 0);
    fill(st, util, msg, params);
    return msg;
}

static_assert(message::Text == SQL_TEXT && message::Varying == SQL_VARYING && message::Short == SQL_SHORT &&
              message::Long == SQL_LONG && message::Float == SQL_FLOAT && message::DoubleType == SQL_DOUBLE &&
              message::DFloat == SQL_D_FLOAT && message::Timestamp == SQL_TIMESTAMP &&
              message::DateType == SQL_TYPE_DATE && message::TimeType == SQL_TYPE_TIME &&
              message::Int64 == SQL_INT64 && message::Boolean == SQL_BOOLEAN);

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
        c.sqlType = meta->getType(st, i) & ~1u;
        switch (c.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_BOOLEAN:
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

Value decode(IUtil* util, const Column& c, const unsigned char* buf) {
    if (message::isNull(buf, c)) return Value::null();
    switch (c.sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        const int64_t v = message::integer(buf, c);
        return c.scale < 0 ? Value::scaled(v, c.scale) : Value::integer(v);
    }
    case SQL_BOOLEAN:
        return Value::integer(message::integer(buf, c));
    case SQL_TEXT:
    case SQL_VARYING:
        return Value::bytes(std::string(message::text(buf, c)));
    case SQL_TYPE_DATE: {
        unsigned y, m, dd;
        util->decodeDate(message::days(buf, c), &y, &m, &dd);
        return Value::ofDate({int(y), int(m), int(dd)});
    }
    case SQL_TYPE_TIME: {
        unsigned h, m, s, f;
        util->decodeTime(message::timeOfDay(buf, c), &h, &m, &s, &f);
        return Value::ofTime({int(h), int(m), int(s), int(f)});
    }
    case SQL_TIMESTAMP: {
        unsigned y, m, dd, h, mi, s, f;
        util->decodeDate(message::days(buf, c), &y, &m, &dd);
        util->decodeTime(message::timeOfDay(buf, c), &h, &mi, &s, &f);
        Value v = Value::ofDate({int(y), int(m), int(dd)});
        v.time = {int(h), int(mi), int(s), int(f)};
        return v;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        Value r;
        r.kind = Value::Kind::Double;
        r.real = message::real(buf, c);
        return r;
    }
    default:
        throw ClientError::unsupported("unsupported column type in result");
    }
}

void ResultReader::row(const unsigned char* message) {
    Row row;
    row.reserve(result_.columns.size());
    for (const Column& c : result_.columns)
        row.push_back(decode(util_, c, message));
    result_.rows.push_back(std::move(row));
}

} // namespace fb::detail
