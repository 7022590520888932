/// @file
/// @brief Game state, game-function hooks, drawables and the host folder, as the host offers them
/// to a plug-in.
/// - Actor wrappers are value objects; one that refers to nothing answers IsNull() true and reads
///   as zero. They hold the actor weakly: a wrapper kept past the actor's end reads as null.
/// - Drawables and hooks belong to the plug-in that registered them and go when it is unloaded.
/// - Every call runs on the host's game thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "pluginsdk/canvas.h"
#include "pluginsdk/export.h"
#include "pluginsdk/ticket.h"
#include "pluginsdk/types.h"

/// An actor of the game: the server, a car or the ball.
class PLUGINSDK_API ActorWrapper {
public:
    /// A wrapper that refers to nothing.
    ActorWrapper() = default;
    /// The host's own: a wrapper of that actor.
    explicit ActorWrapper(std::weak_ptr<pluginsdk::Actor> actor) : actor_(std::move(actor)) {}

    /// Whether the actor is gone or the wrapper never referred to one.
    bool IsNull() const;
    /// Where the actor is, in uu; zero for a null wrapper.
    Vector GetLocation() const;
    /// How fast it moves, in uu/s; zero for a null wrapper.
    Vector GetVelocity() const;

protected:
    std::weak_ptr<pluginsdk::Actor> actor_;  ///< the actor, held weakly
};

/// The ball.
class PLUGINSDK_API BallWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
};

/// One wheel of a car.
class PLUGINSDK_API WheelWrapper {
public:
    /// A wrapper that refers to nothing.
    WheelWrapper() = default;
    /// The host's own: wheel `index` of that car.
    WheelWrapper(std::weak_ptr<pluginsdk::Actor> car, std::size_t index) : car_(std::move(car)), index_(index) {}

    /// Whether the car is gone or has no wheel of this index.
    bool IsNull() const;
    /// The wheel's steering angle, in rad, positive to the right.
    float GetSteer2() const;
    /// The suspension's travel from rest, in uu.
    float GetSuspensionDistance() const;
    /// How fast the wheel turns, in rad/s.
    float GetSpinSpeed() const;

private:
    std::weak_ptr<pluginsdk::Actor> car_;
    std::size_t index_ = 0;
};

/// A list of game objects; only the wheels of a car are offered.
template <typename T>
class ArrayWrapper;

/// The wheels of a car.
template <>
class PLUGINSDK_API ArrayWrapper<WheelWrapper> {
public:
    /// The host's own: the wheels of that car.
    explicit ArrayWrapper(std::weak_ptr<pluginsdk::Actor> car) : car_(std::move(car)) {}

    /// How many wheels the car has; 0 once it is gone.
    int Count() const;
    /// The wheel at `index`; an index below 0 or at or past Count() gives a null wheel.
    WheelWrapper Get(int index) const;

private:
    std::weak_ptr<pluginsdk::Actor> car_;
};

/// The physics side of a car, which holds its wheels.
class PLUGINSDK_API VehicleSimWrapper {
public:
    /// The host's own: the physics of that car.
    explicit VehicleSimWrapper(std::weak_ptr<pluginsdk::Actor> car) : car_(std::move(car)) {}

    /// Whether the car is gone.
    bool IsNull() const;
    /// The car's wheels (four for the cars of this game).
    ArrayWrapper<WheelWrapper> GetWheels() const;

private:
    std::weak_ptr<pluginsdk::Actor> car_;
};

/// A vehicle: an actor with physics.
class PLUGINSDK_API VehicleWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    /// The vehicle's physics, which hold its wheels.
    VehicleSimWrapper GetVehicleSim() const { return VehicleSimWrapper(actor_); }
};

/// A car.
class PLUGINSDK_API CarWrapper : public VehicleWrapper {
public:
    using VehicleWrapper::VehicleWrapper;
};

/// The game's server: in freeplay and training, the local player's own game.
class PLUGINSDK_API ServerWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    /// The game's ball; null while there is none.
    BallWrapper GetBall() const;
};

/// A plug-in's door to the game: its state, hooks, drawables and the host folder. The host gives
/// each plug-in its own (BakkesModPlugin::gameWrapper); it refers to nothing once the plug-in is
/// unloaded.
class PLUGINSDK_API GameWrapper {
public:
    /// Draws on the canvas of one frame; called once per rendered frame.
    using Drawable = std::function<void(CanvasWrapper canvas)>;
    /// Called with the name of the game function that ran.
    using EventHook = std::function<void(std::string eventName)>;

    /// The host's own: the wrapper of the plug-in whose scope has that ticket.
    explicit GameWrapper(pluginsdk::Ticket scope) : scope_(scope) {}

    /// The host folder: plug-ins in its plugins/ folder, their settings pages in plugins/settings/.
    std::filesystem::path GetBakkesModPath() const;
    /// Adds a drawable, called once per rendered frame, in registration order.
    void RegisterDrawable(Drawable callback);
    /// Removes every drawable of this plug-in.
    void UnregisterDrawables();
    /// Calls `callback` whenever the named game function runs.
    void HookEvent(const std::string& eventName, EventHook callback);
    /// Removes this plug-in's hooks on the named function.
    void UnhookEvent(const std::string& eventName);

    /// Whether the local player is in freeplay.
    bool IsInFreeplay() const;
    /// Whether the local player is in custom training.
    bool IsInCustomTraining() const;
    /// The game as its server; null unless the local player is the server (freeplay, training).
    ServerWrapper GetGameEventAsServer() const;
    /// The local player's car; null in the menu and while the car is absent.
    CarWrapper GetLocalCar() const;

private:
    pluginsdk::Ticket scope_;
};
