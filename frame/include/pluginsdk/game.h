// Game state, game-function hooks, drawables and the host folder, as the host offers them to a plug-in.
// - Actor wrappers are value objects; one that refers to nothing answers IsNull() true and reads as zero.
// - Drawables and hooks belong to the plug-in that registered them and go when it is unloaded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "pluginsdk/canvas.h"
#include "pluginsdk/ticket.h"
#include "pluginsdk/types.h"

namespace trendora::host {
struct Actor;
}  // namespace trendora::host

class ActorWrapper {
public:
    ActorWrapper() = default;
    explicit ActorWrapper(std::weak_ptr<trendora::host::Actor> actor) : actor_(std::move(actor)) {}

    bool IsNull() const;
    Vector GetLocation() const;
    Vector GetVelocity() const;

protected:
    std::weak_ptr<trendora::host::Actor> actor_;
};

class BallWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
};

class WheelWrapper {
public:
    WheelWrapper() = default;
    WheelWrapper(std::weak_ptr<trendora::host::Actor> car, std::size_t index) : car_(std::move(car)), index_(index) {}

    bool IsNull() const;
    float GetSteer2() const;              // rad
    float GetSuspensionDistance() const;  // uu
    float GetSpinSpeed() const;           // rad/s

private:
    std::weak_ptr<trendora::host::Actor> car_;
    std::size_t index_ = 0;
};

template <typename T>
class ArrayWrapper;

template <>
class ArrayWrapper<WheelWrapper> {
public:
    explicit ArrayWrapper(std::weak_ptr<trendora::host::Actor> car) : car_(std::move(car)) {}

    int Count() const;
    // An index at or past Count() gives a null wheel.
    WheelWrapper Get(int index) const;

private:
    std::weak_ptr<trendora::host::Actor> car_;
};

class VehicleSimWrapper {
public:
    explicit VehicleSimWrapper(std::weak_ptr<trendora::host::Actor> car) : car_(std::move(car)) {}

    bool IsNull() const;
    ArrayWrapper<WheelWrapper> GetWheels() const;

private:
    std::weak_ptr<trendora::host::Actor> car_;
};

class VehicleWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    VehicleSimWrapper GetVehicleSim() const { return VehicleSimWrapper(actor_); }
};

class CarWrapper : public VehicleWrapper {
public:
    using VehicleWrapper::VehicleWrapper;
};

class ServerWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    BallWrapper GetBall() const;
};

class GameWrapper {
public:
    using Drawable = std::function<void(CanvasWrapper canvas)>;
    using EventHook = std::function<void(std::string eventName)>;

    // The host's own: the wrapper of the plug-in whose scope has that ticket.
    explicit GameWrapper(trendora::host::Ticket scope) : scope_(scope) {}

    std::filesystem::path GetBakkesModPath() const;
    // Called once per rendered frame, in registration order.
    void RegisterDrawable(Drawable callback);
    // Removes every drawable of this plug-in.
    void UnregisterDrawables();
    // Called whenever the named game function runs.
    void HookEvent(const std::string& eventName, EventHook callback);
    // Removes this plug-in's hooks on the named function.
    void UnhookEvent(const std::string& eventName);

    bool IsInFreeplay() const;
    bool IsInCustomTraining() const;
    // Null unless the local player is the server (freeplay, training).
    ServerWrapper GetGameEventAsServer() const;
    CarWrapper GetLocalCar() const;

private:
    trendora::host::Ticket scope_;
};
