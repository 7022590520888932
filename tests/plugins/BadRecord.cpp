// Plug-in libraries whose exported record the host must refuse or survive, one per build of this
// file (TRENDORA_BAD_RECORD names the fault):
// - 1, BadVersion: built for another plug-in interface version;
// - 2, NullFunctions: a record without its create and delete functions;
// - 3, NoObject: getPlugin hands back an empty instance.
// The host must say what is wrong with the library, load nothing of it, and go on.
#include "pluginsdk/plugin.h"
#include "trendora/entry.h"

#ifndef TRENDORA_BAD_RECORD
#error "build with TRENDORA_BAD_RECORD set to 1, 2 or 3"
#endif

namespace {

class Unwanted final : public BakkesMod::Plugin::BakkesModPlugin {};

PluginInstance pluginInstance;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) PluginInstance* getPlugin() {
#if TRENDORA_BAD_RECORD == 3
    return &pluginInstance;  // never filled
#else
    return trendora::frame::CreateInstance<Unwanted>(pluginInstance);
#endif
}

__attribute__((visibility("default"))) void deleteMe() { trendora::frame::ReleaseInstance(pluginInstance); }

__attribute__((visibility("default"))) extern const PluginExportRecord exports;
const PluginExportRecord exports = {
#if TRENDORA_BAD_RECORD == 1
    trendora::frame::kInterfaceVersion + 1,
#else
    trendora::frame::kInterfaceVersion,
#endif
    0,
    __FILE__,
    "BadRecord",
    "Bad Record",
    "1.0",
    trendora::frame::kPluginTypeFlags,
    0,
#if TRENDORA_BAD_RECORD == 2
    nullptr,
    nullptr,
#else
    &getPlugin,
    &deleteMe,
#endif
};

}  // extern "C"
