#pragma once
// A TCP proxy on 127.0.0.1 in front of a database server, for tests and benchmarks: every chunk
// of bytes is forwarded a given number of milliseconds after it arrived, in each direction, as a
// wide-area link would, and the proxy counts connections and round trips. A round trip is the
// client speaking again after the server spoke (or for the first time on a connection), so the
// counts depend on how the program talks to the server, not on the machine's speed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace tarvelo::test {

class LatencyProxy {
public:
    struct Counts {
        long roundTrips = 0;
        long connections = 0;
        long long bytesToServer = 0;
        long long bytesToClient = 0;
    };

    // Listens on 127.0.0.1 at a free port and forwards to `host`:`port`; throws std::runtime_error
    // when it cannot listen.
    LatencyProxy(std::string host, int port, int delayMs = 0);
    ~LatencyProxy(); // closes every connection it holds
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    int port() const { return listenPort_; }
    // "127.0.0.1/PORT": a server part of a database location that goes through the proxy.
    std::string location() const;
    // The delay of each direction, from the next chunk on.
    void setDelay(int ms) { delayMs_ = ms; }
    int delay() const { return delayMs_; }

    Counts counts() const;
    // The counts since the last reset (connections still open are not closed).
    void reset();

private:
    struct Loop;
    void run();

    std::string host_;
    int targetPort_ = 0;
    int listenFd_ = -1;
    int listenPort_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> delayMs_{0};
    std::atomic<long> roundTrips_{0}, connections_{0};
    std::atomic<long long> up_{0}, down_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace tarvelo::test
