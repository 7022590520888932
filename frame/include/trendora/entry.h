/// @file
/// What the host sees of a plug-in library: the exported record and the two functions that create
/// and release the library's single plug-in object.
/// - The host resolves `exports`, checks interfaceVersion, then calls createFunction (`getPlugin`);
///   deleteFunction (`deleteMe`) drops the library's reference. Both run on the host's game thread.
/// - One use of TRENDORA_PLUGIN per library defines all three exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "pluginsdk/plugin.h"

/// The library-wide owner of a library's single plug-in object; the host may keep copies.
using PluginInstance = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;

/// The exported record `exports`: 64 bytes, little-endian, 8-byte pointers. Complete when the
/// library is loaded; nothing writes it afterwards. Its texts are static, NUL-terminated.
struct PluginExportRecord {
    std::int32_t interfaceVersion;  ///< the host's plug-in interface version this library is built for
    std::uint32_t padding0;         ///< zero
    const char* sourcePath;         ///< main source file as the build saw it
    const char* className;          ///< the plug-in class's name ("Trendora")
    const char* displayName;        ///< the name shown to the user ("Trendora Examples")
    const char* versionText;        ///< the plug-in's version ("2.0")
    std::uint32_t pluginTypeFlags;  ///< plug-in type flags
    std::uint32_t padding1;         ///< zero
    /// `getPlugin`: creates the plug-in object on first use and returns the address of the
    /// library's PluginInstance (the same address on every call).
    PluginInstance* (*createFunction)();
    /// `deleteMe`: drops the library's reference; the object goes with its last owner.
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

/// How a plug-in library is built: its entry contract, its guarded entries and its settings page.
namespace trendora::frame {

/// The plug-in interface version every library's record carries.
inline constexpr std::int32_t kInterfaceVersion = 95;
/// The plug-in type flags every library's record carries.
inline constexpr std::uint32_t kPluginTypeFlags = 1;

/// `getPlugin`'s body: creates the object on first use and returns the address of `instance`.
/// - The object and its reference-count block are separate allocations, and the block deletes the
///   plug-in class itself (the base destructor is not virtual).
/// - A failed allocation leaves the instance empty; nothing is thrown.
/// @tparam Plugin the plug-in class, derived from BakkesMod::Plugin::BakkesModPlugin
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

/// `deleteMe`'s body: drops the library's reference; the object goes with its last owner (a copy
/// the host keeps holds it alive). On an empty instance it does nothing.
inline void ReleaseInstance(PluginInstance& instance) noexcept {
    PluginInstance released = std::move(instance);
    instance.reset();
}

}  // namespace trendora::frame

/// Defines a plug-in library's three exports: `getPlugin`, `deleteMe` and the record `exports`.
/// Write it once, at namespace scope, in one source file of the library:
/// `TRENDORA_PLUGIN(MyPlugin, "My Plugin", "1.0")`.
/// @param PluginClass the plug-in class (its name becomes the record's className)
/// @param displayNameText the name shown to the user, a string literal
/// @param versionString the plug-in's version, a string literal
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
