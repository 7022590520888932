/// @file
/// Names of the game's events that plug-ins hook and the host fires: one spelling for both sides.
#pragma once

/// Trendora's plug-in frame, shared by the plug-ins and the host.
namespace trendora {

/// Fired once per physics tick while the local player's car takes input.
inline constexpr const char* kPlayerInputEvent = "Function TAGame.PlayerInput_TA.PlayerInput";

}  // namespace trendora
