// Inside the client layer: values laid out into a statement's input message,
// and a result's columns described and decoded back into values.
#pragma once

#include "column.h"
#include "handles.h"
#include "result.h"
#include "value.h"

#include <firebird/Interface.h>

#include <vector>

namespace fb::detail {

// An input message laid out from the values themselves; the server converts
// each to the type of the place it goes to.
struct InMessage {
    Ref<Firebird::IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
};

// The input message of `stmt` carrying `params`, one value per parameter
// marker; Error when their numbers differ.
InMessage buildInput(Firebird::ThrowStatusWrapper* st, Firebird::IUtil* util, Firebird::IStatement* stmt,
                     const std::vector<Value>& params);

// The columns of an output message, with where each lies in a fetched row.
std::vector<Column> describe(Firebird::ThrowStatusWrapper* st, Firebird::IMessageMetadata* meta);

// The value of column `c` in the fetched row `buf`.
Value decode(const Column& c, const unsigned char* buf);

// Decodes every row into values, each in its place: the client layer's own result.
class ResultReader : public RowReader {
  public:
    explicit ResultReader(Result& result) : result_(result) {}
    void columns(const std::vector<Column>& columns) override { result_.columns = columns; }
    void row(const unsigned char* message) override;

  private:
    Result& result_;
};

} // namespace fb::detail
