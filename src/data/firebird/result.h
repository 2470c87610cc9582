// How the rows of a select reach their caller: one at a time from the fetched
// message buffer, or decoded into values all at once.
#pragma once

#include "column.h"
#include "value.h"

#include <vector>

namespace fb {

// Takes the rows of a select one at a time, straight from the message buffer
// the client library fetched them into, on the connection's thread as they
// are fetched: columns() once with the statement's columns (described once
// per prepared statement), then row() for every row, then end() after the
// last one. The buffer is valid only during the call. The caller of read()
// does not touch the reader until read() returns; once it returned (also by
// an error), the connection's thread does not either. An exception thrown by
// any of them ends the read and reaches the caller of read().
class RowReader {
  public:
    virtual ~RowReader() = default;
    virtual void columns(const std::vector<Column>& columns) = 0;
    virtual void row(const unsigned char* message) = 0;
    virtual void end() {}
};

struct Result {
    std::vector<Column> columns;
    std::vector<Row> rows;
};

} // namespace fb
