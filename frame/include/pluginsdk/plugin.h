/// @file
/// @brief The base class of every plug-in object.
#pragma once

#include <memory>

#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"

/// The plug-in interface of the game's mod host.
namespace BakkesMod::Plugin {

/// The base class of every plug-in object.
/// - The host fills cvarManagerWrapper and gameWrapper before it calls onLoad, and calls onUnload
///   before it releases the plug-in; both run on the host's game thread.
/// - The destructor is not virtual: the owning shared pointer is made for the plug-in class itself.
/// - Built into each plug-in library (the frame), not into libpluginsdk.so.
class BakkesModPlugin {
public:
    BakkesModPlugin();                                             ///< empty wrappers
    BakkesModPlugin(const BakkesModPlugin& other);                 ///< shares the other's wrappers
    BakkesModPlugin(BakkesModPlugin&& other) noexcept;             ///< takes the other's wrappers
    ~BakkesModPlugin();                                            ///< drops the wrappers
    BakkesModPlugin& operator=(const BakkesModPlugin& other);      ///< shares the other's wrappers
    BakkesModPlugin& operator=(BakkesModPlugin&& other) noexcept;  ///< takes the other's wrappers

    /// Called once after the wrappers are filled: register cvars, commands, drawables and hooks.
    virtual void onLoad();
    /// Called once before the plug-in is released; what it registered goes with it afterwards.
    virtual void onUnload();

    std::shared_ptr<CVarManagerWrapper> cvarManagerWrapper;  ///< cvars, commands and the log
    std::shared_ptr<GameWrapper> gameWrapper;                ///< game state, hooks and drawables
};

}  // namespace BakkesMod::Plugin
