// What the host sees of a plug-in library: the exported record and the two functions that create
// and release the library's single plug-in object.
// - The host resolves `exports`, checks interfaceVersion, then calls createFunction (getPlugin);
//   deleteFunction (deleteMe) drops the library's reference. Both run on the host's game thread.
// - One use of TRENDORA_PLUGIN per library defines all three exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "pluginsdk/plugin.h"

using PluginInstance = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;

struct PluginExportRecord {
    std::int32_t interfaceVersion;  // the host's plug-in interface version this library is built for
    std::uint32_t padding0;         // zero
    const char* sourcePath;         // main source file as the build saw it
    const char* className;
    const char* displayName;
    const char* versionText;
    std::uint32_t pluginTypeFlags;
    std::uint32_t padding1;  // zero
    PluginInstance* (*createFunction)();
    void (*deleteFunction)();
};

static_assert(sizeof(void*) == 8, "the export record is laid out for 8-byte pointers");
static_assert(sizeof(PluginExportRecord) == 64);
static_assert(offsetof(PluginExportRecord, interfaceVersion) == 0);
static_assert(offsetof(PluginExportRecord, sourcePath) == 8);
static_assert(offsetof(PluginExportRecord, className) == 16);
static_assert(offsetof(PluginExportRecord, displayName) == 24);
static_assert(offsetof(PluginExportRecord, versionText) == 32);
static_assert(offsetof(PluginExportRecord, pluginTypeFlags) == 40);
static_assert(offsetof(PluginExportRecord, createFunction) == 48);
static_assert(offsetof(PluginExportRecord, deleteFunction) == 56);

namespace trendora::frame {

inline constexpr std::int32_t kInterfaceVersion = 95;
inline constexpr std::uint32_t kPluginTypeFlags = 1;

// getPlugin: creates the object on first use; the object and its reference-count block are
// separate allocations, and the block deletes the plug-in class itself (the base destructor is
// not virtual). A failed allocation leaves the instance empty.
template <typename Plugin>
PluginInstance* CreateInstance(PluginInstance& instance) noexcept {
    if (instance) return &instance;
    try {
        auto object = std::make_unique<Plugin>();
        instance = std::shared_ptr<Plugin>(std::move(object));
    } catch (...) {
    }
    return &instance;
}

// deleteMe: drops the library's reference; the object goes with its last owner.
inline void ReleaseInstance(PluginInstance& instance) noexcept {
    PluginInstance released = std::move(instance);
    instance.reset();
}

}  // namespace trendora::frame

#define TRENDORA_PLUGIN(PluginClass, displayNameText, versionString)                                             \
    namespace {                                                                                                  \
    PluginInstance pluginInstance;                                                                               \
    }                                                                                                            \
    extern "C" {                                                                                                 \
    __attribute__((visibility("default"))) PluginInstance* getPlugin() {                                         \
        return trendora::frame::CreateInstance<PluginClass>(pluginInstance);                                     \
    }                                                                                                            \
    __attribute__((visibility("default"))) void deleteMe() { trendora::frame::ReleaseInstance(pluginInstance); } \
    __attribute__((visibility("default"))) extern const PluginExportRecord exports;                              \
    const PluginExportRecord exports = {                                                                         \
        trendora::frame::kInterfaceVersion, 0, __FILE__,   #PluginClass, displayNameText, versionString,         \
        trendora::frame::kPluginTypeFlags,  0, &getPlugin, &deleteMe};                                           \
    }
