// Host: owns the host's parts (core.h) and the views it hands out of them.
#include "trendora/host/host.h"

#include <cstdio>

#include "core.h"
#include "plugin_watch.h"

namespace trendora::host {

void PrintToStandardStreams(Stream stream, std::string_view line) {
    std::FILE* out = stream == Stream::Log ? stdout : stderr;
    // Written by length, since a string_view need not end in a null character.
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    // Flushed line by line, so the two streams keep the order of the calls even when stdout is a
    // buffered pipe.
    std::fflush(out);
}

// The core must exist first, because the watch and every view are built from it. Members are
// initialised in the order the class declares them, not in the order of this list. When the SDK
// cannot be linked, Core throws std::runtime_error and it passes out of here.
Host::Host(HostOptions options)
    : core_(std::make_unique<Core>(std::move(options))),
      watch_(
          std::make_unique<PluginWatch>(core_->Options().home / "plugins", *core_, core_->loader_, core_->registry_)),
      console_(*core_, *watch_),
      cvars_(*core_),
      plugins_(*core_, *watch_),
      frames_(*core_, *watch_),
      outputs_(*core_) {}
// Defined where Core and PluginWatch are complete types, which deleting them through unique_ptr
// requires.
Host::~Host() = default;

const HostOptions& Host::Options() const { return core_->Options(); }

// [SECTION] Console

bool HostConsole::Execute(std::string_view line, LineSource source) {
    const bool done = core_.console_.Answer([&] { return core_.console_.Execute(line, source); });
    watch_.Look();  // a plug-in the line loaded is watched from how its library is now
    return done;
}

void HostConsole::AddCommand(const std::string& name, const std::string& help, CommandHandler handler) {
    core_.console_.Add(name, help, std::move(handler));
}

// Complete offers such words for the first argument only, and it answers help, reset and plugin
// before it looks them up.
void HostConsole::SetArgumentWords(const std::string& name, std::vector<std::string> words) {
    core_.console_.SetArgumentWords(name, std::move(words));
}

void HostConsole::Print(Stream stream, std::string_view line) const { core_.Print(stream, line); }
// Puts the caller's own function under the same Answer that Execute uses for a line.
void HostConsole::Answer(const std::function<void()>& run) { core_.console_.Answer(run); }
std::vector<std::string> HostConsole::Complete(std::string_view line) const { return core_.console_.Complete(line); }
std::uint64_t HostConsole::FailedCommands() const { return core_.console_.Failed(); }
std::uint64_t HostConsole::FailedScriptCommands() const { return core_.console_.Failed(LineSource::Script); }
bool HostConsole::HasHeldCommands() const { return core_.console_.HasHeld(); }

// [SECTION] Cvars

const std::shared_ptr<CVarSlot>& HostCvars::Find(std::string_view name) const { return core_.registry_.FindCvar(name); }
// A ticket with serial 0 means that no cvar has this name.
Ticket HostCvars::TicketOf(std::string_view name) const { return core_.registry_.CvarTicket(name); }
// The list is the caller's own and shares ownership of the slots, so a plug-in unloaded during a
// walk over it neither breaks the walk nor frees a slot.
std::vector<std::shared_ptr<CVarSlot>> HostCvars::All() const { return core_.registry_.Cvars(); }
std::optional<CvarRegistration> HostCvars::Registration(std::string_view cvarName) const {
    const CvarRegistration* found = core_.registry_.Registration(cvarName);
    // Copied out, so the answer outlives the registry's entry.
    return found ? std::optional<CvarRegistration>(*found) : std::nullopt;
}

bool HostCvars::Set(const std::shared_ptr<CVarSlot>& cvar, std::string_view text) {
    // Takes the same path as a plug-in's wrapper (Core::SetCvarValue). CVarSlot::Store alone would
    // change the value and do nothing further.
    return core_.console_.SetCvar(cvar, text);
}

bool HostCvars::WriteConfig() { return core_.WriteConfig(); }
void HostCvars::RefreshSettingsPages() { core_.RefreshSettingsPages(); }
// Empty until the first RefreshSettingsPages. Each refresh assigns a new list over this one, so do
// not keep references to its pages across it.
const std::vector<SettingsPage>& HostCvars::SettingsPages() const { return core_.SettingsPages(); }

// [SECTION] Plug-ins

bool HostPlugins::Load(std::string_view name) { return core_.loader_.Load(name); }
bool HostPlugins::Unload(std::string_view name) { return core_.loader_.Unload(name); }
void HostPlugins::UnloadAll() { core_.loader_.UnloadAll(); }
bool HostPlugins::IsLoaded(std::string_view name) const { return core_.loader_.IsLoaded(name); }
std::vector<std::string> HostPlugins::LoadedPlugins() const { return core_.loader_.Names(); }

HostPlugins::Guest HostPlugins::AddGuest(const std::string& name) {
    const Ticket scope = core_.loader_.AddGuest(name);
    // Both wrappers are built on one scope ticket, so what is registered through either belongs to
    // the same guest.
    return {std::make_shared<CVarManagerWrapper>(scope), std::make_shared<GameWrapper>(scope)};
}

void HostPlugins::RemoveGuest(const std::string& name) { core_.loader_.RemoveGuest(name); }
void HostPlugins::SetWatching(bool on) { watch_.SetOn(on); }
bool HostPlugins::Watching() const { return watch_.On(); }
// The look that RunFrames takes after each frame and Execute after each line. A caller that drives
// Tick and DrawFrame itself has to ask for it here.
void HostPlugins::ReloadChanged() { watch_.Look(); }

std::size_t HostPlugins::DrawableCount() const { return core_.registry_.DrawableCount(); }
std::size_t HostPlugins::HookCount(std::string_view eventName) const { return core_.registry_.HookCount(eventName); }
std::size_t HostPlugins::NotifierCount() const { return core_.registry_.NotifierCount(); }
std::size_t HostPlugins::BindingCount() const { return core_.registry_.BindingCount(); }
std::vector<std::string> HostPlugins::NotifierNames() const {
    std::vector<std::string> names;
    for (const auto& [name, notifier] : core_.registry_.Notifiers()) names.push_back(name);
    return names;
}
std::vector<std::string> HostPlugins::HookedEvents() const { return core_.registry_.HookedEvents(); }

// [SECTION] Frames

void HostFrames::RunFrames(std::uint64_t count) {
    // One frame at a time, not the whole count at once, so that a changed library is noticed
    // between frames, when no drawing is under way. A count of 0 does not look at all.
    for (std::uint64_t i = 0; i < count; ++i) {
        core_.RunFrames(1);
        watch_.Look();
    }
}
// Runs the console lines that are due before the session driver, so the driver already sees their
// effects.
void HostFrames::Tick() { core_.Tick(); }
// Draws without running the ticks that are due; only RunFrames keeps the two in step.
void HostFrames::DrawFrame() { core_.DrawFrame(); }
std::uint64_t HostFrames::TickCount() const { return core_.clock_.Ticks(); }
std::uint64_t HostFrames::FrameCount() const { return core_.clock_.Frames(); }
std::int64_t HostFrames::NowMicroseconds() const { return core_.clock_.NowMicroseconds(); }
// Core writes the clock's rates back into the options when it is built, so this is the rate in
// force, even if the host asked for another.
int HostFrames::TicksPerSecond() const { return core_.Options().ticksPerSecond; }
int HostFrames::FramesPerSecond() const { return core_.Options().framesPerSecond; }
GameSession& HostFrames::Session() { return core_.Session(); }
// Replaces the driver set before; an empty one leaves the session to itself, as Tick checks before
// calling.
void HostFrames::SetSessionDriver(SessionDriver driver) { core_.SetSessionDriver(std::move(driver)); }
void HostFrames::FireEvent(const std::string& eventName) { core_.registry_.Fire(eventName); }

// [SECTION] Outputs

void HostOutputs::OnFrame(FrameSink sink) { core_.OnFrame(std::move(sink)); }
// The same frame the sinks are given. Copy what has to outlast the next DrawFrame.
const Frame& HostOutputs::LastFrame() const { return core_.LastFrame(); }

}  // namespace trendora::host
