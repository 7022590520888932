/// @file
/// @brief How a wrapper names a host object that may go before the wrapper does.
#pragma once

#include <cstdint>

/// The SDK's own handle types. Plug-ins get them from the host inside wrappers and never make or
/// read them.
namespace pluginsdk {

/// Names a host object that may go before the wrapper that holds it (a cvar, a plug-in's scope):
/// the host looks the ticket up on every use and finds nothing once the object is gone, for as long
/// as the process lives. The empty ticket (all zero) names nothing.
struct Ticket {
    std::uint64_t serial = 0;  ///< the object's serial; 0 in the empty ticket
    std::uint32_t index = 0;   ///< where the host keeps the object
};

/// A game actor (the server, a car, the ball) as the host keeps it; opaque to plug-ins.
struct Actor;

/// The host's drawing surface for one drawable call; opaque to plug-ins.
struct Canvas;

}  // namespace pluginsdk
