// A loaded plug-in as its SDK wrappers find it, by the scope's ticket (lifeline.h): once the plug-in
// is unloaded the ticket finds nothing and the wrappers do nothing. Through the scope they reach the
// host that loaded the plug-in, as the calls of PluginHost and no more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "cvar_lookups.h"
#include "lifeline.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"
#include "trendora/host/cvars.h"
#include "trendora/host/output.h"
#include "trendora/host/session.h"

namespace trendora::host {

class PluginScope;

// What the SDK wrappers ask of the host that loaded their plug-in.
class PluginHost {
public:
    virtual const std::filesystem::path& Home() const = 0;
    virtual void Print(Stream stream, std::string_view line) const = 0;
    virtual GameSession& Session() = 0;

    // The ticket of the cvar of that name, or the empty ticket.
    virtual Ticket CvarTicket(std::string_view name) const = 0;
    virtual CVarWrapper RegisterCvar(PluginScope& scope, const std::string& name, const std::string& defaultValue,
                                     const std::string& description, bool searchable, bool hasMin, float min,
                                     bool hasMax, float max, bool save) = 0;
    // A ticket that finds no cvar of this host is ignored by both.
    virtual void BindValueChanged(PluginScope& scope, Ticket cvar, CVarWrapper::ValueChanged callback) = 0;
    // Sets the cvar as the console and the page do, with the same notices.
    virtual void SetCvarValue(Ticket cvar, CvarValue value) = 0;

    virtual void RegisterNotifier(PluginScope& scope, const std::string& name, CVarManagerWrapper::Notifier callback,
                                  const std::string& description) = 0;
    // A line a plug-in sends: runs now, or once the call into a plug-in under way is over.
    virtual void SendCommand(const std::string& line) = 0;
    virtual void RegisterDrawable(PluginScope& scope, GameWrapper::Drawable callback) = 0;
    virtual void UnregisterDrawables(PluginScope& scope) = 0;
    virtual void HookEvent(PluginScope& scope, const std::string& eventName, GameWrapper::EventHook callback) = 0;
    virtual void UnhookEvent(PluginScope& scope, const std::string& eventName) = 0;

protected:
    ~PluginHost() = default;
};

class PluginScope {
public:
    PluginScope(PluginHost& owner, std::uint64_t pluginId, std::string pluginName)
        : host(owner), id(pluginId), name(std::move(pluginName)) {}

    PluginHost& host;
    const std::uint64_t id;
    const std::string name;
    const Lifeline<LifelineKind::Scope> lifeline{this};  // the ticket wrappers know this scope by
    CvarLookups cvarLookups;                             // what this plug-in's getCvar found
};

}  // namespace trendora::host
