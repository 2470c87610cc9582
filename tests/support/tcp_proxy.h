// A TCP proxy between the program's code and the test server, for the faults
// of a network: forwarding, going silent without closing anything (a pulled
// cable, a server that accepts and never answers), resetting every link,
// losing the server's answer to one request, and delaying every packet. It
// also counts round trips: each time the client speaks again after the server
// did.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tftest {

class TcpProxy {
  public:
    enum class Mode { Forward, Silent, Reset };

    explicit TcpProxy(int targetPort) : target_(targetPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~TcpProxy() {
        quit_ = true;
        thread_.join();
        for (Link& l : links_) {
            ::close(l.client);
            ::close(l.server);
        }
        ::close(listener_);
    }
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return port_; }
    QString prefix() const { return QString("127.0.0.1/%1:").arg(port_); }

    // Silent: nothing more goes through either way, and no link closes; new
    // links are taken and never answered. Reset: every link is reset now, and
    // new ones as they come. Forward: links made from now on work again.
    void setMode(Mode m) {
        faultTrip_ = 0;
        answerDue_ = false;
        mode_ = m;
    }
    // Each packet waits this long before it goes on, both ways.
    void setDelay(std::chrono::milliseconds d) { delayMs_ = int(d.count()); }
    int roundTrips() const { return roundTrips_; }
    void resetCount() { roundTrips_ = 0; }
    // Counting from resetCount(): the client's request that opens round trip
    // `trip` is met by mode `m` (Silent: it never goes on; Reset: the link is
    // reset instead), as are those after it, until setMode().
    void faultAtTrip(int trip, Mode m) {
        loseAnswer_ = false;
        faultMode_ = m;
        faultTrip_ = trip;
    }
    // Counting from resetCount(): the client's request that opens round trip
    // `trip` reaches the server, and its answer is lost: what the server says
    // next is dropped and every link then meets mode `m` (Silent: nothing more
    // goes through; Reset: reset), until setMode(). A commit sent so is stored
    // by the server while the client never hears so.
    void loseAnswerAtTrip(int trip, Mode m) {
        loseAnswer_ = true;
        faultMode_ = m;
        faultTrip_ = trip;
    }
    // Resets every link made so far and returns once the proxy did; links made
    // afterwards work. False when the proxy did not get to it within 10 s.
    bool resetLinks() {
        std::unique_lock lock(resetMutex_);
        const int ticket = ++resetsAsked_;
        return resetDone_.wait_for(lock, std::chrono::seconds(10), [&] { return resetsMade_ >= ticket; });
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    struct Link {
        int client = -1, server = -1;
        std::deque<Chunk> toServer, toClient;
        bool dead = false;
    };

    static void resetSocket(int fd) {
        const linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(fd);
    }

    void accept() {
        const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        if (mode_ == Mode::Reset) {
            resetSocket(c);
            return;
        }
        Link l;
        l.client = c;
        l.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(target_));
        if (mode_ == Mode::Silent || ::connect(l.server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            l.dead = mode_ != Mode::Silent; // a silent link holds the client's socket open, unanswered
        const int on = 1;
        ::setsockopt(l.server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(l.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        links_.push_back(std::move(l));
    }

    // Reads what `from` has into `queue`; false when it closed.
    bool take(int from, std::deque<Chunk>& queue) {
        char buf[65536];
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) return false;
        queue.push_back({Clock::now() + std::chrono::milliseconds(delayMs_.load()), {buf, buf + n}});
        return true;
    }

    void flush(int to, std::deque<Chunk>& queue) {
        while (!queue.empty() && queue.front().due <= Clock::now()) {
            const auto& b = queue.front().bytes;
            for (std::size_t at = 0; at < b.size();) {
                const ssize_t n = ::send(to, b.data() + at, b.size() - at, MSG_NOSIGNAL);
                if (n <= 0) return;
                at += std::size_t(n);
            }
            queue.pop_front();
        }
    }

    void resetAll() {
        for (Link& l : links_) {
            resetSocket(l.client);
            resetSocket(l.server);
        }
        links_.clear();
    }

    // Serves resetLinks().
    void resetWhenAsked() {
        std::lock_guard lock(resetMutex_);
        if (resetsMade_ == resetsAsked_) return;
        resetAll();
        resetsMade_ = resetsAsked_;
        resetDone_.notify_all();
    }

    // The answer to the request of the lost trip: read and dropped, and the fault begins.
    void dropAnswer(int from) {
        char buf[65536];
        [[maybe_unused]] const ssize_t n = ::read(from, buf, sizeof buf);
        answerDue_ = false;
        mode_ = faultMode_.load();
    }

    void loop() {
        bool serverSpoke = true;
        while (!quit_) {
            resetWhenAsked();
            if (mode_ == Mode::Reset) resetAll();
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            const bool forwarding = mode_ == Mode::Forward;
            for (const Link& l : links_) {
                fds.push_back({l.client, short(forwarding ? POLLIN : 0), 0});
                fds.push_back({l.server, short(forwarding ? POLLIN : 0), 0});
            }
            ::poll(fds.data(), fds.size(), 5);
            const std::size_t polled = links_.size();
            if (fds[0].revents & POLLIN) accept();
            for (std::size_t i = 0; i < polled && forwarding; ++i) {
                Link& l = links_[i];
                if (l.dead) continue;
                if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP)) {
                    if (serverSpoke && ++roundTrips_ == faultTrip_) {
                        faultTrip_ = 0;
                        if (loseAnswer_) {
                            answerDue_ = true; // this request goes on; its answer will not
                        } else {
                            mode_ = faultMode_.load();
                            break; // nothing more goes on from here
                        }
                    }
                    serverSpoke = false;
                    l.dead = !take(l.client, l.toServer);
                }
                if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) {
                    if (answerDue_) {
                        dropAnswer(l.server);
                        break;
                    }
                    serverSpoke = true;
                    l.dead = !take(l.server, l.toClient) || l.dead;
                }
            }
            for (Link& l : links_) {
                if (mode_ != Mode::Forward) continue;
                flush(l.server, l.toServer);
                flush(l.client, l.toClient);
                if (l.dead && l.toServer.empty() && l.toClient.empty()) {
                    ::close(l.client);
                    ::close(l.server);
                    l.client = l.server = -1;
                }
            }
            std::erase_if(links_, [](const Link& l) { return l.client < 0; });
        }
    }

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<Mode> mode_{Mode::Forward};
    std::atomic<int> delayMs_{0};
    std::atomic<int> roundTrips_{0};
    std::atomic<int> faultTrip_{0};
    std::atomic<Mode> faultMode_{Mode::Forward};
    std::atomic<bool> loseAnswer_{false};
    std::atomic<bool> answerDue_{false};
    std::atomic<bool> quit_{false};
    std::mutex resetMutex_;
    std::condition_variable resetDone_;
    int resetsAsked_ = 0, resetsMade_ = 0; // under resetMutex_
    std::vector<Link> links_;              // the proxy thread's only
    std::thread thread_;
};

} // namespace tftest
