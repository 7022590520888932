/*
 * Turns the command line into a Config, or into the exit status of a run that ends here. The Add
 * functions bind options either straight to Config or to a Counted, whose values are copied over
 * after the parse only if their option was given. That keeps "not given" apart from any number,
 * and the choice of mode depends on it. Pairs that exclude or need each other are declared to
 * CLI11, while conflicts that depend on values or want their own explanation are tested last, on
 * the finished Config.
 */
#include "program_options.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <utility>

#include "command_line.h"
#include "trendora/web/wire.h"

namespace trendora::app {
namespace {

// Values read before it is known whether their option was given, and the options that say so.
struct Counted {
    // These starting values are not defaults of the run: a number whose option is absent is never
    // copied, so the strictness of 0, outside the accepted 1 to 10, cannot reach Config.
    std::uint64_t frames = 0, stressCycles = 0, soakSeconds = 3600, strictness = 0;
    // The app owns the options; these pointers are null until the Add functions set them and hold
    // good as long as the app lives.
    CLI::Option* homeOption = nullptr;
    CLI::Option* framesOption = nullptr;
    CLI::Option* stressOption = nullptr;
    CLI::Option* soakOption = nullptr;
    CLI::Option* validateOption = nullptr;
    CLI::Option* strictnessOption = nullptr;
};

// A run on a host: its folder, the console lines, headless frames, the session's seed.
void AddRunOptions(CLI::App& app, Config& config, Counted& counted) {
    // The folder check applies to a typed --home only. The home set before the parse may not exist
    // yet, as on a user's first run.
    counted.homeOption =
        app.add_option("--home", config.home,
                       "host folder: plug-ins in HOME/plugins, settings pages in HOME/plugins/settings")
            ->check(ExistingFolder())
            ->type_name("DIR");
    app.add_option("--exec", config.execs,
                   "console line to run at start, before the first frame (repeatable, in order)")
        ->type_name("LINE");
    // Zero is a real value here: --frames 0 still makes the run headless, with no frame advanced,
    // which differs from leaving the option out.
    counted.framesOption = app.add_option("--frames", counted.frames, "advance N frames headless, then exit")
                               ->check(WholeNumber(0, 100'000'000))
                               ->type_name("N");
    app.add_flag("--console", config.console, "interactive console, frames advancing in real time");
    app.add_flag("--strict", config.strict,
                 "a command of --exec or standard input that fails ends the run at once with exit code 1");
    app.add_flag("--fresh", config.fresh,
                 "start the plug-ins from their defaults: the values saved in HOME/cfg/config.cfg are not applied, "
                 "and the file is left as it is (writeconfig still writes it)");
    app.add_flag("--watch", config.watch,
                 "reload a loaded plug-in when its library in HOME/plugins is replaced or rewritten (the console's "
                 "watch on|off)");
    app.add_option("--record", config.recordFile,
                   "write every frame's canvas calls to FILE as JSON Lines, one object per frame")
        ->type_name("FILE");
    app.add_option("--seed", config.seed,
                   "seed of the simulated session, and of the steps of --stress, --soak and "
                   "--validate (the same seed, the same session and steps)")
        ->check(WholeNumber(0, UINT64_MAX))
        ->type_name("N");
}

// The validator: a plug-in's release checks, and the stress and soak of our own two.
void AddValidateOptions(CLI::App& app, Config& config, Counted& counted) {
    counted.stressOption =
        app.add_option("--stress", counted.stressCycles,
                       "validate: CYCLES of loading both plug-ins, driving them and unloading them, in "
                       "steps drawn from --seed; exit 1 at the first failed check")
            ->check(WholeNumber(1, 100'000'000))
            ->type_name("CYCLES");
    // With expected(0, 1) the option may stand without a number; the check gives the range for one
    // that is typed.
    counted.soakOption =
        app.add_option("--soak", counted.soakSeconds,
                       "validate: a session of SECONDS simulated seconds (default 3600) in two passes of "
                       "the same steps, the heap read as it goes; exit 1 when the second pass grows it")
            ->expected(0, 1)
            ->check(WholeNumber(validate::kSoakMinimumSeconds, 100'000'000))
            ->type_name("[SECONDS]");
    // In CLI11 an exclusion holds both ways, so one call covers either order on the command line.
    counted.stressOption->excludes(counted.soakOption);
    counted.validateOption =
        app.add_option("--validate", config.validate,
                       "validate a plug-in as a release: NAME (in HOME/plugins) or FILE (a library's path); named "
                       "checks in groups (library, registrations, drawing, memory), each group in a child process "
                       "so that a crash or a hang is a failed check; a table of the checks; exit 1 when one fails")
            ->type_name("NAME|FILE");
    counted.strictnessOption =
        app.add_option("--strictness", counted.strictness,
                       "how much each check of --validate does, 1 to 10 (default 5); " + validate::DescribeStrictness())
            ->check(WholeNumber(validate::kLeastStrictness, validate::kMostStrictness))
            ->type_name("1..10")
            ->needs(counted.validateOption);
    // The need goes one way: --log without --validate is refused, --validate without --log is
    // fine.
    app.add_option("--log", config.logFile, "write the table of --validate to FILE as well")
        ->type_name("FILE")
        ->needs(counted.validateOption);
    // Together with the exclusion between --stress and --soak, this leaves at most one of the
    // three validator runs on a command line.
    for (CLI::Option* other : {counted.stressOption, counted.soakOption}) counted.validateOption->excludes(other);
}

// Options that cannot work together, refused before anything runs; nothing when they can.
std::optional<ExitStatus> RefuseConflicts(const Config& config) {
    if (config.frames && !config.serve.empty()) {
        std::cerr << "--frames and --serve cannot be used together: --serve runs in real time until quit\n";
        return ExitStatus::Refused();
    }
    // Only a headless run has a last frame known beforehand, so shots are compared with it just
    // here. With --frames 600 the frames are 0 to 599: a shot of 599 passes and one of 600 is
    // refused, and with --frames 0 every shot is.
    if (config.frames) {
        for (const auto& [frame, file] : config.outputs.shots) {
            if (frame >= *config.frames) {
                std::cerr << "--shot " << frame << ":" << file.string() << ": frame " << frame
                          << " is not below --frames " << *config.frames << ", so it is never drawn\n";
                return ExitStatus::Refused();
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// `config` must come with its defaults, such as the home folder, already set, because options that
// are not given leave their fields alone. An empty result means that the run goes on.
std::optional<ExitStatus> ParseCommandLine(int argc, char** argv, Config& config) {
    CLI::App app{"trendora-host: a development host for Trendora plug-ins"};
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", kVersion, "print the version and exit");
    // The app keeps references into this object and writes through them during the parse, so it
    // has to live in this scope.
    Counted counted;
    AddRunOptions(app, config, counted);
    AddValidateOptions(app, config, counted);
    AddTelemetryOptions(app, config.telemetry);
    for (const auto& [name, placeholder] : {std::pair{"--telemetry", "FILE"}, std::pair{"--player", "N|NAME"},
                                            std::pair{"--from", "TIME"}, std::pair{"--to", "TIME"}}) {
        // The lookup gives null for a name that is not registered, and that name is then passed
        // over.
        if (CLI::Option* option = app.get_option_no_throw(name)) option->type_name(placeholder);
    }
    AddOutputOptions(app, config.outputs);
    // The live view in main.cpp dereferences the parsed address without testing it, relying on
    // this check to have refused malformed text.
    app.add_option("--serve", config.serve,
                   "run in real time and serve a live view (screen, settings, console) to a browser; ADDR is "
                   "127.0.0.1 unless given, PORT 0 takes a free port")
        ->check(web::CheckListenAddress)
        ->type_name("[ADDR:]PORT");
    // get_option throws for an unknown name, so this has to come after all three options have been
    // added.
    for (const char* name : {"--frames", "--serve", "--console"})
        counted.validateOption->excludes(app.get_option(name));
    MakeHelpReadable(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        // --help and --version arrive here as exceptions, and app.exit prints their text.
        // CLI::Success derives from CLI::ParseError, so this handler must stay first or a request
        // for help would be reported as an error.
        return app.exit(done) == 0 ? ExitStatus::Done() : ExitStatus::Refused();
    } catch (const CLI::ParseError& error) {
        std::cerr << DescribeParseError(app, error, argc, argv) << '\n';
        return ExitStatus::Refused();
    }
    // An option that was not given has a count of 0 and leaves its optional empty, which is what
    // the table of modes tests.
    if (counted.framesOption->count()) config.frames = counted.frames;
    if (counted.stressOption->count()) config.stressCycles = counted.stressCycles;
    if (counted.soakOption->count()) config.soakSeconds = counted.soakSeconds;
    // The check has limited the number to 1 to 10, so the narrowing to int loses nothing.
    if (counted.strictnessOption->count()) config.strictness = static_cast<int>(counted.strictness);
    config.homeGiven = counted.homeOption->count() > 0;
    // This comes last because it reads config.frames, which is filled only a few lines above.
    return RefuseConflicts(config);
}

}  // namespace trendora::app
