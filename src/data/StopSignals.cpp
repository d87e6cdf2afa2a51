#include "data/StopSignals.h"

#include <ibase.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <iostream>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace tarvelo {

namespace {

std::atomic<int> parada{0};
std::atomic<long long> folgaMs{0};

[[noreturn]] void terminaPorSinal(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

} // namespace

bool shutdownFirebird(int timeoutMs, int reason, std::chrono::milliseconds bound) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([timeoutMs, reason, done] {
        fb_shutdown(static_cast<unsigned>(timeoutMs), reason);
        done->set_value();
    }).detach();
    return ended.wait_for(bound) == std::future_status::ready;
}

void installStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread([stop] {
        int sig = 0;
        while (sigwait(&stop, &sig) != 0) {}
        parada = sig;
        // Rolls back what is open and detaches, waiting 3 s at most for statements under way;
        // a statement the main thread starts afterwards fails at once. The client's shutdown was
        // seen not to return at all once, so it gets 4 s: after that the program ends anyway, and
        // what was not committed is rolled back by the database when the attachment goes.
        shutdownFirebird(3000, fb_shutrsn_signal, std::chrono::seconds(4));
        if (const long long ms = folgaMs; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        terminaPorSinal(sig);
    }).detach();
}

void letMainThreadFinishOnStop(std::chrono::milliseconds grace) { folgaMs = grace.count(); }

int stopSignal() { return parada; }

std::string stopSignalName(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "sinal " + std::to_string(sig);
    }
}

void endIfStopped() {
    const int sig = parada;
    if (sig == 0) return;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    terminaPorSinal(sig);
}

} // namespace tarvelo
