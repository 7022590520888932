// How libpluginsdk.so reaches the host it runs in. The library holds the wrappers and nothing of
// the host: the host hands over one table of calls when it starts (trendora_pluginsdk_link), and
// every wrapper calls through it. Until a host has linked, every wrapper refers to nothing (reads
// as null and zero, ignores writes).
// - For the host alone; plug-ins never see this header. The table may change with the host: the
//   library and the host that links it are built together. Plug-ins depend only on the wrappers.
// - Every call runs on the host's game thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "pluginsdk/canvas.h"
#include "pluginsdk/cvar.h"
#include "pluginsdk/export.h"
#include "pluginsdk/game.h"
#include "pluginsdk/ticket.h"
#include "pluginsdk/types.h"

namespace trendora::sdk {

using pluginsdk::Ticket;
using ActorRef = std::weak_ptr<pluginsdk::Actor>;

// One wheel's readings.
struct WheelReading {
    float steer = 0.0f;       // rad
    float suspension = 0.0f;  // uu
    float spin = 0.0f;        // rad/s
};

// What each wrapper asks of the host. A ticket that finds nothing (a removed cvar, an unloaded
// plug-in) makes each call do nothing and answer empty.
struct HostCalls {
    std::size_t size = sizeof(HostCalls);  // as the host was built; the library refuses another

    // CVarWrapper: the cvar's ticket; `owner` is the plug-in that fetched the wrapper.
    bool (*cvarExists)(Ticket cvar);
    std::string (*cvarName)(Ticket cvar);
    std::string (*cvarText)(Ticket cvar);
    int (*cvarInt)(Ticket cvar);
    float (*cvarFloat)(Ticket cvar);
    bool (*cvarBool)(Ticket cvar);
    void (*cvarSetFloat)(Ticket cvar, Ticket owner, float value);
    void (*cvarSetInt)(Ticket cvar, Ticket owner, int value);
    void (*cvarSetText)(Ticket cvar, Ticket owner, const std::string& text);
    void (*cvarBind)(Ticket cvar, Ticket owner, CVarWrapper::ValueChanged& callback);

    // CVarManagerWrapper and GameWrapper: the plug-in's scope.
    CVarWrapper (*registerCvar)(Ticket scope, const std::string& name, const std::string& defaultValue,
                                const std::string& description, bool searchable, bool hasMin, float min, bool hasMax,
                                float max, bool save);
    CVarWrapper (*getCvar)(Ticket scope, const std::string& name);
    void (*registerNotifier)(Ticket scope, const std::string& name, CVarManagerWrapper::Notifier& callback,
                             const std::string& description);
    void (*executeCommand)(Ticket scope, const std::string& line);
    void (*log)(Ticket scope, const std::string& text);
    std::filesystem::path (*home)(Ticket scope);
    void (*registerDrawable)(Ticket scope, GameWrapper::Drawable& callback);
    void (*unregisterDrawables)(Ticket scope);
    void (*hookEvent)(Ticket scope, const std::string& eventName, GameWrapper::EventHook& callback);
    void (*unhookEvent)(Ticket scope, const std::string& eventName);
    bool (*inFreeplay)(Ticket scope);
    bool (*inTraining)(Ticket scope);
    ActorRef (*server)(Ticket scope);
    ActorRef (*localCar)(Ticket scope);

    // Actors: one the wrapper holds alive for the call.
    Vector (*actorLocation)(const pluginsdk::Actor& actor);
    Vector (*actorVelocity)(const pluginsdk::Actor& actor);
    ActorRef (*serverBall)(const pluginsdk::Actor& server);
    std::size_t (*wheelCount)(const pluginsdk::Actor& car);
    // False, leaving `reading` alone, when the car has no wheel `index`.
    bool (*wheel)(const pluginsdk::Actor& car, std::size_t index, WheelReading& reading);

    // CanvasWrapper: the canvas handed to the drawable.
    void (*setColor)(pluginsdk::Canvas& canvas, LinearColor color);
    void (*setPosition)(pluginsdk::Canvas& canvas, Vector2 position);
    void (*drawString)(pluginsdk::Canvas& canvas, const std::string& text, float xScale, float yScale, bool dropShadow,
                       bool wrapText, bool styled);
    Vector2F (*stringSize)(pluginsdk::Canvas& canvas, const std::string& text, float xScale, float yScale);
    void (*fillBox)(pluginsdk::Canvas& canvas, Vector2 size);
    void (*drawBox)(pluginsdk::Canvas& canvas, Vector2 size);
    void (*drawLine)(pluginsdk::Canvas& canvas, Vector2 from, Vector2 to, float width, bool hasWidth);
};

}  // namespace trendora::sdk

extern "C" {
// The host's start: every wrapper calls through `calls` from now on (the table must outlive every
// plug-in). False, and nothing linked, when the table was built for another library.
PLUGINSDK_API bool trendora_pluginsdk_link(const trendora::sdk::HostCalls* calls) noexcept;
}
