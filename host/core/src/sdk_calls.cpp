// What the SDK wrappers ask of the host, as the table libpluginsdk.so calls through
// (trendora/sdk/link.h). Every call finds what it names by its tickets (lifeline.h), on every use,
// and does nothing once that is gone.
#include "sdk_calls.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "lifeline.h"
#include "scope.h"
#include "sdk_handles.h"
#include "trendora/host/canvas.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/host/session.h"
#include "trendora/sdk/link.h"

namespace trendora::host {
namespace {

using sdk::WheelReading;

// [SECTION] Cvars

CVarSlot* FindSlot(Ticket ticket) { return static_cast<CVarSlot*>(TableOf(LifelineKind::Cvar).Find(ticket)); }

// The cast holds because PluginScope makes its lifeline from its own `this`. A ticket whose scope
// is gone gives null, so callers test the result before they reach the host through it.
PluginScope* FindScope(Ticket ticket) { return static_cast<PluginScope*>(TableOf(LifelineKind::Scope).Find(ticket)); }

// Stores into the cvar as the console does, when both the cvar and the plug-in that fetched the
// wrapper are still there.
void SetThrough(Ticket slot, Ticket owner, CvarValue value) {
    // Reading needs only the cvar, but storing needs the fetching plug-in too, since the host is
    // reached through its scope. A wrapper that outlives its plug-in can still read and no longer
    // write.
    PluginScope* scope = FindScope(owner);
    if (!scope || !FindSlot(slot)) return;
    // The host gets the ticket, not the slot found above, and finds the cvar for itself. Nothing
    // of the scope or the slot is used after this call, whose notices may run plug-in code.
    scope->host.SetCvarValue(slot, value);
}

// The readers below answer a cvar that is gone with an empty text, 0 or false, which a live cvar
// may hold as well. This call is how a wrapper tells the two apart.
bool CvarExists(Ticket cvar) { return FindSlot(cvar) != nullptr; }

std::string CvarName(Ticket cvar) {
    const CVarSlot* slot = FindSlot(cvar);
    return slot ? slot->Name() : std::string();
}

std::string CvarText(Ticket cvar) {
    const CVarSlot* slot = FindSlot(cvar);
    return slot ? slot->Text() : std::string();
}

int CvarInt(Ticket cvar) {
    const CVarSlot* slot = FindSlot(cvar);
    // The number is a double, and a plain cast to int is undefined for one outside int's range,
    // such as 3e9, so the conversion goes through SaturatingInt.
    return slot ? SaturatingInt(slot->Number()) : 0;
}

float CvarFloat(Ticket cvar) {
    const CVarSlot* slot = FindSlot(cvar);
    if (!slot) return 0.0f;
    const double value = slot->Number();
    constexpr double kMax = std::numeric_limits<float>::max();
    // A double beyond float's range cannot be cast with a defined result, so 1e39 becomes the
    // largest float, about 3.4e38. NaN fails both comparisons and passes through the cast as NaN.
    if (value > kMax) return std::numeric_limits<float>::max();
    // lowest() is the most negative float; min() would be the smallest positive normal one.
    if (value < -kMax) return std::numeric_limits<float>::lowest();
    return static_cast<float>(value);
}

bool CvarBool(Ticket cvar) {
    const CVarSlot* slot = FindSlot(cvar);
    // Tests the number itself, not a rounded one: 0.5 and -1 are both true.
    return slot && slot->Number() != 0.0;
}

// Widening is exact, so the host gets the very float the plug-in passed: 0.1f arrives as about
// 0.10000000149, not as 0.1.
void CvarSetFloat(Ticket cvar, Ticket owner, float value) { SetThrough(cvar, owner, static_cast<double>(value)); }

// A double holds every 32-bit int exactly. Going through float would turn 16777217 into 16777216.
void CvarSetInt(Ticket cvar, Ticket owner, int value) { SetThrough(cvar, owner, static_cast<double>(value)); }

void CvarSetText(Ticket cvar, Ticket owner, const std::string& text) {
    // The view borrows the caller's string, which lasts for this call; whatever is kept longer
    // needs its own copy.
    SetThrough(cvar, owner, std::string_view(text));
}

void CvarBind(Ticket cvar, Ticket owner, CVarWrapper::ValueChanged& callback) {
    PluginScope* scope = FindScope(owner);
    // The callback is moved from only once all three tests have passed, so a refused one stays
    // intact with the caller. RegisterNotifier, RegisterDrawable and HookEvent keep the same
    // order.
    if (!scope || !FindSlot(cvar) || !callback) return;
    scope->host.BindValueChanged(*scope, cvar, std::move(callback));
}

// [SECTION] A plug-in's console

CVarWrapper RegisterCvar(Ticket scopeTicket, const std::string& name, const std::string& defaultValue,
                         const std::string& description, bool searchable, bool hasMin, float min, bool hasMax,
                         float max, bool save) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope) return {};
    return scope->host.RegisterCvar(*scope, name, defaultValue, description, searchable, hasMin, min, hasMax, max,
                                    save);
}

// A lookup not remembered, or whose cvar went: out of line, so that the frequent path of GetCvar (a
// remembered name) keeps to a few registers.
[[gnu::noinline]] CVarWrapper LookUpCvar(PluginScope& scope, const std::string& name, Ticket owner) {
    // Lookup gets the same pair as Remembered in GetCvar, the string's address and its text. Keep
    // the two calls alike, or a name looked up here may not be recognised there.
    const Ticket found =
        scope.cvarLookups.Lookup(&name, name, [&scope](std::string_view key) { return scope.host.CvarTicket(key); });
    // A name without a cvar gives the empty ticket, and the wrapper is made all the same. The
    // owner goes along because the setters need it to find the scope.
    return CVarWrapper(found, owner);
}

// The graph library's forty lookups a frame come here: no reference count moves.
CVarWrapper GetCvar(Ticket scopeTicket, const std::string& name) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope) return {};
    Ticket ticket;
    // Being remembered is not enough: the cvar may have gone since. Holds sends such a ticket to a
    // fresh lookup, which can find a cvar registered again under that name. `ticket` is read only
    // after Remembered has returned true.
    if (scope->cvarLookups.Remembered(&name, name, ticket) && TableOf(LifelineKind::Cvar).Holds(ticket)) [[likely]] {
        return CVarWrapper(ticket, scopeTicket);
    }
    return LookUpCvar(*scope, name, scopeTicket);
}

void RegisterNotifier(Ticket scopeTicket, const std::string& name, CVarManagerWrapper::Notifier& callback,
                      const std::string& description) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope || !callback) return;
    scope->host.RegisterNotifier(*scope, name, std::move(callback), description);
}

// The line may unload this very plug-in: nothing of the scope is used after it.
void ExecuteCommand(Ticket scopeTicket, const std::string& line) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope) return;
    scope->host.SendCommand(line);
}

void Log(Ticket scopeTicket, const std::string& text) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope) return;
    scope->host.Print(Stream::Log, text);
}

// [SECTION] A plug-in's game

std::filesystem::path HomeOf(Ticket scopeTicket) {
    PluginScope* scope = FindScope(scopeTicket);
    // Both branches make a path by value, so the caller gets a copy and not a reference into the
    // host.
    return scope ? scope->host.Home() : std::filesystem::path();
}

void RegisterDrawable(Ticket scopeTicket, GameWrapper::Drawable& callback) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope || !callback) return;
    scope->host.RegisterDrawable(*scope, std::move(callback));
}

void UnregisterDrawables(Ticket scopeTicket) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope) return;
    scope->host.UnregisterDrawables(*scope);
}

void HookEvent(Ticket scopeTicket, const std::string& eventName, GameWrapper::EventHook& callback) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope || !callback) return;
    scope->host.HookEvent(*scope, eventName, std::move(callback));
}

void UnhookEvent(Ticket scopeTicket, const std::string& eventName) {
    PluginScope* scope = FindScope(scopeTicket);
    if (!scope) return;
    scope->host.UnhookEvent(*scope, eventName);
}

bool InMode(Ticket scopeTicket, GameMode mode) {
    PluginScope* scope = FindScope(scopeTicket);
    // With the scope gone every mode answers false, so a false from both InFreeplay and InTraining
    // does not prove a menu or a match.
    return scope && scope->host.Session().Mode() == mode;
}

bool InFreeplay(Ticket scope) { return InMode(scope, GameMode::Freeplay); }
bool InTraining(Ticket scope) { return InMode(scope, GameMode::Training); }

sdk::ActorRef Server(Ticket scopeTicket) {
    PluginScope* scope = FindScope(scopeTicket);
    // The session returns null in the menu and in a match, and ActorHandle turns that into an
    // empty reference. The shared pointer lasts only for this statement, so the plug-in's handle
    // does not keep the server alive.
    return scope ? ActorHandle(scope->host.Session().Server()) : sdk::ActorRef();
}

sdk::ActorRef LocalCar(Ticket scopeTicket) {
    PluginScope* scope = FindScope(scopeTicket);
    // Unlike the server, the car can be had in a match: only the menu or an absent car gives an
    // empty reference.
    return scope ? ActorHandle(scope->host.Session().LocalCar()) : sdk::ActorRef();
}

// [SECTION] Actors

Vector ActorLocation(const pluginsdk::Actor& actor) { return ActorOf(actor).location; }
// ActorOf casts back without a check, so the caller must hold the actor alive for the call and
// pass a reference that came from ActorHandle.
Vector ActorVelocity(const pluginsdk::Actor& actor) { return ActorOf(actor).velocity; }
// The server holds its ball weakly. Once the ball is taken away, lock() gives null and the result
// is an empty reference.
sdk::ActorRef ServerBall(const pluginsdk::Actor& server) { return ActorHandle(ActorOf(server).ball.lock()); }
std::size_t WheelCount(const pluginsdk::Actor& car) { return ActorOf(car).wheels.size(); }

bool ReadWheel(const pluginsdk::Actor& car, std::size_t index, WheelReading& reading) {
    const std::vector<Wheel>& wheels = ActorOf(car).wheels;
    // The index is unsigned, so one test covers the range: the session's car has four wheels, 0 to
    // 3 are read and 4 is refused. `reading` is left untouched on false.
    if (index >= wheels.size()) return false;
    // The values go in by position, so their order must stay that of WheelReading's fields.
    reading = WheelReading{wheels[index].steer, wheels[index].suspension, wheels[index].spin};
    return true;
}

// [SECTION] The canvas

void SetColor(pluginsdk::Canvas& canvas, LinearColor color) { CanvasOf(canvas).SetColor(color); }
void SetPosition(pluginsdk::Canvas& canvas, Vector2 position) { CanvasOf(canvas).SetPosition(position); }

void DrawString(pluginsdk::Canvas& canvas, const std::string& text, float xScale, float yScale, bool dropShadow,
                bool wrapText, bool styled) {
    // An unstyled call leaves the choice to the canvas's own shorter overload; the scales and
    // flags passed here are then ignored.
    if (styled) {
        CanvasOf(canvas).DrawString(text, xScale, yScale, dropShadow, wrapText);
    } else {
        CanvasOf(canvas).DrawString(text);
    }
}

Vector2F StringSize(pluginsdk::Canvas& canvas, const std::string& text, float xScale, float yScale) {
    return CanvasOf(canvas).GetStringSize(text, xScale, yScale);
}

void FillBox(pluginsdk::Canvas& canvas, Vector2 size) { CanvasOf(canvas).FillBox(size); }
void DrawBox(pluginsdk::Canvas& canvas, Vector2 size) { CanvasOf(canvas).DrawBox(size); }

void DrawLine(pluginsdk::Canvas& canvas, Vector2 from, Vector2 to, float width, bool hasWidth) {
    // Without hasWidth the width holds nothing of use, and the canvas applies its own.
    if (hasWidth) {
        CanvasOf(canvas).DrawLine(from, to, width);
    } else {
        CanvasOf(canvas).DrawLine(from, to);
    }
}

// Designated initializers must follow the order in which HostCalls declares its fields. A new call
// needs an entry here as well: one left out still compiles.
constexpr sdk::HostCalls kCalls{
    .size = sizeof(sdk::HostCalls),
    .cvarExists = CvarExists,
    .cvarName = CvarName,
    .cvarText = CvarText,
    .cvarInt = CvarInt,
    .cvarFloat = CvarFloat,
    .cvarBool = CvarBool,
    .cvarSetFloat = CvarSetFloat,
    .cvarSetInt = CvarSetInt,
    .cvarSetText = CvarSetText,
    .cvarBind = CvarBind,
    .registerCvar = RegisterCvar,
    .getCvar = GetCvar,
    .registerNotifier = RegisterNotifier,
    .executeCommand = ExecuteCommand,
    .log = Log,
    .home = HomeOf,
    .registerDrawable = RegisterDrawable,
    .unregisterDrawables = UnregisterDrawables,
    .hookEvent = HookEvent,
    .unhookEvent = UnhookEvent,
    .inFreeplay = InFreeplay,
    .inTraining = InTraining,
    .server = Server,
    .localCar = LocalCar,
    .actorLocation = ActorLocation,
    .actorVelocity = ActorVelocity,
    .serverBall = ServerBall,
    .wheelCount = WheelCount,
    .wheel = ReadWheel,
    .setColor = SetColor,
    .setPosition = SetPosition,
    .drawString = DrawString,
    .stringSize = StringSize,
    .fillBox = FillBox,
    .drawBox = DrawBox,
    .drawLine = DrawLine,
};

}  // namespace

// The library gets the table's address, not a copy made here. The table has static storage, so the
// pointer stays good after this function returns.
Result<> LinkSdk() {
    if (trendora_pluginsdk_link(&kCalls)) return {};
    return Failure{
        "libpluginsdk.so was built for another host (its table of calls differs): use the library that "
        "came with this trendora-host"};
}

}  // namespace trendora::host
