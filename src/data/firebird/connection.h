// One attachment to a database, opened on first use, and the transactions
// begun on it. Every call to the server runs on the connection's own thread
// (worker.h).
#pragma once

#include "client.h"
#include "result.h"
#include "transaction.h"
#include "value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fb {

struct ConnectParams {
    std::string database; // "host[/port]:path" or a local path (embedded engine)
    std::string user;
    std::string password;
    std::string role;
    int dialect = 3;
};

namespace detail {
class Worker;
class Call;
struct Session;
} // namespace detail

// One attachment. Opens on first use and stays open until close().
class Connection {
  public:
    Connection(std::shared_ptr<Client> client, ConnectParams params);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open();
    void close() noexcept;
    bool isOpen() const;
    const ConnectParams& params() const { return params_; }
    Client& client() const { return *client_; }

    // Read-committed (record versions). A writing transaction meets a row
    // another transaction holds by waiting for it at most lockTimeout()
    // seconds (0: without limit), or, with LockWait::Fail, by failing at once
    // with an update conflict, so that its caller decides when to try again.
    enum class LockWait { Bounded, Fail };
    Transaction begin(bool readOnly = false, LockWait locks = LockWait::Bounded);
    void setLockTimeout(int seconds) { lockTimeout_ = seconds; }
    int lockTimeout() const { return lockTimeout_; }

    // Runs `sql` in a transaction of its own and commits it.
    Result query(const std::string& sql, const std::vector<Value>& params = {});
    // Runs the select `sql` in a read-only transaction of its own and hands
    // every row to `reader`.
    void read(const std::string& sql, const std::vector<Value>& params, RowReader& reader);
    uint64_t execute(const std::string& sql, const std::vector<Value>& params = {});

  private:
    friend class Transaction;
    // The thread that owns the attachment, made with it; a fresh one after
    // the link failed. Runs `work` there and waits for it.
    std::shared_ptr<detail::Worker> worker();
    void run(const std::shared_ptr<detail::Worker>& worker, const std::function<void(detail::Session&)>& work,
             bool commit = false);
    // Hands `work` to `worker`, watched, and answers the call without waiting for it.
    std::shared_ptr<detail::Call> launch(const std::shared_ptr<detail::Worker>& worker,
                                         const std::function<void(detail::Session&)>& work,
                                         bool commit = false);

    std::shared_ptr<Client> client_;
    ConnectParams params_;
    std::shared_ptr<detail::Worker> worker_;
    int lockTimeout_ = 0;
};

} // namespace fb
