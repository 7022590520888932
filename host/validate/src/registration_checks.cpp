// The registrations group: everything the plug-in registers, found in the host once it is loaded:
// each cvar set across its bounds, beyond them and to junk; each command run with words of every
// kind; each hooked game function fired. Nothing may throw, and no cvar may be left outside its
// bounds; a frame follows each step, so a value that breaks drawing shows too.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "trendora/host/console.h"
#include "trendora/host/shown_text.h"
#include "trendora/validate/inputs.h"

namespace trendora::validate {
namespace {

// Junk beyond kOddCvarTexts: other spellings of no number, numbers no float holds, digits that
// are no ASCII digits (a full-width one, an Arabic-Indic three); and two long texts, below.
constexpr std::string_view kJunkCvarTexts[] = {
    "NaN",   "-nan", "infinity", "1e400", "-1e400", "1e300",        " ",        "1,5", "12 34",
    "0.5.5", "5;6",  "\t",       "0b1",   "1_000",  "\xef\xbc\x91", "\xd9\xa3",
};

std::string Number(double value) { return host::FormatFloat(static_cast<float>(value)); }

// Values across a cvar's bounds (ends included), just beyond and far beyond them, and junk.
std::vector<std::string> SweepTexts(const CvarBounds& cvar, std::uint64_t across) {
    const double low = cvar.min ? *cvar.min : -1e6;
    const double high = cvar.max ? *cvar.max : 1e6;
    std::vector<std::string> texts;
    for (std::uint64_t step = 0; step < across; ++step) {
        const double at = across < 2 ? low : low + (high - low) * static_cast<double>(step) / (across - 1.0);
        texts.push_back(Number(at));
    }
    const double span = std::max(1.0, high - low);
    for (const double beyond : {low - 1.0, high + 1.0, low - span, high + span, -1e30, 1e30, -3.4e38, 3.4e38}) {
        texts.push_back(Number(beyond));
    }
    for (const std::string_view odd : kOddCvarTexts) texts.emplace_back(odd);
    for (const std::string_view junk : kJunkCvarTexts) texts.emplace_back(junk);
    texts.emplace_back(400, '9');
    texts.emplace_back(5000, 'x');
    return texts;
}

// Words for a command: none, numbers small and large, odd words, text, many words, a long word.
std::vector<std::string> RandomWords(sim::Random& random) {
    std::vector<std::string> words;
    switch (random.Below(9)) {
        case 0:
            break;
        case 1:
            words.push_back(std::to_string(random.Below(10)));
            break;
        case 2:
            words.push_back(Number(random.Between(-1e6, 1e6)));
            break;
        case 3:
            words.emplace_back(kOddCommandWords[random.Below(std::size(kOddCommandWords))]);
            break;
        case 4:
            words.push_back((random.Chance(0.5) ? "-" : "") + std::string(20 + random.Below(20), '9'));
            break;
        case 5: {
            std::string text;
            for (std::uint64_t i = 1 + random.Below(20); i > 0; --i)
                text.push_back(static_cast<char>(33 + random.Below(94)));
            words.push_back(text);
            break;
        }
        case 6:
            for (std::uint64_t i = 2 + random.Below(19); i > 0; --i) words.push_back(std::to_string(random.Below(10)));
            break;
        case 7:
            words.emplace_back(1000 + random.Below(4000), static_cast<char>('a' + random.Below(26)));
            break;
        default:
            words.emplace_back(kOddCvarTexts[random.Below(std::size(kOddCvarTexts))]);
            break;
    }
    return words;
}

// A frame after a step: its faults count only when the plug-in drew without one before the steps
// began (else a drawable faults on its own, which the drawing checks report).
void FrameAfter(CheckedHost& run, bool drawsCleanly) {
    run.Frames(1);
    if (drawsCleanly) {
        run.CheckFaults();
    } else {
        run.Watch().ForgetFaults();
    }
}

// Runs a driving line and a frame as setup: whether the plug-in then draws without a fault.
bool DrawsCleanlyAfter(CheckedHost& run, const Driver* driver) {
    run.Drive(driver);
    run.Frames(1);
    const bool clean = run.Watch().Faults() == 0;
    run.Watch().ForgetFaults();
    return clean;
}

// Why a console cannot type a cvar's or command's name as one word, or empty when it can.
std::string Untypeable(const std::string& name) {
    constexpr std::size_t kLongestName = 128;
    if (name.empty()) return "empty";
    std::vector<std::string> why;
    const auto has = [&name](auto test) { return std::any_of(name.begin(), name.end(), test); };
    if (has([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; })) {
        why.emplace_back("white space");
    }
    if (has([](char c) { return c == ';'; })) why.emplace_back("';'");
    if (has([](char c) { return c == '"' || c == '\''; })) why.emplace_back("a quote");
    if (has([](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && !std::isspace(byte)) || byte == 0x7f;
        })) {
        why.emplace_back("a control character");
    }
    if (name.size() > kLongestName) why.push_back("longer than " + std::to_string(kLongestName) + " bytes");
    std::string joined;
    for (const std::string& reason : why) joined += (joined.empty() ? "" : ", ") + reason;
    return joined;
}

// More of a kind than a plug-in registers by design: a loop's mistake, and a console whose lists
// and lookups no one can use.
constexpr std::size_t kMostRegistrations = 1000;

// Fails when the plug-in holds more of a kind than kMostRegistrations, saying how many.
void CheckCount(CheckedHost& run, std::size_t count, const char* kind) {
    if (count <= kMostRegistrations) return;
    run.Fail("registers " + Grouped(count) + " " + kind + " (at most " + Grouped(kMostRegistrations) + ")");
}

// Fails when a name cannot be typed at a console, each shown escaped with why.
void CheckNames(CheckedHost& run, const std::vector<std::string>& names, const char* kind) {
    constexpr std::size_t kNamed = 6;
    std::vector<std::string> bad;
    for (const std::string& name : names) {
        if (const std::string why = Untypeable(name); !why.empty())
            bad.push_back(host::Quoted(name) + " (" + why + ")");
    }
    if (bad.empty()) return;
    std::string text = std::to_string(bad.size()) + " " + kind + (bad.size() == 1 ? " name" : " names") +
                       " a console cannot type as one word: ";
    for (std::size_t index = 0; index < std::min(bad.size(), kNamed); ++index) text += (index ? ", " : "") + bad[index];
    if (bad.size() > kNamed) text += ", ...";
    run.Fail(text);
}

}  // namespace

// [SECTION] registrations.cvars

CheckResult CheckCvars(const CheckContext& context) {
    CheckedHost run(context.HostOptions());
    if (!SetUp(run, context)) return Finish(run, {});
    const std::vector<CvarBounds> cvars = run.Cvars();
    if (cvars.empty()) return CheckResult::Skip("registers no cvars");
    std::vector<std::string> names;
    for (const CvarBounds& cvar : cvars) names.push_back(cvar.name);
    CheckCount(run, cvars.size(), "cvars");
    CheckNames(run, names, "cvar");
    if (!run.Ok()) return Finish(run, {});
    const std::vector<Driver> drivers = run.Drivers();
    const Amounts amount = context.Amount();
    std::uint64_t sets = 0;
    bool drawsCleanly = true;

    auto set = [&](const CvarBounds& cvar, const std::string& text) {
        auto& host = run.Host();
        run.SetWhere(host::Escaped(cvar.name) + " set to " + host::Quoted(text));
        const auto slot = host.Cvars().Find(cvar.name);
        if (!slot) return;  // gone with a plug-in a line unloaded
        const std::string before = slot->Text();
        run.Line(host::JoinCommand({cvar.name, text}));
        ++sets;
        run.CheckFaults();
        if (!run.Ok()) return;
        if (const auto after = host.Cvars().Find(cvar.name); !after) {
            run.Fail("the cvar went away");
        } else if (const std::string wrong = CheckStoredValue(*after, text, before); !wrong.empty()) {
            run.Fail(wrong);
        } else if (const auto outside = run.CvarOutOfBounds()) {
            run.Fail(*outside);
        }
        FrameAfter(run, drawsCleanly);
    };

    for (std::size_t index = 0; index < cvars.size() && run.Ok(); ++index) {
        // Each cvar is swept while the plug-in draws something: the next of its driving lines.
        drawsCleanly = DrawsCleanlyAfter(run, drivers.empty() ? nullptr : &drivers[index % drivers.size()]);
        for (const std::string& text : SweepTexts(cvars[index], amount.valuesPerCvar)) {
            if (run.Ok()) set(cvars[index], text);
        }
    }
    for (std::uint64_t count = 0; count < amount.randomValues && run.Ok(); ++count) {
        const CvarBounds& cvar = cvars[run.Random().Below(cvars.size())];
        set(cvar, RandomCvarText(run.Random(), cvar.min, cvar.max));
    }
    run.SetWhere({});
    return Finish(run, std::to_string(cvars.size()) + " cvars, " + std::to_string(sets) +
                           " values across, beyond and junk: every value within its bounds");
}

// [SECTION] registrations.commands

CheckResult CheckCommands(const CheckContext& context) {
    CheckedHost run(context.HostOptions());
    if (!SetUp(run, context)) return Finish(run, {});
    const std::vector<std::string> commands = run.Host().Plugins().NotifierNames();
    if (commands.empty()) return CheckResult::Skip("registers no commands");
    CheckCount(run, commands.size(), "commands");
    CheckNames(run, commands, "command");
    if (!run.Ok()) return Finish(run, {});
    const bool drawsCleanly = DrawsCleanlyAfter(run, nullptr);
    const std::uint64_t perCommand = context.Amount().linesPerCommand;
    // Each command alone and with a few plain words first, then with words drawn at random.
    const std::vector<std::vector<std::string>> first = {{}, {"0"}, {"1"}, {"-1"}, {"abc"}, {""}};
    std::uint64_t lines = 0;
    for (const std::string& command : commands) {
        for (std::uint64_t count = 0; count < std::max<std::uint64_t>(perCommand, first.size()) && run.Ok(); ++count) {
            host::Command words = {command};
            const std::vector<std::string> more = count < first.size() ? first[count] : RandomWords(run.Random());
            words.insert(words.end(), more.begin(), more.end());
            const std::string line = host::JoinCommand(words);
            run.SetWhere(host::Quoted(line));
            run.Line(line);
            ++lines;
            run.CheckFaults();
            FrameAfter(run, drawsCleanly);
        }
    }
    run.SetWhere({});
    return Finish(run, std::to_string(commands.size()) + (commands.size() == 1 ? " command, " : " commands, ") +
                           std::to_string(lines) + " lines with words of every kind");
}

// [SECTION] registrations.hooks

CheckResult CheckHooks(const CheckContext& context) {
    CheckedHost run(context.HostOptions());
    if (!SetUp(run, context)) return Finish(run, {});
    const std::vector<Driver> drivers = run.Drivers();
    const std::uint64_t fires = context.Amount().firesPerEvent;
    std::set<std::string> hooked;
    std::uint64_t fired = 0;
    // Hooks as the plug-in holds them after loading, then after each line that drives it.
    for (std::size_t phase = 0; phase <= drivers.size() && run.Ok(); ++phase) {
        const Driver* driver = phase == 0 ? nullptr : &drivers[phase - 1];
        run.Drive(driver);
        run.SetWhere(driver ? "after the " + driver->what : std::string());
        CheckCount(run, run.Held().hooks, "hooks");
        for (const std::string& event : run.Host().Plugins().HookedEvents()) {
            if (!run.Ok()) break;
            hooked.insert(event);
            run.SetWhere(event + " fired" + (driver ? " after the " + driver->what : ""));
            for (std::uint64_t count = 0; count < fires && run.Ok(); ++count) {
                run.Fire(event);
                ++fired;
                run.CheckFaults();
            }
        }
    }
    run.SetWhere({});
    if (run.Ok() && hooked.empty()) {
        return CheckResult::Skip("hooks no game function, after loading nor after the lines that drive it");
    }
    std::string names;
    for (const std::string& event : hooked) names += (names.empty() ? "" : ", ") + event;
    return Finish(run, std::to_string(hooked.size()) + (hooked.size() == 1 ? " game function" : " game functions") +
                           " (" + names + "), fired " + std::to_string(fired) + " times");
}

}  // namespace trendora::validate
