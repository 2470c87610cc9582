// One transaction on a connection's attachment, and the statements run in it.
#pragma once

#include "result.h"
#include "value.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Firebird {
class ITransaction;
} // namespace Firebird

namespace fb {

class Connection;
class ClientError;
namespace detail {
class Worker;
} // namespace detail

// Rolls back in its destructor unless committed.
class Transaction {
  public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    Result query(const std::string& sql, const std::vector<Value>& params = {});
    // Hands every row of the select `sql` to `reader`, on the connection's
    // thread (see RowReader). The read is one call whose bound starts again
    // with each batch of rows that comes.
    void read(const std::string& sql, const std::vector<Value>& params, RowReader& reader);
    // Returns the number of rows the statement touched.
    uint64_t execute(const std::string& sql, const std::vector<Value>& params = {});
    // Runs a statement whose count of rows is not wanted (an insert of its
    // values): one call to the server where execute() makes two.
    void send(const std::string& sql, const std::vector<Value>& params = {});
    void commit();
    void rollback() noexcept;
    bool active() const { return tra_ != nullptr; }
    // Lets `pause` go by on the connection's thread, the caller waiting as
    // for any call (the window keeps answering): the gap between two tries
    // of a row another transaction holds.
    void pause(std::chrono::milliseconds pause);

  private:
    friend class Connection;
    // Reading: the connection's kept reading transaction, never ended here.
    enum class Kept { No, Reading };
    Transaction(Connection& con, std::shared_ptr<detail::Worker> worker, Firebird::ITransaction* tra,
                Kept kept = Kept::No, bool mayBeStale = false);
    void fail(const ClientError& e);
    // Runs a statement; counts the rows it touched into `affected` unless null.
    void sendCounting(const std::string& sql, const std::vector<Value>& params, uint64_t* affected);
    // The first read of an action on the kept reading transaction met a link
    // that died since the last action: the read goes on a fresh connection.
    void renew();
    // One try of read(): one call that fetches every row; `handed` says
    // whether any reached the reader.
    void readAll(const std::string& sql, const std::vector<Value>& params, RowReader& reader, bool& handed);
    Connection* con_;
    std::shared_ptr<detail::Worker> worker_;
    Firebird::ITransaction* tra_;
    Kept kept_ = Kept::No;
    bool mayBeStale_ = false; // no call made yet on a link an earlier action opened
};

} // namespace fb
