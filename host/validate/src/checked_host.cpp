/*
 * Runs a plug-in host under watch: every console line, frame, tick and event goes through a method
 * that first tells the parent's beat what is about to run. Frames and lines are checked for floods
 * of output, drawn frames for absurd calls, and each release of a plug-in for threads and files
 * left behind. The first failure is kept with the place it happened, and from then on the stepping
 * methods do nothing, so callers can chain steps and look at the outcome once. The baselines taken
 * at construction decide what counts as left behind.
 */
#include "checked_host.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <system_error>
#include <utility>

#include "trendora/host/console.h"
#include "trendora/host/numbers.h"
#include "trendora/host/settings_pages.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"
#include "trendora/validate/frame_check.h"
#include "trendora/validate/inputs.h"

namespace trendora::validate {
namespace {

// The first report of threads left running. It lives outside CheckedHost, so it can still be read
// when that object is gone or when Fail dropped the message because an earlier failure stood.
std::string leftThreads;
std::atomic<bool> leftThreadsSeen{false};

host::HostOptions MakeHostOptions(const CheckedHost::Options& options, OutputWatch& watch,
                                  std::function<void(std::string_view name)> released) {
    host::HostOptions host;
    host.home = options.home;
    host.fresh = options.fresh;
    host.output = watch.Sink();
    host.fault = watch.FaultSink();
    host.released = std::move(released);
    return host;
}

// The CPU time this thread has taken: what a frame costs, whatever else the machine runs.
double ThreadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Zero takes the plural: "1 hook", "0 hooks".
std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Puts a comma before each digit that has a multiple of three digits from itself to the end. For
// 1234567 that is at index 1 (6 left) and index 4 (3 left), giving 1,234,567; index 0 is excluded,
// so 123 gets no leading comma.
std::string Grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t index = 0; index < digits.size(); ++index) {
        if (index != 0 && (digits.size() - index) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[index]);
    }
    return grouped;
}

// Maps each open descriptor to what its link names, so that two readings can be compared. Empty
// when the folder cannot be listed.
std::map<int, std::string> OpenDescriptors() {
    std::map<int, std::string> open;
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return open;
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<int> fd = text::ParseWhole<int>(entry->d_name);
        if (!fd || *fd == ::dirfd(listing)) continue;  // not the listing's own
        std::error_code unreadable;
        const std::filesystem::path target =
            std::filesystem::read_symlink(std::string("/proc/self/fd/") + entry->d_name, unreadable);
        // A descriptor whose link cannot be read, for instance because another thread has just
        // closed it, is left out rather than kept with an empty target.
        if (!unreadable) open[*fd] = target.string();
    }
    ::closedir(listing);
    return open;
}

// Counts the entries of the task folder, one per thread, the calling thread included. An error
// ends the count where it stands, so a folder that cannot be opened gives 0.
std::size_t ThreadCount() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

const std::string& LeftThreads() { return leftThreads; }
bool LeftThreadsSeen() { return leftThreadsSeen.load(std::memory_order_relaxed); }

// The count is raised last, with release order, so a reader that loads the new count with acquire
// order also sees this step's text and allowance. Text too long for the buffer is cut to leave
// room for the terminating zero.
void Tell(Beat* beat, std::string_view what, std::uint32_t allowance) {
    if (!beat) return;
    beat->allowance.store(allowance, std::memory_order_relaxed);
    const std::size_t size = std::min(what.size(), sizeof beat->step - 1);
    std::memcpy(beat->step, what.data(), size);
    beat->step[size] = '\0';
    beat->count.fetch_add(1, std::memory_order_release);
}

std::string Footprint::Describe() const {
    return Count(cvars, "cvar", "cvars") + ", " + Count(bindings, "binding", "bindings") + ", " +
           Count(commands, "command", "commands") + ", " + Count(drawables, "drawable", "drawables") + ", " +
           Count(hooks, "hook", "hooks");
}

// A time past the last bin is counted in the last one and a negative one in the first, so no frame
// is lost from the count. The slowest time is kept exactly beside the bins.
void FrameTimes::Add(double milliseconds) {
    const int bin = host::SaturatingInt(milliseconds / kBin);
    ++bins_[static_cast<std::size_t>(std::clamp(bin, 0, static_cast<int>(bins_.size()) - 1))];
    ++count_;
    slowest_ = std::max(slowest_, milliseconds);
}

// Walks the bins until the wanted rank is reached and returns that bin's upper edge, but never
// more than the slowest time seen. With 10 frames and 95 percent the rank is (950 + 99) / 100 =
// 10, the slowest frame's bin.
double FrameTimes::Quantile(unsigned percent) const {
    if (count_ == 0) return 0.0;
    const std::uint64_t wanted = (count_ * percent + 99) / 100;  // rounded up
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
        seen += bins_[bin];
        if (seen >= wanted) return std::min(slowest_, static_cast<double>(bin + 1) * kBin);
    }
    // Add raises one bin for each frame counted, so the loop falls through only for a percent
    // above 100.
    return slowest_;
}

CheckedHost::CheckedHost(const Options& options)
    : watch_(options.forward),
      host_(MakeHostOptions(options, watch_, [this](std::string_view name) { CheckReleased(name); })),
      session_(sim::SessionControl::Install(host_.Console(), host_.Frames(), options.seed)),
      random_(options.seed),
      beat_(options.beat),
      threads_(ThreadCount()),
      descriptors_(OpenDescriptors()) {
    host_.Outputs().OnFrame([this](const host::Frame& frame) { CheckFrame(frame); });
    // Raises the count alone, which shows progress inside a long step while its text and allowance
    // stay as they were.
    if (beat_) watch_.OnLongStep([this] { beat_->count.fetch_add(1, std::memory_order_release); });
}

// Unloads here, while all members are alive: a release calls back into CheckReleased, which uses
// the host and the baselines.
CheckedHost::~CheckedHost() {
    Step("unload every plug-in");
    host_.Plugins().UnloadAll();
}

// Only the first failure is kept, since later ones are often its consequences.
void CheckedHost::Fail(const std::string& what) {
    if (!Ok()) return;
    failure_ = where_.empty() ? what : where_ + ": " + what;
}

// [SECTION] Steps

void CheckedHost::Step(std::string_view what, std::uint32_t allowance) { Tell(beat_, what, allowance); }

// Returns what the console said of the line, or false without running it after an earlier failure.
// The beat is told before the line runs, so a crash or hang is put down to this line.
bool CheckedHost::Line(const std::string& line) {
    if (!Ok()) return false;
    Step(where_.empty() ? host::Quoted(line) : where_);
    watch_.BeginStep();
    const bool done = host_.Console().Execute(line);
    CheckFlood("the line " + std::string(line.size() > 60 ? line.substr(0, 60) + "..." : line));
    return done;
}

// Runs frames one at a time, so a failure in one stops the rest and each gets its own times and
// its own count of printed lines.
void CheckedHost::Frames(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count && Ok(); ++i) {
        if (beat_) Step((where_.empty() ? "" : where_ + ", ") + "frame " + std::to_string(host_.Frames().FrameCount()));
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        const auto wallStart = std::chrono::steady_clock::now();
        const double start = ThreadMilliseconds();
        watch_.BeginStep();
        host_.Frames().RunFrames(1);
        CheckFlood("one frame");
        const double cpu = ThreadMilliseconds() - start;
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        const bool waited = after.ru_nvcsw != before.ru_nvcsw;  // it gave up the processor itself
        // A frame that sleeps 20 ms and computes for 1 ms gave up the processor, so it is judged
        // at 20 ms. One merely pushed aside by other processes for 20 ms has no voluntary switch
        // and is judged at its 1 ms of CPU time.
        const double judged = waited ? std::max(wall, cpu) : cpu;
        times_.Add(cpu);
        waiting_.Add(judged);
        // The slowest frame so far is compared by its wall time if it waited and by its CPU time
        // otherwise, in line with how frames are judged.
        if (judged > (slowest_.waited ? slowest_.wall : slowest_.cpu)) slowest_ = {wall, cpu, waited};
    }
}

void CheckedHost::Ticks(std::uint64_t count) {
    for (std::uint64_t i = 0; i < count && Ok(); ++i) {
        if (beat_) Step((where_.empty() ? "" : where_ + ", ") + "tick " + std::to_string(host_.Frames().TickCount()));
        host_.Frames().Tick();
    }
}

void CheckedHost::Fire(const std::string& eventName) {
    if (!Ok()) return;
    Step(where_.empty() ? "the hooks on " + eventName : where_);
    host_.Frames().FireEvent(eventName);
}

// Runs frames until the console holds no more commands back. Reaching the limit first is not a
// failure.
void CheckedHost::Settle(std::uint64_t limit) {
    for (std::uint64_t i = 0; i < limit && Ok() && host_.Console().HasHeldCommands(); ++i) Frames(1);
}

// Faults are forgotten even without a driver, so a later CheckFaults speaks only of what happens
// after this call.
void CheckedHost::Drive(const Driver* driver) {
    if (driver) {
        SetWhere("the " + driver->what);
        Line(driver->line);
        Settle();
    }
    watch_.ForgetFaults();
}

// [SECTION] Checks

void CheckedHost::CheckFaults() {
    if (Ok() && watch_.Faults() != 0) Fail(watch_.DescribeFaults());
}

void CheckedHost::CheckLoaded(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (Ok() && !host_.Plugins().IsLoaded(name)) Fail(name + " is not loaded:\n" + watch_.Recent());
    }
}

// Counts from the last BeginStep, which must therefore come before the work being checked. Exactly
// the limit still passes.
void CheckedHost::CheckFlood(const std::string& step) {
    if (watch_.StepLines() <= kMostLinesPerStep) return;
    Fail("printed " + Grouped(watch_.StepLines()) + " lines in " + step + " (at most " + Grouped(kMostLinesPerStep) +
         " a step)");
}

void CheckedHost::CheckReleased(std::string_view name) {
    // Only the last plug-in's: another still loaded may run threads of its own.
    if (host_.Plugins().LoadedPlugins().size() > 1) return;
    // Threads first, before the slower look at descriptors: a thread left running may crash at any
    // moment now, and its crash is then reported as that of a thread left after onUnload.
    const std::size_t threads = ThreadCount();
    if (threads > threads_) leftThreadsSeen.store(true, std::memory_order_relaxed);
    CheckDescriptors(name);
    if (threads <= threads_) return;
    const std::size_t left = threads - threads_;
    const std::string what = std::string(left == 1 ? "a thread" : std::to_string(left) + " threads") +
                             " the plug-in started " + (left == 1 ? "was" : "were") +
                             " still running after onUnload (" + std::string(name) + ")";
    // Stored apart from Fail, because CheckDescriptors ran first: when files were left open as
    // well, the failure kept is theirs and this text is found only here.
    if (leftThreads.empty()) leftThreads = what;
    Fail(what);
}

void CheckedHost::CheckDescriptors(std::string_view name) {
    constexpr std::size_t kNamed = 4;
    std::vector<std::string> left;
    for (const auto& [fd, target] : OpenDescriptors()) {
        const auto before = descriptors_.find(fd);
        // The target is compared too, since a number closed and opened again on another file would
        // otherwise look unchanged. Descriptors that have been closed since the baseline are not
        // reported.
        if (before == descriptors_.end() || before->second != target)
            left.push_back(std::to_string(fd) + " (" + host::Escaped(target) + ")");
    }
    if (left.empty()) return;
    std::string what = std::string(left.size() == 1 ? "a file" : Grouped(left.size()) + " files") +
                       " the plug-in opened " + (left.size() == 1 ? "was" : "were") + " still open after onUnload (" +
                       std::string(name) + "): ";
    for (std::size_t index = 0; index < std::min(left.size(), kNamed); ++index)
        what += (index ? ", " : "") + left[index];
    if (left.size() > kNamed) what += ", ...";
    descriptors_ = OpenDescriptors();  // said once
    Fail(what);
}

// Called by the host for each frame it draws. Without a plug-in loaded any call is a failure,
// however sane its numbers.
void CheckedHost::CheckFrame(const host::Frame& frame) {
    if (!Ok()) return;
    if (host_.Plugins().LoadedPlugins().empty() && !frame.calls.empty()) {
        Fail("frame " + std::to_string(frame.number) + " drew " + std::to_string(frame.calls.size()) +
             " calls with no plug-in loaded");
        return;
    }
    if (const auto problem = FindAbsurdCall(frame.calls))
        Fail("frame " + std::to_string(frame.number) + ": " + *problem);
}

// [SECTION] What the loaded plug-ins hold

Footprint CheckedHost::Held() const {
    Footprint held;
    held.cvars = host_.Cvars().All().size();
    held.bindings = host_.Plugins().BindingCount();
    held.commands = host_.Plugins().NotifierCount();
    held.drawables = host_.Plugins().DrawableCount();
    for (const std::string& event : host_.Plugins().HookedEvents()) held.hooks += host_.Plugins().HookCount(event);
    return held;
}

std::vector<CvarBounds> CheckedHost::Cvars() const {
    std::vector<CvarBounds> cvars;
    for (const auto& cvar : host_.Cvars().All()) cvars.push_back({cvar->Name(), cvar->Min(), cvar->Max()});
    return cvars;
}

// Buttons of the settings pages come first; the plug-ins' commands, up to kMostCommandDrivers, are
// used only when no page has a usable button.
std::vector<Driver> CheckedHost::Drivers() {
    host_.Cvars().RefreshSettingsPages();
    std::vector<Driver> drivers;
    for (const host::SettingsPage& page : host_.Cvars().SettingsPages()) {
        for (const host::Widget& widget : page.widgets) {
            if (widget.code != host::kButton || widget.fields.size() < 2) continue;
            drivers.push_back(
                {"button " + widget.fields[0], host::JoinCommand({"settings_press", page.title, widget.fields[0]})});
        }
    }
    if (drivers.empty()) {
        for (const std::string& command : host_.Plugins().NotifierNames()) {
            if (drivers.size() == kMostCommandDrivers) break;
            drivers.push_back({"command " + command, command});
        }
    }
    return drivers;
}

std::optional<std::string> CheckedHost::CvarOutOfBounds() const {
    for (const auto& cvar : host_.Cvars().All()) {
        if (std::string outside = CheckBounds(*cvar); !outside.empty()) return outside;
    }
    return std::nullopt;
}

// [SECTION] Seeds and sets

std::uint64_t PartSeed(std::uint64_t seed, std::string_view part) {
    // For one part, different seeds always give different results, because xor and multiplying by
    // an odd number can both be undone in 64 bits.
    std::uint64_t mixed = 0xCBF29CE484222325ULL ^ seed;  // FNV-1a over the name, from the seed
    for (const char c : part) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits, which
        // would make the result depend on whether char is signed.
        mixed ^= static_cast<unsigned char>(c);
        mixed *= 0x100000001B3ULL;
    }
    return mixed;
}

// Sorted, so that the same plug-ins loaded in another order give an equal list.
std::vector<std::string> LoadedSet(const host::Host& host) {
    std::vector<std::string> names = host.Plugins().LoadedPlugins();
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace trendora::validate
