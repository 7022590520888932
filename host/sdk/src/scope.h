// What the host knows of one loaded plug-in. The SDK wrappers handed to a plug-in refer to its
// scope weakly: once the plug-in is unloaded they refer to nothing and do nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "lifeline.h"
#include "trendora/entry.h"
#include "trendora/host/host.h"

namespace trendora::host {

class PluginScope : public std::enable_shared_from_this<PluginScope> {
public:
    PluginScope(Host& owner, std::uint64_t pluginId, std::string pluginName)
        : host(owner), id(pluginId), name(std::move(pluginName)) {}

    Host& host;
    const std::uint64_t id;
    const std::string name;
    const Lifeline<LifelineKind::Scope> lifeline{this};  // the ticket wrappers know this scope by
};

struct LoadedPlugin {
    std::string name;  // the library's base name
    std::filesystem::path path;
    void* handle = nullptr;
    const PluginExportRecord* record = nullptr;
    std::shared_ptr<PluginScope> scope;
    PluginInstance object;  // the host's own copy of the plug-in's shared pointer
    bool unloading = false;
};

}  // namespace trendora::host
