// Reading the columns of a fetched row straight from its message buffer.
#pragma once

#include "column.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace fb {

// Reading one column straight from a fetched row's message buffer, with the
// layout its Column describes. Each reader fits the column's stored type:
// integer() SMALLINT, INTEGER, BIGINT and BOOLEAN (also the unscaled number
// of a NUMERIC); text() CHAR (padding kept) and VARCHAR, raw bytes; days()
// DATE and the date of a TIMESTAMP; timeOfDay() TIME and the time of a
// TIMESTAMP; real() FLOAT and DOUBLE PRECISION.
namespace message {

// How a column is stored, as Column::sqlType holds it.
enum : unsigned {
    Text = 452, Varying = 448,                                 // texts
    Short = 500, Long = 496, Int64 = 580, Boolean = 32764,     // integers
    Float = 482, DoubleType = 480, DFloat = 530,               // binary reals
    DateType = 570, TimeType = 560, Timestamp = 510,           // dates and times
};

inline bool isNull(const unsigned char* msg, const Column& c) {
    short flag;
    std::memcpy(&flag, msg + c.nullOffset, sizeof flag);
    return flag != 0;
}

inline int64_t integer(const unsigned char* msg, const Column& c) {
    const unsigned char* p = msg + c.offset;
    switch (c.sqlType) {
    case Short: {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case Long: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case Boolean:
        return *p ? 1 : 0;
    default: {
        int64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

inline std::string_view text(const unsigned char* msg, const Column& c) {
    const auto* p = reinterpret_cast<const char*>(msg + c.offset);
    if (c.sqlType == Text) return {p, c.length};
    uint16_t n;
    std::memcpy(&n, p, sizeof n);
    return {p + sizeof n, n};
}

// Days since 17 November 1858, as Firebird counts them.
inline int32_t days(const unsigned char* msg, const Column& c) {
    int32_t v;
    std::memcpy(&v, msg + c.offset, sizeof v);
    return v;
}

// Units of 1/10000 s since midnight.
inline uint32_t timeOfDay(const unsigned char* msg, const Column& c) {
    uint32_t v;
    std::memcpy(&v, msg + c.offset + (c.sqlType == Timestamp ? sizeof(int32_t) : 0), sizeof v);
    return v;
}

inline double real(const unsigned char* msg, const Column& c) {
    if (c.sqlType == Float) {
        float v;
        std::memcpy(&v, msg + c.offset, sizeof v);
        return v;
    }
    double v;
    std::memcpy(&v, msg + c.offset, sizeof v);
    return v;
}

} // namespace message

} // namespace fb
