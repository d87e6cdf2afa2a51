// The latency proxy the round-trip test and bench_wan measure with: it forwards every byte in
// both directions, each after the delay, and counts a round trip each time the client speaks
// again after the server spoke.
#include "support/LatencyProxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

using tarvelo::test::LatencyProxy;

namespace {

// A server on 127.0.0.1 that answers every message with the message and "!".
class EchoServer {
public:
    EchoServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int c = accept(fd_, nullptr, nullptr);
            char buf[256];
            for (ssize_t n; (n = recv(c, buf, sizeof buf, 0)) > 0;) {
                std::string reply(buf, static_cast<size_t>(n));
                reply += "!";
                send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            close(c);
        });
    }
    ~EchoServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_ = -1, port_ = 0;
    std::thread thread_;
};

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

// Sends `what` and reads `bytes` bytes of the answers (what and "!" when 0).
std::string ask(int fd, const std::string& what, size_t bytes = 0) {
    send(fd, what.data(), what.size(), MSG_NOSIGNAL);
    if (bytes == 0) bytes = what.size() + 1;
    std::string got;
    char buf[256];
    while (got.size() < bytes) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

} // namespace

TEST(LatencyProxy, ForwardsBothWaysAfterTheDelayAndCountsRoundTripsAndConnections) {
    EchoServer server;
    LatencyProxy proxy("127.0.0.1", server.port(), 20);
    const int fd = connectTo(proxy.port());
    ASSERT_GE(fd, 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(fd, "um"), "um!");
    // Two writes before any answer are one turn of the client's.
    send(fd, "do", 2, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ask(fd, "is", 6), "do!is!");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // Each round trip waited for the delay there and back.
    EXPECT_GE(ms.count(), 2 * 2 * 20);
    LatencyProxy::Counts c = proxy.counts();
    EXPECT_EQ(c.roundTrips, 2);
    EXPECT_EQ(c.connections, 1);
    EXPECT_EQ(c.bytesToServer, 6);
    proxy.reset();
    proxy.setDelay(0);
    EXPECT_EQ(ask(fd, "tres"), "tres!");
    c = proxy.counts();
    EXPECT_EQ(c.roundTrips, 1);
    EXPECT_EQ(c.connections, 0);
    EXPECT_EQ(proxy.location(), "127.0.0.1/" + std::to_string(proxy.port()));
    close(fd);
}
