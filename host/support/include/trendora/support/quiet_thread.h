// Threads that never take SIGINT or SIGTERM. The stop signals are the main thread's: it made the
// StopSignals, decides when to stop, and its blocking calls return early (EINTR) when one arrives.
// A signal the kernel handed to a helper thread instead would leave the main thread waiting in a
// read of a pipe; a thread started here has both blocked from its first instruction.
#pragma once

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

namespace trendora::support {

template <typename F>
std::thread StartQuietThread(F&& work) {
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);  // the new thread starts with the caller's mask
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread(std::forward<F>(work));
}

}  // namespace trendora::support
