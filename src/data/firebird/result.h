// How the rows of a select reach their caller: one at a time from the fetched
// message buffer, or decoded into values all at once.
#pragma once

#include "column.h"
#include "value.h"

#include <vector>

namespace fb {

// Takes the rows of a select one at a time, straight from the message buffer
// the client library fetched them into: columns() once with the statement's
// columns (described once per prepared statement), then row() for every row.
// The buffer is valid only during the call. An exception thrown by either
// ends the read and reaches the caller of read().
class RowReader {
  public:
    virtual ~RowReader() = default;
    virtual void columns(const std::vector<Column>& columns) = 0;
    virtual void row(const unsigned char* message) = 0;
};

struct Result {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

} // namespace fb
