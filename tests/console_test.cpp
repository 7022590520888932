// The console as people and scripts use it: repeated lines collapsed where a person reads them,
// console lines piped to the program, --strict, refused options, and the interactive console in a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/host_fixture.h"
#include "support/program.h"
#include "trendora/support/repeat_collapse.h"

namespace {

namespace fs = std::filesystem;
using trendora::host::Stream;
using trendora::support::RepeatCollapse;
using trendora::testing::ProgramRun;
using trendora::testing::ReadFile;
using trendora::testing::RunHostProgram;
using trendora::testing::RunProgram;
using trendora::testing::TempHome;
using trendora::testing::Words;
using namespace std::chrono_literals;

// [SECTION] Repeat collapse

struct Arrival {
    // Counted from the start of the case, not from the arrival before. It has no effect on "{" and
    // "}", since beginning and ending an answer take no time.
    std::chrono::milliseconds at;
    std::string line;  // "" is a tick without a line; "{" and "}" begin and end a line's answer
};

struct CollapseCase {
    const char* what;
    std::vector<Arrival> arrivals;
    // The lines in the order they come out. Which stream they came on is not compared here.
    std::vector<std::string> shown;
};

// Gives count rounds, each with all the lines at the same moment: round i is at from + i * step,
// so 157 rounds of 16 ms end at 2496 ms.
std::vector<Arrival> Every(std::chrono::milliseconds from, std::chrono::milliseconds step, int count,
                           const std::vector<std::string>& lines) {
    std::vector<Arrival> arrivals;
    for (int i = 0; i < count; ++i) {
        for (const std::string& line : lines) arrivals.push_back({from + i * step, line});
    }
    return arrivals;
}

// Puts the second list after the first without shifting its times, so these must already be later:
// the tick at 4000 ms follows arrivals that end at 2496 ms.
std::vector<Arrival> Then(std::vector<Arrival> first, const std::vector<Arrival>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Drives the collapse with made-up times, so nothing sleeps and the results are the same on each
// run. A line shows at once, its repeats are held back and counted, and a summary comes when a
// second has passed, on a tick or on the next arrival.
TEST(RepeatCollapse, ShowsALineOnceAndCountsItsRepeatsOnceASecond) {
    // The flood case in numbers: arrival 0 shows, arrivals 1 to 62 come before the second is up,
    // and arrival 63 at 1008 ms brings out "62 times". The next second runs from there, so arrival
    // 126 at 2016 ms brings out 63 more. The last 31, arrivals 126 to 156, wait for the tick at
    // 4000 ms. A summary names its line only when another line was shown in between.
    const std::vector<CollapseCase> cases = {
        {"different lines all show", {{0ms, "a"}, {10ms, "b"}, {20ms, "c"}}, {"a", "b", "c"}},
        {"a line at a second and more apart shows each time",
         {{0ms, "a"}, {1001ms, "a"}, {2500ms, "a"}},
         {"a", "a", "a"}},
        {"a repeat within the second waits for the summary", {{0ms, "a"}, {500ms, "a"}, {900ms, ""}}, {"a"}},
        {"repeats that stop get one summary a second after the line",
         {{0ms, "a"}, {500ms, "a"}, {600ms, "a"}, {1000ms, ""}, {5000ms, ""}},
         {"a", "(repeated 2 times)"}},
        {"one repeat reads as one", {{0ms, "a"}, {500ms, "a"}, {1000ms, ""}}, {"a", "(repeated 1 time)"}},
        {"60 a second for 2.5 s: once, then a summary each second",
         Then(Every(0ms, 16ms, 157, {"spam"}), {{4000ms, ""}}),
         {"spam", "(repeated 62 times)", "(repeated 63 times)", "(repeated 31 times)"}},
        {"another line between: the summary names its line",
         {{0ms, "a"}, {100ms, "a"}, {200ms, "b"}, {1000ms, ""}},
         {"a", "b", "a (repeated 1 time)"}},
        {"lines repeating together share one summary a second",
         Then(Every(0ms, 100ms, 5, {"x is a null cvar", "y is a null cvar"}), {{1000ms, ""}}),
         {"x is a null cvar", "y is a null cvar", "x is a null cvar and 1 more line (repeated 8 times)"}},
        {"the line again after its repeats stopped and were summarised shows again",
         {{0ms, "a"}, {200ms, "a"}, {1200ms, ""}, {2500ms, "a"}},
         {"a", "(repeated 1 time)", "a"}},
        {"typed lines' answers, the same or not, each shown whole right after its line",
         {{0ms, "{"},
          {0ms, "sim_seek: expected TIME"},
          {0ms, "}"},
          {600ms, "{"},
          {600ms, "sim_seek: expected TIME"},
          {600ms, "}"},
          {1200ms, "{"},
          {1200ms, "}"},
          {1800ms, "{"},
          {1800ms, "Unknown command: foo"},
          {1800ms, "}"},
          {2400ms, "{"},
          {2400ms, "Unknown command: foo"},
          {2400ms, "}"},
          {5000ms, ""}},
         {"sim_seek: expected TIME", "sim_seek: expected TIME", "Unknown command: foo", "Unknown command: foo"}},
        {"an answer never counts as a repeat of the flood, nor folds it",
         {{0ms, "spam"},
          {100ms, "spam"},
          {200ms, "{"},
          {200ms, "spam"},
          {200ms, "Graph_Top = 5"},
          {200ms, "}"},
          {300ms, "spam"},
          {1100ms, ""}},
         {"spam", "spam", "Graph_Top = 5", "spam (repeated 2 times)"}},
    };
    for (const CollapseCase& test : cases) {
        // Both the list and the collapse are made anew for each case, as a line remembered from
        // the case before would count as a repeat.
        std::vector<std::string> shown;
        // Makes a string of each view, because the view is only known to be valid during the call.
        RepeatCollapse collapse([&](Stream, std::string_view line) { shown.emplace_back(line); });
        // A fixed point an hour after the clock's zero. The cases' offsets are added to it, which
        // keeps the times well away from a default time point.
        const auto start = RepeatCollapse::Clock::time_point{} + 1h;
        for (const Arrival& arrival : test.arrivals) {
            if (arrival.line.empty()) {
                collapse.Tick(start + arrival.at);
            } else if (arrival.line == "{") {
                collapse.BeginAnswer();
            } else if (arrival.line == "}") {
                collapse.EndAnswer();
            } else {
                collapse.Add(Stream::Log, arrival.line, start + arrival.at);
            }
        }
        EXPECT_EQ(shown, test.shown) << test.what;
    }
}

// The same text on two streams is two lines: the first notice shows even though the log had it 1
// ms before. Only the second notice is a repeat, and its summary goes to the stream that the line
// came on. Flush brings it out without waiting for the second to pass.
TEST(RepeatCollapse, KeepsStreamsApartAndFlushesWhatIsPending) {
    std::vector<std::pair<Stream, std::string>> shown;
    RepeatCollapse collapse([&](Stream stream, std::string_view line) { shown.emplace_back(stream, line); });
    const auto start = RepeatCollapse::Clock::time_point{} + 1h;
    collapse.Add(Stream::Log, "same", start);
    collapse.Add(Stream::Notice, "same", start + 1ms);
    collapse.Add(Stream::Notice, "same", start + 2ms);
    collapse.Flush();
    const std::vector<std::pair<Stream, std::string>> expected = {
        {Stream::Log, "same"}, {Stream::Notice, "same"}, {Stream::Notice, "(repeated 1 time)"}};
    EXPECT_EQ(shown, expected);
}

// The collapse remembers at most kMaxTracked lines. Three times as many distinct ones must still
// all be shown, which costs it the memory of the oldest.
TEST(RepeatCollapse, ManyDistinctLinesAreAllShownWithBoundedMemory) {
    std::size_t shown = 0;
    RepeatCollapse collapse([&](Stream, std::string_view) { ++shown; });
    const auto start = RepeatCollapse::Clock::time_point{} + 1h;
    const std::size_t count = RepeatCollapse::kMaxTracked * 3;
    for (std::size_t i = 0; i < count; ++i) collapse.Add(Stream::Log, "line " + std::to_string(i), start);
    // The oldest are forgotten to make room: seen again, they show again.
    collapse.Add(Stream::Log, "line 0", start);
    EXPECT_EQ(shown, count + 1);
}

// [SECTION] The program

// trendora-host on `home` with `arguments` (words as a shell splits them), `input` on standard
// input. `giveHome` false: the arguments name the home, or none.
ProgramRun RunHost(const TempHome& home, const std::string& arguments, const std::string& input = "",
                   bool giveHome = true) {
    if (giveHome) return RunHostProgram(home.Path(), arguments, {input});
    // Starts the program with just the given words, so that a test can pass a --home of its own.
    std::vector<std::string> command = {TRENDORA_HOST_FILE};
    for (std::string& word : Words(arguments)) command.push_back(std::move(word));
    return RunProgram(command, {input});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ProgramCase {
    const char* what;
    std::string arguments;
    std::string input;
    // The exit codes in the tables are 0 for a run that went through, 1 for one that failed while
    // running, and 2 for options refused before anything ran.
    int code;
    std::string out;                  // standard output exactly, unless `outHas` is used
    std::vector<std::string> errHas;  // parts of standard error
    // This and the next field have defaults, so a row can end before them.
    std::vector<std::string> errHasNot = {};
    // Rows that need a plug-in beyond the usual two give the whole list, as the one with Thrower
    // does.
    std::vector<std::string> plugins = {"Trendora", "TrendoraExamples"};  // in the home's plugins folder
};

void RunCases(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& test : cases) {
        // A new home for each case, since the program saves cvars there and the next case would
        // otherwise start from them.
        TempHome home(test.plugins);
        const ProgramRun run = RunHost(home, test.arguments, test.input);
        EXPECT_EQ(run.code, test.code) << test.what << "\n" << run.err;
        // The whole of standard output has to match, so messages such as "loaded Trendora" must go
        // to standard error or nearly every row would fail.
        EXPECT_EQ(run.out, test.out) << test.what << "\n" << run.err;
        for (const std::string& part : test.errHas) EXPECT_TRUE(Has(run.err, part)) << test.what << ": " << run.err;
        for (const std::string& part : test.errHasNot) EXPECT_FALSE(Has(run.err, part)) << test.what << ": " << run.err;
    }
}

// The output shows what ran and in which order. In the second row Graph_Top prints 7 only if the
// line waited for the sleep before it; a line run too early would print the default, 100. After
// quit the last line must not run, so nothing is printed.
TEST(PipedInput, RunsEachLineAsTypedUntilTheEnd) {
    RunCases({
        {"the example of the help", "", "plugin load trendora\nGraph_Top 222\nGraph_Top\n", 0, "Graph_Top = 222\n", {}},
        {"a line waits for the one before to finish its sleep",
         "",
         "plugin load trendora\nsleep 500; Graph_Top 7\nGraph_Top\n",
         0,
         "Graph_Top = 7\n",
         {}},
        {"--exec lines first, with their sleep",
         "--exec 'plugin load trendora' --exec 'sleep 200; Graph_Top 9'",
         "Graph_Top\n",
         0,
         "Graph_Top = 9\n",
         {}},
        {"a last line without its end, and CR LF",
         "",
         "plugin load trendora\r\nGraph_Top 5\r\nGraph_Top",
         0,
         "Graph_Top = 5\n",
         {}},
        {"quit ends the input there", "", "plugin load trendora\nquit\nGraph_Top\n", 0, "", {}},
        {"not a terminal: every line kept, repeats too",
         "",
         "plugin load trendora\nGraph_Top\nGraph_Top\nGraph_Top\n",
         0,
         "Graph_Top = 100\nGraph_Top = 100\nGraph_Top = 100\n",
         {}},
        {"a failed line is told and the run goes on",
         "",
         "nosuch 1\nplugin load trendora\nGraph_Top\n",
         0,
         "Graph_Top = 100\n",
         {"nosuch"}},
        {"no input, nothing to do", "", "", 0, "", {}, {"help lists the commands"}},
    });
}

// The program makes the missing folder itself, before the plug-in writes its page. The host inside
// the companion's tests does not: there the folder stays missing and is reported.
TEST(PipedInput, AHomeWithoutASettingsFolderGetsOneForThePages) {
    TempHome home({"Trendora"}, false);
    const ProgramRun run = RunHost(home, "", "plugin load trendora\n");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(Has(run.err, "settings folder")) << run.err;
    EXPECT_TRUE(fs::is_regular_file(home.Path() / "plugins" / "settings" / "Z_Trendora_Z.set"));
}

// A stop signal ends a run of piped lines in every state it can be in, says so and gives 128 plus
// the signal, as it does in the middle of frames: while `sleep` holds commands, while the host
// waits for the next line (standard input stays open), at the program's very start (sent before
// it runs, held blocked across exec), and while a recording is read from a named pipe that no one
// writes. What it says of files is true: the recording of frames exists just when a run said it began one.
TEST(PipedInput, AStopSignalIsSaidAndGivesItsExitCode) {
    // The moment the signal is sent: after the plug-in has loaded, before the program's first
    // instruction, or while it waits for someone to open the pipe for writing.
    enum class Sent { OnceLoaded, BeforeItRuns, WhileItWaitsForAWriter };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Sent sent;
        int signal;
        const char* said;
    };
    // Ends in a bare "--exec" on purpose: the first word of each case's args becomes its value,
    // and the words after it are options of their own.
    const std::vector<std::string> load = {"--exec", "plugin load trendoraexamples", "--exec"};
    // Holds the named pipe in a folder apart from the cases' homes, and lives until the test ends.
    TempHome pipes(std::vector<std::string>{});
    const fs::path fifo = pipes.Path() / "match.csv";
    // Opening a named pipe for reading normally waits until some process opens it for writing.
    // None does here, so the program stays at that point until the signal.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<Case> cases = {
        {"commands held by sleep",
         {"sleep 100000000; GRAPHTEST 0"},
         Sent::OnceLoaded,
         SIGTERM,
         "stopped early by SIGTERM at frame "},
        {"waiting for a line", {"GRAPHTEST 0"}, Sent::OnceLoaded, SIGTERM, "stopped early by SIGTERM at frame "},
        {"Ctrl-C waiting for a line", {"GRAPHTEST 0"}, Sent::OnceLoaded, SIGINT, "stopped early by Ctrl-C at frame "},
        {"at the very start",
         {"GRAPHTEST 0", "--frames", "100000"},
         Sent::BeforeItRuns,
         SIGTERM,
         "stopped early by SIGTERM at frame 0\n"},
        {"reading a recording from a named pipe",
         {"GRAPHTEST 0", "--telemetry", fifo.string(), "--frames", "10"},
         Sent::WhileItWaitsForAWriter,
         SIGTERM,
         "stopped early by SIGTERM before the first frame: no file was written"},
    };
    for (const Case& c : cases) {
        TempHome home({"Trendora", "TrendoraExamples"});
        const fs::path err = home.Path() / "stderr.txt";
        const fs::path record = home.Path() / "run.jsonl";
        std::vector<std::string> words = {TRENDORA_HOST_FILE, "--home", home.Path().string(), "--record",
                                          record.string()};
        words.insert(words.end(), load.begin(), load.end());
        words.insert(words.end(), c.args.begin(), c.args.end());
        // The pointers lead into the strings of words, which must not be changed or grown from
        // here to execv. The null at the end marks the end of the arguments.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // Nothing is ever written to this pipe. As long as the parent keeps the write end open,
        // the program sees neither a line nor the end of its input, so it cannot finish by itself.
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        sigset_t stops;
        sigemptyset(&stops);
        // Only the signal of this case is put in the set, so the others keep their usual effect on
        // the child.
        sigaddset(&stops, c.signal);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            // The child gives up its copy of the write end, which leaves the parent as the one who
            // decides when the input ends.
            close(input[1]);
            // Standard error goes to a file so that the parent can read it while the program is
            // still running. 127 marks a child that could not be set up, which none of the
            // expected codes of 128 plus a signal can equal.
            if (!std::freopen(err.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(127);
            if (c.sent == Sent::BeforeItRuns) {
                // Blocking comes first, or raise would end the child on the spot. Both the mask
                // and the pending signal are kept across exec, so the program starts with the
                // signal already waiting for it.
                sigprocmask(SIG_BLOCK, &stops, nullptr);
                raise(c.signal);  // pending from before the program's first instruction
            }
            execv(TRENDORA_HOST_FILE, argv.data());
            // Reached only if execv failed. _exit leaves without running the exit handlers or
            // writing out the buffers that the child has copied from the test program.
            _exit(127);
        }
        close(input[0]);
        // Sent once the host is where the case wants it (the polling only paces the checks).
        const char* awaited = c.sent == Sent::OnceLoaded               ? "loaded TrendoraExamples"
                              : c.sent == Sent::WhileItWaitsForAWriter ? "telemetry: waiting for"
                                                                       : nullptr;
        // Null for the case that starts with a pending signal: the child has raised it itself, and
        // the parent sends none.
        if (awaited) {
            // Looks for the text up to 3000 times, 10 ms apart, so for about 30 seconds. After
            // that the signal is sent whether or not the text came.
            for (int i = 0; i < 3000 && !Has(ReadFile(err), awaited); ++i) std::this_thread::sleep_for(10ms);
            // The text is written shortly before the program settles into its wait, so it gets a
            // little more time to arrive there.
            std::this_thread::sleep_for(100ms);
            kill(child, c.signal);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Closed only after the program has ended; closing it earlier would end the input, and the
        // run could finish for that reason and not because of the signal.
        close(input[1]);
        const std::string said = ReadFile(err);
        // The program has to catch the signal and exit by itself. One killed by the signal's
        // default action has no exit code, and the 128 plus signal that shells show for it is not
        // in the status.
        ASSERT_TRUE(WIFEXITED(status)) << c.what << "\n" << said;
        // 143 for SIGTERM, which is signal 15, and 130 for SIGINT, which is 2.
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << c.what << "\n" << said;
        EXPECT_TRUE(Has(said, c.said)) << c.what << "\n" << said;
        EXPECT_FALSE(Has(said, "the files hold")) << c.what << ": no frame was drawn\n" << said;
        // Ties the message to the disk in both directions: the recording is missing if the program
        // said that no file was written, and is there if it did not say so.
        EXPECT_EQ(fs::exists(record), !Has(said, "no file was written")) << c.what << "\n" << said;
    }
}

// Most rows put a "plugin load trendora" after the failure and require that "loaded Trendora" does
// not show up, which proves that the run stopped there. In the row where nothing fails, the piped
// Graph_Top prints nothing, because a --frames run leaves standard input alone.
TEST(Strict, AFailedCommandEndsTheRunWithExitCodeOne) {
    RunCases({
        {"standard input: nothing after the failure runs",
         "--strict",
         "nosuch 1\nplugin load trendora\nGraph_Top\n",
         1,
         "",
         {"nosuch"},
         {"loaded Trendora"}},
        {"a refused value", "--strict", "plugin load trendora\nGraph_Top abc\nGraph_Top\n", 1, "", {"Graph_Top"}},
        {"a plug-in that is not there",
         "--strict --exec 'plugin load nosuch' --exec 'plugin load trendora'",
         "",
         1,
         "",
         {"nosuch"},
         {"loaded Trendora"}},
        {"a plug-in whose onLoad throws",
         "--strict --exec 'plugin load thrower' --exec 'plugin load trendora'",
         "",
         1,
         "",
         {"plugin Thrower: onLoad threw: from onLoad"},
         {"loaded Trendora"},
         {"Trendora", "Thrower"}},
        {"a failure after a sleep of --exec, in a --frames run",
         "--strict --exec 'plugin load trendora; sleep 100; nosuch' --frames 600",
         "",
         1,
         "",
         {"nosuch"}},
        {"a failure after a sleep of standard input",
         "--strict",
         "sleep 100; nosuch\nplugin load trendora\n",
         1,
         "",
         {"nosuch"},
         {"loaded Trendora"}},
        {"nothing fails: exit 0",
         "--strict --exec 'plugin load trendora; Graph_Top 3' --frames 10",
         "Graph_Top\n",
         0,
         "",
         {}},
        {"without --strict the run goes on", "--exec 'nosuch' --frames 10", "", 0, "", {"nosuch"}},
        {"a recording's command that refuses",
         "--strict --exec 'sim_seek 10' --exec 'plugin load trendora' --frames 10",
         "",
         1,
         "",
         {"sim_seek: no recording is playing; nothing changed"},
         {"loaded Trendora"}},
        {"a pace out of range",
         "--strict",
         "sim_speed 9\nplugin load trendora\n",
         1,
         "",
         {"sim_speed: expected"},
         {"loaded Trendora"}},
        {"a pace without a recording",
         "--strict",
         "sim_speed 2\nplugin load trendora\n",
         1,
         "",
         {"sim_speed: no recording is playing; nothing changed"},
         {"loaded Trendora"}},
    });
}

// In real time (--serve here; the pseudo-terminal test does --console) the lines of --exec, their
// parts held by `sleep` and piped lines are the script's: one that fails ends the run with 1.
TEST(Strict, ScriptLinesFailTheRunInRealTimeToo) {
    // In the rows that fail, a quit follows after a long sleep. Reaching it would end the run with
    // 0, so the code 1 shows that the failure ended the run, and that it did so without waiting
    // for the sleep.
    const struct {
        const char* what;
        std::string arguments;
        std::string input;
        int code;
        std::string errHas;
    } cases[] = {
        {"a held part of --exec", "--strict --exec 'plugin load trendora; sleep 200; nosuch; sleep 20000; quit'", "", 1,
         "Unknown command: nosuch"},
        {"a held refusal", "--strict --exec 'sleep 200; sim_seek 3; sleep 20000; quit'", "", 1,
         "sim_seek: no recording"},
        {"a piped line", "--strict", "nosuch\nsleep 20000; quit\n", 1, "Unknown command: nosuch"},
        {"without --strict the run goes on to quit", "--exec 'sleep 200; nosuch; sim_seek 3; quit'", "", 0,
         "Unknown command: nosuch"},
        {"nothing fails: quit ends it with 0", "--strict --exec 'sleep 200; sim_pause 1; quit'", "", 0, ""},
    };
    for (const auto& test : cases) {
        TempHome home({"Trendora"});
        // Port 0 lets the system choose a free port, so runs side by side do not get in each
        // other's way.
        const ProgramRun run = RunHost(home, test.arguments + " --serve 127.0.0.1:0", test.input);
        EXPECT_EQ(run.code, test.code) << test.what << "\n" << run.err;
        EXPECT_TRUE(Has(run.err, test.errHas)) << test.what << ": " << run.err;
        // The address holds the chosen port, which differs from run to run. For that reason only
        // its beginning is looked for, and these cases do not go through RunCases, which compares
        // the whole output.
        EXPECT_TRUE(Has(run.out, "Live view: http://127.0.0.1:")) << test.what << ": " << run.out;
    }
}

// Where a row also has an --exec line, "loaded Trendora" must be absent: the options are checked
// before any command runs. Frames count from 0, so --frames 10 has frames 0 to 9, a shot at 10 is
// refused, and with --frames 0 even frame 0 is. A number with too many digits for any integer type
// is still called too large, not malformed.
TEST(Options, RefusesPairsThatCannotWorkAndBadValuesBeforeAnythingRuns) {
    RunCases({
        {"--frames with --serve",
         "--frames 10 --serve 0 --exec 'plugin load trendora'",
         "",
         2,
         "",
         {"--frames and --serve cannot be used together"},
         {"loaded Trendora"}},
        {"--shot at --frames",
         "--frames 10 --shot 10:shot.png --exec 'plugin load trendora'",
         "",
         2,
         "",
         {"--shot 10:shot.png: frame 10 is not below --frames 10"},
         {"loaded Trendora"}},
        {"--shot past --frames 0", "--frames 0 --shot 0:shot.png", "", 2, "", {"frame 0 is not below --frames 0"}},
        {"not a number", "--frames abc", "", 2, "", {"--frames: \"abc\" is not a whole number"}},
        {"negative", "--frames -5", "", 2, "", {"--frames: \"-5\" is not a whole number"}},
        {"too large", "--frames 100000001", "", 2, "", {"--frames: \"100000001\" is above the maximum 100000000"}},
        {"far too large",
         "--seed 99999999999999999999999",
         "",
         2,
         "",
         {"--seed: \"99999999999999999999999\" is above"}},
        {"below the minimum", "--stress 0", "", 2, "", {"--stress: \"0\" is below the minimum 1"}},
        {"--strictness alone", "--strictness 3", "", 2, "", {"--strictness: works only with --validate NAME|FILE"}},
        {"no such plug-in to validate",
         "--validate nothere",
         "",
         2,
         "",
         {"--validate: no plug-in named \"nothere\" in ", "(it holds Trendora, TrendoraExamples)"}},
    });
    TempHome home({"Trendora"});
    // The false keeps the helper from adding the home of this test, so the folder that does not
    // exist is the one the program is given.
    const ProgramRun noFolder = RunHost(home, "--home /nonexistent/trendora", "", false);
    EXPECT_EQ(noFolder.code, 2);
    EXPECT_TRUE(Has(noFolder.err, "--home: \"/nonexistent/trendora\" is not a folder")) << noFolder.err;
    // The other side of the limit: 9 is the last frame of a run of 10 and is accepted. The quotes
    // keep a path with spaces as one word.
    const ProgramRun shot = RunHost(home, "--frames 10 --shot '9:" + (home.Path() / "shot.png").string() + "'");
    EXPECT_EQ(shot.code, 0) << shot.err;
    EXPECT_TRUE(fs::exists(home.Path() / "shot.png")) << "the last frame of the run can be shot";
}

// Every refusal names the option, what was given and what it takes, in our words: none of the
// parser library's own.
TEST(Options, RefusalsAreInOurWords) {
    // Pieces of the parser library's own messages, handed to each row as text that must not
    // appear. The search minds capitals, so the program's "needs a value" is not taken for the
    // library's "Value ".
    const std::vector<std::string> library = {"not expected", "Value ",  "not in {",     "requires",   "excludes",
                                              "Expected",     "At Most", "required but", "is required"};
    // The last two rows are not refusals. A value of --exec may look like an option, so "-5" is
    // run and merely reported as an unknown command, with code 0. A recording that cannot be
    // opened gives 1 and not 2, as the option itself was well formed; /dev/null is no folder, so
    // opening a file below it fails for any user.
    RunCases({
        {"a number below the range", "--every 0", "", 2, "", {"--every: \"0\" is below the minimum 1"}, library},
        {"a word not among the choices",
         "--scene maybe",
         "",
         2,
         "",
         {"--scene: \"maybe\" is neither on nor off"},
         library},
        {"an option where the value should be",
         "--gif --frames 1",
         "",
         2,
         "",
         {"--gif: \"--frames\" is an option, not a FILE; give --gif FILE first"},
         library},
        {"no value at the end", "--frames", "", 2, "", {"--frames: needs a value (N)"}, library},
        {"an unknown option", "--fraems 3", "", 2, "", {"--fraems: no such option (--help lists them)"}, library},
        {"a word of no option", "--frames 1 2", "", 2, "", {"\"2\" belongs to no option"}, library},
        {"given twice", "--frames 1 --frames 2", "", 2, "", {"--frames: given twice; give it once"}, library},
        {"needs another option", "--player 1", "", 2, "", {"--player: works only with --telemetry FILE"}, library},
        {"cannot go together",
         "--stress 3 --soak",
         "",
         2,
         "",
         {"--stress and --soak cannot be used together"},
         library},
        {"a scale out of range", "--scale 9", "", 2, "", {"--scale: \"9\" is not a scale from 0.25 to 2"}, library},
        {"a video of another kind",
         "--frames 1 --video v.avi",
         "",
         2,
         "",
         {"--video: \"v.avi\" does not end in .mp4 (H.264) or .webm (VP9)"},
         library},
        {"an --exec line may start with a dash", "--exec '-5' --frames 1", "", 0, "", {"Unknown command: -5"}, library},
        {"a --record file that cannot be written fails as every output does",
         "--record /dev/null/x.jsonl --frames 1",
         "",
         1,
         "",
         {"--record /dev/null/x.jsonl: "},
         library},
    });
}

// Six runs share one home, and each finds the settings that the ones before it left in config.cfg.
// Their order therefore matters: first values are set, then read back, then passed over by
// --fresh, then reset in two steps until none is left.
TEST(Options, FreshStartsFromTheDefaultsAndSavedValuesAreSaid) {
    TempHome home({"Trendora"});
    // The inversion lock mirrors the maximum: four values differ.
    const ProgramRun set = RunHost(home, "", "plugin load trendora\nGraph_MaxVal 900\nGraph_Top 222\nGraph_Left 7\n");
    // Stops the test here on a failure, since the later runs depend on the file that this one
    // saves.
    ASSERT_EQ(set.code, 0) << set.err;
    const std::string config = (home.Path() / "cfg" / "config.cfg").string();
    const ProgramRun saved = RunHost(home, "", "plugin load trendora\nGraph_Top\n");
    EXPECT_EQ(saved.out, "Graph_Top = 222\n");
    // Up to three values are named and the rest only counted. The one more is Graph_Top, the
    // fourth next to the ceiling, the floor that the lock moved with it, and Graph_Left.
    EXPECT_TRUE(Has(saved.err, "settings from " + config +
                                   ": 4 values differ from the defaults (Graph_Left = 7, Graph_MaxVal = 900, "
                                   "Graph_MinVal = -900 and 1 more); reset NAME or reset PLUGIN sets them back, "
                                   "--fresh starts from the defaults\n"))
        << saved.err;
    // Sets Graph_Top to 5 as well, so the 222 still found in the file afterwards shows that a
    // fresh run does not save its own values either.
    const ProgramRun fresh = RunHost(home, "--fresh", "plugin load trendora\nGraph_Top\nGraph_Top 5\n");
    EXPECT_EQ(fresh.out, "Graph_Top = 100\n");
    EXPECT_FALSE(Has(fresh.err, "settings from")) << fresh.err;
    EXPECT_TRUE(Has(ReadFile(config), "Graph_Top \"222\"")) << "--fresh leaves the file as it was";
    // Set back one value, then all of the plug-in's: the next run has none to tell.
    const ProgramRun one = RunHost(home, "", "plugin load trendora\nreset Graph_Top\n");
    EXPECT_EQ(one.out, "Graph_Top = 100 (its default; it was 222)\n");
    // The load and the reset are on one line, and the notice comes with the load. It therefore
    // still lists the three values that the reset then puts back.
    const ProgramRun still = RunHost(home, "", "plugin load trendora; reset trendora\n");
    EXPECT_TRUE(Has(still.err,
                    ": 3 values differ from the defaults (Graph_Left = 7, Graph_MaxVal = 900, "
                    "Graph_MinVal = -900); reset"))
        << still.err;
    EXPECT_EQ(still.out,
              "reset: 3 of Trendora's cvars set back to their defaults: Graph_Left, Graph_MaxVal, Graph_MinVal\n");
    const ProgramRun none = RunHost(home, "", "plugin load trendora\n");
    EXPECT_FALSE(Has(none.err, "settings from")) << none.err;
}

TEST(Options, HelpIsReadableAndVersionIsPrinted) {
    TempHome home(std::vector<std::string>{});
    const ProgramRun help = RunHost(home, "--help");
    EXPECT_EQ(help.code, 0);
    // Traces of the parser library's own way of printing help, such as its type names and its
    // marks for repeated options.
    for (const char* leftover : {"UINT", "TEXT", " in [", "Excludes", "LINE ...", "N:FILE ...", ":DIR"}) {
        EXPECT_FALSE(Has(help.out, leftover)) << leftover << " in\n" << help.out;
    }
    // The space at the end of each entry is part of the search, so the placeholder has to stand
    // exactly as written, with nothing attached to it.
    for (const char* option : {"--shot N:FILE ", "--frames N ", "--home DIR ", "--serve [ADDR:]PORT ", "--strict ",
                               "--version ", "--exec LINE ", "--size WxH "}) {
        const std::size_t first = help.out.find(option);
        EXPECT_NE(first, std::string::npos) << option << " in\n" << help.out;
        // Searches on from just behind the first hit, so an option listed twice is found. If there
        // was no hit, adding 1 to npos wraps round to 0, the search again finds nothing, and only
        // the check above fails.
        EXPECT_EQ(help.out.find(option, first + 1), std::string::npos) << option << " twice in\n" << help.out;
    }
    const ProgramRun version = RunHost(home, "--version");
    EXPECT_EQ(version.code, 0);
    // rfind with position 0 can match only at the very beginning, so this asks whether the text
    // starts with the name; the version number after it is left open.
    EXPECT_EQ(version.out.rfind("trendora-host ", 0), 0u) << version.out;
}

}  // namespace
