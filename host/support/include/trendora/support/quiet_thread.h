// Threads that never take SIGINT or SIGTERM. The stop signals are the main thread's: it made the
// StopSignals, decides when to stop, and its blocking calls return early (EINTR) when one arrives.
// A signal the kernel handed to a helper thread instead would leave the main thread waiting in a
// read of a pipe; a thread started here has them blocked from its first instruction. A thread that
// writes to sockets blocks every signal: a send to a peer that went fails with EPIPE rather than
// raising SIGPIPE.
#pragma once

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

namespace trendora::support {

enum class Blocked { StopSignals, Every };

template <typename F>
std::thread StartQuietThread(F&& work, Blocked blocked = Blocked::StopSignals) {
    sigset_t quiet, before;
    if (blocked == Blocked::Every) {
        sigfillset(&quiet);
    } else {
        sigemptyset(&quiet);
        sigaddset(&quiet, SIGINT);
        sigaddset(&quiet, SIGTERM);
    }
    pthread_sigmask(SIG_BLOCK, &quiet, &before);  // the new thread starts with the caller's mask
    struct Restore {
        const sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread(std::forward<F>(work));
}

}  // namespace trendora::support
