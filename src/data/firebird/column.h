// A column of a statement's result as the server described it, and where its
// value lies in a fetched row's message buffer.
#pragma once

#include <string>

namespace fb {

enum class ColumnType { Integer, Numeric, Text, Date, Time, Timestamp, Double, Other };

struct Column {
    std::string name;     // alias as the statement names it
    std::string field;    // the table's column name
    std::string relation; // the table
    ColumnType type = ColumnType::Other;
    unsigned length = 0; // characters (bytes) for text
    int scale = 0;
    bool nullable = true;
    bool fixedLength = false; // CHAR: values keep their padding
    // Where the value lies in a fetched row's message buffer, and how it is
    // stored there (Firebird's SQL_ type without the nullable bit).
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned sqlType = 0;
};

} // namespace fb
