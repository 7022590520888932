/*
 * Keeps what plug-ins register and runs their callables, each through PluginCalls::Call with a
 * Drain after it. Unless an outer call is still under way, the lines a callable sent therefore run
 * before the next callable, and may change the registry in the middle of a walk. Cvars live both
 * in cvars_, by name, and in cvarOrder_; AddCvar and RemoveOwner must keep the two in step.
 */
#include "registry.h"

#include <algorithm>
#include <utility>

namespace trendora::host {

// [SECTION] Cvars

void Registry::AddCvar(const std::shared_ptr<CVarSlot>& cvar, CvarRegistration registration) {
    // A taken name is ignored without a report. A second entry in cvarOrder_ under one name would
    // break RemoveOwner, which looks each entry up by name and uses the result unchecked.
    if (cvars_.Find(cvar->Name())) return;
    cvars_.Insert(cvar->Name(), Cvar{cvar, std::make_shared<Bindings>(), std::move(registration),
                                     Lifeline<LifelineKind::Cvar>(cvar.get())});
    cvarOrder_.push_back(cvar);
}

const std::shared_ptr<CVarSlot>& Registry::FindCvar(Ticket ticket) const {
    // The cast holds because AddCvar makes lifelines of this kind from a CVarSlot pointer.
    const auto* slot = static_cast<const CVarSlot*>(TableOf(LifelineKind::Cvar).Find(ticket));
    if (!slot) return kNoCvar;
    const Cvar* found = cvars_.Find(slot->Name());
    return found && found->slot.get() == slot ? found->slot : kNoCvar;  // another host's cvar is not found
}

std::string Registry::DefaultText(std::string_view name) const {
    const Cvar* found = cvars_.Find(name);
    return found ? found->registration.defaultText : std::string();
}

void Registry::Bind(const std::shared_ptr<CVarSlot>& cvar, std::uint64_t owner, Ticket scope,
                    CVarWrapper::ValueChanged callback) {
    Cvar* found = cvars_.Find(cvar->Name());
    // The slot is compared as well as the name, since another cvar may have been registered under
    // that name since; the callback is then dropped.
    if (!found || found->slot != cvar) return;  // a cvar that went meanwhile
    found->bindings->Add(owner, Binding{scope, std::move(callback)});
}

bool Registry::Store(const std::shared_ptr<CVarSlot>& cvar, const std::function<bool(CVarSlot&)>& store) {
    const std::shared_ptr<CVarSlot> held = cvar;  // `cvar` may be the registry's own, which a callback may remove
    // Taken before `store` overwrites it. The new text is not compared with it: storing 1 over 1
    // runs the callbacks too if `store` answers true.
    const std::string old = held->Text();
    if (!store(*held)) return false;
    RunValueChanged(held, old);
    return true;
}

void Registry::RunValueChanged(const std::shared_ptr<CVarSlot>& cvar, const std::string& old) {
    const Cvar* found = cvars_.Find(cvar->Name());
    if (!found || found->slot != cvar) return;
    // Our own reference: a line run by Drain may remove the cvar, and `found` with it, so the walk
    // below uses neither.
    const std::shared_ptr<Bindings> bindings = found->bindings;
    const Ticket ticket = found->lifeline.Get();  // retired if a callback removes the cvar
    // A callback may bind more callbacks; they run from the next change on.
    bindings->Walk([&](std::uint64_t owner, Binding& binding) {
        calls_.Call(owner, cvar->Name() + " value-changed callback",
                    [&] { binding.callback(old, CVarWrapper(ticket, binding.scope)); });
        // A line that stores this cvar again starts a walk of its own in here; the callbacks still
        // left in this one get the outer `old` afterwards.
        calls_.Drain();
    });
}

bool Registry::IsSaved(std::string_view name) const {
    const Cvar* found = cvars_.Find(name);
    return found && found->registration.save;
}

// [SECTION] Notifiers

void Registry::AddNotifier(const std::string& name, Notifier notifier) {
    // Replaces a notifier of the same name, whoever owns it; a caller still holding the pointer
    // from FindNotifier keeps the former one alive.
    notifiers_[name] = std::make_shared<const Notifier>(std::move(notifier));
}

std::shared_ptr<const Notifier> Registry::FindNotifier(std::string_view name) const {
    const auto found = notifiers_.find(name);
    return found == notifiers_.end() ? nullptr : found->second;
}

// [SECTION] Drawables and hooks

void Registry::AddDrawable(std::uint64_t owner, GameWrapper::Drawable callback) {
    drawables_.Add(owner, std::move(callback));
}

// Not Release::Now as in RemoveOwner: asked for from inside a running drawable, that would destroy
// the callable under its own call.
void Registry::RemoveDrawables(std::uint64_t owner) { drawables_.RemoveOwner(owner, Release::Later); }

void Registry::Draw(Canvas* canvas) {
    drawables_.Walk([&](std::uint64_t owner, GameWrapper::Drawable& drawable) {
        calls_.Call(owner, "drawable", [&] { drawable(canvas->Wrapper()); });
        calls_.Drain();
    });
}

void Registry::AddHook(std::uint64_t owner, const std::string& eventName, GameWrapper::EventHook callback) {
    hooks_.Add(owner, Hook{eventName, std::move(callback)});
}

void Registry::RemoveHooks(std::uint64_t owner, const std::string& eventName) {
    hooks_.Remove(
        [&](std::uint64_t entryOwner, const Hook& hook) { return entryOwner == owner && hook.eventName == eventName; },
        Release::Later);
}

void Registry::Fire(const std::string& eventName) {
    hooks_.Walk([&](std::uint64_t owner, Hook& hook) {
        // All hooks share one list, so each event walks the hooks of the others too and compares
        // names exactly.
        if (hook.eventName != eventName) return;
        calls_.Call(owner, "hook on " + eventName, [&] { hook.callback(eventName); });
        calls_.Drain();
    });
}

// [SECTION] Removal and counts

void Registry::RemoveOwner(std::uint64_t owner) {
    // A cvar goes with the plug-in that registered it, and every binding on it with the cvar.
    for (const auto& cvar : cvarOrder_) {
        Cvar* found = cvars_.Find(cvar->Name());
        const bool removed = cvar->Owner() == owner;
        // Emptied explicitly, not left to Erase: a walk under way shares the bindings and would
        // keep the callables alive beyond this call. Example: owner 7 registered cvar a and bound
        // to b of owner 8; a loses all its bindings and goes, b loses only those of 7.
        found->bindings->Remove(
            [&](std::uint64_t bindingOwner, const Binding&) { return removed || bindingOwner == owner; }, Release::Now);
        if (removed) cvars_.Erase(cvar->Name());
    }
    // Only after the loop, which iterates over cvarOrder_ and reads names from its slots even
    // after the entry in cvars_ is erased.
    std::erase_if(cvarOrder_, [owner](const auto& cvar) { return cvar->Owner() == owner; });
    std::erase_if(notifiers_, [owner](const auto& entry) { return entry.second->owner == owner; });
    drawables_.RemoveOwner(owner, Release::Now);
    hooks_.RemoveOwner(owner, Release::Now);
}

std::size_t Registry::HookCount(std::string_view eventName) const {
    return hooks_.Count([eventName](std::uint64_t, const Hook& hook) { return hook.eventName == eventName; });
}

std::vector<std::string> Registry::HookedEvents() const {
    std::vector<std::string> events;
    hooks_.Each([&events](std::uint64_t, const Hook& hook) { events.push_back(hook.eventName); });
    // Sorted first because std::unique drops only neighbouring duplicates: b, a, b becomes a, b, b
    // and then a, b.
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());
    return events;
}

std::size_t Registry::BindingCount() const {
    std::size_t count = 0;
    for (const auto& cvar : cvarOrder_) count += cvars_.Find(cvar->Name())->bindings->Size();
    return count;
}

}  // namespace trendora::host
