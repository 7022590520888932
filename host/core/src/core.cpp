#include "core.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "sdk_calls.h"
#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

// HOME/plugins first: an author's build there stands in for an installed plug-in of the same name.
std::vector<std::filesystem::path> PluginFolders(const HostOptions& options) {
    std::vector<std::filesystem::path> folders{options.home / "plugins"};
    if (!options.installedPlugins.empty()) folders.push_back(options.installedPlugins);
    return folders;
}

}  // namespace

Core::Core(HostOptions options)
    : options_(std::move(options)),
      saved_(options_.home / "cfg"),
      clock_(options_.ticksPerSecond, options_.framesPerSecond),
      calls_(
          [this](std::string_view line) {
              Print(Stream::Notice, line);
              if (options_.fault) options_.fault(line);
          },
          [this](std::uint64_t owner) { return loader_.NameOf(owner); },
          [this](const std::string& line) { console_.Execute(line); }),
      registry_(calls_),
      loader_(PluginFolders(options_), *this, *this, calls_, registry_, options_.privateCopies),
      console_(*this, registry_, calls_, clock_, loader_, options_.home / "cfg"),
      canvas_(options_.textMetrics, options_.screenWidth, options_.screenHeight) {
    if (Result<> linked = LinkSdk(); !linked) throw std::runtime_error(linked.Error());
    options_.ticksPerSecond = clock_.TicksPerSecond();
    options_.framesPerSecond = clock_.FramesPerSecond();
    if (!options_.output) options_.output = PrintToStandardStreams;
    std::vector<std::string> problems;
    saved_.Read(problems);
    for (const std::string& problem : problems) Print(Stream::Notice, problem);
    for (const auto& [file, version] : ListSettingsFolder(SettingsFolder())) pagesSeen_[file] = {version, false};
}

Core::~Core() { loader_.UnloadAll(); }

void Core::Print(Stream stream, std::string_view line) const {
    try {
        options_.output(stream, line);
    } catch (...) {
    }
}

void Core::TellAnswer(bool starts) {
    if (!options_.answer) return;
    try {
        options_.answer(starts);
    } catch (...) {
    }
}

// [SECTION] What the SDK wrappers call

CVarWrapper Core::RegisterCvar(PluginScope& scope, const std::string& name, const std::string& defaultValue,
                               const std::string& description, bool searchable, bool hasMin, float min, bool hasMax,
                               float max, bool save) {
    const Ticket owner = scope.lifeline.Get();
    if (const Ticket existing = registry_.CvarTicket(name); existing.serial != 0) return CVarWrapper(existing, owner);
    auto cvar = std::make_shared<CVarSlot>(name, description, scope.id, hasMin, min, hasMax, max);
    cvar->Store(defaultValue);
    registry_.AddCvar(cvar, CvarRegistration{cvar->Text(), searchable, save});
    // A kept or saved value replaces the default, clamped; nothing has changed yet from the plug-in's view.
    if (auto kept = kept_.find(scope.name); kept != kept_.end() && kept->second.contains(name)) {
        cvar->Store(kept->second.extract(name).mapped());
    } else if (const auto savedValue = save && !options_.fresh ? saved_.Find(name) : std::nullopt) {
        cvar->Store(*savedValue);
        if (cvar->Text() != registry_.DefaultText(name)) savedApplied_.emplace(name, cvar->Text());
    }
    return CVarWrapper(registry_.CvarTicket(name), owner);
}

void Core::BindValueChanged(PluginScope& scope, Ticket cvar, CVarWrapper::ValueChanged callback) {
    if (const std::shared_ptr<CVarSlot>& found = registry_.FindCvar(cvar)) {
        registry_.Bind(found, scope.id, scope.lifeline.Get(), std::move(callback));
    }
}

void Core::SetCvarValue(Ticket ticket, CvarValue value) {
    if (const std::shared_ptr<CVarSlot> cvar = registry_.FindCvar(ticket)) console_.SetCvar(cvar, value);
}

void Core::RegisterNotifier(PluginScope& scope, const std::string& name, CVarManagerWrapper::Notifier callback,
                            const std::string& description) {
    registry_.AddNotifier(name, Notifier{scope.id, description, std::move(callback)});
}

void Core::RegisterDrawable(PluginScope& scope, GameWrapper::Drawable callback) {
    registry_.AddDrawable(scope.id, std::move(callback));
}

void Core::UnregisterDrawables(PluginScope& scope) { registry_.RemoveDrawables(scope.id); }

void Core::HookEvent(PluginScope& scope, const std::string& eventName, GameWrapper::EventHook callback) {
    registry_.AddHook(scope.id, eventName, std::move(callback));
}

void Core::UnhookEvent(PluginScope& scope, const std::string& eventName) { registry_.RemoveHooks(scope.id, eventName); }

// [SECTION] Plug-in lifetimes

void Core::BeforeRemoval(std::uint64_t owner) {
    bool changed = false;
    bool any = false;
    for (const auto& cvar : registry_.Cvars()) {
        if (cvar->Owner() != owner || !registry_.IsSaved(cvar->Name()) || !text::ParseDecimal(cvar->Text())) continue;
        any = true;
        changed = saved_.Keep(cvar->Name(), cvar->Text()) || changed;
    }
    if (options_.fresh) return;  // the file stays as it was
    std::error_code error;
    if (changed || (any && !std::filesystem::exists(saved_.File(), error))) {
        if (const Result<> written = saved_.Write(); !written)
            Print(Stream::Notice, "saved settings: " + written.Error());
    }
}

bool Core::WriteConfig() {
    for (const auto& cvar : registry_.Cvars()) {
        if (registry_.IsSaved(cvar->Name()) && text::ParseDecimal(cvar->Text()))
            saved_.Keep(cvar->Name(), cvar->Text());
    }
    if (const Result<> written = saved_.Write(); !written) {
        Print(Stream::Notice, "writeconfig: " + written.Error());
        return false;
    }
    const std::size_t count = saved_.Values().size();
    Print(Stream::Notice, "writeconfig: " + std::to_string(count) + (count == 1 ? " value" : " values") + " saved in " +
                              saved_.File().string());
    return true;
}

void Core::KeepValues(const std::string& plugin, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) kept_[plugin][name] = value;
}

// "settings from FILE: 4 values differ from the defaults (A = 1, B = 2, C = 3 and 1 more); ..."
void Core::AfterLoad() {
    if (savedSaid_ || savedApplied_.empty()) return;
    savedSaid_ = true;
    constexpr std::size_t kNamed = 3;
    const std::size_t count = savedApplied_.size();
    std::string named;
    std::size_t index = 0;
    for (const auto& [name, value] : savedApplied_) {
        if (index++ == kNamed) {
            named += " and " + std::to_string(count - kNamed) + " more";
            break;
        }
        named += (named.empty() ? "" : ", ") + name + " = " + value;
    }
    Print(Stream::Notice, "settings from " + saved_.File().string() + ": " + std::to_string(count) +
                              (count == 1 ? " value differs from its default" : " values differ from the defaults") +
                              " (" + named + "); reset NAME or reset PLUGIN sets " + (count == 1 ? "it" : "them") +
                              " back, --fresh starts from the defaults");
}

// [SECTION] Time and frames

void Core::Tick() {
    clock_.CountTick();
    console_.RunDue();
    if (driver_) driver_(session_, clock_.TickSeconds());
}

// The plug-ins' calls -> the frame -> each sink.
void Core::DrawFrame() {
    canvas_.BeginFrame(clock_.CountFrame());
    registry_.Draw(&canvas_);
    for (const auto& sink : frameSinks_) sink(canvas_.Current());
}

void Core::RunFrames(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
        while (clock_.TickDueBeforeNextFrame()) Tick();
        DrawFrame();
    }
}

// [SECTION] Settings pages

// What a read of the pages reports, and when:
// - A page's problems are reported at the first read of it, and again whenever it has changed;
//   a read that finds the page as it was says nothing more of it (a plug-in's load reads the
//   pages more than once).
// - The cvars a page names are checked at the first read after the page was written in this run.
//   That read is the one the plug-in's own cl_settings_refreshplugins asks for (the last step of
//   its onLoad); the line runs once onLoad has returned, as every line a plug-in sends waits for
//   the call under way, so the cvars the plug-in registered exist by then, and so do those of a
//   plug-in it loads by a line sent before (a graph's companion). Pages left from an earlier run
//   are not checked: they may name the cvars of a plug-in that is simply not loaded.
void Core::RefreshSettingsPages() {
    std::vector<PageProblem> problems;
    pages_ = ReadSettingsFolder(SettingsFolder(), problems);
    std::set<std::string> quiet;  // pages read before, unchanged since
    for (const SettingsPage& page : pages_) {
        const auto [seen, isNew] = pagesSeen_.try_emplace(page.file, PageSeen{page.version, false});
        const bool written = isNew || seen->second.version != page.version;
        if (!written && seen->second.read) quiet.insert(page.file);
        seen->second = {page.version, true};
        if (written) {
            CheckNamedCvars(
                page, [this](std::string_view name) { return registry_.FindCvar(name) != nullptr; }, problems);
        }
    }
    std::stable_sort(problems.begin(), problems.end(), [](const PageProblem& a, const PageProblem& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    for (const PageProblem& problem : problems) {
        if (quiet.contains(problem.file)) continue;
        Print(Stream::Notice,
              "settings page " + problem.file + ":" + std::to_string(problem.line) + ": " + problem.message);
    }
}

}  // namespace trendora::host
