/// @file
/// Keeps exceptions inside the plug-in: every entry the host calls runs its body through Guarded,
/// which logs what was thrown on the plug-in's console and returns normally.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "pluginsdk/cvar.h"

namespace trendora::frame {

/// Runs `body`; what it throws, of any type, is logged as "WHERE failed: WHAT" (or "WHERE failed")
/// on `console` and goes no further. Nothing is logged without a console.
/// @param console the plug-in's console, may be empty
/// @param where what ran, the start of the logged line ("GRAPHTEST", "BMGraphs Render")
/// @param body the entry's work, called once with no arguments
template <typename Body>
void Guarded(const std::shared_ptr<CVarManagerWrapper>& console, const char* where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return;
    } catch (const std::exception& error) {
        try {
            if (console) console->log(std::string(where) + " failed: " + error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            if (console) console->log(std::string(where) + " failed");
        } catch (...) {
        }
    }
}

}  // namespace trendora::frame
