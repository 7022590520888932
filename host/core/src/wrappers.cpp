// The SDK wrappers, implemented on the development host's state.
#include <cmath>
#include <limits>
#include <utility>

#include "lifeline.h"
#include "pluginsdk/canvas.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"
#include "scope.h"
#include "trendora/host/canvas.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/host/session.h"

using trendora::host::Actor;
using trendora::host::CVarSlot;
using trendora::host::LifelineKind;
using trendora::host::PluginScope;
using trendora::host::TableOf;
using trendora::host::Ticket;

// [SECTION] CVarWrapper

// Every wrapper finds what it names by its tickets (lifeline.h), on every use.
namespace {

CVarSlot* FindSlot(Ticket ticket) { return static_cast<CVarSlot*>(TableOf(LifelineKind::Cvar).Find(ticket)); }

PluginScope* FindScope(Ticket ticket) { return static_cast<PluginScope*>(TableOf(LifelineKind::Scope).Find(ticket)); }

// Stores into the cvar as the console does, when both the cvar and the plug-in that fetched the
// wrapper are still there.
template <typename Store>
void StoreThrough(Ticket slot, Ticket owner, Store&& store) {
    PluginScope* scope = FindScope(owner);
    if (!scope || !FindSlot(slot)) return;
    scope->host.StoreCvarValue(slot, std::forward<Store>(store));
}

}  // namespace

bool CVarWrapper::IsNull() const { return FindSlot(slot_) == nullptr; }

std::string CVarWrapper::getCVarName() const {
    const CVarSlot* slot = FindSlot(slot_);
    return slot ? slot->Name() : std::string();
}

std::string CVarWrapper::getStringValue() const {
    const CVarSlot* slot = FindSlot(slot_);
    return slot ? slot->Text() : std::string();
}

int CVarWrapper::getIntValue() const {
    const CVarSlot* slot = FindSlot(slot_);
    return slot ? trendora::host::SaturatingInt(slot->Number()) : 0;
}

float CVarWrapper::getFloatValue() const {
    const CVarSlot* slot = FindSlot(slot_);
    if (!slot) return 0.0f;
    const double value = slot->Number();
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return std::numeric_limits<float>::lowest();
    return static_cast<float>(value);
}

bool CVarWrapper::getBoolValue() const {
    const CVarSlot* slot = FindSlot(slot_);
    return slot && slot->Number() != 0.0;
}

void CVarWrapper::setValue(float value) {
    StoreThrough(slot_, owner_, [value](CVarSlot& cvar) { return cvar.StoreNumber(value); });
}

void CVarWrapper::setValue(int value) {
    StoreThrough(slot_, owner_, [value](CVarSlot& cvar) { return cvar.StoreNumber(value); });
}

void CVarWrapper::setValue(const std::string& text) {
    StoreThrough(slot_, owner_, [&text](CVarSlot& cvar) {
        cvar.Store(text);
        return true;
    });
}

void CVarWrapper::addOnValueChanged(ValueChanged callback) const {
    PluginScope* owner = FindScope(owner_);
    if (!owner || !FindSlot(slot_) || !callback) return;
    owner->host.BindValueChanged(*owner, slot_, std::move(callback));
}

// [SECTION] CVarManagerWrapper

CVarWrapper CVarManagerWrapper::registerCvar(const std::string& name, const std::string& defaultValue,
                                             const std::string& description, bool searchable, bool hasMin, float min,
                                             bool hasMax, float max, bool saveToConfig) {
    PluginScope* scope = FindScope(scope_);
    if (!scope) return {};
    return scope->host.RegisterCvar(*scope, name, defaultValue, description, searchable, hasMin, min, hasMax, max,
                                    saveToConfig);
}

namespace {

// A lookup not remembered, or whose cvar went: out of line, so that the frequent path of getCvar (a
// remembered name) keeps to a few registers.
[[gnu::noinline]] CVarWrapper LookUpCvar(PluginScope& scope, const std::string& name, Ticket owner) {
    const Ticket found =
        scope.cvarLookups.Lookup(&name, name, [&scope](std::string_view key) { return scope.host.CvarTicket(key); });
    return CVarWrapper(found, owner);
}

}  // namespace

// The graph library's forty lookups a frame come here: no reference count moves.
CVarWrapper CVarManagerWrapper::getCvar(const std::string& name) const {
    PluginScope* scope = FindScope(scope_);
    if (!scope) return {};
    Ticket ticket;
    if (scope->cvarLookups.Remembered(&name, name, ticket) && TableOf(LifelineKind::Cvar).Holds(ticket)) [[likely]] {
        return CVarWrapper(ticket, scope_);
    }
    return LookUpCvar(*scope, name, scope_);
}

void CVarManagerWrapper::registerNotifier(const std::string& name, Notifier callback, const std::string& description,
                                          unsigned char /*permissions*/) {
    PluginScope* scope = FindScope(scope_);
    if (!scope || !callback) return;
    scope->host.RegisterNotifier(*scope, name, std::move(callback), description);
}

// The line may unload this very plug-in: nothing of the scope is used after it.
void CVarManagerWrapper::executeCommand(const std::string& line, bool /*log*/) {
    PluginScope* scope = FindScope(scope_);
    if (!scope) return;
    scope->host.SendCommand(line);
}

void CVarManagerWrapper::log(const std::string& text) {
    PluginScope* scope = FindScope(scope_);
    if (!scope) return;
    scope->host.Print(trendora::host::Stream::Log, text);
}

// [SECTION] GameWrapper

std::filesystem::path GameWrapper::GetBakkesModPath() const {
    PluginScope* scope = FindScope(scope_);
    return scope ? scope->host.Home() : std::filesystem::path();
}

void GameWrapper::RegisterDrawable(Drawable callback) {
    PluginScope* scope = FindScope(scope_);
    if (!scope || !callback) return;
    scope->host.RegisterDrawable(*scope, std::move(callback));
}

void GameWrapper::UnregisterDrawables() {
    PluginScope* scope = FindScope(scope_);
    if (!scope) return;
    scope->host.UnregisterDrawables(*scope);
}

void GameWrapper::HookEvent(const std::string& eventName, EventHook callback) {
    PluginScope* scope = FindScope(scope_);
    if (!scope || !callback) return;
    scope->host.HookEvent(*scope, eventName, std::move(callback));
}

void GameWrapper::UnhookEvent(const std::string& eventName) {
    PluginScope* scope = FindScope(scope_);
    if (!scope) return;
    scope->host.UnhookEvent(*scope, eventName);
}

bool GameWrapper::IsInFreeplay() const {
    PluginScope* scope = FindScope(scope_);
    return scope && scope->host.Session().Mode() == trendora::host::GameMode::Freeplay;
}

bool GameWrapper::IsInCustomTraining() const {
    PluginScope* scope = FindScope(scope_);
    return scope && scope->host.Session().Mode() == trendora::host::GameMode::Training;
}

ServerWrapper GameWrapper::GetGameEventAsServer() const {
    PluginScope* scope = FindScope(scope_);
    return scope ? ServerWrapper(scope->host.Session().Server()) : ServerWrapper();
}

CarWrapper GameWrapper::GetLocalCar() const {
    PluginScope* scope = FindScope(scope_);
    return scope ? CarWrapper(scope->host.Session().LocalCar()) : CarWrapper();
}

// [SECTION] Actors

bool ActorWrapper::IsNull() const { return actor_.expired(); }

Vector ActorWrapper::GetLocation() const {
    const auto actor = actor_.lock();
    return actor ? actor->location : Vector{};
}

Vector ActorWrapper::GetVelocity() const {
    const auto actor = actor_.lock();
    return actor ? actor->velocity : Vector{};
}

BallWrapper ServerWrapper::GetBall() const {
    const auto actor = actor_.lock();
    return actor ? BallWrapper(actor->ball) : BallWrapper();
}

bool VehicleSimWrapper::IsNull() const { return car_.expired(); }

ArrayWrapper<WheelWrapper> VehicleSimWrapper::GetWheels() const { return ArrayWrapper<WheelWrapper>(car_); }

int ArrayWrapper<WheelWrapper>::Count() const {
    const auto car = car_.lock();
    return car ? static_cast<int>(car->wheels.size()) : 0;
}

WheelWrapper ArrayWrapper<WheelWrapper>::Get(int index) const {
    if (index < 0 || index >= Count()) return {};
    return WheelWrapper(car_, static_cast<std::size_t>(index));
}

namespace {

const trendora::host::Wheel* FindWheel(const std::shared_ptr<Actor>& car, std::size_t index) {
    return car && index < car->wheels.size() ? &car->wheels[index] : nullptr;
}

}  // namespace

bool WheelWrapper::IsNull() const { return FindWheel(car_.lock(), index_) == nullptr; }

float WheelWrapper::GetSteer2() const {
    const auto car = car_.lock();
    const auto* wheel = FindWheel(car, index_);
    return wheel ? wheel->steer : 0.0f;
}

float WheelWrapper::GetSuspensionDistance() const {
    const auto car = car_.lock();
    const auto* wheel = FindWheel(car, index_);
    return wheel ? wheel->suspension : 0.0f;
}

float WheelWrapper::GetSpinSpeed() const {
    const auto car = car_.lock();
    const auto* wheel = FindWheel(car, index_);
    return wheel ? wheel->spin : 0.0f;
}

// [SECTION] CanvasWrapper

void CanvasWrapper::SetColor(LinearColor color) { canvas_->SetColor(color); }
void CanvasWrapper::SetPosition(Vector2 position) { canvas_->SetPosition(position); }
void CanvasWrapper::DrawString(const std::string& text) { canvas_->DrawString(text); }
void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrapText) {
    canvas_->DrawString(text, xScale, yScale, dropShadow, wrapText);
}
Vector2F CanvasWrapper::GetStringSize(const std::string& text, float xScale, float yScale) {
    return canvas_->GetStringSize(text, xScale, yScale);
}
void CanvasWrapper::FillBox(Vector2 size) { canvas_->FillBox(size); }
void CanvasWrapper::DrawBox(Vector2 size) { canvas_->DrawBox(size); }
void CanvasWrapper::DrawLine(Vector2 from, Vector2 to) { canvas_->DrawLine(from, to); }
void CanvasWrapper::DrawLine(Vector2 from, Vector2 to, float width) { canvas_->DrawLine(from, to, width); }
