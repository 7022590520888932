// A plug-in that takes the process's signals over in onLoad: SIGTERM ignored, SIGINT handled by a
// function of its own, SIGUSR1 blocked. The host must take its own back, and say so; a validator
// must name each change.
#include <pthread.h>
#include <signal.h>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

namespace {

void Swallow(int) {}

}  // namespace

class SignalTaker final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        signal(SIGTERM, SIG_IGN);
        struct sigaction own {};
        own.sa_handler = Swallow;
        sigemptyset(&own.sa_mask);
        sigaction(SIGINT, &own, nullptr);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    }
};

TRENDORA_PLUGIN(SignalTaker, "SignalTaker", "1.0")
