// A plug-in class without TRENDORA_PLUGIN: the library links, but the host could not load it.
#include "pluginsdk/plugin.h"

class NoRecord final : public BakkesMod::Plugin::BakkesModPlugin {};

__attribute__((visibility("default"))) void* MakeNoRecord() { return new NoRecord(); }
