/// @file
/// @brief Console variables, console commands and the console log, as the host offers them to a
/// plug-in.
/// - Wrappers are cheap value objects that refer to host state; fetch one for each use and drop it.
/// - A wrapper that refers to nothing (an unknown name, a removed cvar, an unloaded plug-in)
///   answers IsNull() true, reads as zero and ignores writes.
/// - Every call runs on the host's game thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pluginsdk/export.h"
#include "pluginsdk/ticket.h"

/// One console variable (cvar) as a plug-in fetched it.
class PLUGINSDK_API CVarWrapper {
public:
    /// Called after a set of the cvar: the value before, and the cvar with its new value.
    using ValueChanged = std::function<void(std::string oldValue, CVarWrapper cvar)>;

    /// A wrapper that refers to nothing.
    CVarWrapper() = default;
    /// The host's own: that cvar as fetched by that plug-in (either may be empty).
    CVarWrapper(pluginsdk::Ticket slot, pluginsdk::Ticket owner) : slot_(slot), owner_(owner) {}

    /// Whether the wrapper refers to nothing (an unknown name, a removed cvar).
    bool IsNull() const;
    /// The cvar's name; empty for a null wrapper.
    std::string getCVarName() const;
    /// The value as stored, the text typed or the shortest text of the number set.
    std::string getStringValue() const;
    /// The value as a number, truncated toward zero and saturated at the int range.
    int getIntValue() const;
    /// The value as a number, saturated at the float range.
    float getFloatValue() const;
    /// True for a non-zero number.
    bool getBoolValue() const;
    /// Stores the number as the shortest text that reads back as the same float. The host sets it as
    /// it sets a value typed in its console: clamped into the cvar's bounds, with the console's
    /// notice; NaN, or an infinity with no bound on its side, is refused with a notice.
    void setValue(float value);
    /// Stores the number, as setValue(float) does.
    void setValue(int value);
    /// Sets the text as if typed in the console: a number is clamped into the bounds, with the
    /// notice; text that is not a number is stored as it is in a cvar whose default is text, and
    /// refused with a notice in one whose default is a number.
    void setValue(const std::string& text);
    /// Runs after every set of this cvar, in binding order, with the new value readable.
    /// The binding belongs to the plug-in that fetched this wrapper and goes when it is unloaded.
    void addOnValueChanged(ValueChanged callback) const;

private:
    pluginsdk::Ticket slot_;
    pluginsdk::Ticket owner_;  // the plug-in that fetched it
};

/// A plug-in's door to the console: cvars, commands and the log. The host gives each plug-in its
/// own (BakkesModPlugin::cvarManagerWrapper); it refers to nothing once the plug-in is unloaded.
class PLUGINSDK_API CVarManagerWrapper {
public:
    /// A console command's handler: the words typed, the command's name first.
    using Notifier = std::function<void(std::vector<std::string> words)>;

    /// The host's own: the wrapper of the plug-in whose scope has that ticket.
    explicit CVarManagerWrapper(pluginsdk::Ticket scope) : scope_(scope) {}

    /// Creates a cvar, or returns the existing one with its value kept.
    /// @param name the cvar's name, as typed in the console
    /// @param defaultValue its value until one is set (or read from the saved settings)
    /// @param description the help text the console shows
    /// @param searchable whether the console's search finds it
    /// @param hasMin, min a lower bound for numbers set, when hasMin
    /// @param hasMax, max an upper bound for numbers set, when hasMax
    /// @param saveToConfig whether its value is saved with the host's settings
    CVarWrapper registerCvar(const std::string& name, const std::string& defaultValue,
                             const std::string& description = "", bool searchable = true, bool hasMin = false,
                             float min = 0.0f, bool hasMax = false, float max = 0.0f, bool saveToConfig = true);
    /// The cvar of that name, registered by any plug-in; a null wrapper when there is none.
    CVarWrapper getCvar(const std::string& name) const;
    /// Adds a console command.
    /// @param name the command's name, as typed in the console
    /// @param callback runs with the words typed, the command's name first
    /// @param description the help text the console shows
    /// @param permissions where the command may run in the game; the development host ignores it
    void registerNotifier(const std::string& name, Notifier callback, const std::string& description,
                          unsigned char permissions);
    /// Sends a console command line. Sent from inside a call of the host into the plug-in,
    /// it runs right after that call returns.
    /// @param line one or more commands, separated by `;`
    /// @param log whether the game's console would echo it; the development host ignores it
    void executeCommand(const std::string& line, bool log = true);
    /// Writes one console line, exactly as given.
    void log(const std::string& text);

private:
    pluginsdk::Ticket scope_;
};
