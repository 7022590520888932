// The cvars' side of a host: finds and lists the plug-ins' cvars, sets them as the console does,
// writes the saved settings, and reads the settings pages that show them.
// - Handed out by Host::Cvars(); valid while its Host lives. One thread, as the Host.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "trendora/host/cvars.h"
#include "trendora/host/settings_pages.h"

namespace trendora::host {

class Core;

class HostCvars {
public:
    // The cvar of that name, or an empty pointer; valid until cvars are next added or removed.
    const std::shared_ptr<CVarSlot>& Find(std::string_view name) const;
    // The ticket SDK wrappers name the cvar of that name by, or the empty ticket: CVarWrapper(ticket,
    // {}) reads it as a plug-in would (and cannot set it).
    Ticket TicketOf(std::string_view name) const;
    std::vector<std::shared_ptr<CVarSlot>> All() const;  // in registration order
    // What the cvar of that name was registered with (default text, flags); none for an unknown name.
    std::optional<CvarRegistration> Registration(std::string_view cvarName) const;
    // Sets a cvar as the console does, with its notices (a value that is no number refused, one
    // outside the bounds clamped), and runs its value-changed callbacks; false when refused.
    bool Set(const std::shared_ptr<CVarSlot>& cvar, std::string_view text);
    // Writes the saved settings file now (HOME/cfg/config.cfg); false, with a notice, when it cannot.
    bool WriteConfig();

    // The settings pages in HOME/plugins/settings, as last read; RefreshSettingsPages reads again.
    void RefreshSettingsPages();
    const std::vector<SettingsPage>& SettingsPages() const;

private:
    friend class Host;
    explicit HostCvars(Core& core) : core_(core) {}
    Core& core_;
};

}  // namespace trendora::host
