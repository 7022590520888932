// A plug-in that opens a file and a pipe in onLoad and closes neither in onUnload. A validator must
// say so after the unload, each descriptor named by what it is open on.
#include <fcntl.h>
#include <unistd.h>

#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

class DescriptorKeeper final : public BakkesMod::Plugin::BakkesModPlugin {
public:
    void onLoad() override {
        ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) cvarManagerWrapper->log("no pipe");
    }
};

TRENDORA_PLUGIN(DescriptorKeeper, "DescriptorKeeper", "1.0")
