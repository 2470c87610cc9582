// Real Firebird for tests: a fresh embedded database per test, copied from a
// template made once from db/schema.sql, and the test server that the test
// command starts on 127.0.0.1.
#pragma once

#include "data/data_module.h"
#include "data/dataset_report.h"
#include "data/firebird/fb.h"
#include "platform/messages.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tftest {

// The system's client library (embedded engine and remote protocol).
QString clientLibrary();
std::shared_ptr<fb::Client> client();

// Builds the schema template anew; the test run does it once before the tests.
void remakeTemplate();

// Copies the schema template to `dir`/`name` and returns its path.
QString freshDatabase(const QString& dir, const QString& name = "trivanel.fdb");

fb::ConnectParams params(const QString& database);

// Port of the test server, 0 when the test command did not start one.
int serverPort();
// "127.0.0.1/<port>:" ready to be followed by a path on the server.
QString serverPrefix();

// Runs a script of statements separated by ";" lines.
void runScript(fb::Connection& con, const QString& sql);

// The rows a statement returns, each as its columns joined by "|": empty
// for NULL, text decoded from Windows-1252, dates as yyyy-mm-dd, numbers as
// their digits (decimals in units of their scale).
QStringList serverRows(const QString& database, const QString& sql);

// A data module pointed at a database, as the program configures one.
struct Module {
    data::DataModule dm;
    explicit Module(const QString& database) {
        dm.connection.setParam("DataBase", database);
        dm.connection.libraryFile = [](const QString&) { return clientLibrary(); };
        dm.setSeparators({'/', ':', ','});
    }
};

// The operator's text of the error `f` raises; empty when it raises none.
inline QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return platform::plainMessage(data::errorText(e));
    }
    return {};
}

// What a save of `ds` left for the operator: empty when the server took
// everything, else the reason it raised or the one it left the changes with.
inline QString unsavedAfterSave(data::Dataset& ds) {
    try {
        const data::SaveResult saved = ds.save();
        return saved.complete() ? QString() : platform::plainMessage(saved.reason());
    } catch (const std::exception& e) {
        return platform::plainMessage(data::errorText(e));
    }
}

// The changes pending in `ds` that something stands in the way of: "change: reason" each.
inline QStringList refusedChanges(const data::Dataset& ds) {
    QStringList out;
    for (const data::Refusal& r : data::refusals(ds))
        out << r.change + ": " + r.reason;
    return out;
}

// A port on 127.0.0.1 where nothing listens: the system hands out a free one,
// which is closed again.
inline int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Ends the test program with a message naming `what` unless it is destroyed
// within `seconds`: a row that would wait on a lock for ever fails in seconds,
// not at the test runner's limit.
class Watchdog {
  public:
    Watchdog(int seconds, const char* what) : what_(what ? what : "") {
        thread_ = std::thread([this, seconds] {
            std::unique_lock lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) return;
            std::fprintf(stderr, "FAIL: %s still waiting after %d s\n", what_.c_str(), seconds);
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace tftest

// Skips (loudly) when the test server is not running.
#define TF_REQUIRE_SERVER()                                                                                  \
    do {                                                                                                     \
        if (tftest::serverPort() == 0) QSKIP("test server not running: run the README's test command");      \
    } while (0)
