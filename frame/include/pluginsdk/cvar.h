// Console variables, console commands and the console log, as the host offers them to a plug-in.
// - Wrappers are cheap value objects that refer to host state; fetch one for each use and drop it.
// - A wrapper that refers to nothing (an unknown name, a removed cvar, an unloaded plug-in)
//   answers IsNull() true, reads as zero and ignores writes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pluginsdk/ticket.h"

class CVarWrapper {
public:
    using ValueChanged = std::function<void(std::string oldValue, CVarWrapper cvar)>;

    CVarWrapper() = default;
    // The host's own: that cvar as fetched by that plug-in (either may be empty).
    CVarWrapper(trendora::host::Ticket slot, trendora::host::Ticket owner) : slot_(slot), owner_(owner) {}

    bool IsNull() const;
    std::string getCVarName() const;
    std::string getStringValue() const;
    int getIntValue() const;  // truncated toward zero, saturated at the int range
    float getFloatValue() const;
    bool getBoolValue() const;   // true for a non-zero number
    void setValue(float value);  // stored as the shortest text that reads back as the same float
    void setValue(int value);
    void setValue(const std::string& text);
    // Runs after every set of this cvar, in binding order, with the new value readable.
    // The binding belongs to the plug-in that fetched this wrapper and goes when it is unloaded.
    void addOnValueChanged(ValueChanged callback) const;

private:
    trendora::host::Ticket slot_;
    trendora::host::Ticket owner_;  // the plug-in that fetched it
};

class CVarManagerWrapper {
public:
    using Notifier = std::function<void(std::vector<std::string> words)>;

    // The host's own: the wrapper of the plug-in whose scope has that ticket.
    explicit CVarManagerWrapper(trendora::host::Ticket scope) : scope_(scope) {}

    // Creates a cvar, or returns the existing one with its value kept.
    CVarWrapper registerCvar(const std::string& name, const std::string& defaultValue,
                             const std::string& description = "", bool searchable = true, bool hasMin = false,
                             float min = 0.0f, bool hasMax = false, float max = 0.0f, bool saveToConfig = true);
    CVarWrapper getCvar(const std::string& name) const;
    // Adds a console command; the callback gets the words typed, command name first.
    void registerNotifier(const std::string& name, Notifier callback, const std::string& description,
                          unsigned char permissions);
    // Sends a console command line. Sent from inside a call of the host into the plug-in,
    // it runs right after that call returns.
    void executeCommand(const std::string& line, bool log = true);
    // Writes one console line, exactly as given.
    void log(const std::string& text);

private:
    trendora::host::Ticket scope_;
};
