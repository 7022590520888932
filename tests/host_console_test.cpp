// The host's console as a player meets it, against the real plug-ins: saved settings across reloads and
// runs, exec, help and find, completion, and the answers to values out of bounds.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include "support/host_fixture.h"

namespace trendora::testing {
namespace {

// One host on a home that outlives it, so a second run can read what the first saved.
struct HostRun {
    // Lines of the Log stream go here, and those of every other stream go to notices. Both vectors
    // are declared before host, so they are destroyed after it and a line printed while the host
    // shuts down still has somewhere to go.
    std::vector<std::string> log;
    std::vector<std::string> notices;
    std::unique_ptr<host::Host> host;

    // The output callback holds this, so a HostRun has to stay where it was built: after a move
    // the callback would still append to the old object.
    explicit HostRun(const fs::path& home) {
        host::HostOptions options;
        options.home = home;
        options.output = [this](host::Stream stream, std::string_view line) {
            (stream == host::Stream::Log ? log : notices).emplace_back(line);
        };
        host = std::make_unique<host::Host>(options);
    }
};

// Matches a whole line, not a part of one: "Graph_Top = 40" is not found in a log that holds
// "Graph_Top = 400".
bool Has(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// [SECTION] Saved settings

TEST(SavedSettings, SurviveAReloadAndTheNextRunAndKeepOtherPlugInsValues) {
    // Declared ahead of the runs, so the folder is still there when the last host has gone.
    TempHome home;
    const fs::path config = home.Path() / "cfg" / "config.cfg";
    {
        // The run has a scope of its own: its host must be gone before the file is read below and
        // before a second host opens the same home.
        HostRun first(home.Path());
        EXPECT_FALSE(fs::exists(home.Path() / "cfg")) << "a fresh home has no cfg folder";
        // A cvar exists only once its plug-in has registered it, so nothing is found before the
        // first load.
        EXPECT_EQ(first.host->Cvars().Find("Graph_Top"), nullptr);
        // Loading the examples reloads the companion: its settings stay.
        first.host->Console().Execute(
            "plugin load trendora; Graph_Top 400; plugin load trendoraexamples; sleep 100; Graph_Top");
        // The last Graph_Top on the line waits behind "sleep 100", which counts host time. Without
        // these frames that time would not pass and the log would not hold its answer.
        first.host->Frames().RunFrames(10);
        EXPECT_TRUE(Has(first.log, "Graph_Top = 400"));
        // The file is there while the host still runs, though no writeconfig was given.
        EXPECT_TRUE(fs::exists(config));
    }
    // Read after the first host's end, so this is the file just as the next run will find it.
    const std::string saved = ReadFile(config);
    EXPECT_NE(saved.find("Graph_Top \"400\"\n"), std::string::npos) << saved;
    // Two neighbouring lines in one search string check the order as well as the values.
    EXPECT_NE(saved.find("GraphTogglePlayback \"1\"\nGraphToggleRender \"1\"\n"), std::string::npos)
        << "one line per cvar, in name order: " << saved;
    // One line for each of Trendora's cvars; TrendoraExamples has none of its own. A cvar added to
    // the plug-in changes this count, and also the "20 values saved" expected further down.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 20);

    // A value of a plug-in not loaded now stays in the file.
    std::ofstream(config, std::ios::app) << "Other_Plugin_Value \"7\"\n";
    {
        // The appended line is on disk by now, because the temporary stream closed at the end of
        // its statement.
        HostRun second(home.Path());
        second.host->Console().Execute("plugin load trendora; Graph_Top; Graph_Left 300");
        // The whole log is compared: 400 can only come from the file, and setting Graph_Left
        // prints nothing there.
        EXPECT_EQ(second.log, std::vector<std::string>{"Graph_Top = 400"});
    }
    // The second run gave no writeconfig either, yet its Graph_Left is in the file once the host
    // has gone.
    const std::string again = ReadFile(config);
    EXPECT_NE(again.find("Graph_Left \"300\"\n"), std::string::npos) << again;
    EXPECT_NE(again.find("Other_Plugin_Value \"7\"\n"), std::string::npos) << again;
}

TEST(SavedSettings, BadLinesAreNamedIgnoredAndKeptAndValuesAreClamped) {
    TempHome home;
    // A file stream does not create folders, so cfg has to exist before the file is written.
    fs::create_directories(home.Path() / "cfg");
    const fs::path config = home.Path() / "cfg" / "config.cfg";
    std::ofstream(config) << "Graph_Left \"250\"\nGraph_Top \"abc\"\nGraph_Width \"99999\"\njust words here\n\n"
                          << "a;b \"1\"\n";
    {
        HostRun run(home.Path());
        EXPECT_EQ(run.notices,
                  (std::vector<std::string>{
                      config.string() + ":2: Graph_Top: \"abc\" is not a number; the line is ignored and kept",
                      config.string() + ":4: expected NAME \"VALUE\"; the line is ignored and kept",
                      config.string() + ":6: expected NAME \"VALUE\"; the line is ignored and kept"}));
        run.host->Console().Execute("plugin load trendora; Graph_Top; Graph_Left; Graph_Width");
        // Graph_Top shows its default 100, since "abc" was ignored, and Graph_Width shows 2000,
        // the maximum that 99999 was clamped to.
        EXPECT_EQ(run.log, (std::vector<std::string>{"Graph_Top = 100", "Graph_Left = 250", "Graph_Width = 2000"}));
        EXPECT_TRUE(run.host->Console().Execute("Graph_Left 300; writeconfig"));
    }
    // Saved twice over, the lines the reader could not take are still there, word for word.
    for (int run = 0; run < 2; ++run) {
        // Each turn starts a new host on the file that the one before it saved, so a loss or a
        // doubling that needs two saves to show is met too.
        HostRun next(home.Path());
        // Still three: a save neither drops a refused line nor writes it a second time.
        EXPECT_EQ(next.notices.size(), 3u);
        // Graph_Top now gets a good value of its own, and the refused Graph_Top "abc" line must
        // stay beside it.
        next.host->Console().Execute("plugin load trendora; Graph_Top 5; writeconfig");
        const std::string saved = ReadFile(config);
        // The first three are the refused lines. Graph_Left is a good value that these runs never
        // touch, so it must pass through them unchanged.
        for (const char* line : {"Graph_Top \"abc\"\n", "just words here\n", "a;b \"1\"\n", "Graph_Left \"300\"\n"}) {
            EXPECT_NE(saved.find(line), std::string::npos) << line << " in " << saved;
        }
    }
}

// Names the console language needs quotes for (or cannot write at all) and values read back as
// they were written, in the next run.
TEST(SavedSettings, AwkwardNamesAndValuesComeBackTheSame) {
    // No two entries share a value, so a name read back as another one shows up as a wrong number.
    const std::pair<std::string, std::string> saved[] = {
        {"a b", "1"},         {"c;d", "2"},          {"say \"hi\"", "3"},   {"\"", "4"},
        {"back\\slash", "5"}, {"end\\", "6"},        {"\\\"", "7"},         {" edges ", "8"},
        {"tab\there", "9"},   {"new\nline", "10"},   {"cr\rx", "11"},       {"#hash", "-0.5"},
        {"//", "1e+30"},      {"caf\xC3\xA9", "12"}, {"\"a\" \"b\"", "13"}, {"nul\0byte", "14"},
    };
    TempHome home;
    // Both runs register the same names through this. The value given here is the default, "0",
    // which no entry uses, so a setting that was not saved or not found again reads as 0 and fails
    // the comparison.
    const auto guest = [&saved](HostRun& run, const char* value) {
        const host::HostPlugins::Guest owner = run.host->Plugins().AddGuest("Owner");
        for (const auto& entry : saved) {
            owner.cvarManager->registerCvar(entry.first, value, "", true, false, 0, false, 0, true);
        }
        return owner;
    };
    {
        HostRun first(home.Path());
        const host::HostPlugins::Guest owner = guest(first, "0");
        for (const auto& [name, value] : saved) owner.cvarManager->getCvar(name).setValue(value);
        first.host->Plugins().RemoveGuest("Owner");  // saves its values
        EXPECT_EQ(first.notices, std::vector<std::string>{});
    }
    // The first host is gone here, so the file is complete.
    const std::string file = ReadFile(home.Path() / "cfg" / "config.cfg");
    EXPECT_NE(file.find("\"a b\" \"1\"\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"c;d\" \"2\"\n"), std::string::npos) << file;
    // With quotes round the name, a quote would stand between "slash" and the space, so this match
    // holds only for the name written bare, with its single backslash.
    EXPECT_NE(file.find("back\\slash \"5\"\n"), std::string::npos) << "bare where it can be: " << file;
    HostRun second(home.Path());
    // Checked before the cvars are registered, so it covers the reading of the file alone.
    EXPECT_EQ(second.notices, std::vector<std::string>{});
    // Registered with "0" again: the values compared below can only have come from the file.
    const host::HostPlugins::Guest owner = guest(second, "0");
    for (const auto& [name, value] : saved) {
        EXPECT_EQ(owner.cvarManager->getCvar(name).getStringValue(), value) << name;
    }
}

TEST(SavedSettings, AFailedWriteLeavesTheOldFileAsItWas) {
    TempHome home;
    HostRun run(home.Path());
    run.host->Console().Execute("plugin load trendora; Graph_Top 321; writeconfig");
    const fs::path config = home.Path() / "cfg" / "config.cfg";
    const std::string before = ReadFile(config);
    // Ends the test early if the first save did not work, since an unchanged file would then prove
    // nothing.
    ASSERT_NE(before.find("Graph_Top \"321\""), std::string::npos);

    // The temporary file's place is taken by a folder: the write fails, as root too.
    fs::create_directories(home.Path() / "cfg" / "config.cfg.tmp" / "x");
    // The successful writeconfig above printed a notice too; it has to go before the count below.
    run.notices.clear();
    // Setting the cvar works and writing fails, and one failed command is enough for the whole
    // line to return false.
    EXPECT_FALSE(run.host->Console().Execute("Graph_Top 654; writeconfig"));
    EXPECT_EQ(ReadFile(config), before);
    ASSERT_EQ(run.notices.size(), 1u);
    // Only the start is compared: what follows the last colon is the reason, whose wording is left
    // open.
    EXPECT_TRUE(run.notices[0].starts_with("writeconfig: cannot write " +
                                           (home.Path() / "cfg" / "config.cfg.tmp").string() + ": "))
        << run.notices[0];
    // One, not two: of the two commands on the line only writeconfig counts as failed.
    EXPECT_EQ(run.host->Console().FailedCommands(), 1u);
}

// writeconfig with nothing changed leaves the file as it is (an exec file may run it thousands of
// times, each write waiting for the disk); a change replaces it.
TEST(SavedSettings, WriteconfigLeavesAFileThatHoldsTheValuesAlone) {
    TempHome home;
    HostRun run(home.Path());
    const fs::path config = home.Path() / "cfg" / "config.cfg";
    // Comparing text cannot tell a rewrite with the same bytes from no write at all, but the inode
    // can, because a save puts a new file in the old one's place. Gives 0 if the file cannot be
    // examined, which the ASSERT_NE below rules out.
    const auto inode = [&config] {
        struct stat status {};
        return ::stat(config.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    ASSERT_TRUE(run.host->Console().Execute("plugin load trendora; Graph_Top 321; writeconfig"));
    const auto written = inode();
    ASSERT_NE(written, 0u);
    EXPECT_TRUE(
        run.host->Console().Execute("writeconfig"));  // a new file would have another inode: the old one is in use
    EXPECT_EQ(inode(), written);
    EXPECT_TRUE(run.host->Console().Execute("Graph_Top 322; writeconfig"));
    EXPECT_NE(inode(), written);
    EXPECT_NE(ReadFile(config).find("Graph_Top \"322\""), std::string::npos);
    // Each writeconfig says what it saved where.
    EXPECT_EQ(run.notices.back(), "writeconfig: 20 values saved in " + config.string());
}

TEST(SavedSettings, ExecRunsAConfigByNameAndRefusesPaths) {
    TempHome home;
    fs::create_directories(home.Path() / "cfg");
    // The first line ends in CR LF and the second in LF alone. If the CR were kept it would become
    // part of the plug-in's name and the load would fail.
    std::ofstream(home.Path() / "cfg" / "setup.cfg") << "plugin load trendora\r\nGraph_Top 222; Graph_Top\n";
    HostRun run(home.Path());
    EXPECT_TRUE(run.host->Console().Execute("exec setup"));
    EXPECT_EQ(run.log, std::vector<std::string>{"Graph_Top = 222"});

    // Each row is one refused line and its one notice. The third types a\b in quotes and is
    // answered with a\\b, as the notice prints the name with its backslash escaped. The last has a
    // proper name but no file, and the notice gives the full path that was tried.
    const struct {
        std::string_view line;
        std::string notice;
    } refused[] = {
        {"exec ../setup", "exec: \"../setup\" is not a config name (give the name alone, no path)"},
        {"exec /tmp/setup", "exec: \"/tmp/setup\" is not a config name (give the name alone, no path)"},
        {"exec \"a\\b\"", "exec: \"a\\\\b\" is not a config name (give the name alone, no path)"},
        {"exec missing", "exec: no config file " + (home.Path() / "cfg" / "missing.cfg").string()},
    };
    for (const auto& row : refused) {
        run.notices.clear();
        EXPECT_FALSE(run.host->Console().Execute(row.line)) << row.line;
        EXPECT_EQ(run.notices, std::vector<std::string>{row.notice}) << row.line;
    }
    // One for each refused row; the exec that worked before them added none.
    EXPECT_EQ(run.host->Console().FailedCommands(), 4u);
}

// A file that execs itself k times would run k^16 files: one exec runs at most 10000 lines of exec
// files, all levels together, and says each limit it meets once.
TEST(SavedSettings, ExecFanOutIsBoundedAndEachLimitSaidOnce) {
    TempHome home;
    fs::create_directories(home.Path() / "cfg");
    HostRun run(home.Path());
    int counted = 0;
    // Returns true, so a line that fails below failed because of exec and not because of this
    // command.
    run.host->Console().AddCommand("count", "count: one more",
                                   [&counted](const host::Command&) { return ++counted > 0; });
    // Writes a file of the same line repeated and returns its full path, the form in which the
    // notices name it. The stream closes on return, so the file is complete before an exec reads
    // it.
    const auto write = [&home](const std::string& name, int copies, const std::string& line) {
        std::ofstream file(home.Path() / "cfg" / (name + ".cfg"));
        for (int k = 0; k < copies; ++k) file << line << "\n";
        return (home.Path() / "cfg" / (name + ".cfg")).string();
    };
    const std::string deep = "exec files run more than 16 deep; stopped";
    const std::string many = "exec files run more than 10000 lines in all; stopped";
    // Two calls per file over 16 levels would be 2^16 = 65536 files, far beyond 10000 lines, so
    // both limits are met. The depth comes first: the first line of each file leads straight down
    // and reaches level 16 after a few lines, long before the budget is used up.
    const std::string twice = write("twice", 2, "exec twice"), thrice = write("thrice", 3, "exec thrice");
    // The limit from both sides: 10000 lines just fit, and one more is too many.
    const std::string full = write("full", 10'000, "count"), over = write("over", 10'001, "count");
    // "exec over" still counts 10000, because the lines within the budget run before the stop. In
    // the last row two execs typed on one line count 20000 with no notice.
    const struct {
        const char* line;
        bool succeeds;
        int counted;
        std::vector<std::string> notices;
    } cases[] = {
        {"exec twice", false, 0, {"exec: " + twice + ": " + deep, "exec: " + twice + ": " + many}},
        {"exec thrice", false, 0, {"exec: " + thrice + ": " + deep, "exec: " + thrice + ": " + many}},
        {"exec full", true, 10'000, {}},
        {"exec over", false, 10'000, {"exec: " + over + ": " + many}},
        {"exec full; exec full", true, 20'000, {}},  // each exec from outside a file has the whole budget
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        run.notices.clear();
        // Each case counts from zero, as the command adds to the same variable throughout.
        counted = 0;
        EXPECT_EQ(run.host->Console().Execute(c.line), c.succeeds);
        EXPECT_EQ(counted, c.counted);
        EXPECT_EQ(run.notices, c.notices);
    }
}

// [SECTION] Help, find and answers

class Console : public HostTest {
protected:
    // Loading TrendoraExamples brings Trendora with it, so the tests can use its cvars at once.
    // What the load printed is taken away here, so each test starts with nothing in the log or the
    // notices.
    Console() {
        Run("plugin load trendoraexamples");
        TakeLog();
        TakeNotices();
    }
};

TEST_F(Console, HelpFindAndUnknownNames) {
    // One of each kind: a cvar, a command of the console and a command of a plug-in. The last two
    // answer in the same form.
    Run("help Graph_Top; help sleep; help GRAPHTESTEND");
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"Graph_Top = 100 (default 100, from 0 to 1500): Graph offset from top",
                                        "sleep MS: runs the rest of the line MS milliseconds of host time later",
                                        "GRAPHTESTEND: End graph examples display"}));

    Run("help");
    const std::vector<std::string> help = TakeLog();
    for (const char* line : {"GRAPHTESTEND: End graph examples display",
                             "plugin load NAME | plugin unload NAME | plugin list: loads or unloads a plug-in of "
                             "HOME/plugins (then the installed ones), or lists those loaded and those that can be",
                             "exec NAME: runs the console lines of HOME/cfg/NAME.cfg"}) {
        EXPECT_TRUE(Has(help, line)) << line;
    }
    // The last line is not an entry of the list, so it is left out here and in the loop below.
    EXPECT_TRUE(std::is_sorted(help.begin(), help.end() - 1));
    // One form: "USAGE: WHAT IT DOES".
    for (auto line = help.begin(); line != help.end() - 1; ++line) {
        const std::size_t colon = line->find(": ");
        EXPECT_TRUE(colon != std::string::npos && line->find(" - ") == std::string::npos) << *line;
    }

    // find ignores case, unlike the commands themselves: graph_maxval further down is unknown.
    Run("find MAXVAL");
    EXPECT_EQ(TakeLog(), std::vector<std::string>{
                             "Graph_MaxVal = 6000 (default 6000, from -40000 to 40000): Max graph value ceiling"});
    Run("find opacity");
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"Graph_Background_Opacity = 0.4 (default 0.4, from 0 to 1): Background opacity",
                                        "Graph_Opacity = 1 (default 1, from 0 to 1): Graph opacity"}));
    // The word stands in the description of reset and not in its name, so find searches both. Only
    // this one line is looked for, as others may match too.
    Run("find default");
    EXPECT_TRUE(Has(TakeLog(),
                    "reset NAME | reset PLUGIN: sets the cvar NAME, or every cvar of the loaded PLUGIN, "
                    "back to its default"));
    Run("find zzz");
    // Finding nothing is an answer in the log, not a notice.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"find: nothing matches \"zzz\""});

    // The count runs on for the host's whole life, so only the difference is compared.
    const std::uint64_t failedBefore = Host().Console().FailedCommands();
    // Wrong case and a missing letter both bring a suggestion; a name close to nothing gets none.
    // All three count as failed, the help line included.
    Run("graph_maxval 100; GRAPHTST 1; help nothing_like_it");
    EXPECT_EQ(TakeNotices(), (std::vector<std::string>{"Unknown command: graph_maxval (did you mean Graph_MaxVal?)",
                                                       "Unknown command: GRAPHTST (did you mean GRAPHTEST?)",
                                                       "help: no command or cvar named \"nothing_like_it\""}));
    EXPECT_EQ(Host().Console().FailedCommands(), failedBefore + 3);
}

TEST_F(Console, ValuesOutOfBoundsAndRangeGetAClearAnswer) {
    // The rows run in order on one cvar and build on each other: the second leaves -40000, which
    // the third and fourth report as the value that stays, and the fifth leaves 0 for the last. A
    // clamped value is a success and a refused one a failure. The fifth also shows that -0 is
    // stored as 0.
    const struct {
        std::string_view line;
        std::string_view notice;  // empty: none
        std::string_view value;   // of the cvar after the line
        bool fails;
    } rows[] = {
        {"Graph_MaxVal 1e9", "Graph_MaxVal: 1e9 is above the maximum 40000; set to 40000", "40000", false},
        {"Graph_MaxVal -50000", "Graph_MaxVal: -50000 is below the minimum -40000; set to -40000", "-40000", false},
        {"Graph_MaxVal 1e400", "Graph_MaxVal: 1e400 is out of range; the value stays -40000", "-40000", true},
        {"Graph_MaxVal abc", "Graph_MaxVal: \"abc\" is not a number; the value stays -40000", "-40000", true},
        {"Graph_MaxVal -0", "", "0", false},
        {"Graph_Bar_Thickness 0.5", "", "0.5", false},
        {"Graph_MaxVal 12 34", "Graph_MaxVal: one value, not 2 words (\"12 34\"); the value stays 0", "0", true},
    };
    for (const auto& row : rows) {
        const std::uint64_t failedBefore = Host().Console().FailedCommands();
        EXPECT_EQ(Host().Console().Execute(row.line), !row.fails) << row.line;
        const std::vector<std::string> notices = TakeNotices();
        EXPECT_EQ(notices,
                  row.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(row.notice)})
            << row.line;
        // The cvar's name is the line up to its first space, so each row needs one.
        EXPECT_EQ(Value(std::string(row.line.substr(0, row.line.find(' ')))), row.value) << row.line;
        EXPECT_EQ(Host().Console().FailedCommands(), failedBefore + (row.fails ? 1 : 0)) << row.line;
    }
    Run("Graph_MaxVal");
    // Only the last line is compared, since the loop never empties the log.
    EXPECT_EQ(TakeLog().back(), "Graph_MaxVal = 0");
}

// The console, the page and a plug-in's wrapper change a cvar the one same way: the same value
// ends up stored and the same notice is printed, whoever gives it.
TEST_F(Console, EverySourceGetsTheSameAnswer) {
    // Stands in for a plug-in, so the test can use the same wrapper a real one would.
    const host::HostPlugins::Guest guest = Host().Plugins().AddGuest("Setter");
    guest.cvarManager->registerCvar("greeting", "hello", "a text cvar", true, false, 0, false, 0, false);
    const auto maxVal = [&] { return guest.cvarManager->getCvar("Graph_MaxVal"); };
    // Three ways to the same cvar: a typed line, the registry's Set and the plug-in's wrapper. The
    // rows below expect one answer from all of them.
    const struct {
        std::string_view given;
        std::function<void(std::string_view)> set;
    } sources[] = {
        {"console", [&](std::string_view text) { Host().Console().Execute("Graph_MaxVal " + std::string(text)); }},
        {"page", [&](std::string_view text) { Host().Cvars().Set(Host().Cvars().Find("Graph_MaxVal"), text); }},
        {"plug-in's text", [&](std::string_view text) { maxVal().setValue(std::string(text)); }},
    };
    const struct {
        std::string_view text;
        std::string_view notice;
        std::string_view value;
    } rows[] = {
        {"50000", "Graph_MaxVal: 50000 is above the maximum 40000; set to 40000", "40000"},
        {"-50000", "Graph_MaxVal: -50000 is below the minimum -40000; set to -40000", "-40000"},
        {"abc", "Graph_MaxVal: \"abc\" is not a number; the value stays 100", "100"},
        {"250", "", "250"},
    };
    for (const auto& source : sources) {
        for (const auto& row : rows) {
            // Puts the cvar back to 100 before each row, so "the value stays 100" holds whatever
            // the row before it did. Any notices are then dropped, so that only the source under
            // test is heard.
            Run("Graph_MaxVal 100");
            TakeNotices();
            source.set(row.text);
            const std::vector<std::string> notices = TakeNotices();
            EXPECT_EQ(notices, row.notice.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{std::string(row.notice)})
                << source.given << ": " << row.text;
            EXPECT_EQ(Value("Graph_MaxVal"), row.value) << source.given << ": " << row.text;
        }
    }
    // A plug-in's number: the same notice as the same number typed; one that is not finite stays out.
    Run("Graph_MaxVal 100");
    TakeNotices();
    // The number is named as 50000, just as if typed. The NaN after it finds the cvar at 40000,
    // which is why its notice says it stays there.
    maxVal().setValue(50000.0f);
    maxVal().setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(TakeNotices(), (std::vector<std::string>{
                                 "Graph_MaxVal: 50000 is above the maximum 40000; set to 40000",
                                 "Graph_MaxVal: the value is not a finite number; it stays 40000",
                             }));
    // A cvar whose default is text takes text from the console as from its plug-in.
    Run("greeting \"good day\"");
    // The quotes make one value of two words; without them they would count as two.
    EXPECT_EQ(Value("greeting"), "good day");
    EXPECT_EQ(TakeNotices(), std::vector<std::string>{});
}

TEST_F(Console, ResetSetsACvarOrAPlugInsCvarsBackToTheirDefaults) {
    // The rows run in order and each starts from what the last one left. Graph_Top, set to 5 in
    // the first, is still changed in the third and so is among its three cvars. Graph_MaxVal is
    // not: with GraphToggleSliderInvert at 0, setting Graph_MinVal to 3 leaves it at its default.
    // A plug-in's name is taken in any case, a cvar's only as it is written.
    const struct {
        std::string_view line;
        std::vector<std::string> log;
        std::vector<std::string> notices;
    } rows[] = {
        {"Graph_MaxVal 900; Graph_Top 5; reset Graph_MaxVal; Graph_MinVal",
         {"Graph_MaxVal = 6000 (its default; it was 900)", "Graph_MinVal = -6000"},  // the lock mirrors it
         {}},
        {"reset Graph_MaxVal", {"Graph_MaxVal = 6000 (its default already)"}, {}},
        {"GraphToggleSliderInvert 0; Graph_MinVal 3; reset TRENDORA; Graph_MinVal",
         {"reset: 3 of Trendora's cvars set back to their defaults: GraphToggleSliderInvert, Graph_MinVal, Graph_Top",
          "Graph_MinVal = -6000"},
         {}},
        {"reset trendora", {"reset: every cvar of Trendora is at its default already"}, {}},
        {"reset TrendoraExamples", {"reset: TrendoraExamples has no cvars"}, {}},
        {"reset graph_top", {}, {"reset: no cvar or loaded plug-in named \"graph_top\" (did you mean Graph_Top?)"}},
        {"reset", {}, {"usage: reset NAME | reset PLUGIN"}},
    };
    Host().Frames().RunFrames(2);  // the companion arrives
    TakeNotices();
    for (const auto& row : rows) {
        Run(row.line);
        EXPECT_EQ(TakeLog(), row.log) << row.line;
        EXPECT_EQ(TakeNotices(), row.notices) << row.line;
    }
}

TEST_F(Console, PluginListAndSettingsPressAnswers) {
    // The closing line of each "plugin list" below, whatever is loaded.
    const std::string looks = "plugin load looks in " + home_.Plugins().string();
    Run("plugin list");
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"loaded: TrendoraExamples, Trendora",
                                                   "can be loaded (plugin load NAME): none", looks}));
    // With no plug-in loaded, none of their names exist: the answers say so, and how to load one.
    Run("plugin unload trendoraexamples; plugin unload trendora; plugin list; find graph; GRAPHTEST 0");
    // Both the find that matches nothing and the unknown command end in this hint, which names the
    // plug-ins that could be loaded.
    const std::string hint = "; no plug-in is loaded (plugin load NAME loads one: Trendora, TrendoraExamples)";
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"loaded: none", "can be loaded (plugin load NAME): Trendora, TrendoraExamples",
                                        looks, "find: nothing matches \"graph\"" + hint}));
    // Kept apart from the log above: the two streams are collected separately, so each list shows
    // the order within its own stream only.
    EXPECT_EQ(TakeNotices(), (std::vector<std::string>{"unloaded TrendoraExamples", "unloaded Trendora",
                                                       "Unknown command: GRAPHTEST" + hint}));
    Run("plugin load trendoraexamples");
    Host().Frames().RunFrames(2);  // the companion arrives, the pages are read
    TakeNotices();
    Run("settings_press \"trendora examples\" bar; Graph_MaxVal");  // any case
    // The button's command has run before the next command on the line, so its new value is
    // already printed here.
    EXPECT_EQ(TakeLog().back(), "Graph_MaxVal = 10000");
    // "Lines" is close to "Line" but is not taken for it: nothing is pressed, and the answer lists
    // the buttons that exist.
    Run("settings_press \"Trendora Examples\" Lines");
    EXPECT_EQ(TakeNotices(), std::vector<std::string>{
                                 "settings_press: no button \"Lines\" on \"Trendora Examples\"; its buttons: \"Line\", "
                                 "\"Bar\", \"Multibar\", \"Splitbar\", \"STOP TEST\""});
    Run("settings_press Nope Bar");
    EXPECT_EQ(TakeNotices(),
              std::vector<std::string>{
                  "settings_press: no page titled \"Nope\"; the pages: \"Trendora Examples\", \"GRAPHS\""});
}

// [SECTION] Completion

TEST_F(Console, CompletesNamesWhereTheyFit) {
    Host().Frames().RunFrames(2);                       // the pages are read
    std::ofstream(home_.Plugins() / "Extra.so") << "";  // any .so counts as a name to load
    // Only the command after the last semicolon is completed, and only its last word. Case is
    // ignored, and a name with a space comes back in quotes. Those sort first, as the quote
    // character comes before the letters. "plugin load" offers plug-ins already loaded too, while
    // "plugin unload" leaves out Extra, which is not loaded. After "Graph_Top " a value is due, so
    // there is nothing to offer.
    const struct {
        std::string_view line;
        std::vector<std::string> candidates;
    } rows[] = {
        {"graph_max", {"Graph_MaxSteps", "Graph_MaxVal"}},
        {"GRAPHTEST 1; Graph_MinM", {"Graph_MinMax_Precision"}},
        {"cl_", {"cl_settings_refreshplugins"}},
        {"wri", {"writeconfig"}},
        {"Graph_Top ", {}},
        {"plugin ", {"list", "load", "unload"}},
        {"plugin load ", {"Extra", "Trendora", "TrendoraExamples"}},
        {"plugin load trendora", {"Trendora", "TrendoraExamples"}},
        {"plugin unload ", {"Trendora", "TrendoraExamples"}},
        {"settings_press ", {"\"Trendora Examples\"", "GRAPHS"}},
        {"settings_press \"tren", {"\"Trendora Examples\""}},
        {"settings_press \"Trendora Examples\" ", {"\"STOP TEST\"", "Bar", "Line", "Multibar", "Splitbar"}},
        {"settings_press \"Trendora Examples\" m", {"Multibar"}},
        {"help GRAPHTE", {"GRAPHTEST", "GRAPHTESTEND"}},
        {"help GRAPHT",
         {"GRAPHTEST", "GRAPHTESTEND", "GraphTogglePlayback", "GraphToggleRender", "GraphToggleSliderInvert",
          "GraphToggleVertices"}},  // any case
        {"help graph_top", {"Graph_Top"}},
        {"nothing_like_it", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(Host().Console().Complete(row.line), row.candidates) << row.line;
    // An empty line offers every name that can begin one, commands and cvars together in one
    // sorted list. The names checked below are a sample, so a new command does not break the test.
    const std::vector<std::string> everything = Host().Console().Complete("");
    EXPECT_TRUE(std::is_sorted(everything.begin(), everything.end()));
    for (const char* name : {"help", "find", "exec", "GRAPHTEST", "Graph_Top", "sleep", "plugin"}) {
        EXPECT_TRUE(Has(everything, name)) << name;
    }
}

}  // namespace
}  // namespace trendora::testing
