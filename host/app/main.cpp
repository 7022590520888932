// trendora-host: the development host as a program. Loads plug-ins from a host folder, runs
// console lines, advances simulated time headless, by console lines piped in, or in real time with
// an interactive console and the live view; or validates the plug-ins.
// [SECTION] The command line: every option into one Config
// [SECTION] Results and exit codes: the one place a run's outcome becomes the process's code
// [SECTION] The modes, from a table: validate, serve, headless, console, piped
#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "frame_sinks.h"
#include "output_options.h"
#include "piped_lines.h"
#include "run_outputs.h"
#include "telemetry_options.h"
#include "trendora/host/host.h"
#include "trendora/render/font.h"
#include "trendora/sim/session_control.h"
#include "trendora/sim/telemetry.h"
#include "trendora/support/real_time.h"
#include "trendora/validate/memory.h"
#include "trendora/validate/soak.h"
#include "trendora/validate/stress.h"
#include "trendora/validate/validator.h"
#include "trendora/web/live_view.h"

namespace {

namespace fs = std::filesystem;
using trendora::host::Host;
using trendora::host::HostOptions;
using trendora::host::Stream;

constexpr const char* kVersion = "trendora-host " TRENDORA_VERSION;

// The folders a run starts from, unless --home names another home.
struct ProgramFolders {
    fs::path home;
    fs::path installedPlugins;  // searched after HOME/plugins; none in a build folder
};

// Each user's own home: $XDG_DATA_HOME/trendora, else ~/.local/share/trendora (a relative
// XDG_DATA_HOME is ignored, as the XDG rules say).
fs::path UserHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && fs::path(data).is_absolute()) return fs::path(data) / "trendora";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    return home && *home ? fs::path(home) / ".local" / "share" / "trendora" : fs::path("home");
}

// A program in a build folder (CMakeCache.txt beside it: the build puts trendora-host at the top of
// build/dev) takes the ready host folder the build made beside it, which holds every plug-in built.
// An installed program (PREFIX/bin) takes the user's own home, never a folder in the prefix, and
// finds the installed plug-ins relative to itself (the prefix may have been moved): PREFIX/lib/
// trendora/plugins.
ProgramFolders FindProgramFolders() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {UserHome(), {}};
    const fs::path folder = self.parent_path();
    if (fs::is_regular_file(folder / "CMakeCache.txt", error)) return {folder / "home", {}};
    return {UserHome(), (folder / TRENDORA_PLUGINS_FROM_PROGRAM).lexically_normal()};
}

// [SECTION] Results and exit codes

// How a run ended. Exit codes: 0 done; 1 a failure (a command under --strict, an output that could
// not be written); 2 the command line refused; 128 + N stopped by signal N with every file whole.
struct Result {
    enum class Kind { Done, Failed, Refused, Stopped };
    Kind kind = Kind::Done;
    int signal = 0;  // Stopped

    static Result Done() { return {}; }
    static Result Failed() { return {Kind::Failed}; }
    static Result Refused() { return {Kind::Refused}; }
    static Result Stopped(int signal) { return {Kind::Stopped, signal}; }
    // A code a part has chosen already (0, 1 or 2).
    static Result FromCode(int code) { return code == 0 ? Done() : code == 2 ? Refused() : Failed(); }
};

int ExitCode(const Result& result) {
    switch (result.kind) {
        case Result::Kind::Done:
            return 0;
        case Result::Kind::Failed:
            return 1;
        case Result::Kind::Refused:
            return 2;
        case Result::Kind::Stopped:
            return 128 + result.signal;
    }
    return 1;
}

// [SECTION] The command line

struct Config {
    fs::path home;
    fs::path installedPlugins;
    std::vector<std::string> execs;
    std::optional<std::uint64_t> frames;  // --frames N: headless
    bool console = false;
    bool strict = false;
    bool fresh = false;
    bool watch = false;
    fs::path recordFile;
    std::uint64_t seed = trendora::sim::kDefaultSeed;
    std::optional<std::uint64_t> stressCycles;
    std::optional<std::uint64_t> soakSeconds;
    std::string validate;  // NAME|FILE of --validate
    int strictness = trendora::validate::kDefaultStrictness;
    fs::path logFile;  // --log: the validator's table, also here
    bool homeGiven = false;
    trendora::app::TelemetryOptions telemetry;
    trendora::app::OutputOptions outputs;
    std::string serve;                      // [ADDR:]PORT of the live view
    std::string program = "trendora-host";  // as it was run (build/dev/trendora-host), for replay lines
};

// The options into `config`; a result when the run ends here (help, version, a refusal).
std::optional<Result> ParseCommandLine(int argc, char** argv, Config& config) {
    CLI::App app{"trendora-host: a development host for Trendora plug-ins"};
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", kVersion, "print the version and exit");
    std::uint64_t frames = 0, stressCycles = 0, soakSeconds = 3600, strictness = 0;
    auto* homeOption = app.add_option("--home", config.home,
                                      "host folder: plug-ins in HOME/plugins, settings pages in HOME/plugins/settings")
                           ->check(trendora::app::ExistingFolder())
                           ->type_name("DIR");
    app.add_option("--exec", config.execs,
                   "console line to run at start, before the first frame (repeatable, in order)")
        ->type_name("LINE");
    auto* framesOption = app.add_option("--frames", frames, "advance N frames headless, then exit")
                             ->check(trendora::app::WholeNumber(0, 100'000'000))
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
        ->check(trendora::app::WholeNumber(0, UINT64_MAX))
        ->type_name("N");
    auto* stressOption =
        app.add_option("--stress", stressCycles,
                       "validate: CYCLES of loading both plug-ins, driving them and unloading them, in steps drawn "
                       "from --seed; exit 1 at the first failed check")
            ->check(trendora::app::WholeNumber(1, 100'000'000))
            ->type_name("CYCLES");
    auto* soakOption = app.add_option("--soak", soakSeconds,
                                      "validate: a session of SECONDS simulated seconds (default 3600) in two "
                                      "passes of the same steps, the heap read as it goes; exit 1 when the second "
                                      "pass grows it")
                           ->expected(0, 1)
                           ->check(trendora::app::WholeNumber(trendora::validate::kSoakMinimumSeconds, 100'000'000))
                           ->type_name("[SECONDS]");
    stressOption->excludes(soakOption);
    auto* validateOption =
        app.add_option("--validate", config.validate,
                       "validate a plug-in as a release: NAME (in HOME/plugins) or FILE (a library's path); named "
                       "checks in groups (library, registrations, drawing, memory), each group in a child process "
                       "so that a crash or a hang is a failed check; a table of the checks; exit 1 when one fails")
            ->type_name("NAME|FILE");
    auto* strictnessOption = app.add_option("--strictness", strictness,
                                            "how much each check of --validate does, 1 to 10 (default 5); " +
                                                trendora::validate::DescribeStrictness())
                                 ->check(trendora::app::WholeNumber(trendora::validate::kLeastStrictness,
                                                                    trendora::validate::kMostStrictness))
                                 ->type_name("1..10")
                                 ->needs(validateOption);
    app.add_option("--log", config.logFile, "write the table of --validate to FILE as well")
        ->type_name("FILE")
        ->needs(validateOption);
    for (CLI::Option* other : {stressOption, soakOption}) validateOption->excludes(other);
    trendora::app::AddTelemetryOptions(app, config.telemetry);
    for (const auto& [name, placeholder] : {std::pair{"--telemetry", "FILE"}, std::pair{"--player", "N|NAME"},
                                            std::pair{"--from", "TIME"}, std::pair{"--to", "TIME"}}) {
        if (CLI::Option* option = app.get_option_no_throw(name)) option->type_name(placeholder);
    }
    trendora::app::AddOutputOptions(app, config.outputs);
    app.add_option("--serve", config.serve,
                   "run in real time and serve a live view (screen, settings, console) to a browser; ADDR is "
                   "127.0.0.1 unless given, PORT 0 takes a free port")
        ->check(trendora::web::CheckListenAddress)
        ->type_name("[ADDR:]PORT");
    for (const char* name : {"--frames", "--serve", "--console"}) validateOption->excludes(app.get_option(name));
    trendora::app::MakeHelpReadable(app);
    if (const std::string refused = trendora::app::CheckWords(app, argc, argv); !refused.empty()) {
        std::cerr << refused << '\n';
        return Result::Refused();
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done) == 0 ? Result::Done() : Result::Refused();
    } catch (const CLI::ParseError& error) {
        std::cerr << trendora::app::DescribeParseError(error) << '\n';
        return Result::Refused();
    }
    if (framesOption->count()) config.frames = frames;
    if (stressOption->count()) config.stressCycles = stressCycles;
    if (soakOption->count()) config.soakSeconds = soakSeconds;
    if (strictnessOption->count()) config.strictness = static_cast<int>(strictness);
    config.homeGiven = homeOption->count() > 0;
    // Options that cannot work together are refused before anything runs.
    if (config.frames && !config.serve.empty()) {
        std::cerr << "--frames and --serve cannot be used together: --serve runs in real time until quit\n";
        return Result::Refused();
    }
    if (config.frames) {
        for (const auto& [frame, file] : config.outputs.shots) {
            if (frame >= *config.frames) {
                std::cerr << "--shot " << frame << ":" << file.string() << ": frame " << frame
                          << " is not below --frames " << *config.frames << ", so it is never drawn\n";
                return Result::Refused();
            }
        }
    }
    return std::nullopt;
}

// [SECTION] A run on a host

// --strict: the run ends with exit code 1 as soon as a command of --exec or standard input fails,
// the parts of their lines that `sleep` holds included (they run as the script's lines).
struct Strictness {
    bool strict = false;
    bool Failed(const Host& host) const { return strict && host.FailedScriptCommands() > 0; }
};

// Everything a run on a host holds, in the order it is made and the reverse order it goes: the
// recording file and the terminal before the host (the host prints into the terminal while it
// goes), the host, the session, the outputs.
class HostedRun {
public:
    HostedRun(Config& config, bool prompt, bool serve) : config_(config), prompt_(prompt), serve_(serve) {}

    // Opens what the run writes and starts the host; a result when the run ends here.
    std::optional<Result> Start() {
        // A recording is read whole before anything runs: a malformed one is refused, never half-played.
        recording_ = trendora::app::PrepareTelemetry(config_.telemetry, [this] { return StopRequested(); });
        if (recording_.stopped) {
            std::cerr << "stopped early by " << (signalSeen_ == SIGINT ? "Ctrl-C" : "SIGTERM")
                      << " before the first frame: no file was written\n";
            return Result::Stopped(signalSeen_);
        }
        if (recording_.exitCode) return Result::FromCode(*recording_.exitCode);
        if (!config_.recordFile.empty()) {
            auto opened = trendora::app::RecordFile::Open(config_.recordFile);
            if (!opened) {
                std::cerr << "--record " << config_.recordFile.string() << ": " << opened.Error() << '\n';
                return Result::Failed();  // as every output that cannot be written
            }
            record_ = std::move(*opened);
        }
        if (prompt_) terminal_.emplace(config_.home / "cfg" / "history");
        // The game's own folder always has plugins/settings, where plug-ins write their pages; a
        // host folder with plug-ins gets one too, so a fresh home shows the pages rather than a
        // missing folder, and so does the home of an installed host, whose plug-ins may all be the
        // installed ones (its user's own home is made here on first use).
        if (std::error_code error;
            fs::is_directory(config_.home / "plugins", error) || !config_.installedPlugins.empty()) {
            fs::create_directories(config_.home / "plugins" / "settings", error);
        }
        HostOptions options;
        options.home = config_.home;
        options.installedPlugins = config_.installedPlugins;
        options.fresh = config_.fresh;
        options.privateCopies = true;  // a build copied over a library never changes code that runs
        options.screenWidth = config_.outputs.width;
        options.screenHeight = config_.outputs.height;
        // Pictures and the live view show text in their font: the plug-ins measure with it too, so
        // labels sit where they are measured to sit.
        if (serve_ || config_.outputs.WantsFrames()) options.textMetrics = trendora::render::FontMetrics();
        if (terminal_) {
            options.output = terminal_->Output();
            options.answer = terminal_->Answers();
        }
        if (serve_) {
            options.output = live_.Tee(options.output);
            options.answer = live_.TeeAnswers(options.answer);
        }
        host_.emplace(options);
        if (record_)
            host_->OnFrame([record = record_.get()](const trendora::host::Frame& frame) { record->Add(frame); });
        session_ = trendora::sim::SessionControl::Install(*host_, config_.seed);
        if (recording_.start) trendora::app::StartTelemetry(*host_, *session_, std::move(*recording_.start));
        loop_.emplace(*host_);
        if (!serve_) {  // the live view has its own, which also ends it
            for (const char* name : {"quit", "exit"}) {
                host_->AddCommand(name, std::string(name) + ": leaves the host (plug-ins unloaded, settings saved)",
                                  [this](const trendora::host::Command&) {
                                      quit_ = true;
                                      loop_->Stop();
                                      return true;
                                  });
            }
        }
        AddWatchCommand();
        host_->SetWatching(config_.watch);
        // Frames to PNG, SVG, GIF and video over the session's scene; settings pictures.
        outputs_.emplace(*host_, config_.outputs, [session = session_] { return session->Scene(); });
        for (const std::string& line : config_.execs) {
            host_->Execute(line, trendora::host::LineSource::Script);
            if (StrictFailed()) return Result::Failed();
        }
        return std::nullopt;
    }

    // [SECTION] What the modes do

    // --frames N, then the prompt with --console.
    std::optional<Result> Headless() {
        const std::uint64_t ran =
            outputs_->RunFrames(*config_.frames, [&] { return StopRequested() || StrictFailed(); });
        if (StrictFailed()) return Result::Failed();
        if (ran < *config_.frames && signalSeen_ != 0) {
            stoppedBy_ = signalSeen_;  // the frames were cut short: Finish says so, and the exit code
            return std::nullopt;
        }
        return Interactive();
    }

    // The prompt, frames in real time.
    std::optional<Result> Interactive() {
        if (!prompt_ || quit_) return std::nullopt;
        StopOnStrictFailure();
        StartPrompt();
        loop_->Run();
        return std::nullopt;
    }

    // Console lines from standard input until its end; frames run while `sleep` holds commands.
    std::optional<Result> Piped() {
        if (!RunHeldCommands()) return Result::Failed();  // what --exec left in `sleep`
        trendora::app::PipedLines input(STDIN_FILENO);
        while (!quit_ && !StopRequested()) {
            const std::optional<std::string> line = input.Next();
            if (!line) break;
            host_->ReloadChanged();
            host_->Execute(*line, trendora::host::LineSource::Script);
            if (!RunHeldCommands()) return Result::Failed();
        }
        return std::nullopt;
    }

    // The live view, frames in real time, with the prompt when there is a terminal.
    std::optional<Result> Serve() {
        StopOnStrictFailure();
        // While pages watch, a standard output that was closed fails the host's writes rather than ending it.
        std::signal(SIGPIPE, SIG_IGN);
        if (terminal_) {
            terminal_->OnTyped(
                [this](std::string_view line) { live_.Board()->AppendLine(trendora::web::LineKind::Input, line); });
            loop_->OnTurn([this] { StartPrompt(); });
        } else {
            trendora::app::WatchPipedLines(*loop_, STDIN_FILENO, [this](const std::string& line) {
                live_.Board()->AppendLine(trendora::web::LineKind::Input, line);
                host_->Execute(line, trendora::host::LineSource::Script);
            });
        }
        trendora::web::LiveViewOptions view;
        view.address = *trendora::web::ParseListenAddress(config_.serve);
        view.width = config_.outputs.width;
        view.height = config_.outputs.height;
        if (config_.outputs.scene) view.scene = [session = session_] { return session->Scene(); };
        view.textWidth = trendora::render::SceneMeasure();
        // Ctrl-C at the prompt clears the line, as a shell's does.
        view.stopping = terminal_ ? "quit (here or in the page's console), Ctrl-D at the prompt, or SIGTERM"
                                  : "quit (in the page's console or on standard input), Ctrl-C or SIGTERM";
        view.pace = [session = session_] {
            const auto* playback = session->CurrentPlayback();
            return trendora::web::SessionPace{playback ? playback->Source().Duration() : 0.0, session->Speed()};
        };
        if (trendora::web::RunLiveView(*host_, view, live_, *loop_) != 0) return Result::Refused();
        return std::nullopt;
    }

    // Closes every file while the stop signals are still caught, so no signal cuts one short.
    Result Finish() {
        if (terminal_) terminal_->Stop();
        if (StrictFailed()) return Result::Failed();
        // A signal that ended the run in any mode (held commands, piped lines, the prompt) is said
        // and gives its exit code, as one that cuts the frames short does.
        if (stoppedBy_ == 0 && StopRequested()) stoppedBy_ = signalSeen_;
        const bool outputsWritten = outputs_->Finish(stoppedBy_);
        bool recorded = true;
        if (record_) {
            const trendora::host::Report report = record_->Finish();
            for (const std::string& line : report.failures) std::cerr << line << '\n';
            recorded = report.Ok();
        }
        if (!outputsWritten || !recorded) return Result::Failed();
        return stoppedBy_ != 0 ? Result::Stopped(stoppedBy_) : Result::Done();
    }

private:
    // watch on|off: reloads plug-ins whose library changes (--watch); `watch` alone says whether it is on.
    void AddWatchCommand() {
        Host& host = *host_;
        host.AddCommand(
            "watch", "watch on|off: reloads a loaded plug-in when its library in HOME/plugins is replaced or rewritten",
            [&host](const trendora::host::Command& words) {
                if (words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
                    host.SetWatching(words[1] == "on");
                } else if (words.size() != 1) {
                    host.Print(Stream::Notice, "watch: expected watch on|off; nothing changed");
                    return false;
                }
                host.Print(Stream::Log, host.Watching() ? "watch: on, loaded plug-ins reload when their library in " +
                                                              (host.Options().home / "plugins").string() + " changes"
                                                        : "watch: off");
                return true;
            });
        host.SetArgumentWords("watch", {"off", "on"});
    }

    bool StrictFailed() const { return Strictness{config_.strict}.Failed(*host_); }

    // A SIGINT or SIGTERM since the run began.
    bool StopRequested() {
        if (signalSeen_ == 0) {
            if (signals_.Terminated()) {
                signalSeen_ = SIGTERM;
            } else if (signals_.TakeInterrupt()) {
                signalSeen_ = SIGINT;
            }
        }
        return signalSeen_ != 0;
    }

    // Runs frames headless while commands held by `sleep` wait; false when one failed under --strict.
    bool RunHeldCommands() {
        while (host_->HasHeldCommands() && !quit_) {
            if (StopRequested()) return true;
            host_->RunFrames(1);
            if (StrictFailed()) return false;
        }
        return !StrictFailed();
    }

    // In real time, a failure of a script's line (what --exec left in `sleep`, piped lines of
    // --serve) ends the loop at the frame it happens in; lines typed at a prompt never do.
    void StopOnStrictFailure() {
        if (!config_.strict) return;
        host_->OnFrame([this](const trendora::host::Frame&) {
            if (!strictStop_ && StrictFailed()) {
                strictStop_ = true;
                loop_->Stop();
            }
        });
    }

    // The prompt comes once the run is under way (after the live view's address).
    void StartPrompt() {
        if (!prompt_ || promptStarted_ || quit_) return;
        promptStarted_ = true;
        host_->Print(Stream::Notice, std::string(kVersion) + ", home " +
                                         fs::absolute(config_.home).lexically_normal().string() +
                                         "; help lists the commands");
        terminal_->Start(*host_, *loop_);
    }

    Config& config_;
    const bool prompt_;
    const bool serve_;
    // Caught from the start of the run until every file is closed.
    trendora::support::StopSignals signals_;
    int signalSeen_ = 0;
    int stoppedBy_ = 0;  // the signal that ended the run
    trendora::app::TelemetryPrepared recording_;
    std::unique_ptr<trendora::app::RecordFile> record_;
    std::optional<trendora::app::TerminalConsole> terminal_;
    trendora::web::LiveView live_;  // --serve: the host's output goes to the page's console too
    std::optional<Host> host_;
    std::shared_ptr<trendora::sim::SessionControl> session_;
    std::optional<trendora::support::RealTimeLoop> loop_;
    std::optional<trendora::app::RunOutputs> outputs_;  // goes first: it takes the host's frames
    bool quit_ = false;
    bool strictStop_ = false;
    bool promptStarted_ = false;
};

// [SECTION] The modes

// The validator's runs build their own hosts and exit. --stress and --soak run its stress and soak
// on our two plug-ins in the host folder, with their own output.
Result Validate(Config& config) {
    if (config.stressCycles) {
        trendora::validate::StressOptions stress;
        stress.home = config.home;
        stress.cycles = *config.stressCycles;
        stress.seed = config.seed;
        stress.out = &std::cout;
        return trendora::validate::RunStress(stress).outcome ? Result::Done() : Result::Failed();
    }
    if (config.soakSeconds) {
        trendora::validate::SoakOptions soak;
        soak.home = config.home;
        soak.seconds = *config.soakSeconds;
        soak.seed = config.seed;
        soak.out = &std::cout;
        return trendora::validate::RunSoak(soak).outcome ? Result::Done() : Result::Failed();
    }
    const auto target = trendora::validate::FindTarget(config.validate, config.home);
    if (!target) {
        std::cerr << "--validate: " << target.Error() << '\n';
        return Result::Refused();
    }
    trendora::validate::ValidateOptions options;
    options.target = *target;
    options.installedPlugins = config.installedPlugins;
    options.strictness = config.strictness;
    options.seed = config.seed;
    const bool named = options.target.fellows == fs::absolute(config.home / "plugins").lexically_normal();
    options.replay =
        trendora::host::JoinCommand({config.program, "--validate", config.validate}) +
        (named && config.homeGiven ? " --home " + trendora::host::JoinCommand({config.home.string()}) : "") +
        " --strictness " + std::to_string(config.strictness) + " --seed " + std::to_string(config.seed);
    options.outs.push_back(&std::cout);
    std::ofstream log;
    if (!config.logFile.empty()) {
        const trendora::host::Result<> prepared = trendora::app::PrepareOutputFile(config.logFile);
        std::string error = prepared ? std::string() : prepared.Error();
        if (prepared) {
            log.open(config.logFile);
            if (!log) error = "cannot write: " + std::string(std::strerror(errno));
        }
        if (!error.empty()) {
            std::cerr << "--log " << config.logFile.string() << ": " << error << '\n';
            return Result::Failed();  // as every output that cannot be written
        }
        options.outs.push_back(&log);
    }
    const auto report = trendora::validate::RunValidator(options);
    if (!report) {
        std::cerr << "--validate: " << report.Error() << '\n';
        return Result::Failed();
    }
    if (log.is_open() && !log.flush()) {
        std::cerr << "--log " << config.logFile.string() << ": cannot write\n";
        return Result::Failed();
    }
    if (report->stoppedBy != 0) return Result::Stopped(report->stoppedBy);
    return report->failed == 0 ? Result::Done() : Result::Failed();
}

struct Mode {
    const char* name;
    bool (*chosen)(const Config& config);
    // Whether a prompt reads the terminal in this mode (null: validate, which runs no host).
    bool (*prompt)(const Config& config);
    std::optional<Result> (HostedRun::*run)();
};

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// The first row whose test holds is the run's mode.
const Mode kModes[] = {
    {"validate", [](const Config& c) { return c.stressCycles || c.soakSeconds || !c.validate.empty(); }, nullptr,
     nullptr},
    {"serve", [](const Config& c) { return !c.serve.empty(); },
     [](const Config&) { return trendora::app::StandardInputIsForegroundTerminal(); }, &HostedRun::Serve},
    {"headless", [](const Config& c) { return c.frames.has_value(); }, [](const Config& c) { return c.console; },
     &HostedRun::Headless},
    {"console", [](const Config& c) { return c.console || StandardInputIsTerminal(); },
     [](const Config&) { return true; }, &HostedRun::Interactive},
    {"piped", [](const Config&) { return true; }, [](const Config&) { return false; }, &HostedRun::Piped},
};

Result Run(Config& config) {
    for (const Mode& mode : kModes) {
        if (!mode.chosen(config)) continue;
        if (!mode.run) return Validate(config);
        HostedRun run(config, mode.prompt(config), std::string_view(mode.name) == "serve");
        if (const auto ended = run.Start()) return *ended;
        if (const auto ended = (run.*mode.run)()) return *ended;
        return run.Finish();
    }
    return Result::Refused();
}

}  // namespace

// SIGINT and SIGTERM are caught from the program's first moment on, before the constructors of the
// libraries it loads run (the dynamic loader runs .preinit_array before them): one sent while the
// program starts is seen, and said, as one sent later is.
[[gnu::section(".preinit_array"),
  gnu::used]] constexpr void (*kCatchStopSignals)() = &trendora::support::StopSignals::CatchForTheProgram;

int main(int argc, char** argv) {
    // What reaches here is a host that could not start (its SDK library is not the one it was
    // built with); everything a plug-in throws is caught where the host calls it.
    try {
        Config config;
        if (argc > 0 && argv[0][0] != '\0') config.program = argv[0];
        const ProgramFolders folders = FindProgramFolders();
        config.home = folders.home;
        config.installedPlugins = folders.installedPlugins;
        if (const auto ended = ParseCommandLine(argc, argv, config)) return ExitCode(*ended);
        // A validation runs with glibc's heap checks: the program starts again with them on.
        if (!config.validate.empty()) trendora::validate::RestartWithHeapChecks(argv);
        return ExitCode(Run(config));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trendora-host: %s\n", error.what());
        return 1;
    }
}
