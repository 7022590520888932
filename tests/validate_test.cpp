// trendora-host --validate as plug-in authors run it, on the real built libraries: every guest
// plug-in that misbehaves fails the check that meets its fault, with the reason named (a bad
// record, a throw, a crash's signal, a hang's time limit); our two plug-ins pass every check.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_fixture.h"
#include "support/program.h"

namespace trendora::testing {
namespace {

struct Validation {
    int code = -1;
    std::string out;                              // standard output: the table
    std::map<std::string, std::string> verdicts;  // check -> PASS, FAIL or SKIP
    std::map<std::string, std::string> texts;     // check -> its detail, or the reason under its row
};

// Runs the program and reads its table: a row begins with a check's name; a failed row's reason
// is on the lines below it, indented.
Validation Validate(const std::string& target, const std::vector<std::string>& more) {
    std::vector<std::string> command = {TRENDORA_HOST_FILE, "--validate", target};
    command.insert(command.end(), more.begin(), more.end());
    const ProgramRun ran = RunProgram(command);
    Validation run;
    run.code = ran.code;
    run.out = ran.out;
    std::istringstream lines(run.out);
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) == 0 && !current.empty()) {
            run.texts[current] += line.substr(4) + "\n";
            continue;
        }
        std::istringstream words(line);
        std::string name, verdict, time, unit, seed;
        if (!(words >> name >> verdict >> time >> unit >> seed) || name.find('.') == std::string::npos) {
            current.clear();
            continue;
        }
        current = name;
        run.verdicts[name] = verdict;
        std::getline(words >> std::ws, run.texts[name]);
    }
    return run;
}

// The processes a guest's helpers wrote to `pidFile` that still run (ended but not yet reaped is
// not running).
std::vector<std::string> StillRunning(const fs::path& pidFile) {
    std::vector<std::string> running;
    std::ifstream pids(pidFile);
    for (std::string pid; std::getline(pids, pid);) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z') running.push_back(pid);
    }
    return running;
}

struct GuestCase {
    const char* guest;
    const char* check;
    std::vector<std::string> says;  // parts of the reason
    const char* verdict = "FAIL";
};

TEST(Validate, EachMisbehavingGuestFailsTheCheckThatMeetsItsFault) {
    const std::vector<GuestCase> cases = {
        {"BadVersion", "library.record", {"exports record: built for plug-in interface 96, this host speaks 95"}},
        {"BadVersion", "library.load", {"the host does not load it:", "is built for plug-in interface 96"}},
        {"BadVersion", "registrations.cvars", {"it does not load (library.load)"}, "SKIP"},
        {"NullFunctions", "library.record", {"no create function (getPlugin); no delete function (deleteMe)"}},
        {"NullFunctions", "library.create", {"library.record did not pass"}, "SKIP"},
        {"NoObject", "library.create", {"getPlugin made no plug-in object"}},
        {"Thrower", "library.load", {"plugin Thrower: onLoad threw: from onLoad"}},
        {"Thrower", "registrations.cvars", {"thrower_value value-changed callback threw: from a cvar callback"}},
        {"Thrower", "registrations.commands", {"\"THROW\": plugin Thrower: THROW threw"}},
        {"Thrower", "registrations.hooks", {"hook on Function TAGame.PlayerInput_TA.PlayerInput threw: from a hook"}},
        {"Thrower", "drawing.simulated", {"drawable threw: from a drawable"}},
        {"OddThrower", "registrations.commands", {"plugin OddThrower: ODD threw"}},
        {"OddThrower", "drawing.simulated", {"plugin OddThrower: drawable threw"}},
        {"Crasher",
         "registrations.commands",
         {"crashed with signal 11 (SIGSEGV, Segmentation fault) during \"CRASH\"",
          "the crashing thread's calls:\n  #0 ", "(Crasher.cpp:14, Crasher.so)\n  #1 ", ", trendora-host)\n",
          "the last lines it printed:", "| CRASH: writing through a null pointer"}},
        {"Crasher", "drawing.page", {"writes no settings page"}, "SKIP"},
        {"Hanger",
         "registrations.commands",
         {"no progress for 5 s during \"HANG\": stopped (a call into the plug-in that does not come back)",
          "| HANG: sleeping for ever"}},
        {"Spawner", "library.load", {"started 1 process that outlived unload (", "): ended"}},
        {"Spawner", "registrations.commands", {"processes that outlived unload ("}},
        // The left thread may fault before the count, once its code is gone: either way it is named.
        {"Lingerer", "library.load", {"a thread the plug-in started", "still running after onUnload"}},
        {"Lingerer", "drawing.simulated", {"a thread the plug-in started", "still running after onUnload"}},
        {"LingererCrash",
         "library.load",
         {"a thread the plug-in started, still running after onUnload, crashed with signal 11 (SIGSEGV"}},
        {"SignalTaker",
         "library.load",
         {"plugin SignalTaker: onLoad changed signals, the host's own restored: SIGINT handled by the plug-in (was the "
          "default); SIGUSR1 blocked; SIGTERM ignored (was the default)"}},
        {"SignalTaker", "drawing.simulated", {"99% within 0."}, "PASS"},
        {"LocaleChanger",
         "library.load",
         {"plugin LocaleChanger: onLoad changed the locale to \"C.UTF-8\"", "restored"}},
        {"LocaleChanger", "registrations.commands", {"LOCALE changed the locale to \"C.UTF-8\""}},
        {"LocaleChanger", "drawing.simulated", {"99% within 0."}, "PASS"},
        {"SleeperOnce",
         "drawing.simulated",
         {"a frame took 1.2", "s of wall time but 0.", "ms of CPU: it waits; no frame may take over 1.00 s"}},
        {"Flooder", "drawing.simulated", {"printed 1,000,000 lines in one frame (at most 1,000 a step)"}},
        {"BadNames",
         "registrations.cvars",
         {"6 cvar names a console cannot type as one word: \"\" (empty), \" \" (white space), \"a b;quit\" (white "
          "space, ';'), \"say\\\"hi\\\"\" (a quote), \"bell\\x07\" (a control character), \"xxxx",
          "...\" (100000 bytes) (longer than 128 bytes)"}},
        {"BadNames",
         "registrations.commands",
         {"2 command names a console cannot type as one word: \"\\x1b[2J\" (a control character), \"do;quit\" "
          "(';')"}},
#ifdef TRENDORA_UNDER_SANITIZERS
        // Their times are not judged, and their shadow memory leaves no room for a memory limit.
        {"Leaker", "memory.soak", {"the heap grew by"}},
#else
        {"Sleeper",
         "drawing.simulated",
         // How much longer than its 40 ms of sleep a frame takes depends on the machine's load.
         {"frames take longer than the 60-fps budget of 16.7 ms of wall time: 99% within ", "ms of wall time but 0.",
          "ms of CPU: it waits"}},
        {"Leaker",
         "memory.soak",
         {"drawable threw: std::bad_alloc", "until then the heap grew by ",
          " a simulated minute, a frame keeps 100.0 KiB", "its process reached its memory limit of "}},
#endif
        {"Hoarder", "registrations.cvars", {"registers 1,500 cvars (at most 1,000)"}},
        {"Hoarder", "registrations.commands", {"registers 1,500 commands (at most 1,000)"}},
        {"Hoarder", "registrations.hooks", {"registers 1,500 hooks (at most 1,000)"}},
        {"DescriptorKeeper",
         "library.load",
         {"3 files the plug-in opened were still open after onUnload (DescriptorKeeper): ", " (/dev/null), ",
          " (pipe:["}},
#ifdef TRENDORA_UNDER_SANITIZERS
        {"HeapOverrun", "registrations.commands", {"during \"OVERRUN\"", "(the plug-in, or a sanitizer, ended it)"}},
#else
        {"HeapOverrun",
         "registrations.commands",
         {"crashed with signal 6 (SIGABRT, Aborted) during \"OVERRUN\"",
          "WriteOnePastTheEnd (HeapOverrun.cpp:18, HeapOverrun.so)", "| free(): invalid pointer"}},
#endif
        {"FailureTalker", "library.load", {"holds 1 cvar"}, "PASS"},
        {"FailureTalker", "registrations.cvars", {}, "PASS"},
        {"FailureTalker", "registrations.commands", {}, "PASS"},
        {"FailureTalker", "registrations.hooks", {}, "PASS"},
        {"FailureTalker", "drawing.simulated", {}, "PASS"},
    };
    // The helpers the spawning guest starts tell their ids here.
    const TempHome scratch(std::vector<std::string>{});
    const fs::path pidFile = scratch.Path() / "helpers";
    setenv("TRENDORA_SPAWNER_PIDS", pidFile.c_str(), 1);
    // Each guest once, all at a time: the hanging one waits out its time limits.
    std::map<std::string, std::future<Validation>> runs;
    for (const GuestCase& c : cases) {
        if (runs.count(c.guest)) continue;
        const std::string library = std::string(TRENDORA_TEST_PLUGIN_DIR) + "/" + c.guest + ".so";
        runs[c.guest] = std::async(std::launch::async, Validate, library,
                                   std::vector<std::string>{"--strictness", "1", "--seed", "7"});
    }
    std::map<std::string, Validation> done;
    for (auto& [guest, run] : runs) done[guest] = run.get();
    unsetenv("TRENDORA_SPAWNER_PIDS");
    EXPECT_TRUE(fs::exists(pidFile));
    EXPECT_EQ(StillRunning(pidFile), std::vector<std::string>{});
    // A guest fails the run when one of its rows fails; the clean ones pass every check.
    std::map<std::string, int> codes;
    for (const GuestCase& c : cases)
        codes[c.guest] = std::max(codes[c.guest], std::string(c.verdict) == "FAIL" ? 1 : 0);
    for (const GuestCase& c : cases) {
        SCOPED_TRACE(std::string(c.guest) + " " + c.check);
        const Validation& run = done[c.guest];
        EXPECT_EQ(run.code, codes[c.guest]) << run.out;
        ASSERT_EQ(run.verdicts.count(c.check), 1u) << run.out;
        EXPECT_EQ(run.verdicts.at(c.check), c.verdict) << run.out;
        for (const std::string& part : c.says) {
            EXPECT_NE(run.texts.at(c.check).find(part), std::string::npos) << run.texts.at(c.check);
        }
    }
}

// SIGTERM ends the run at once, with every process of it and its folder; the folder a killed run
// left is removed by the next, and a running one's is kept.
TEST(Validate, AStopSignalEndsEveryProcessOfTheRunAndItsFolder) {
    const TempHome scratch(std::vector<std::string>{});
    const fs::path temp = scratch.Path() / "tmp";
    const fs::path pidFile = scratch.Path() / "helpers";
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const fs::path abandoned = temp / ("trendora-validate-" + std::to_string(gone) + "-AbCdEf");
    const fs::path running = temp / ("trendora-validate-" + std::to_string(getpid()) + "-GhIjKl");
    fs::create_directories(abandoned / "plugins");
    fs::create_directories(running);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string library = std::string(TRENDORA_TEST_PLUGIN_DIR) + "/Spawner.so";
    const pid_t validator = fork();
    if (validator == 0) {
        setenv("TMPDIR", temp.c_str(), 1);
        setenv("TRENDORA_SPAWNER_PIDS", pidFile.c_str(), 1);
        setenv("TRENDORA_SPAWNER_WAIT", "1", 1);  // its command starts a helper and never returns
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(TRENDORA_HOST_FILE, TRENDORA_HOST_FILE, "--validate", library.c_str(), "--strictness", "1", nullptr);
        _exit(127);
    }
    close(out[1]);
    ASSERT_GT(validator, 0);
    // The stress check runs the command that waits, with the helpers of its loads about.
    FILE* table = fdopen(out[0], "r");
    std::string text;
    char line[4096];
    while (std::fgets(line, sizeof line, table)) {
        text += line;
        if (std::string_view(line).rfind("library.reload", 0) == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(StillRunning(pidFile).empty()) << text;
    kill(validator, SIGTERM);
    while (std::fgets(line, sizeof line, table)) text += line;
    std::fclose(table);
    int status = 0;
    waitpid(validator, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status << "\n" << text;
    EXPECT_NE(text.find("validate: stopped by SIGTERM before every check ran"), std::string::npos) << text;
    EXPECT_EQ(StillRunning(pidFile), std::vector<std::string>{});
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{running.filename().string()});
}

// Ours pass every check that applies to them, with a fixed seed; the log holds the same table.
void ExpectEveryCheckPasses(const std::string& plugin, const std::vector<std::string>& skipped) {
    const TempHome scratch(std::vector<std::string>{});
    const std::string log = (scratch.Path() / "log" / "validate.txt").string();
    const Validation run =
        Validate(plugin, {"--home", std::string(TRENDORA_PLUGIN_DIR) + "/..", "--strictness",
                          std::to_string(TRENDORA_VALIDATE_STRICTNESS), "--seed", "2024", "--log", log});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.verdicts.size(), 12u) << run.out;
    for (const auto& [check, verdict] : run.verdicts) {
        const bool skips = std::find(skipped.begin(), skipped.end(), check) != skipped.end();
        const bool noMatch = check == "drawing.match" && run.texts.at(check).rfind("no recorded match at", 0) == 0;
        EXPECT_EQ(verdict, skips || noMatch ? "SKIP" : "PASS") << check << ": " << run.texts.at(check);
    }
    EXPECT_NE(run.out.find("strictness " + std::to_string(TRENDORA_VALIDATE_STRICTNESS) + ", seed 2024"),
              std::string::npos);
    EXPECT_EQ(ReadFile(log), run.out);
}

TEST(Validate, TheCompanionPassesEveryCheckThatApplies) {
    ExpectEveryCheckPasses("Trendora", {"registrations.commands", "registrations.hooks"});
}

TEST(Validate, TheExamplesPassEveryCheck) { ExpectEveryCheckPasses("TrendoraExamples", {}); }

}  // namespace
}  // namespace trendora::testing
