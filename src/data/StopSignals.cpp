#include "data/StopSignals.h"

#include <ibase.h>

#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace tarvelo {

void installStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread([stop] {
        int sig = 0;
        while (sigwait(&stop, &sig) != 0) {}
        // Rolls back what is open and detaches, waiting 3 s at most for statements under way.
        fb_shutdown(3000, fb_shutrsn_signal);
        std::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
        _exit(128 + sig);
    }).detach();
}

} // namespace tarvelo
