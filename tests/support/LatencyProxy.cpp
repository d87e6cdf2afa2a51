/*
 * Relays TCP traffic on one background thread that polls a wake pipe, the listening socket and
 * both sockets of each connection. Bytes read from one side are stamped with a due time and queued
 * on the opposite side, and a later step writes them once that time has passed. The connection
 * list lives inside the loop, so other threads reach it through nothing but the atomic counters,
 * delay and stop flag. The constructor has the listening socket and the pipe ready before it
 * starts the thread, and the destructor joins the thread before it closes them.
 */
#include "support/LatencyProxy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvelo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the descriptor's other flags. The accept and read loops below run until a call would
// block, so a blocking socket would stall the whole proxy there.
void nonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

// Without this, Nagle's algorithm could hold back small writes and add a wait on top of the
// configured delay.
void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Bytes read from one side, to be written to the other once they are due.
struct Chunk {
    Clock::time_point due;
    std::string data;
    // Bytes of `data` already sent: a send may take part of a chunk, and the next one resumes from
    // here.
    size_t written = 0;
};

// One side of a proxied connection: its socket and what waits to be written to it.
struct Side {
    int fd = -1;
    std::deque<Chunk> out;
    bool eof = false;  // it will send nothing more
    bool shut = false; // nothing more will be written to it
};

struct Connection {
    Side client, server;
    int last = 0; // who spoke last: 0 nobody yet, 1 the client, 2 the server
    // Set when a send fails: the connection is then dropped with whatever is still queued in both
    // directions.
    bool broken = false;
};

// Tries the resolved addresses, IPv4 or IPv6, in turn until one accepts. Returns a connected
// socket that the caller must close, or -1 when the name does not resolve or no address answers.
int connectTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(res);
    return fd;
}

} // namespace

LatencyProxy::LatencyProxy(std::string host, int port, int delayMs)
    : host_(std::move(host)), targetPort_(port), delayMs_(delayMs) {
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int one = 1;
    if (listenFd_ >= 0) setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port in `a` is still 0, so bind lets the system choose a free one and getsockname reads
    // it back into `a`. The chain stops at the first call that fails, which leaves that call's
    // errno for the message.
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listenFd_, 64) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        pipe(wake_) != 0) {
        // Copied before close, which may change errno.
        const std::string why = std::strerror(errno);
        if (listenFd_ >= 0) close(listenFd_);
        throw std::runtime_error("the latency proxy cannot listen on 127.0.0.1: " + why);
    }
    listenPort_ = ntohs(a.sin_port);
    nonBlocking(listenFd_);
    // Started last, because the loop uses the listening socket and the pipe from its first round.
    thread_ = std::thread([this] { run(); });
}

LatencyProxy::~LatencyProxy() {
    stop_ = true;
    // The loop may be waiting in poll without a timeout. The flag is set first and the byte then
    // wakes it, so it finds the flag set.
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    close(listenFd_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string LatencyProxy::location() const { return "127.0.0.1/" + std::to_string(listenPort_); }

LatencyProxy::Counts LatencyProxy::counts() const {
    return {roundTrips_.load(), connections_.load(), up_.load(), down_.load()};
}

// Open connections keep their record of who spoke last, so a request already under way is not
// counted again when more of its bytes arrive after a reset.
void LatencyProxy::reset() {
    roundTrips_ = 0;
    connections_ = 0;
    up_ = 0;
    down_ = 0;
}

void LatencyProxy::run() {
    std::list<Connection> conns;
    std::vector<char> buf(65536);

    // Reads what `from` sent and queues it for `to`, due after the delay.
    auto readSide = [&](Connection& c, Side& from, Side& to, int who) {
        while (true) {
            const ssize_t n = recv(from.fd, buf.data(), buf.size(), 0);
            if (n > 0) {
                // A request that arrives in three reads counts once: the first read finds `last`
                // at 0 or 2, the other two find it at 1. The next count needs bytes from the
                // server in between.
                if (who == 1 && c.last != 1) ++roundTrips_;
                c.last = who;
                (who == 1 ? up_ : down_) += n;
                Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs_.load());
                // Keeps due times from going backwards when the delay is lowered. With a chunk due
                // at 100 ms in the queue, one read at 10 ms with no delay is also due at 100 ms,
                // so the front of the queue is the earliest.
                if (!to.out.empty()) due = std::max(due, to.out.back().due);
                to.out.push_back({due, std::string(buf.data(), static_cast<size_t>(n)), 0});
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n < 0 && errno == EINTR) continue;
            // An orderly close and a read error both end this direction; what was queued before
            // still goes out.
            from.eof = true;
            return;
        }
    };
    // Writes to `to` what is due; false when the socket failed.
    auto writeSide = [&](Side& to, Clock::time_point now) {
        while (!to.out.empty() && to.out.front().due <= now) {
            Chunk& ch = to.out.front();
            const ssize_t n = send(to.fd, ch.data.data() + ch.written, ch.data.size() - ch.written, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                if (errno == EINTR) continue;
                return false;
            }
            ch.written += static_cast<size_t>(n);
            if (ch.written == ch.data.size()) to.out.pop_front();
        }
        return true;
    };

    while (!stop_) {
        const Clock::time_point now = Clock::now();
        std::vector<pollfd> fds;
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        Clock::time_point next = Clock::time_point::max();
        for (Connection& c : conns) {
            for (Side* s : {&c.client, &c.server}) {
                // A socket at its end stays readable, so asking for POLLIN again would make poll
                // return at once each time.
                short ev = s->eof ? 0 : POLLIN;
                if (!s->out.empty()) {
                    // POLLOUT is asked for only when the front chunk is due. An idle socket is
                    // nearly always writable and would otherwise keep the loop spinning through
                    // the delay.
                    if (s->out.front().due <= now) ev |= POLLOUT;
                    else next = std::min(next, s->out.front().due);
                }
                fds.push_back({s->fd, ev, 0});
            }
        }
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
            // Rounded up to whole milliseconds: 1500 µs gives 2 and 200 µs gives 1. Rounding down
            // would wake the loop before the chunk is due and make it spin until then.
            timeout = static_cast<int>(std::max<long long>(0, (us + 999) / 1000));
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (stop_) break;

        if (fds[1].revents & POLLIN) {
            while (true) {
                const int cfd = accept(listenFd_, nullptr, nullptr);
                if (cfd < 0) break;
                const int sfd = connectTo(host_, targetPort_);
                if (sfd < 0) {
                    // With the target unreachable, the client sees its connection closed, and the
                    // attempt is not counted.
                    close(cfd);
                    continue;
                }
                for (int fd : {cfd, sfd}) {
                    nonBlocking(fd);
                    noDelay(fd);
                }
                ++connections_;
                Connection c;
                c.client.fd = cfd;
                c.server.fd = sfd;
                conns.push_back(std::move(c));
            }
        }
        // The sockets of the connections that were polled, in the order they were added.
        size_t k = 2;
        const Clock::time_point after = Clock::now();
        // Entries 0 and 1 are the pipe and the listener, then come client and server pairs: the
        // first connection has 2 and 3, the second 4 and 5. New connections join the end of the
        // list and have no entry yet, so the bound on `k` stops before them. `k` advances before a
        // connection can be erased, which keeps the pairs aligned.
        for (auto it = conns.begin(); it != conns.end() && k + 1 < fds.size();) {
            Connection& c = *it; // the ones accepted in this round are polled next time
            const short ce = fds[k].revents, se = fds[k + 1].revents;
            k += 2;
            if (ce & (POLLIN | POLLHUP | POLLERR)) readSide(c, c.client, c.server, 1);
            if (se & (POLLIN | POLLHUP | POLLERR)) readSide(c, c.server, c.client, 2);
            if (!writeSide(c.server, after) || !writeSide(c.client, after)) c.broken = true;
            // A side that said all it had gets its end once everything before it went through.
            for (auto [from, to] : {std::pair{&c.client, &c.server}, std::pair{&c.server, &c.client}}) {
                // Passes on a half-close: one direction ends while the other may still carry data,
                // such as a reply to a client that has finished sending.
                if (from->eof && to->out.empty() && !to->shut) {
                    shutdown(to->fd, SHUT_WR);
                    to->shut = true;
                }
            }
            const bool done = c.client.eof && c.server.eof && c.client.out.empty() && c.server.out.empty();
            if (c.broken || done) {
                close(c.client.fd);
                close(c.server.fd);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
        if (fds[0].revents & POLLIN) {
            char drain[16];
            (void)!read(wake_[0], drain, sizeof drain);
        }
    }
    for (Connection& c : conns) {
        close(c.client.fd);
        close(c.server.fd);
    }
}

} // namespace tarvelo::test
