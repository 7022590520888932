// The SDK's opaque handles and the host objects behind them: a wrapper holds the host's actor as a
// pluginsdk::Actor and its canvas as a pluginsdk::Canvas, types that plug-ins never see complete.
// The host converts here and nowhere else; a handle always comes from the conversion the other way.
#pragma once

#include <memory>

#include "pluginsdk/ticket.h"
#include "trendora/host/canvas.h"
#include "trendora/host/session.h"

namespace trendora::host {

// The same actor, sharing its owners: the handle expires when the actor goes.
inline std::weak_ptr<pluginsdk::Actor> ActorHandle(const std::shared_ptr<Actor>& actor) {
    if (!actor) return {};
    return std::shared_ptr<pluginsdk::Actor>(actor, static_cast<pluginsdk::Actor*>(static_cast<void*>(actor.get())));
}

inline const Actor& ActorOf(const pluginsdk::Actor& handle) {
    return *static_cast<const Actor*>(static_cast<const void*>(&handle));
}

inline pluginsdk::Canvas* CanvasHandle(Canvas* canvas) {
    return static_cast<pluginsdk::Canvas*>(static_cast<void*>(canvas));
}

inline Canvas& CanvasOf(pluginsdk::Canvas& handle) { return *static_cast<Canvas*>(static_cast<void*>(&handle)); }

}  // namespace trendora::host
