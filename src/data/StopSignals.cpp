#include "data/StopSignals.h"

#include "data/Database.h"

#include <ibase.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <iostream>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tarvelo {

namespace {

std::atomic<int> parada{0};
std::atomic<long long> folgaMs{0};
std::atomic<bool> instalado{false};

// Who may still use the Firebird client once a stop came: the stop thread shuts it down, and the
// program's exit must neither start under that shutdown nor have it start under the exit (the
// client's own globals are destroyed at exit).
enum class Cliente { Livre, Fechando, Fechado, Saindo };
std::mutex mutexCliente;
std::condition_variable clienteMudou;
Cliente cliente = Cliente::Livre;
// The main thread stopped at a point where it makes no client call (it waits for the shutdown):
// the stop thread shuts the client down only then, or after kEsperaPrincipal, so that a call of
// the main thread does not run under the client's shutdown when it can be helped.
bool principalParado = false;
constexpr std::chrono::milliseconds kEsperaPrincipal{750};

// The shutdown waits 3 s at most for statements under way and gets 4 s to return; a thread
// waiting for it gives the stop thread its wait for the main thread and a second more.
constexpr std::chrono::seconds kEsperaFechamento{6};

[[noreturn]] void terminaPorSinal(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// The stop signal taken, or else one pending (not yet taken by the stop thread, which records
// it before taking it): a stop is seen from the moment it is sent, whatever the stop thread is
// doing. Of two, SIGTERM, whoever records it.
int registraParada() {
    if (const int s = parada) return s;
    sigset_t p;
    if (!instalado || sigpending(&p) != 0) return 0;
    const int s = sigismember(&p, SIGTERM) == 1 ? SIGTERM : sigismember(&p, SIGINT) == 1 ? SIGINT : 0;
    if (s == 0) return 0;
    int nenhuma = 0;
    parada.compare_exchange_strong(nenhuma, s);
    return parada;
}

// After a stop: waits (bounded) until the stop thread is done with the client, so that what the
// caller does next with it comes after the shutdown.
void esperaFechamento() {
    std::unique_lock<std::mutex> lk(mutexCliente);
    principalParado = true;
    clienteMudou.notify_all();
    clienteMudou.wait_for(lk, kEsperaFechamento, [] { return cliente == Cliente::Fechado; });
}

// At exit (also a return from main): with a stop under way, the program ends by it once the
// client is shut down; otherwise the stop thread leaves the client alone from now on.
void aoSair() {
    {
        std::unique_lock<std::mutex> lk(mutexCliente);
        if (registraParada() == 0) {
            cliente = Cliente::Saindo;
            return;
        }
    }
    endIfStopped();
}

[[noreturn]] void tomaParada(sigset_t stop) {
    // The signal is recorded while still pending and taken only then, so that stopSignal() never
    // misses it in between.
    const int fd = signalfd(-1, &stop, SFD_CLOEXEC);
    pollfd pfd{fd, POLLIN, 0};
    int sig = 0;
    while (sig == 0) {
        int s = 0;
        if (fd >= 0) poll(&pfd, 1, -1);
        else if (sigwait(&stop, &s) == 0) parada.compare_exchange_strong(sig, s);
        sig = registraParada();
    }
    {
        std::unique_lock<std::mutex> lk(mutexCliente);
        if (cliente == Cliente::Saindo) terminaPorSinal(sig); // the program is ending already
        cliente = Cliente::Fechando;
        clienteMudou.wait_for(lk, kEsperaPrincipal, [] { return principalParado; });
    }
    // Rolls back what is open and detaches, waiting 3 s at most for statements under way; a
    // statement the main thread starts afterwards fails at once. The client's shutdown was seen
    // not to return at all once, so it gets 4 s: after that the program ends anyway, and what was
    // not committed is rolled back by the database when the attachment goes.
    shutdownFirebird(3000, fb_shutrsn_signal, std::chrono::seconds(4));
    {
        std::unique_lock<std::mutex> lk(mutexCliente);
        cliente = Cliente::Fechado;
    }
    clienteMudou.notify_all();
    if (const long long ms = folgaMs; ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    terminaPorSinal(sig);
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
    instalado = true;
    // Registered after the client's globals were made, so it runs before they are destroyed.
    std::atexit(aoSair);
    std::thread(tomaParada, stop).detach();
}

void letMainThreadFinishOnStop(std::chrono::milliseconds grace) { folgaMs = grace.count(); }

int stopSignal() { return registraParada(); }

void throwIfStopped() {
    const int sig = registraParada();
    if (sig == 0) return;
    esperaFechamento();
    throw DatabaseError("O programa foi parado por " + stopSignalName(sig));
}

std::string stopSignalName(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "sinal " + std::to_string(sig);
    }
}

void endIfStopped() {
    const int sig = registraParada();
    if (sig == 0) return;
    esperaFechamento();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    terminaPorSinal(sig);
}

} // namespace tarvelo
