// What a plug-in's SDK wrappers hold: its scope, weakly. Once the plug-in is unloaded they refer to
// nothing and do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cvar_lookups.h"
#include "lifeline.h"

namespace trendora::host {

class Core;

class PluginScope : public std::enable_shared_from_this<PluginScope> {
public:
    PluginScope(Core& owner, std::uint64_t pluginId, std::string pluginName)
        : host(owner), id(pluginId), name(std::move(pluginName)) {}

    Core& host;
    const std::uint64_t id;
    const std::string name;
    const Lifeline<LifelineKind::Scope> lifeline{this};  // the ticket wrappers know this scope by
    CvarLookups cvarLookups;                             // what this plug-in's getCvar found
};

}  // namespace trendora::host
