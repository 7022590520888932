// The development host on its own: the console language, cvar values, plug-in loading refusals,
// host time and the settings page reader.
#include <signal.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "trendora/host/console.h"
#include "trendora/host/cvars.h"
#include "trendora/host/numbers.h"
#include "trendora/host/settings_pages.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::testing {
namespace {

using host::Command;

TEST(ConsoleLanguage, SplitsCommandsAndWords) {
    struct Case {
        std::string_view line;
        std::vector<Command> commands;
    };
    const Case cases[] = {
        {"", {}},
        {"  ;; ", {}},
        {"Graph_MaxVal 900", {{"Graph_MaxVal", "900"}}},
        {"plugin load trendora; sleep 10; cl_settings_refreshplugins",
         {{"plugin", "load", "trendora"}, {"sleep", "10"}, {"cl_settings_refreshplugins"}}},
        {"GRAPHTEST \"0 9\"", {{"GRAPHTEST", "0 9"}}},
        {"say \"a;b\" c", {{"say", "a;b", "c"}}},
        {"x \"\"", {{"x", ""}}},
        {"x \"unclosed; still text", {{"x", "unclosed; still text"}}},
        {"\tGRAPHTEST\t 1 ", {{"GRAPHTEST", "1"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(host::ParseCommandLine(c.line), c.commands) << c.line;
    EXPECT_EQ(host::JoinCommand({"GRAPHTEST", "0 9", ""}), "GRAPHTEST \"0 9\" \"\"");

    // A line as it is being typed: the last command's words, and the word the line ends in.
    struct Typing {
        std::string_view line;
        host::Command words;
        std::string word;
        std::size_t wordStart;
    };
    const Typing typing[] = {
        {"", {}, "", 0},
        {"Graph_M", {}, "Graph_M", 0},
        {"plugin load ", {"plugin", "load"}, "", 12},
        {"GRAPHTEST 1; settings_press \"Trendora E", {"settings_press"}, "Trendora E", 28},
        {"a b;", {}, "", 4},
        {"x \"\"", {"x"}, "", 2},
    };
    for (const Typing& t : typing) {
        const host::ScannedLine scanned = host::ScanCommandLine(t.line);
        EXPECT_EQ(scanned.words, t.words) << t.line;
        EXPECT_EQ(scanned.word, t.word) << t.line;
        EXPECT_EQ(scanned.wordStart, t.wordStart) << t.line;
    }
}

TEST(CvarValues, NumbersTextAndConversions) {
    struct Case {
        std::string_view text;
        std::optional<double> number;
    };
    const Case cases[] = {{"900", 900},   {" -0.5 ", -0.5}, {"+1", 1},   {"1e3", 1000}, {"-0", -0.0},
                          {"1e40", 1e40}, {"", {}},         {"abc", {}}, {"nan", {}},   {"inf", {}},
                          {"-inf", {}},   {"0x10", {}},     {"1x", {}},  {"1 2", {}},   {"1e999", {}}};
    for (const Case& c : cases) EXPECT_EQ(text::ParseDecimal(c.text), c.number) << c.text;

    EXPECT_EQ(host::FormatFloat(-900.0f), "-900");
    EXPECT_EQ(host::FormatFloat(0.67f), "0.67");
    EXPECT_EQ(host::SaturatingInt(-2.9), -2);
    EXPECT_EQ(host::SaturatingInt(1e300), 2147483647);
    EXPECT_EQ(host::SaturatingInt(-1e300), -2147483647 - 1);
    EXPECT_EQ(host::SaturatingInt(std::nan("")), 0);
}

// The one reader of numbers in words, at its corners: what counts as the number, and why there is none.
TEST(TextTools, NumbersReadFromWords) {
    struct Whole {
        std::string_view word;
        std::optional<int> number;
        bool outOfRange = false;
    };
    const Whole wholes[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", {}},
        {" ", {}},
        {" 5", {}},  // no white space: a word is read as it is
        {"5 ", {}},
        {"+5", {}},
        {"5x", {}},  // nothing may follow the digits
        {"x5", {}},
        {"-", {}},
        {"1.0", {}},
        {"1e3", {}},
        {"0x10", {}},
        {"2147483648", {}, true},
        {"-2147483649", {}, true},
        {"99999999999999999999", {}, true},
        {"99999999999999999999x", {}},  // junk after it: not a number at all
    };
    for (const Whole& c : wholes) {
        SCOPED_TRACE(c.word);
        const text::Reading<int> read = text::ReadWhole<int>(c.word);
        EXPECT_EQ(read.number, c.number);
        EXPECT_EQ(read.outOfRange, c.outOfRange);
        EXPECT_EQ(text::ParseWhole<int>(c.word), c.number);
    }
    // Unsigned types take no sign at all; each type has its own range.
    EXPECT_EQ(text::ParseWhole<unsigned>("-0"), std::nullopt);
    EXPECT_EQ(text::ParseWhole<unsigned>("-1"), std::nullopt);
    EXPECT_EQ(text::ParseWhole<std::uint64_t>("18446744073709551615"), 18446744073709551615u);
    EXPECT_TRUE(text::ReadWhole<std::uint64_t>("18446744073709551616").outOfRange);
    EXPECT_EQ(text::ParseWhole<long long>("86400000"), 86400000);

    struct Decimal {
        std::string_view word;
        std::optional<double> number;
        bool outOfRange = false;
    };
    const Decimal decimals[] = {
        {"0.5", 0.5},
        {" \t-0.5\r\n", -0.5},  // white space around it is allowed
        {"+1", 1},
        {"1e3", 1000},
        {".5", 0.5},
        {"5.", 5},
        {"", {}},
        {"  ", {}},
        {"+", {}},
        {"+-1", {}},
        {"1 2", {}},
        {"1,5", {}},
        {"1.5x", {}},
        {"1e", {}},
        {"nan", {}},
        {"inf", {}},
        {"-inf", {}},
        {"0x10", {}},
        {"1e400", {}, true},
        {" -1e999 ", {}, true},
    };
    for (const Decimal& c : decimals) {
        SCOPED_TRACE(c.word);
        const text::Reading<double> read = text::ReadDecimal(c.word);
        EXPECT_EQ(read.number, c.number);
        EXPECT_EQ(read.outOfRange, c.outOfRange);
        EXPECT_EQ(text::ParseDecimal(c.word), c.number);
    }
    // Negative zero is read as it is written (a cvar then stores it as plain 0).
    const std::optional<double> negativeZero = text::ParseDecimal("-0");
    ASSERT_TRUE(negativeZero);
    EXPECT_TRUE(std::signbit(*negativeZero));
    EXPECT_FALSE(std::signbit(*text::ParseDecimal("0")));
}

TEST(TextTools, TrimSplitLinesAndCase) {
    EXPECT_EQ(text::Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(text::Trim(" \t\r\n"), "");
    EXPECT_EQ(text::Trim("\va\f"), "\va\f");  // only spaces, tabs, CRs and LFs

    using Parts = std::vector<std::string_view>;
    EXPECT_EQ(text::Split("a||b", '|'), (Parts{"a", "", "b"}));
    EXPECT_EQ(text::Split("", '|'), (Parts{""}));
    EXPECT_EQ(text::Split("a\n", '\n'), (Parts{"a", ""}));  // drawn text: the '\n' begins a second line

    struct Lines {
        std::string_view text;
        Parts lines;
    };
    const Lines files[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\r\r\n", {"a\r"}},  // one CR ends a line, no more
        {"\r", {""}},
    };
    for (const Lines& c : files) EXPECT_EQ(text::SplitLines(c.text), c.lines) << c.text;

    EXPECT_EQ(text::Lower("Graph_MaxVal \xC3\x89"), "graph_maxval \xC3\x89");  // ASCII letters only
    EXPECT_TRUE(text::EqualsIgnoringCase("TrendoraExamples", "trendoraEXAMPLES"));
    EXPECT_FALSE(text::EqualsIgnoringCase("Trendora", "Trendor"));
    EXPECT_TRUE(text::StartsWithIgnoringCase("Graph_MaxVal", "graph_"));
    EXPECT_FALSE(text::StartsWithIgnoringCase("Graph", "graph_"));
    EXPECT_TRUE(text::EndsWithIgnoringCase("Autoexec.CFG", ".cfg"));
    EXPECT_FALSE(text::EndsWithIgnoringCase("cfg", ".cfg"));
}

TEST(CvarValues, StoreClampsNumbersAndKeepsText) {
    host::CVarSlot bounded("x", "", 0, true, -1.0f, true, 4.0f);
    struct Case {
        std::string_view set;
        std::string_view text;
        double number;
    };
    for (const Case& c : {Case{"3", "3", 3}, Case{"9", "4", 4}, Case{"-7.5", "-1", -1}, Case{"2.5", "2.5", 2.5},
                          Case{"1e40", "4", 4}, Case{"-0", "0", 0.0}, Case{"abc", "abc", 0}}) {
        bounded.Store(c.set);
        EXPECT_EQ(bounded.Text(), c.text) << c.set;
        EXPECT_EQ(bounded.Number(), c.number) << c.set;
    }
    EXPECT_FALSE(bounded.StoreNumber(std::nan("")));
    EXPECT_TRUE(bounded.StoreNumber(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ(bounded.Text(), "-1");

    host::CVarSlot open("y", "", 0, false, 0, false, 0);
    EXPECT_FALSE(open.StoreNumber(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(open.StoreNumber(-900.0f));
    EXPECT_EQ(open.Text(), "-900");
    EXPECT_TRUE(open.StoreNumber(0.67f));
    EXPECT_EQ(open.Text(), "0.67");
}

class HostOnly : public HostTest {
protected:
    HostOnly() : HostTest({"Trendora"}) {}
};

TEST_F(HostOnly, RefusesWhatIsNotAPluginName) {
    std::ofstream(home_.Plugins() / "Garbage.so") << "not a library";
    fs::copy_file(TRENDORA_PLUGINSDK_FILE, home_.Plugins() / "NoRecord.so");
    const fs::path outside = home_.Path() / "Outside.so";
    fs::create_symlink(fs::path(TRENDORA_PLUGIN_DIR) / "Trendora.so", outside);

    struct Case {
        std::string_view line;
        std::string_view notice;  // a part of the one line the host writes
    };
    const Case cases[] = {
        {"plugin load ../Outside", "is not a plug-in name"},
        {"plugin load ..", "is not a plug-in name"},
        {"plugin load /tmp/Trendora", "is not a plug-in name"},
        {"plugin load sub\\Trendora", "is not a plug-in name"},
        {"plugin load Missing", "no plug-in named \"Missing\""},
        {"plugin load garbage", "cannot be opened"},
        {"plugin load norecord", "has no exports record"},
        {"plugin unload trendora", "is not loaded"},
        {"plugin", "usage: plugin load NAME"},
        {"NoSuchThing 1", "Unknown command: NoSuchThing; no plug-in is loaded (plugin load NAME loads one: "},
        {"sleep soon; x", "sleep: expected milliseconds"},
    };
    for (const Case& c : cases) {
        Run(c.line);
        const auto notices = TakeNotices();
        ASSERT_EQ(notices.size(), 1u) << c.line;
        EXPECT_NE(notices[0].find(c.notice), std::string::npos) << c.line << " -> " << notices[0];
        EXPECT_TRUE(Host().Plugins().LoadedPlugins().empty()) << c.line;
        EXPECT_TRUE(Host().Cvars().All().empty()) << c.line;
    }
}

// An installed host's plug-ins: HOME/plugins first, then the installed folder. The examples
// plug-in in the home asks for the companion, which only the installed folder holds; a library in
// the home hides an installed one of the same name (any case).
TEST(InstalledPlugins, AreFoundAfterTheHomesOwn) {
    TempHome home({"TrendoraExamples"});
    TempHome installed({"Trendora", "TrendoraExamples"});
    fs::create_symlink(fs::path(TRENDORA_TEST_PLUGIN_DIR) / "OddThrower.so", home.Plugins() / "trendora.so");
    std::vector<std::string> log;
    std::vector<std::string> notices;
    host::HostOptions options;
    options.home = home.Path();
    options.installedPlugins = installed.Plugins();
    options.output = [&](host::Stream stream, std::string_view line) {
        (stream == host::Stream::Log ? log : notices).emplace_back(line);
    };
    host::Host host(options);
    EXPECT_EQ(host.Console().Complete("plugin load "), (std::vector<std::string>{"TrendoraExamples", "trendora"}));

    host.Console().Execute("plugin load trendoraexamples");
    host.Frames().RunFrames(2);
    EXPECT_TRUE(host.Plugins().IsLoaded("trendora"));
    EXPECT_NE(host.Cvars().Find("odd_value"), nullptr);  // the home's trendora.so, not the installed companion
    fs::remove(home.Plugins() / "trendora.so");
    host.Console().Execute("plugin unload trendora; plugin load Trendora");
    EXPECT_NE(host.Cvars().Find("Graph_Top"), nullptr);  // now the installed one

    log.clear();
    host.Console().Execute("plugin list");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "plugin load looks in " + home.Plugins().string() + ", then " + installed.Plugins().string());
    notices.clear();
    host.Console().Execute("plugin load Missing");
    EXPECT_EQ(notices, std::vector<std::string>{"plugin load: no plug-in named \"Missing\" in " +
                                                home.Plugins().string() + " or " + installed.Plugins().string()});
}

TEST_F(HostOnly, ConsoleSetsReadsAndRefusesCvarValues) {
    Run("plugin load TRENDORA");  // the name is matched ignoring case
    ASSERT_TRUE(Host().Plugins().IsLoaded("trendora"));
    TakeLog();
    TakeNotices();
    for (const char* bad : {"nan", "inf", "-inf", "", "abc", "0x10"}) {
        Run(std::string("Graph_Top \"") + bad + "\"");
        EXPECT_EQ(Value("Graph_Top"), "100") << bad;
        EXPECT_EQ(TakeNotices().size(), 1u) << bad;
    }
    Run("Graph_Top 75.9; Graph_Top");
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Graph_Top = 75.9"});
    EXPECT_EQ(CVarWrapper(Host().Cvars().TicketOf("Graph_Top"), {}).getIntValue(), 75);
}

// Outside input in a message: quoted (or shown bare) with control characters escaped, so nothing
// typed or read reaches the terminal as an escape sequence, and cut after a line's worth.
TEST_F(HostOnly, MessagesShowALinesWorthOfInputWithControlCharactersEscaped) {
    const std::string cut = std::string(59, 'x') + "\xc3\xa9";  // 61 bytes: the last character goes whole or not at all
    const std::pair<std::string, std::string> quoted[] = {
        {"plain words", "\"plain words\""},
        {"say \"hi\" a\\b", "\"say \\\"hi\\\" a\\\\b\""},
        {"\x1b[2J\x1b]0;title\x07", "\"\\x1b[2J\\x1b]0;title\\x07\""},
        {"tab\tcr\rlf\n del\x7f", "\"tab\\tcr\\rlf\\n del\\x7f\""},
        {"caf\xc3\xa9 \xc2\x9b"
         "1m \xff",
         "\"caf\xc3\xa9 \\xc2\\x9b1m \\xff\""},  // C1 CSI and a stray byte escaped
        {std::string(100000, 'x'), "\"" + std::string(60, 'x') + "...\" (100000 bytes)"},
        {cut, "\"" + std::string(59, 'x') + "...\" (61 bytes)"},
    };
    for (const auto& [input, shown] : quoted) EXPECT_EQ(host::Quoted(input), shown) << input;
    EXPECT_EQ(host::Escaped("a \"b\" \x1b"), "a \"b\" \\x1b");

    // The console's own messages, from what was typed.
    const std::pair<std::string, std::string> notices[] = {
        {"\x1b[2J", "Unknown command: \\x1b[2J"},
        {"help " + std::string(5000, 'y'),
         "help: no command or cvar named \"" + std::string(60, 'y') + "...\" (5000 bytes)"},
    };
    for (const auto& [line, notice] : notices) {
        TakeNotices();
        Run(line);
        const std::vector<std::string> said = TakeNotices();
        ASSERT_FALSE(said.empty()) << line;
        EXPECT_TRUE(said.front().starts_with(notice)) << said.front();
    }
}

// A plug-in looks the same names up every frame, from the same strings (the host remembers what a
// lookup found). Every lookup still answers what is registered at that moment: as cvars come with a
// plug-in, go with it, come from another owner, and when a string comes to hold another name. A
// wrapper kept from before stays with the cvar it was fetched for: null once that one goes.
TEST_F(HostOnly, LookupsAnswerWhatIsRegisteredNow) {
    const host::HostPlugins::Guest reader = Host().Plugins().AddGuest("Reader");
    std::string name = "Graph_Height";  // one string object for every name it will hold
    std::string longName = "Graph_Background_Opacity";
    const auto read = [&](const std::string& which) -> std::optional<std::string> {
        const CVarWrapper cvar = reader.cvarManager->getCvar(which);
        if (cvar.IsNull()) return std::nullopt;
        return cvar.getStringValue();
    };
    EXPECT_EQ(read(name), std::nullopt);
    EXPECT_EQ(read(longName), std::nullopt);

    Run("plugin load trendora; Graph_Height 300; Graph_MinVal -2500; Graph_Background_Opacity 0.5");
    EXPECT_EQ(read(name), "300") << "registered after a lookup found nothing";
    EXPECT_EQ(read(longName), "0.5");
    name.replace(6, 6, "MinVal");  // the same string, another name of the same length
    EXPECT_EQ(read(name), "-2500");
    name.replace(6, 6, "Height");
    EXPECT_EQ(read(name), "300");

    const CVarWrapper kept = reader.cvarManager->getCvar(name);
    Run("plugin unload trendora");
    EXPECT_EQ(read(name), std::nullopt);
    const host::HostPlugins::Guest other = Host().Plugins().AddGuest("Other");
    other.cvarManager->registerCvar("Graph_Height", "7", "", true, false, 0, false, 0, false);  // not saved
    EXPECT_EQ(read(name), "7") << "the same name, another owner's cvar";
    EXPECT_TRUE(kept.IsNull()) << "a wrapper of the cvar that went reads " << kept.getStringValue();
    EXPECT_EQ(read(longName), std::nullopt);
    Host().Plugins().RemoveGuest("Other");
    EXPECT_EQ(read(name), std::nullopt);

    // Many places holding names (more than the host remembers at once), read twice over.
    Run("plugin load trendora");
    ASSERT_EQ(Host().Cvars().All().size(), 20u);
    std::vector<std::string> names;
    for (int copy = 0; copy < 10; ++copy) {
        for (const auto& cvar : Host().Cvars().All()) names.push_back(cvar->Name());
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& each : names) EXPECT_EQ(read(each), Value(each)) << each;
    }
}

// What is remembered is compared byte for byte at every length: a string whose first, middle or
// last byte changes between two lookups finds the other cvar.
TEST_F(HostOnly, LookupsTellNamesApartByEveryByte) {
    const host::HostPlugins::Guest owner = Host().Plugins().AddGuest("Owner");
    const host::HostPlugins::Guest reader = Host().Plugins().AddGuest("Reader");
    const auto read = [&](const std::string& which) { return reader.cvarManager->getCvar(which).getStringValue(); };
    for (const std::size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40}) {
        for (const std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            const std::string a(length, 'a');
            std::string b = a;
            b[at] = 'b';
            owner.cvarManager->registerCvar(a, "1");
            owner.cvarManager->registerCvar(b, "2");
            std::string name = a;
            EXPECT_EQ(read(name), "1") << length << " bytes";
            name[at] = 'b';
            EXPECT_EQ(read(name), "2") << length << " bytes, byte " << at << " changed";
            name[at] = 'a';
            EXPECT_EQ(read(name), "1") << length << " bytes, byte " << at << " changed back";
        }
    }
}

TEST_F(HostOnly, SleepRunsTheRestOfTheLineInHostTime) {
    Run("plugin load trendora");
    TakeLog();
    Run("Graph_Top 1; sleep 100; Graph_Top 2; Graph_Top");
    EXPECT_EQ(Value("Graph_Top"), "1");
    Host().Frames().RunFrames(5);  // 83 ms at 60 frames per second
    EXPECT_EQ(Value("Graph_Top"), "1");
    Host().Frames().RunFrames(1);  // 100 ms
    EXPECT_EQ(Value("Graph_Top"), "2");
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Graph_Top = 2"});
    EXPECT_EQ(Host().Frames().TickCount(), 12u);
    EXPECT_EQ(Host().Frames().FrameCount(), 6u);
}

TEST(SettingsPageReader, ReadsWidgetsAndReportsBadLines) {
    std::vector<host::PageProblem> problems;
    const auto page = host::ParseSettingsPage("p.set",
                                              "Title\r\n"
                                              "\r\n"
                                              "0|Line|GRAPHTEST 0; Graph_Top 75\r\n"
                                              "7|\r\n"
                                              "9|\r\n"
                                              "5|Steps|Graph_MaxSteps|0|1000\r\n"
                                              "10|!GraphToggleSliderInvert\r\n"
                                              "11|\r\n"
                                              "oops\r\n"
                                              "42|x\r\n"
                                              "4|Bad|Graph_MaxVal|low|high\r\n"
                                              "1|Only caption\r\n",
                                              problems);
    EXPECT_EQ(page.title, "Title");
    std::vector<int> codes;
    for (const auto& widget : page.widgets) codes.push_back(widget.code);
    EXPECT_EQ(codes, (std::vector<int>{host::kBlankLine, 0, 7, 9, 5, 10, 11}));
    EXPECT_EQ(page.widgets[1].fields, (std::vector<std::string>{"Line", "GRAPHTEST 0; Graph_Top 75"}));
    EXPECT_EQ(page.widgets[3].fields, std::vector<std::string>{""});
    std::vector<int> badLines;
    for (const auto& problem : problems) badLines.push_back(problem.line);
    EXPECT_EQ(badLines, (std::vector<int>{9, 10, 11, 12}));
}

}  // namespace
}  // namespace trendora::testing

namespace trendora::testing {
namespace {

class ThrowingPlugin : public HostTest {
protected:
    ThrowingPlugin() : HostTest({"Trendora", "Thrower"}) {}

    // Notices that name the thrower and say what threw.
    std::vector<std::string> Throws() {
        std::vector<std::string> found;
        for (const auto& line : TakeNotices()) {
            if (line.rfind("plugin Thrower: ", 0) == 0) found.push_back(line.substr(16));
        }
        return found;
    }
};

TEST_F(ThrowingPlugin, HostLogsEveryThrowAndGoesOn) {
    Run("plugin load trendora; plugin load thrower");
    EXPECT_EQ(Throws(), std::vector<std::string>{"onLoad threw: from onLoad"});
    ASSERT_TRUE(Host().Plugins().IsLoaded("Thrower"));

    Host().Frames().FireEvent("Function TAGame.PlayerInput_TA.PlayerInput");  // what the session driver fires each tick
    Host().Frames().FireEvent("Function TAGame.PlayerInput_TA.PlayerInput");
    Host().Frames().RunFrames(1);
    EXPECT_EQ(Throws(),
              (std::vector<std::string>{"hook on Function TAGame.PlayerInput_TA.PlayerInput threw: from a hook",
                                        "hook on Function TAGame.PlayerInput_TA.PlayerInput threw: from a hook",
                                        "drawable threw: from a drawable"}));
    Run("THROW; thrower_value 3");
    EXPECT_EQ(Throws(), (std::vector<std::string>{"THROW threw",
                                                  "thrower_value value-changed callback threw: from a cvar callback"}));
    EXPECT_EQ(Value("thrower_value"), "3");

    // The other plug-in keeps working.
    Run("Graph_MaxVal 900");
    EXPECT_EQ(Value("Graph_MinVal"), "-900");

    Run("plugin unload thrower");
    EXPECT_EQ(Throws(), std::vector<std::string>{"onUnload threw: from onUnload"});
    EXPECT_EQ(Host().Plugins().DrawableCount(), 0u);
    EXPECT_EQ(Host().Plugins().HookCount("Function TAGame.PlayerInput_TA.PlayerInput"), 0u);
    Host().Frames().RunFrames(1);
    EXPECT_TRUE(Throws().empty());
}

struct Oddity {};

// Options for a host on `home` whose notices are kept in `notices` (its log lines are dropped).
host::HostOptions NoticesInto(const TempHome& home, std::vector<std::string>& notices) {
    host::HostOptions options;
    options.home = home.Path();
    options.output = [&notices](host::Stream stream, std::string_view line) {
        if (stream == host::Stream::Notice) notices.emplace_back(line);
    };
    return options;
}

// The answer to a line is told once, around the outermost: a page's order that runs a line, a line
// that runs another (exec), and what `sleep` holds of a line someone gave.
TEST(Answers, TheSinkHearsOnlyTheOutermost) {
    TempHome home(std::vector<std::string>{});
    std::vector<std::string> notices;
    std::vector<bool> told;
    host::HostOptions options = NoticesInto(home, notices);
    options.answer = [&told](bool starts) { told.push_back(starts); };
    host::Host host(options);
    host.Console().Answer([&] {
        host.Console().Execute("nosuch");
        host.Console().Answer([&] { host.Console().Execute("help nosuch"); });
    });
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(notices.size(), 2u) << "both lines answered";
}

// A plug-in that takes signals over or changes the locale leaves the host's own in place, each
// change named in a notice that the host's fault record holds too.
TEST(ProcessState, SignalsAndLocaleAPlugInChangesAreTheHostsAgainAfterIt) {
    TempHome home({"SignalTaker", "LocaleChanger"});
    std::vector<std::string> notices;
    std::vector<std::string> faults;
    host::HostOptions options = NoticesInto(home, notices);
    options.fault = [&](std::string_view notice) { faults.emplace_back(notice); };
    host::Host host(options);
    struct sigaction term {};
    sigaction(SIGTERM, nullptr, &term);
    const std::string locale = std::setlocale(LC_ALL, nullptr);

    EXPECT_TRUE(host.Plugins().Load("SignalTaker"));
    EXPECT_TRUE(host.Plugins().Load("LocaleChanger"));
    host.Console().Execute("LOCALE");
    struct sigaction termAfter {};
    sigaction(SIGTERM, nullptr, &termAfter);
    EXPECT_EQ(termAfter.sa_handler, term.sa_handler);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGUSR1), 0);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
    EXPECT_EQ(std::locale().name(), std::locale::classic().name());
    const std::vector<std::string> expected = {
        "plugin SignalTaker: onLoad changed signals, the host's own restored: SIGINT handled by the plug-in (was the "
        "default); SIGUSR1 blocked; SIGTERM ignored (was the default)",
        "plugin LocaleChanger: onLoad changed the locale to \"C.UTF-8\" (C++: one of its own): the host's own (\"C\") "
        "restored",
        "plugin LocaleChanger: LOCALE changed the locale to \"C.UTF-8\" (C++: one of its own): the host's own (\"C\") "
        "restored"};
    EXPECT_EQ(faults, expected);
    for (const std::string& fault : expected) {
        EXPECT_NE(std::find(notices.begin(), notices.end(), fault), notices.end()) << fault;
    }
}

// Throws of any type, out of plug-in entries and out of a host command run in the middle of the
// frame walk (which also unloads the plug-in whose drawable is being walked), leave every list as
// it should be: later entries still run, removed ones leave, counts stay exact.
TEST(OddThrows, ThrowsOfAnyTypeLeaveTheRegistrationsConsistent) {
    TempHome home({"OddThrower"});
    std::vector<std::string> notices;
    host::HostOptions options = NoticesInto(home, notices);
    host::Host host(options);
    int hostCommandRuns = 0;
    host.Console().AddCommand("odd_host_command", "throws a struct", [&](const host::Command&) -> bool {
        if (++hostCommandRuns == 2) host.Plugins().Unload("OddThrower");
        throw Oddity{};
    });
    EXPECT_FALSE(host.Plugins().Load("OddThrower")) << "its onLoad threw: the load failed";
    ASSERT_TRUE(host.Plugins().IsLoaded("OddThrower")) << "and it stays, with what it registered";
    const host::HostPlugins::Guest guest = host.Plugins().AddGuest("Watcher");  // registered after the thrower
    int guestFrames = 0;
    int guestEvents = 0;
    guest.game->RegisterDrawable([&](CanvasWrapper) { ++guestFrames; });
    guest.game->HookEvent("odd event", [&](std::string) { ++guestEvents; });
    host.Console().Execute("ODD; odd_value 3");
    host.Frames().FireEvent("odd event");
    EXPECT_EQ(host.Options().home, home.Path());
    EXPECT_EQ(host.Cvars().Find("odd_value")->Text(), "3");
    EXPECT_EQ(guestEvents, 1);
    EXPECT_EQ(host.Plugins().DrawableCount(), 2u);
    EXPECT_EQ(host.Plugins().HookCount("odd event"), 2u);
    EXPECT_EQ(host.Plugins().BindingCount(), 1u);
    EXPECT_EQ(notices, (std::vector<std::string>{"loaded OddThrower (OddThrower 1.0)",
                                                 "plugin OddThrower: onLoad threw", "plugin OddThrower: ODD threw",
                                                 "plugin OddThrower: odd_value value-changed callback threw",
                                                 "plugin OddThrower: hook on odd event threw"}));
    notices.clear();

    host.Frames().RunFrames(1);
    host.Frames().RunFrames(1);  // its host command unloads the thrower in the middle of this frame's walk
    EXPECT_EQ(guestFrames, 2) << "the guest's drawable, after the thrower's, ran in both frames";
    EXPECT_EQ(hostCommandRuns, 2);
    EXPECT_FALSE(host.Plugins().IsLoaded("OddThrower"));
    EXPECT_EQ(notices,
              (std::vector<std::string>{"plugin OddThrower: drawable threw", "odd_host_command: failed",
                                        "plugin OddThrower: drawable threw", "plugin OddThrower: onUnload threw",
                                        "unloaded OddThrower", "odd_host_command: failed"}));
    EXPECT_EQ(host.Console().FailedCommands(), 2u);
    EXPECT_EQ(host.Plugins().DrawableCount(), 1u);
    EXPECT_EQ(host.Plugins().HookCount("odd event"), 1u);
    EXPECT_EQ(host.Plugins().BindingCount(), 0u);
    EXPECT_EQ(host.Plugins().NotifierCount(), 0u);
    EXPECT_EQ(host.Cvars().Find("odd_value"), nullptr);

    host.Frames().RunFrames(2);
    host.Frames().FireEvent("odd event");
    EXPECT_EQ(guestFrames, 4);
    EXPECT_EQ(guestEvents, 2);
    host.Plugins().RemoveGuest("Watcher");
    EXPECT_EQ(host.Plugins().DrawableCount(), 0u);
    EXPECT_EQ(host.Plugins().HookCount("odd event"), 0u);
}

}  // namespace
}  // namespace trendora::testing

namespace trendora::testing {
namespace {

// Each page is written after the companion registered its cvars and read by the refresh a plug-in
// sends; the host says what it cannot read or cannot find, by file and line, once per version.
TEST_F(HostOnly, ReadingAPageReportsWhatItCannotReadOrFind) {
    Run("plugin load trendora");
    ASSERT_TRUE(Host().Plugins().IsLoaded("Trendora"));
    EXPECT_EQ(TakeNotices(), std::vector<std::string>{"loaded Trendora (Trendora 2.0)"})
        << "the companion's own page names only its cvars";
    struct Case {
        std::string file;
        std::vector<std::string> lines;  // the title first
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"known.set",
         {"Known", "1|Render|GraphToggleRender", "7|", "5|Top|Graph_Top|0|1500", "10|!GraphToggleSliderInvert",
          "4|Min|Graph_MinVal|-40000|40000", "11|", "", "8|", "9|Not_A_Cvar", "0|Go|Not_A_Cvar 1", "0|Empty|"},
         {}},
        {"slider.set",
         {"Slider", "5|Top|Graph_Topp|0|1500"},
         {"settings page slider.set:2: \"Graph_Topp\" is no registered cvar"}},
        {"checkbox.set",
         {"Checkbox", "", "1|Render|graphtogglerender"},
         {"settings page checkbox.set:3: \"graphtogglerender\" is no registered cvar"}},
        {"conditions.set",
         {"Conditions", "10|!Graph_Invert", "4|Min|Graph_MinVal|-40000|40000", "11|", "10|Graph_Shown", "11|"},
         {"settings page conditions.set:2: \"Graph_Invert\" is no registered cvar",
          "settings page conditions.set:5: \"Graph_Shown\" is no registered cvar"}},
        {"unreadable.set",
         {"Unreadable", "oops", " 9|x", "42|x", "7", "7|x", "9|a|b", "1|Only caption", "4|Half|Graph_Opacity|0|0.5",
          "5|Top|Graph_Top|+0|1500"},
         {"settings page unreadable.set:2: no widget code in \"oops\"",
          "settings page unreadable.set:3: widget code \" 9\" is not a number",
          "settings page unreadable.set:4: unknown widget code 42",
          "settings page unreadable.set:5: no widget code in \"7\"",
          "settings page unreadable.set:6: widget code 7 takes 0 field(s)",
          "settings page unreadable.set:7: widget code 9 takes 1 field(s)",
          "settings page unreadable.set:8: widget code 1 takes 2 field(s)",
          "settings page unreadable.set:9: slider ends must be whole numbers",
          "settings page unreadable.set:10: slider ends must be whole numbers"}},
        {"both.set",
         {"Both", "12|x", "1|Vertices|GraphToggleVertice"},
         {"settings page both.set:2: unknown widget code 12",
          "settings page both.set:3: \"GraphToggleVertice\" is no registered cvar"}},
    };
    for (const Case& c : cases) {
        std::ofstream(home_.Settings() / c.file, std::ios::binary) << PageBytes(c.lines);
        Run("cl_settings_refreshplugins");
        EXPECT_EQ(TakeNotices(), c.notices) << c.file;
    }
    Run("cl_settings_refreshplugins");
    EXPECT_EQ(TakeNotices(), std::vector<std::string>{}) << "pages read before and unchanged are not reported again";
    std::ofstream(home_.Settings() / "known.set", std::ios::binary)
        << PageBytes({"Known", "1|Render|GraphToggleRender", "1|Shadow|Graph_Text_Shadows"});
    Run("cl_settings_refreshplugins");
    EXPECT_EQ(TakeNotices(),
              std::vector<std::string>{"settings page known.set:3: \"Graph_Text_Shadows\" is no registered cvar"})
        << "a page written again is checked again";
}

// A page left from an earlier run may name the cvars of a plug-in that is not loaded: its lines are
// read, its cvars are not looked for.
TEST(SettingsPageReader, PagesFromBeforeTheHostStartedAreNotCheckedForCvars) {
    TempHome home({"Trendora"});
    std::ofstream(home.Settings() / "old.set", std::ios::binary)
        << PageBytes({"Old", "1|Render|GraphToggleRender", "99|x"});
    std::vector<std::string> notices;
    host::HostOptions options = NoticesInto(home, notices);
    host::Host host(options);
    host.Console().Execute("cl_settings_refreshplugins");
    EXPECT_EQ(notices, std::vector<std::string>{"settings page old.set:3: unknown widget code 99"});
}

TEST_F(HostOnly, PressingAButtonRunsItsWholeCommandLine) {
    std::ofstream(home_.Settings() / "t.set", std::ios::binary)
        << "Test\r\n0|Go|plugin load trendora; Graph_Top 75; Graph_Left 120\r\n0|Empty|\r\n";
    Run("cl_settings_refreshplugins");
    Run("settings_press Test Go");
    EXPECT_EQ(Value("Graph_Top"), "75");
    EXPECT_EQ(Value("Graph_Left"), "120");
    TakeNotices();
    for (const char* line : {"settings_press Test Missing", "settings_press Nope Go", "settings_press Test"}) {
        Run(line);
        EXPECT_EQ(TakeNotices().size(), 1u) << line;
    }
}

}  // namespace
}  // namespace trendora::testing
