// A plug-in that starts helper processes and leaves them running: each load starts one that leaves
// its session (setsid) and sleeps for 40 s, and so does its command SPAWN. A validator must find
// them, name them and end them, and not wait for them.
// - With TRENDORA_SPAWNER_PIDS set, each helper appends its process id to that file, one a line:
//   a test reads them to see that none is left.
// - With TRENDORA_SPAWNER_WAIT set, SPAWN never returns: a test stops the validator meanwhile.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

namespace {

void StartHelper() {
    const char* pidFile = std::getenv("TRENDORA_SPAWNER_PIDS");
    const pid_t middle = fork();
    if (middle != 0) {
        if (middle > 0) waitpid(middle, nullptr, 0);
        return;
    }
    setsid();
    if (fork() == 0) {
        if (pidFile) {
            const int fd = open(pidFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            const std::string line = std::to_string(getpid()) + "\n";
            if (fd >= 0 && write(fd, line.data(), line.size()) < 0) _exit(1);
            if (fd >= 0) close(fd);
        }
        sleep(40);
    }
    _exit(0);
}

}  // namespace

class Spawner final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        StartHelper();
        cvarManagerWrapper->registerNotifier(
            "SPAWN",
            [this](const std::vector<std::string>&) {
                StartHelper();
                if (!std::getenv("TRENDORA_SPAWNER_WAIT")) return;
                cvarManagerWrapper->log("SPAWN: waiting for ever");
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            },
            "starts a helper", 0);
    }
};

TRENDORA_PLUGIN(Spawner, "Spawner", "1.0")
