// The SDK wrappers: each calls the host through the table it linked (trendora/sdk/link.h). The
// library knows nothing of the host's inside, so a host can change anything behind the table
// without breaking a plug-in built before.
#include <atomic>
#include <limits>
#include <utility>

#include "trendora/sdk/link.h"

using trendora::sdk::HostCalls;
using trendora::sdk::Ticket;
using trendora::sdk::WheelReading;

namespace {

// Set once by the host at start, before any plug-in is loaded; read on the game thread.
std::atomic<const HostCalls*> gCalls{nullptr};

const HostCalls* Calls() { return gCalls.load(std::memory_order_acquire); }

// The answer of `call` through the linked table, or `empty` while no host has linked.
template <typename Result, typename Call>
Result Ask(Result empty, Call&& call) {
    const HostCalls* calls = Calls();
    return calls ? std::forward<Call>(call)(*calls) : empty;
}

template <typename Call>
void Tell(Call&& call) {
    if (const HostCalls* calls = Calls()) std::forward<Call>(call)(*calls);
}

}  // namespace

extern "C" bool trendora_pluginsdk_link(const HostCalls* calls) noexcept {
    if (!calls || calls->size != sizeof(HostCalls)) return false;
    gCalls.store(calls, std::memory_order_release);
    return true;
}

// [SECTION] CVarWrapper

bool CVarWrapper::IsNull() const {
    return !Ask(false, [&](const HostCalls& c) { return c.cvarExists(slot_); });
}
std::string CVarWrapper::getCVarName() const {
    return Ask(std::string(), [&](const HostCalls& c) { return c.cvarName(slot_); });
}
std::string CVarWrapper::getStringValue() const {
    return Ask(std::string(), [&](const HostCalls& c) { return c.cvarText(slot_); });
}
int CVarWrapper::getIntValue() const {
    return Ask(0, [&](const HostCalls& c) { return c.cvarInt(slot_); });
}
float CVarWrapper::getFloatValue() const {
    return Ask(0.0f, [&](const HostCalls& c) { return c.cvarFloat(slot_); });
}
bool CVarWrapper::getBoolValue() const {
    return Ask(false, [&](const HostCalls& c) { return c.cvarBool(slot_); });
}
void CVarWrapper::setValue(float value) {
    Tell([&](const HostCalls& c) { c.cvarSetFloat(slot_, owner_, value); });
}
void CVarWrapper::setValue(int value) {
    Tell([&](const HostCalls& c) { c.cvarSetInt(slot_, owner_, value); });
}
void CVarWrapper::setValue(const std::string& text) {
    Tell([&](const HostCalls& c) { c.cvarSetText(slot_, owner_, text); });
}
void CVarWrapper::addOnValueChanged(ValueChanged callback) const {
    if (!callback) return;
    Tell([&](const HostCalls& c) { c.cvarBind(slot_, owner_, callback); });
}

// [SECTION] CVarManagerWrapper

CVarWrapper CVarManagerWrapper::registerCvar(const std::string& name, const std::string& defaultValue,
                                             const std::string& description, bool searchable, bool hasMin, float min,
                                             bool hasMax, float max, bool saveToConfig) {
    return Ask(CVarWrapper(), [&](const HostCalls& c) {
        return c.registerCvar(scope_, name, defaultValue, description, searchable, hasMin, min, hasMax, max,
                              saveToConfig);
    });
}
// The graph library's forty lookups a frame come here.
CVarWrapper CVarManagerWrapper::getCvar(const std::string& name) const {
    return Ask(CVarWrapper(), [&](const HostCalls& c) { return c.getCvar(scope_, name); });
}
void CVarManagerWrapper::registerNotifier(const std::string& name, Notifier callback, const std::string& description,
                                          unsigned char /*permissions*/) {
    if (!callback) return;
    Tell([&](const HostCalls& c) { c.registerNotifier(scope_, name, callback, description); });
}
// The line may unload this very plug-in: nothing of it is used after the call.
void CVarManagerWrapper::executeCommand(const std::string& line, bool /*log*/) {
    Tell([&](const HostCalls& c) { c.executeCommand(scope_, line); });
}
void CVarManagerWrapper::log(const std::string& text) {
    Tell([&](const HostCalls& c) { c.log(scope_, text); });
}

// [SECTION] GameWrapper

std::filesystem::path GameWrapper::GetBakkesModPath() const {
    return Ask(std::filesystem::path(), [&](const HostCalls& c) { return c.home(scope_); });
}
void GameWrapper::RegisterDrawable(Drawable callback) {
    if (!callback) return;
    Tell([&](const HostCalls& c) { c.registerDrawable(scope_, callback); });
}
void GameWrapper::UnregisterDrawables() {
    Tell([&](const HostCalls& c) { c.unregisterDrawables(scope_); });
}
void GameWrapper::HookEvent(const std::string& eventName, EventHook callback) {
    if (!callback) return;
    Tell([&](const HostCalls& c) { c.hookEvent(scope_, eventName, callback); });
}
void GameWrapper::UnhookEvent(const std::string& eventName) {
    Tell([&](const HostCalls& c) { c.unhookEvent(scope_, eventName); });
}
bool GameWrapper::IsInFreeplay() const {
    return Ask(false, [&](const HostCalls& c) { return c.inFreeplay(scope_); });
}
bool GameWrapper::IsInCustomTraining() const {
    return Ask(false, [&](const HostCalls& c) { return c.inTraining(scope_); });
}
ServerWrapper GameWrapper::GetGameEventAsServer() const {
    return Ask(ServerWrapper(), [&](const HostCalls& c) { return ServerWrapper(c.server(scope_)); });
}
CarWrapper GameWrapper::GetLocalCar() const {
    return Ask(CarWrapper(), [&](const HostCalls& c) { return CarWrapper(c.localCar(scope_)); });
}

// [SECTION] Actors: each call holds the actor alive while the host reads it.

namespace {

template <typename Result, typename Read>
Result ReadActor(const std::weak_ptr<pluginsdk::Actor>& weak, Result empty, Read&& read) {
    const HostCalls* calls = Calls();
    const std::shared_ptr<pluginsdk::Actor> actor = weak.lock();
    return calls && actor ? std::forward<Read>(read)(*calls, *actor) : empty;
}

float ReadWheel(const std::weak_ptr<pluginsdk::Actor>& car, std::size_t index, float WheelReading::*field) {
    return ReadActor(car, 0.0f, [&](const HostCalls& c, const pluginsdk::Actor& actor) {
        WheelReading reading;
        return c.wheel(actor, index, reading) ? reading.*field : 0.0f;
    });
}

}  // namespace

bool ActorWrapper::IsNull() const { return actor_.expired(); }
Vector ActorWrapper::GetLocation() const {
    return ReadActor(actor_, Vector{},
                     [](const HostCalls& c, const pluginsdk::Actor& a) { return c.actorLocation(a); });
}
Vector ActorWrapper::GetVelocity() const {
    return ReadActor(actor_, Vector{},
                     [](const HostCalls& c, const pluginsdk::Actor& a) { return c.actorVelocity(a); });
}
BallWrapper ServerWrapper::GetBall() const {
    return ReadActor(actor_, BallWrapper(),
                     [](const HostCalls& c, const pluginsdk::Actor& a) { return BallWrapper(c.serverBall(a)); });
}

constexpr auto kMaxInt = static_cast<std::size_t>(std::numeric_limits<int>::max());

bool VehicleSimWrapper::IsNull() const { return car_.expired(); }
ArrayWrapper<WheelWrapper> VehicleSimWrapper::GetWheels() const { return ArrayWrapper<WheelWrapper>(car_); }

int ArrayWrapper<WheelWrapper>::Count() const {
    return ReadActor(car_, 0, [](const HostCalls& c, const pluginsdk::Actor& a) {
        const std::size_t count = c.wheelCount(a);
        return count > kMaxInt ? std::numeric_limits<int>::max() : static_cast<int>(count);
    });
}
WheelWrapper ArrayWrapper<WheelWrapper>::Get(int index) const {
    if (index < 0 || index >= Count()) return {};
    return WheelWrapper(car_, static_cast<std::size_t>(index));
}

bool WheelWrapper::IsNull() const {
    return !ReadActor(car_, false, [&](const HostCalls& c, const pluginsdk::Actor& a) {
        WheelReading reading;
        return c.wheel(a, index_, reading);
    });
}
float WheelWrapper::GetSteer2() const { return ReadWheel(car_, index_, &WheelReading::steer); }
float WheelWrapper::GetSuspensionDistance() const { return ReadWheel(car_, index_, &WheelReading::suspension); }
float WheelWrapper::GetSpinSpeed() const { return ReadWheel(car_, index_, &WheelReading::spin); }

// [SECTION] CanvasWrapper: valid only during the drawable call that was handed it.

void CanvasWrapper::SetColor(LinearColor color) {
    Tell([&](const HostCalls& c) { c.setColor(*canvas_, color); });
}
void CanvasWrapper::SetPosition(Vector2 position) {
    Tell([&](const HostCalls& c) { c.setPosition(*canvas_, position); });
}
void CanvasWrapper::DrawString(const std::string& text) {
    Tell([&](const HostCalls& c) { c.drawString(*canvas_, text, 1.0f, 1.0f, false, false, false); });
}
void CanvasWrapper::DrawString(const std::string& text, float xScale, float yScale, bool dropShadow, bool wrapText) {
    Tell([&](const HostCalls& c) { c.drawString(*canvas_, text, xScale, yScale, dropShadow, wrapText, true); });
}
Vector2F CanvasWrapper::GetStringSize(const std::string& text, float xScale, float yScale) {
    return Ask(Vector2F{}, [&](const HostCalls& c) { return c.stringSize(*canvas_, text, xScale, yScale); });
}
void CanvasWrapper::FillBox(Vector2 size) {
    Tell([&](const HostCalls& c) { c.fillBox(*canvas_, size); });
}
void CanvasWrapper::DrawBox(Vector2 size) {
    Tell([&](const HostCalls& c) { c.drawBox(*canvas_, size); });
}
void CanvasWrapper::DrawLine(Vector2 from, Vector2 to) {
    Tell([&](const HostCalls& c) { c.drawLine(*canvas_, from, to, 1.0f, false); });
}
void CanvasWrapper::DrawLine(Vector2 from, Vector2 to, float width) {
    Tell([&](const HostCalls& c) { c.drawLine(*canvas_, from, to, width, true); });
}
