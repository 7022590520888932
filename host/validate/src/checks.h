// The validator's checks: small named units, each run on a host of its own in the run's host
// folder, in a fixed order, each from its own seed (the run's seed mixed with its name).
// - library: the exported record, creation and release, a load and an unload, repeated loads and
//   unloads, and the stress run's cycles;
// - registrations: every cvar, command and hook the plug-in registers, found in the host;
// - drawing: frames for a simulated session and for the recorded match, and the settings pages;
// - memory: the heap over a soak.
// A check sets up (loads the plug-in) before it watches: what the plug-in throws while it loads is
// the load check's to report, not every check's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "checked_host.h"

namespace trendora::validate {

// How much the checks do at a strictness from 1 to 10.
struct Amounts {
    std::uint64_t reloads = 0;          // library.reload: loads and unloads
    std::uint64_t stressCycles = 0;     // library.stress
    std::uint64_t valuesPerCvar = 0;    // registrations.cvars: values across the bounds, ends included
    std::uint64_t randomValues = 0;     // registrations.cvars: values drawn at random, in all
    std::uint64_t linesPerCommand = 0;  // registrations.commands
    std::uint64_t firesPerEvent = 0;    // registrations.hooks: fires of each hooked event per line that drives
    std::uint64_t framesPerPhase = 0;   // drawing: frames idle, and after each line that drives
    std::uint64_t soakSeconds = 0;      // memory.soak: simulated
};
Amounts AmountsFor(int strictness);

struct CheckContext {
    std::string plugin;               // its base name, as the host loads it
    std::filesystem::path library;    // the file
    std::filesystem::path home;       // the run's host folder: the plug-in and its fellows linked in
    std::filesystem::path matchFile;  // the recorded match drawing.match plays
    int strictness = 5;
    std::uint64_t seed = 1;  // this check's own
    Beat* beat = nullptr;
    host::OutputSink forward;  // what the host prints, also handed here

    Amounts Amount() const { return AmountsFor(strictness); }
    CheckedHost::Options HostOptions() const { return {home, seed, true, beat, forward}; }
};

enum class Verdict { Pass, Fail, Skip };

struct CheckResult {
    Verdict verdict = Verdict::Pass;
    std::string text;     // Pass: what was done, in a few words; Fail and Skip: why
    bool blocks = false;  // the plug-in does not load at all: the checks that load it are skipped

    static CheckResult Pass(std::string what) { return {Verdict::Pass, std::move(what)}; }
    static CheckResult Fail(std::string why) { return {Verdict::Fail, std::move(why)}; }
    static CheckResult Skip(std::string why) { return {Verdict::Skip, std::move(why)}; }
};

struct Check {
    const char* group;
    const char* name;
    const char* needs;  // a check that must pass first, or null
    bool loads;         // loads the plug-in: skipped when it does not load at all
    CheckResult (*run)(const CheckContext& context);
};

// Every check, in the order they run; a group's checks are together.
std::span<const Check> Checks();

// [SECTION] What the checks share
// Loads the plug-in (and what it loads) for a check that watches what comes after: false, with the
// check failed, when it does not load. What it threw meanwhile is the load check's to report.
bool SetUp(CheckedHost& run, const CheckContext& context);
// The check's result: its failure, or a pass that says what was done.
CheckResult Finish(const CheckedHost& run, std::string passed);

// [SECTION] The checks, by group
CheckResult CheckRecord(const CheckContext& context);
CheckResult CheckCreate(const CheckContext& context);
CheckResult CheckLoad(const CheckContext& context);
CheckResult CheckReload(const CheckContext& context);
CheckResult CheckStress(const CheckContext& context);
CheckResult CheckCvars(const CheckContext& context);
CheckResult CheckCommands(const CheckContext& context);
CheckResult CheckHooks(const CheckContext& context);
CheckResult CheckSimulatedDrawing(const CheckContext& context);
CheckResult CheckMatchDrawing(const CheckContext& context);
CheckResult CheckPages(const CheckContext& context);
CheckResult CheckSoak(const CheckContext& context);

}  // namespace trendora::validate
