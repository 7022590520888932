// Everything plug-ins register, by owner: cvars and their value-changed bindings, console commands
// (notifiers), drawables and game-function hooks. The registry also walks the callables, each call
// guarded by PluginCalls and followed by the command lines it sent.
// - Cvars are looked up by name some forty times a frame: found by a view of the name, no copy;
//   each plug-in's scope also remembers what its lookups found (cvar_lookups.h).
// - Each registered cvar has a ticket (lifeline.h), issued when it is added and retired when it is
//   removed: the one way SDK wrappers and remembered lookups find it.
// - RemoveOwner takes away all of a plug-in's registrations, its cvars with every binding on them,
//   and destroys their callables at once (before the plug-in's library is closed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "callback_list.h"
#include "lifeline.h"
#include "name_map.h"
#include "plugin_calls.h"
#include "pluginsdk/canvas.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"
#include "trendora/host/canvas.h"
#include "trendora/host/cvars.h"

namespace trendora::host {

struct Notifier {
    std::uint64_t owner;
    std::string description;
    CVarManagerWrapper::Notifier callback;
};

class Registry {
public:
    explicit Registry(PluginCalls& calls) : calls_(calls) {}

    // [SECTION] Cvars
    // The cvar of that name, or an empty pointer; valid until cvars are next added or removed.
    const std::shared_ptr<CVarSlot>& FindCvar(std::string_view name) const {
        const Cvar* found = cvars_.Find(name);
        return found ? found->slot : kNoCvar;
    }
    // The ticket of the cvar of that name, or the empty ticket.
    Ticket CvarTicket(std::string_view name) const {
        const Cvar* found = cvars_.Find(name);
        return found ? found->lifeline.Get() : Ticket{};
    }
    // The cvar of a ticket, when the ticket is this registry's and not retired; else an empty pointer.
    const std::shared_ptr<CVarSlot>& FindCvar(Ticket ticket) const;
    const std::vector<std::shared_ptr<CVarSlot>>& Cvars() const { return cvarOrder_; }  // registration order
    // Adds a cvar whose name is not taken, with what its plug-in registered it with.
    void AddCvar(const std::shared_ptr<CVarSlot>& cvar, CvarRegistration registration);
    // What the cvar of that name was registered with, or null.
    const CvarRegistration* Registration(std::string_view name) const {
        const Cvar* found = cvars_.Find(name);
        return found ? &found->registration : nullptr;
    }
    bool IsSaved(std::string_view name) const;
    // The default value's text of a registered cvar.
    std::string DefaultText(std::string_view name) const;
    // `scope`: the ticket of the binding plug-in's scope, for the wrapper its callback gets.
    void Bind(const std::shared_ptr<CVarSlot>& cvar, std::uint64_t owner, Ticket scope,
              CVarWrapper::ValueChanged callback);
    // Stores a value with `store`, then runs the cvar's value-changed callbacks; false, with nothing
    // stored or run, when `store` answers false (a value that cannot be stored).
    bool Store(const std::shared_ptr<CVarSlot>& cvar, const std::function<bool(CVarSlot&)>& store);

    // [SECTION] Notifiers
    void AddNotifier(const std::string& name, Notifier notifier);
    std::shared_ptr<const Notifier> FindNotifier(std::string_view name) const;
    const std::map<std::string, std::shared_ptr<const Notifier>, std::less<>>& Notifiers() const { return notifiers_; }

    // [SECTION] Drawables and hooks
    void AddDrawable(std::uint64_t owner, GameWrapper::Drawable callback);
    void RemoveDrawables(std::uint64_t owner);
    void Draw(Canvas* canvas);
    void AddHook(std::uint64_t owner, const std::string& eventName, GameWrapper::EventHook callback);
    void RemoveHooks(std::uint64_t owner, const std::string& eventName);
    void Fire(const std::string& eventName);

    void RemoveOwner(std::uint64_t owner);

    // [SECTION] Counts, for the validator and tests
    std::size_t DrawableCount() const { return drawables_.Size(); }
    std::size_t HookCount(std::string_view eventName) const;
    std::size_t NotifierCount() const { return notifiers_.size(); }
    std::size_t BindingCount() const;
    std::vector<std::string> HookedEvents() const;  // sorted, unique

private:
    // Runs the cvar's value-changed callbacks, `old` being its text before the change.
    void RunValueChanged(const std::shared_ptr<CVarSlot>& cvar, const std::string& old);

    struct Binding {
        Ticket scope;
        CVarWrapper::ValueChanged callback;
    };
    using Bindings = CallbackList<Binding>;
    struct Cvar {
        std::shared_ptr<CVarSlot> slot;
        std::shared_ptr<Bindings> bindings;  // shared: a walk keeps them while the cvar goes
        CvarRegistration registration;
        Lifeline<LifelineKind::Cvar> lifeline;  // the cvar's ticket while it is registered
    };
    struct Hook {
        std::string eventName;
        GameWrapper::EventHook callback;
    };

    PluginCalls& calls_;
    // Looked up by name some forty times a frame: found by a view of the name, without a copy.
    NameMap<Cvar> cvars_;
    static inline const std::shared_ptr<CVarSlot> kNoCvar;
    std::vector<std::shared_ptr<CVarSlot>> cvarOrder_;
    std::map<std::string, std::shared_ptr<const Notifier>, std::less<>> notifiers_;
    CallbackList<GameWrapper::Drawable> drawables_;
    CallbackList<Hook> hooks_;
};

}  // namespace trendora::host
