// The validator's run: the target found, a host folder made for the run, the groups run in child
// processes in order, and the table printed as each check ends.
//
// [SECTION] The target
// [SECTION] The run's host folder
// [SECTION] The table
// [SECTION] The run
#include "trendora/validate/validator.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "checks.h"
#include "isolation.h"
#include "trendora/host/shown_text.h"
#include "trendora/support/real_time.h"
#include "trendora/text_tools.h"
#include "trendora/validate/memory.h"

namespace trendora::validate {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Joined to the shared data folder in RunValidator, which hands the full path to the checks as
// context.matchFile.
constexpr const char* kMatchFile = "ranked-2v2-match.positions.json";

// The base name a library is loaded by: its file name without ".so".
std::string BaseName(const fs::path& file) {
    // "demo.so" gives "demo"; "demo.so.1" has the extension ".1", so it keeps its whole file name.
    return file.extension() == ".so" ? file.stem().string() : file.filename().string();
}

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// [SECTION] The target

host::Result<Target> FindTarget(std::string_view nameOrFile, const fs::path& home) {
    const std::string given(nameOrFile);
    std::error_code error;
    // A slash or a ".so" ending makes the argument a file; anything else is looked up by name in
    // the plugins folder. The size test keeps substr from starting before the text, and leaves a
    // bare ".so" to be treated as a name.
    const bool file = given.find('/') != std::string::npos ||
                      (given.size() > 3 && text::EqualsIgnoringCase(given.substr(given.size() - 3), ".so"));
    if (file) {
        // Made absolute because RunHome links to this path from another folder, where a relative
        // link would resolve wrongly. The normal form also lets Make recognise the target by
        // comparing paths while it lists the fellows.
        const fs::path path = fs::absolute(given, error).lexically_normal();
        if (!fs::exists(path, error)) return host::Fail(host::Quoted(given) + " cannot be opened: no such file");
        if (!fs::is_regular_file(path, error)) return host::Fail(host::Quoted(given) + " is not a file");
        return Target{BaseName(path), path, path.parent_path()};
    }
    const fs::path folder = fs::absolute(home / "plugins", error).lexically_normal();
    std::vector<std::string> there;
    // A folder that is missing or cannot be read ends the loop at once, so it is reported like an
    // empty one: "it holds none".
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".so") continue;
        // Case is ignored in the match, but the target takes the spelling on disk: "DEMO" finds
        // demo.so and is named "demo".
        if (text::EqualsIgnoringCase(it->path().stem().string(), given)) {
            return Target{it->path().stem().string(), it->path(), folder};
        }
        there.push_back(it->path().stem().string());
    }
    // Directory order is unspecified; sorting keeps the message the same from run to run.
    std::sort(there.begin(), there.end());
    std::string names;
    for (const std::string& name : there) names += (names.empty() ? "" : ", ") + name;
    return host::Fail("no plug-in named \"" + given + "\" in " + folder.string() +
                      (names.empty() ? " (it holds none)" : " (it holds " + names + ")") +
                      "; give a library's path to validate one elsewhere");
}

std::string DescribeStrictness() {
    const Amounts one = AmountsFor(1);
    const Amounts two = AmountsFor(2);
    // Recovers the formula from its values at S = 1 and S = 2, so the text follows AmountsFor
    // without a second copy of the numbers. 5 and 7 give step 2 and base 3, shown as "3+2*S"; 1
    // and 2 give just "S". It holds only for amounts linear in S, and the unsigned subtractions
    // need atOne <= atTwo and a step no larger than atOne.
    auto rule = [](std::uint64_t atOne, std::uint64_t atTwo) {
        const std::uint64_t step = atTwo - atOne;
        const std::uint64_t base = atOne - step;
        return (base ? std::to_string(base) + "+" : std::string()) + (step == 1 ? "" : std::to_string(step) + "*") +
               "S";
    };
    return "at strictness S: " + rule(one.reloads, two.reloads) + " loads and unloads, " +
           rule(one.stressCycles, two.stressCycles) + " stress cycles, " + rule(one.valuesPerCvar, two.valuesPerCvar) +
           " values across each cvar's bounds and " + rule(one.randomValues, two.randomValues) + " at random, " +
           rule(one.linesPerCommand, two.linesPerCommand) + " lines per command, " +
           rule(one.firesPerEvent, two.firesPerEvent) + " fires of each hooked function per phase, " +
           rule(one.framesPerPhase, two.framesPerPhase) + " frames per phase, a soak of " +
           rule(one.soakSeconds, two.soakSeconds) + " simulated seconds";
}

namespace {

// [SECTION] The run's host folder: the plug-in and its fellows linked into plugins/, removed after.

class RunHome {
public:
    static host::Result<RunHome> Make(const Target& target, const fs::path& installedPlugins) {
        std::error_code error;
        RemoveAbandoned(fs::temp_directory_path(error));
        std::string pattern =
            (fs::temp_directory_path(error) / (kFolderPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
        // mkdtemp overwrites the six X's in place, so from here on pattern holds the real folder's
        // path.
        if (!mkdtemp(pattern.data())) {
            return host::Fail("no host folder for the run in " + fs::temp_directory_path(error).string());
        }
        // From here the folder has an owner: any later return, the failed link included, removes
        // it through the destructor.
        RunHome home(pattern);
        const fs::path plugins = home.path_ / "plugins";
        fs::create_directories(plugins / "settings", error);
        for (fs::directory_iterator it(target.fellows, error), end; !error && it != end; it.increment(error)) {
            std::error_code linkError;
            // The target is left out here because it gets its own link below, named after
            // target.name. A fellow that cannot be linked is passed over, its error kept in
            // linkError.
            if (it->path().extension() == ".so" && it->path() != target.library) {
                fs::create_symlink(it->path(), plugins / it->path().filename(), linkError);
            }
        }
        // This call resets error, so the test below judges the target's link alone; trouble while
        // listing the fellows does not fail the run.
        fs::create_symlink(target.library, plugins / (target.name + ".so"), error);
        if (error) {
            return host::Fail("cannot link " + target.library.string() + " into " + plugins.string() + ": " +
                              error.message());
        }
        // The installed plug-ins of other names, as the host finds them after those beside the target.
        if (!installedPlugins.empty()) {
            std::error_code listError;
            std::vector<std::string> linked;
            for (fs::directory_iterator it(plugins, listError), end; !listError && it != end; it.increment(listError)) {
                // Names are gathered before any installed plug-in is linked, so what lies beside
                // the target wins: with Demo.so already there, an installed demo.so is skipped, as
                // case is ignored.
                linked.push_back(it->path().filename().string());
            }
            for (fs::directory_iterator it(installedPlugins, listError), end; !listError && it != end;
                 it.increment(listError)) {
                const std::string file = it->path().filename().string();
                const auto taken = [&](const std::string& name) { return text::EqualsIgnoringCase(name, file); };
                std::error_code linkError;
                if (it->path().extension() == ".so" && std::none_of(linked.begin(), linked.end(), taken)) {
                    fs::create_symlink(it->path(), plugins / file, linkError);
                }
            }
        }
        return home;
    }

    // The source must be left with an empty path, which a plain path move does not promise;
    // otherwise its destructor would delete the folder the new object now owns.
    RunHome(RunHome&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    RunHome& operator=(RunHome&&) = delete;
    ~RunHome() {
        std::error_code error;
        // remove_all deletes symbolic links without following them, so the libraries they point to
        // stay.
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    const fs::path& Path() const { return path_; }

private:
    static constexpr const char* kFolderPrefix = "trendora-validate-";

    // The folders of runs whose process is gone (killed before it could remove its own): the
    // process's id is in the name, "trendora-validate-PID-XXXXXX". Only this user's folders, and
    // not those of a process that still runs (or of one that took a gone one's id).
    static void RemoveAbandoned(const fs::path& temp) {
        std::error_code error;
        const std::string_view prefix = kFolderPrefix;
        for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            // In "trendora-validate-4711-aB3xYz" the prefix is 18 characters and the next dash is
            // at 22, so the id parsed is "4711".
            const std::size_t dash = name.find('-', prefix.size());
            if (dash == std::string::npos) continue;
            const auto owner =
                text::ParseWhole<int>(std::string_view(name).substr(prefix.size(), dash - prefix.size()));
            struct stat about {};
            // lstat does not follow links, so a symbolic link with a fitting name is not taken for
            // a folder. Ids of 0 and below are refused because kill would read them as process
            // groups, not as one process.
            if (!owner || *owner <= 0 || lstat(it->path().c_str(), &about) != 0 || !S_ISDIR(about.st_mode) ||
                about.st_uid != getuid()) {
                continue;
            }
            // Signal 0 delivers nothing and only asks whether the process exists. A refusal for
            // lack of permission also means it exists, so ESRCH alone counts as gone.
            if (kill(*owner, 0) == 0 || errno != ESRCH) continue;
            std::error_code removeError;
            fs::remove_all(it->path(), removeError);
        }
    }

    explicit RunHome(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// [SECTION] The table

const char* VerdictName(Verdict verdict) {
    return verdict == Verdict::Pass ? "PASS" : verdict == Verdict::Fail ? "FAIL" : "SKIP";
}

std::string Duration(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10.0 ? "%.2f s" : "%.1f s", seconds);
    return text;
}

// Column widths are settled in the constructor from the names of all checks, since rows are
// printed as results come in and cannot be realigned later.
class Table {
public:
    Table(const std::vector<std::ostream*>& outs, std::uint64_t seed) : outs_(outs), seed_(std::to_string(seed)) {
        for (const Check& check : Checks()) nameWidth_ = std::max(nameWidth_, std::string_view(check.name).size());
        seedWidth_ = std::max<std::size_t>(seed_.size(), 4);
    }

    void Header(const ValidateOptions& options) {
        Put("validate: " + options.target.name + " (" + options.target.library.string() + "), strictness " +
            std::to_string(options.strictness) + ", seed " + seed_ +
            (HeapChecked()      ? ", heap checked by glibc"
             : UnderSanitizer() ? ", heap checked by the sanitizers"
                                : ""));
        Put(Cells("CHECK", "RESULT", "TIME", "SEED") + "DETAIL");
    }

    // A pass or skip has its text on the row itself; a failure has it underneath, one indented
    // line for each line of text, with the row's trailing padding cut.
    void Row(const Check& check, const Outcome& outcome) {
        const CheckResult& result = outcome.result;
        const bool below = result.verdict == Verdict::Fail;
        std::string row = Cells(check.name, VerdictName(result.verdict), Duration(outcome.seconds), seed_);
        Put(below ? Trimmed(row) : row + result.text);
        if (!below) return;
        std::size_t start = 0;
        // For "a\nb" start goes 0, 2, 4 and the loop ends past the size of 3. With <=, empty text
        // still gives one indented line, and a final newline gives an empty one.
        while (start <= result.text.size()) {
            const std::size_t end = std::min(result.text.find('\n', start), result.text.size());
            Put("    " + result.text.substr(start, end - start));
            start = end + 1;
        }
    }

    void Summary(const ValidateReport& report, const std::string& replay) {
        std::string counts = std::to_string(report.passed) + " passed";
        if (report.failed) counts += ", " + std::to_string(report.failed) + " failed";
        if (report.skipped) counts += ", " + std::to_string(report.skipped) + " skipped";
        // Counts only checks that reported a result, so a stopped run shows fewer than the table
        // of checks holds.
        const std::size_t ran = report.passed + report.failed + report.skipped;
        Put("validate: " + Plural(ran, "check", "checks") + " in " + Duration(report.seconds) + ": " + counts);
        if (report.stoppedBy != 0) {
            Put(std::string("validate: stopped by ") + (report.stoppedBy == SIGINT ? "SIGINT" : "SIGTERM") +
                " before every check ran");
        }
        if (report.failed && !replay.empty()) Put("validate: replay with " + replay);
    }

private:
    std::string Cells(std::string_view name, std::string_view verdict, std::string_view time, std::string_view seed) {
        return Pad(name, nameWidth_ + 2) + Pad(verdict, 8) + Pad(time, 10) + Pad(seed, seedWidth_ + 2);
    }
    static std::string Pad(std::string_view text, std::size_t width) {
        std::string padded(text);
        // At least one space always follows the text, so a cell wider than its column pushes the
        // rest along instead of running into it.
        padded.resize(std::max(width, padded.size() + 1), ' ');
        return padded;
    }
    static std::string Trimmed(std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    void Put(const std::string& line) {
        // std::endl flushes, so a row is visible while the next check is still running.
        for (std::ostream* out : outs_) *out << line << std::endl;
    }

    // Held by reference: the vector and its streams must outlive the table.
    const std::vector<std::ostream*>& outs_;
    std::string seed_;
    std::size_t nameWidth_ = 5;
    std::size_t seedWidth_ = 4;
};

}  // namespace

// [SECTION] The run

std::uint64_t ChildMemoryLimit(int strictness) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // Strictness 1 gives 1280 MiB and 3 gives 1792 MiB. Values below 1 count as 1, which also
    // keeps a negative from wrapping in the cast.
    const std::uint64_t wanted = (1024 + 256 * static_cast<std::uint64_t>(std::max(strictness, 1))) * kMiB;
    // Well inside the machine: at most a quarter of its memory (and never under 512 MiB).
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when it cannot tell; the wanted amount then stands uncapped.
    if (pages <= 0 || pageSize <= 0) return wanted;
    const std::uint64_t quarter = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
    // With 4 GiB at strictness 1, the quarter of 1024 MiB wins over 1280. The floor is applied
    // last, so a 1 GiB machine gets 512 MiB, more than its quarter.
    return std::max<std::uint64_t>(std::min(wanted, quarter), 512 * kMiB);
}

// Only a host folder that cannot be made yields a Fail. Failed checks and a stop by signal still
// return a report, so callers must look at failed and stoppedBy.
host::Result<ValidateReport> RunValidator(const ValidateOptions& options) {
    ValidateReport report;
    const auto start = Clock::now();
    // Lives until the function returns, so the folder outlasts every group and is removed
    // afterwards.
    host::Result<RunHome> home = RunHome::Make(options.target, options.installedPlugins);
    if (!home) return host::Fail(home.Error());
    Table table(options.outs, options.seed);
    table.Header(options);

    support::StopSignals signals;  // SIGINT and SIGTERM stop the run; the check under way goes with it
    IsolationOptions isolation;
    CheckContext& context = isolation.context;
    context.plugin = options.target.name;
    context.library = options.target.library;
    context.home = home->Path();
    context.matchFile = fs::path(TRENDORA_SHARED_DATA).lexically_normal() / kMatchFile;
    context.strictness = options.strictness;
    context.seed = options.seed;
    // Strictness 1 allows 90 seconds, or 360 under the sanitizers.
    isolation.limitSeconds = (60.0 + 30.0 * options.strictness) * (UnderSanitizer() ? 4.0 : 1.0);
    // The sanitizers reserve terabytes of address space for their shadow: no limit under them.
    isolation.memoryBytes = UnderSanitizer() ? 0 : ChildMemoryLimit(options.strictness);
    // Captures signals by reference, which works because signals is declared before isolation and
    // so is destroyed after it. SIGTERM is asked first and wins when both have arrived.
    isolation.stopRequested = [&signals] {
        if (signals.Terminated()) return SIGTERM;
        return signals.TakeInterrupt() ? SIGINT : 0;
    };

    const auto checks = Checks();
    // One slot per check, at the same index as in checks. done dereferences its slot, so the
    // outcome must be stored before done is called.
    std::vector<std::optional<Outcome>> results(checks.size());
    const auto done = [&](std::size_t index) {
        const Outcome& outcome = *results[index];
        table.Row(checks[index], outcome);
        ++(outcome.result.verdict == Verdict::Pass   ? report.passed
           : outcome.result.verdict == Verdict::Fail ? report.failed
                                                     : report.skipped);
    };
    // Neighbouring checks with equal group text run together: groups a, a, b give {0, 1} and then
    // {2}. A group's checks must therefore stand side by side in Checks(), or they are split over
    // several runs. Each pass takes at least the check at first, so the loop moves on, and a
    // nonzero stoppedBy ends it before the next group.
    for (std::size_t first = 0; first < checks.size() && report.stoppedBy == 0;) {
        std::vector<std::size_t> group;
        for (std::size_t index = first;
             index < checks.size() && std::string_view(checks[index].group) == checks[first].group; ++index) {
            group.push_back(index);
        }
        first += group.size();
        report.stoppedBy = RunIsolated(group, isolation, results, done);
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    table.Summary(report, options.replay);
    return report;
}

}  // namespace trendora::validate
