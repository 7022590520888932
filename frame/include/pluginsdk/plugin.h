// The base class of every plug-in object.
// - The host fills cvarManagerWrapper and gameWrapper before it calls onLoad, and calls onUnload
//   before it releases the plug-in; both run on the host's game thread.
// - The destructor is not virtual: the owning shared pointer is made for the plug-in class itself.
#pragma once

#include <memory>

#include "pluginsdk/cvar.h"
#include "pluginsdk/game.h"

namespace BakkesMod::Plugin {

class BakkesModPlugin {
public:
    BakkesModPlugin();
    BakkesModPlugin(const BakkesModPlugin& other);
    BakkesModPlugin(BakkesModPlugin&& other) noexcept;
    ~BakkesModPlugin();
    BakkesModPlugin& operator=(const BakkesModPlugin& other);
    BakkesModPlugin& operator=(BakkesModPlugin&& other) noexcept;

    virtual void onLoad();
    virtual void onUnload();

    std::shared_ptr<CVarManagerWrapper> cvarManagerWrapper;
    std::shared_ptr<GameWrapper> gameWrapper;
};

}  // namespace BakkesMod::Plugin
