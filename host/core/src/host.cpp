// Host: the public face of the host's parts (core.h).
#include "trendora/host/host.h"

#include <cstdio>

#include "core.h"
#include "plugin_watch.h"

namespace trendora::host {

void PrintToStandardStreams(Stream stream, std::string_view line) {
    std::FILE* out = stream == Stream::Log ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

Host::Host(HostOptions options)
    : core_(std::make_unique<Core>(std::move(options))),
      watch_(
          std::make_unique<PluginWatch>(core_->Options().home / "plugins", *core_, core_->loader_, core_->registry_)) {}
Host::~Host() = default;

// [SECTION] Console

bool Host::Execute(std::string_view line, LineSource source) {
    const bool done = core_->console_.Answer([&] { return core_->console_.Execute(line, source); });
    watch_->Look();  // a plug-in the line loaded is watched from how its library is now
    return done;
}

void Host::AddCommand(const std::string& name, const std::string& help, CommandHandler handler) {
    core_->console_.Add(name, help, std::move(handler));
}

void Host::SetArgumentWords(const std::string& name, std::vector<std::string> words) {
    core_->console_.SetArgumentWords(name, std::move(words));
}

void Host::Print(Stream stream, std::string_view line) const { core_->Print(stream, line); }
std::vector<std::string> Host::Complete(std::string_view line) const { return core_->console_.Complete(line); }
std::uint64_t Host::FailedCommands() const { return core_->console_.Failed(); }
std::uint64_t Host::FailedScriptCommands() const { return core_->console_.Failed(LineSource::Script); }
bool Host::HasHeldCommands() const { return core_->console_.HasHeld(); }

// [SECTION] Plug-ins

bool Host::Load(std::string_view name) { return core_->loader_.Load(name); }
bool Host::Unload(std::string_view name) { return core_->loader_.Unload(name); }
void Host::UnloadAll() { core_->loader_.UnloadAll(); }
bool Host::IsLoaded(std::string_view name) const { return core_->loader_.IsLoaded(name); }
std::vector<std::string> Host::LoadedPlugins() const { return core_->loader_.Names(); }
void Host::SetWatching(bool on) { watch_->SetOn(on); }
bool Host::Watching() const { return watch_->On(); }
void Host::ReloadChanged() { watch_->Look(); }

Host::Guest Host::AddGuest(const std::string& name) {
    const Ticket scope = core_->loader_.AddGuest(name);
    return {std::make_shared<CVarManagerWrapper>(scope), std::make_shared<GameWrapper>(scope)};
}

void Host::RemoveGuest(const std::string& name) { core_->loader_.RemoveGuest(name); }

// [SECTION] Cvars

const std::shared_ptr<CVarSlot>& Host::FindCvar(std::string_view name) const { return core_->registry_.FindCvar(name); }
Ticket Host::CvarTicket(std::string_view name) const { return core_->registry_.CvarTicket(name); }
std::vector<std::shared_ptr<CVarSlot>> Host::Cvars() const { return core_->registry_.Cvars(); }
std::optional<CvarRegistration> Host::Registration(std::string_view cvarName) const {
    const CvarRegistration* found = core_->registry_.Registration(cvarName);
    return found ? std::optional<CvarRegistration>(*found) : std::nullopt;
}

bool Host::SetCvar(const std::shared_ptr<CVarSlot>& cvar, std::string_view text) {
    return core_->console_.SetCvar(cvar, text);
}

bool Host::WriteConfig() { return core_->WriteConfig(); }

// [SECTION] Time, game and frames

void Host::RunFrames(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        core_->RunFrames(1);
        watch_->Look();
    }
}
void Host::Tick() { core_->Tick(); }
void Host::DrawFrame() { core_->DrawFrame(); }
std::uint64_t Host::Ticks() const { return core_->clock_.Ticks(); }
std::uint64_t Host::Frames() const { return core_->clock_.Frames(); }
std::int64_t Host::NowMicroseconds() const { return core_->clock_.NowMicroseconds(); }
const HostOptions& Host::Options() const { return core_->Options(); }
GameSession& Host::Session() { return core_->Session(); }
void Host::SetSessionDriver(SessionDriver driver) { core_->SetSessionDriver(std::move(driver)); }
void Host::FireEvent(const std::string& eventName) { core_->registry_.Fire(eventName); }
void Host::OnFrame(FrameSink sink) { core_->OnFrame(std::move(sink)); }
const Frame& Host::LastFrame() const { return core_->LastFrame(); }

// [SECTION] Settings pages

void Host::RefreshSettingsPages() { core_->RefreshSettingsPages(); }
const std::vector<SettingsPage>& Host::SettingsPages() const { return core_->SettingsPages(); }

// [SECTION] Registrations

std::size_t Host::DrawableCount() const { return core_->registry_.DrawableCount(); }
std::size_t Host::HookCount(std::string_view eventName) const { return core_->registry_.HookCount(eventName); }
std::size_t Host::NotifierCount() const { return core_->registry_.NotifierCount(); }
std::size_t Host::BindingCount() const { return core_->registry_.BindingCount(); }
std::vector<std::string> Host::NotifierNames() const {
    std::vector<std::string> names;
    for (const auto& [name, notifier] : core_->registry_.Notifiers()) names.push_back(name);
    return names;
}
std::vector<std::string> Host::HookedEvents() const { return core_->registry_.HookedEvents(); }

}  // namespace trendora::host
