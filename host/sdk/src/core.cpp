/*
 * Joins the parts of the host: plug-in requests go to the registry under the plug-in's id, ticks
 * drive the console and the session, and frames go from the drawables through one canvas to the
 * sinks. It also carries cvar values across plug-in lifetimes, through kept_ in memory and saved_
 * on disk. RegisterCvar reads both back, while BeforeRemoval and WriteConfig fill saved_.
 */
#include "core.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "trendora/text_tools.h"

namespace trendora::host {

// The callbacks given to calls hold only this and reach loader and console when they run, so none
// may run before both are built.
Core::Core(HostOptions options)
    : options_(std::move(options)),
      saved_(options_.home / "cfg"),
      clock(options_.ticksPerSecond, options_.framesPerSecond),
      calls([this](std::string_view line) { Print(Stream::Notice, line); },
            [this](std::uint64_t owner) { return loader.NameOf(owner); },
            [this](const std::string& line) { console.Execute(line); }),
      registry(calls),
      loader(*this),
      console(*this),
      canvas_(options_.textMetrics, options_.screenWidth, options_.screenHeight) {
    // The clock's own rates are copied back, so the options state the rates in use.
    options_.ticksPerSecond = clock.TicksPerSecond();
    options_.framesPerSecond = clock.FramesPerSecond();
    // The fallback sink must be in place before the problems below are printed.
    if (!options_.output) options_.output = PrintToStandardStreams;
    std::vector<std::string> problems;
    saved_.Read(problems);
    for (const std::string& problem : problems) Print(Stream::Notice, problem);
}

// Plug-ins go while every member still exists; members are destroyed only after this body.
Core::~Core() { loader.UnloadAll(); }

// An exception from the sink costs that line and does not reach the caller.
void Core::Print(Stream stream, std::string_view line) const {
    try {
        options_.output(stream, line);
    } catch (...) {
    }
}

// Answers can nest, and only the outermost pair is reported: start, start, end, end counts 1, 2,
// 1, 0 and calls the callback on the first and last.
void Core::TellAnswer(bool starts) {
    answering_ += starts ? 1 : -1;
    const bool outermost = starts ? answering_ == 1 : answering_ == 0;
    if (!outermost || !options_.answer) return;
    try {
        options_.answer(starts);
    } catch (...) {
    }
}

// [SECTION] What the SDK wrappers call

CVarWrapper Core::RegisterCvar(PluginScope& scope, const std::string& name, const std::string& defaultValue,
                               const std::string& description, bool searchable, bool hasMin, float min, bool hasMax,
                               float max, bool save) {
    const std::weak_ptr<PluginScope> owner = scope.weak_from_this();
    // The first registration of a name wins: a later one gets the existing cvar, and its own
    // default, bounds and description are ignored.
    if (auto existing = registry.FindCvar(name)) return CVarWrapper(existing, owner);
    auto cvar = std::make_shared<CVarSlot>(name, description, scope.id, hasMin, min, hasMax, max);
    // The default is stored before registering, so the registry records it as the slot renders it.
    cvar->Store(defaultValue);
    registry.AddCvar(cvar, CvarRegistration{cvar->Text(), searchable, save});
    // A kept or saved value replaces the default, clamped; nothing has changed yet from the plug-in's view.
    if (auto kept = kept_.find(scope.name); kept != kept_.end() && kept->second.contains(name)) {
        // Extracting the value uses it up, so it serves one registration. It goes before a saved
        // value and applies even with fresh set.
        cvar->Store(kept->second.extract(name).mapped());
    } else if (const auto savedValue = save && !options_.fresh ? saved_.Find(name) : std::nullopt) {
        cvar->Store(*savedValue);
        // Compared after storing, so a saved value that ends up equal to the default is not
        // counted.
        if (cvar->Text() != registry.DefaultText(name)) ++savedApplied_;
    }
    return CVarWrapper(cvar, owner);
}

void Core::BindValueChanged(PluginScope& scope, const std::shared_ptr<CVarSlot>& cvar,
                            CVarWrapper::ValueChanged callback) {
    registry.Bind(cvar, scope.id, scope.weak_from_this(), std::move(callback));
}

void Core::StoreCvarValue(const std::shared_ptr<CVarSlot>& cvar, const std::function<bool(CVarSlot&)>& store) {
    // Copied before store can overwrite it, as the callbacks need the old text. A refused value
    // ends here without running them.
    const std::string old = cvar->Text();
    if (!store(*cvar)) {
        Print(Stream::Notice, cvar->Name() + ": the value is not a finite number; it stays " + old);
        return;
    }
    registry.RunValueChanged(cvar, old);
}

void Core::RegisterNotifier(PluginScope& scope, const std::string& name, CVarManagerWrapper::Notifier callback,
                            const std::string& description) {
    registry.AddNotifier(name, Notifier{scope.id, description, std::move(callback)});
}

void Core::SendCommand(PluginScope& /*scope*/, const std::string& line) { calls.Send(line); }

void Core::RegisterDrawable(PluginScope& scope, GameWrapper::Drawable callback) {
    registry.AddDrawable(scope.id, std::move(callback));
}

void Core::UnregisterDrawables(PluginScope& scope) { registry.RemoveDrawables(scope.id); }

void Core::HookEvent(PluginScope& scope, const std::string& eventName, GameWrapper::EventHook callback) {
    registry.AddHook(scope.id, eventName, std::move(callback));
}

void Core::UnhookEvent(PluginScope& scope, const std::string& eventName) { registry.RemoveHooks(scope.id, eventName); }

// [SECTION] Plug-in lifetimes

void Core::BeforeRemoval(std::uint64_t owner) {
    bool changed = false;
    bool any = false;
    for (const auto& cvar : registry.Cvars()) {
        // Only this owner's cvars that are marked for saving and read as a decimal number are
        // kept.
        if (cvar->Owner() != owner || !registry.IsSaved(cvar->Name()) || !text::ParseDecimal(cvar->Text())) continue;
        any = true;
        // Keep stands left of the || so that it runs for each cvar; the other way round, the first
        // change would skip the rest.
        changed = saved_.Keep(cvar->Name(), cvar->Text()) || changed;
    }
    if (options_.fresh) return;  // the file stays as it was
    std::error_code error;
    // A missing file is written even when no value changed, provided there is one to save. The
    // error code keeps exists from throwing; on failure it returns false, which leads to a write
    // attempt.
    if (changed || (any && !std::filesystem::exists(saved_.File(), error))) {
        if (const std::string problem = saved_.Write(); !problem.empty())
            Print(Stream::Notice, "saved settings: " + problem);
    }
}

// Covers the cvars of all owners and writes whether or not anything changed, also with fresh set,
// unlike BeforeRemoval.
bool Core::WriteConfig() {
    for (const auto& cvar : registry.Cvars()) {
        if (registry.IsSaved(cvar->Name()) && text::ParseDecimal(cvar->Text())) saved_.Keep(cvar->Name(), cvar->Text());
    }
    if (const std::string problem = saved_.Write(); !problem.empty()) {
        Print(Stream::Notice, "writeconfig: " + problem);
        return false;
    }
    // Counts everything held in saved_, which can include values whose cvars are not registered
    // now.
    const std::size_t count = saved_.Values().size();
    Print(Stream::Notice, "writeconfig: " + std::to_string(count) + (count == 1 ? " value" : " values") + " saved in " +
                              saved_.File().string());
    return true;
}

void Core::KeepValues(const std::string& plugin, const std::map<std::string, std::string>& values) {
    // A newer value replaces an older one of the same name; each waits until that plug-in
    // registers the cvar.
    for (const auto& [name, value] : values) kept_[plugin][name] = value;
}

void Core::SaySavedValues() {
    // Said at most once. With nothing applied yet the flag stays unset, so a later call can still
    // speak.
    if (savedSaid_ || savedApplied_ == 0) return;
    savedSaid_ = true;
    Print(Stream::Notice,
          "settings from " + saved_.File().string() + ": " + std::to_string(savedApplied_) +
              (savedApplied_ == 1 ? " value differs from its default" : " values differ from the defaults") +
              "; --fresh starts from the defaults");
}

std::string Core::DescribeCvar(const CVarSlot& cvar) const {
    std::string bounds;
    const auto min = cvar.Min();
    const auto max = cvar.Max();
    // Both bounds are tested first, so the single-bound texts apply only when the other is absent.
    if (min && max) {
        bounds = "from " + FormatFloat(*min) + " to " + FormatFloat(*max);
    } else if (min) {
        bounds = "at least " + FormatFloat(*min);
    } else if (max) {
        bounds = "at most " + FormatFloat(*max);
    } else {
        bounds = "no bounds";
    }
    return cvar.Name() + " = " + cvar.Text() + " (default " + registry.DefaultText(cvar.Name()) + ", " + bounds +
           ") - " + cvar.Description();
}

// [SECTION] Time and frames

void Core::Tick() {
    // The order matters: the tick is counted, then due commands run, then the session steps with
    // whatever those commands changed.
    clock.CountTick();
    console.RunDue();
    if (driver_) driver_(session_, clock.TickSeconds());
}

// The plug-ins' calls -> the frame -> each sink.
void Core::DrawFrame() {
    canvas_.BeginFrame(clock.CountFrame());
    registry.Draw(&canvas_);
    // Sinks run once all drawables are done, so each receives the finished frame.
    for (const auto& sink : frameSinks_) sink(canvas_.Current());
}

void Core::RunFrames(std::uint64_t count) {
    // Due ticks come before each frame; at 120 ticks and 60 frames a second that averages two
    // ticks a frame. A count of zero does nothing.
    for (std::uint64_t i = 0; i < count; ++i) {
        while (clock.TickDueBeforeNextFrame()) Tick();
        DrawFrame();
    }
}

// [SECTION] Settings pages

void Core::RefreshSettingsPages() {
    std::vector<PageProblem> problems;
    // The whole list is replaced, so references to earlier pages do not survive a refresh.
    // Problems are reported afterwards and do not undo it.
    pages_ = ReadSettingsFolder(options_.home / "plugins" / "settings", problems);
    for (const PageProblem& problem : problems) {
        Print(Stream::Notice,
              "settings page " + problem.file + ":" + std::to_string(problem.line) + ": " + problem.message);
    }
}

}  // namespace trendora::host
