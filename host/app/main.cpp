// trendora-host: the development host as a program. Loads plug-ins from a host folder, runs
// console lines, advances simulated time headless, by console lines piped in, or in real time with
// an interactive console and the live view; or validates the plug-ins.
// The options are read in program_options.cpp, the exit codes chosen in exit_status.h.
// [SECTION] The program's folders
// [SECTION] A run on a host
// [SECTION] The modes, from a table: validate, serve, headless, console, piped
#include <pwd.h>
#include <unistd.h>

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

#include "console.h"
#include "frame_sinks.h"
#include "piped_lines.h"
#include "program_options.h"
#include "run_commands.h"
#include "run_outputs.h"
#include "telemetry_options.h"
#include "trendora/host/host.h"
#include "trendora/render/font.h"
#include "trendora/sim/session_control.h"
#include "trendora/sim/telemetry.h"
#include "trendora/support/line_input.h"
#include "trendora/support/real_time.h"
#include "trendora/validate/memory.h"
#include "trendora/validate/soak.h"
#include "trendora/validate/stress.h"
#include "trendora/validate/validator.h"
#include "trendora/web/live_view.h"

namespace {

namespace fs = std::filesystem;
using trendora::app::Config;
using trendora::app::ExitStatus;
using trendora::app::kVersion;
using trendora::host::Host;
using trendora::host::HostOptions;
using trendora::host::Stream;
using trendora::support::LineInput;
using trendora::support::LineOrigin;

// [SECTION] The program's folders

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

// [SECTION] A run on a host

// Everything a run on a host holds, in the order it is made and the reverse order it goes: the
// recording file and the terminal before the host (the host prints into the terminal while it
// goes), the host, the session, the outputs.
class HostedRun {
public:
    HostedRun(Config& config, bool prompt, bool serve) : config_(config), prompt_(prompt), serve_(serve) {}

    // Opens what the run reads and writes, starts the host and runs the --exec lines; a result when
    // the run ends here.
    std::optional<ExitStatus> Start() {
        if (const auto ended = OpenFiles()) return ended;
        StartHost();
        for (const std::string& line : config_.execs) {
            if (!input_->Hand(line, LineOrigin::Script)) return ExitStatus::Failed();
        }
        return std::nullopt;
    }

    // [SECTION] What the modes do

    // --frames N, then the prompt with --console.
    std::optional<ExitStatus> Headless() {
        const std::uint64_t ran =
            outputs_->RunFrames(*config_.frames, [&] { return StopRequested() || StrictFailed(); });
        if (StrictFailed()) return ExitStatus::Failed();
        if (ran < *config_.frames && signalSeen_ != 0) {
            stoppedBy_ = signalSeen_;  // the frames were cut short: Finish says so, and the exit code
            return std::nullopt;
        }
        return Interactive();
    }

    // The prompt, frames in real time.
    std::optional<ExitStatus> Interactive() {
        if (!prompt_ || quit_) return std::nullopt;
        StopOnStrictFailure();
        StartPrompt();
        loop_->Run();
        return std::nullopt;
    }

    // Console lines from standard input until its end; frames run while `sleep` holds commands.
    std::optional<ExitStatus> Piped() {
        if (!RunHeldCommands()) return ExitStatus::Failed();  // what --exec left in `sleep`
        input_->ReloadBeforeScriptLines(host_->Plugins());    // no frames run between the lines to do it
        trendora::app::PipedLines lines(STDIN_FILENO);
        while (!quit_ && !StopRequested()) {
            const std::optional<std::string> line = lines.Next();
            if (!line) break;
            input_->Hand(*line, LineOrigin::Script);
            if (!RunHeldCommands()) return ExitStatus::Failed();  // --strict is looked at after the held ones
        }
        return std::nullopt;
    }

    // The live view, frames in real time, with the prompt when there is a terminal.
    std::optional<ExitStatus> Serve() {
        StopOnStrictFailure();
        // While pages watch, a standard output that was closed fails the host's writes rather than ending it.
        std::signal(SIGPIPE, SIG_IGN);
        if (terminal_) {
            loop_->OnTurn([this] { StartPrompt(); });
        } else {
            trendora::app::WatchPipedLines(*loop_, STDIN_FILENO,
                                           [this](const std::string& line) { input_->Hand(line, LineOrigin::Script); });
        }
        if (const trendora::host::Result<> served =
                trendora::web::RunLiveView(*host_, *input_, ViewOptions(), live_, *loop_);
            !served) {
            std::cerr << served.Error() << '\n';
            return ExitStatus::Refused();  // the address given cannot be served
        }
        return std::nullopt;
    }

    // Closes every file while the stop signals are still caught, so no signal cuts one short.
    ExitStatus Finish() {
        if (terminal_) terminal_->Stop();
        if (StrictFailed()) return ExitStatus::Failed();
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
        if (!outputsWritten || !recorded) return ExitStatus::Failed();
        return stoppedBy_ != 0 ? ExitStatus::Stopped(stoppedBy_) : ExitStatus::Done();
    }

private:
    // The recording to play and the --record file; a result when the run ends here.
    std::optional<ExitStatus> OpenFiles() {
        // A recording is read whole before anything runs: a malformed one is refused, never half-played.
        recording_ = trendora::app::PrepareTelemetry(config_.telemetry, [this] { return StopRequested(); });
        if (recording_.stopped) {
            std::cerr << "stopped early by " << (signalSeen_ == SIGINT ? "Ctrl-C" : "SIGTERM")
                      << " before the first frame: no file was written\n";
            return ExitStatus::Stopped(signalSeen_);
        }
        if (recording_.exitCode) return ExitStatus::FromCode(*recording_.exitCode);
        if (!config_.recordFile.empty()) {
            auto opened = trendora::app::RecordFile::Open(config_.recordFile);
            if (!opened) {
                std::cerr << "--record " << config_.recordFile.string() << ": " << opened.Error() << '\n';
                return ExitStatus::Failed();  // as every output that cannot be written
            }
            record_ = std::move(*opened);
        }
        return std::nullopt;
    }

    // The terminal, then the host with the session, the loop, the program's commands and the outputs.
    void StartHost() {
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
        if (serve_ || config_.outputs.WantsFrames()) options.textMetrics = trendora::render::FontMetrics(font_);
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
            host_->Outputs().OnFrame(
                [record = record_.get()](const trendora::host::Frame& frame) { record->Add(frame); });
        session_ = trendora::sim::SessionControl::Install(host_->Console(), host_->Frames(), config_.seed);
        if (recording_.start) trendora::app::StartTelemetry(host_->Console(), *session_, std::move(*recording_.start));
        loop_.emplace(host_->Frames());
        // --strict: the run ends with exit code 1 as soon as a command of --exec or standard input fails.
        input_.emplace(host_->Console(), config_.strict);
        trendora::app::AddRunCommands(host_->Console(), host_->Plugins(), host_->Options().home, [this] {
            quit_ = true;
            loop_->Stop();
        });
        host_->Plugins().SetWatching(config_.watch);
        // Frames to PNG, SVG, GIF and video over the session's scene; settings pictures.
        outputs_.emplace(*host_, config_.outputs, font_, [session = session_] { return session->Scene(); });
    }

    // What the live view shows and where it listens.
    trendora::web::LiveViewOptions ViewOptions() const {
        trendora::web::LiveViewOptions view;
        view.address = *trendora::web::ParseListenAddress(config_.serve);
        view.width = config_.outputs.width;
        view.height = config_.outputs.height;
        if (config_.outputs.scene) view.scene = [session = session_] { return session->Scene(); };
        view.textWidth = trendora::render::SceneMeasure(font_);
        // Ctrl-C at the prompt clears the line, as a shell's does.
        view.stopping = terminal_ ? "quit (here or in the page's console), Ctrl-D at the prompt, or SIGTERM"
                                  : "quit (in the page's console or on standard input), Ctrl-C or SIGTERM";
        view.pace = [session = session_] {
            const auto* playback = session->CurrentPlayback();
            return trendora::web::SessionPace{playback ? playback->Source().Duration() : 0.0, session->Speed()};
        };
        return view;
    }

    bool StrictFailed() const { return input_->StrictFailed(); }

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
        while (host_->Console().HasHeldCommands() && !quit_) {
            if (StopRequested()) return true;
            host_->Frames().RunFrames(1);
            if (StrictFailed()) return false;
        }
        return !StrictFailed();
    }

    // In real time, a failure of a script's line (what --exec left in `sleep`, piped lines of
    // --serve) ends the loop at the frame it happens in; lines typed at a prompt never do.
    void StopOnStrictFailure() {
        if (!config_.strict) return;
        host_->Outputs().OnFrame([this](const trendora::host::Frame&) {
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
        host_->Console().Print(Stream::Notice, std::string(kVersion) + ", home " +
                                                   fs::absolute(config_.home).lexically_normal().string() +
                                                   "; help lists the commands");
        terminal_->Start(*input_, *loop_);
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
    // The one font of the run: the host measures the plug-ins' text with it, the pictures draw with
    // it, the scene's clock is measured with it.
    const std::shared_ptr<const trendora::render::TextFont> font_ = trendora::render::LoadFont();
    std::optional<Host> host_;
    std::optional<LineInput> input_;  // every console line of the run comes in here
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
ExitStatus Validate(Config& config) {
    if (config.stressCycles) {
        trendora::validate::StressOptions stress;
        stress.home = config.home;
        stress.cycles = *config.stressCycles;
        stress.seed = config.seed;
        stress.out = &std::cout;
        return trendora::validate::RunStress(stress).outcome ? ExitStatus::Done() : ExitStatus::Failed();
    }
    if (config.soakSeconds) {
        trendora::validate::SoakOptions soak;
        soak.home = config.home;
        soak.seconds = *config.soakSeconds;
        soak.seed = config.seed;
        soak.out = &std::cout;
        return trendora::validate::RunSoak(soak).outcome ? ExitStatus::Done() : ExitStatus::Failed();
    }
    const auto target = trendora::validate::FindTarget(config.validate, config.home);
    if (!target) {
        std::cerr << "--validate: " << target.Error() << '\n';
        return ExitStatus::Refused();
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
            return ExitStatus::Failed();  // as every output that cannot be written
        }
        options.outs.push_back(&log);
    }
    const auto report = trendora::validate::RunValidator(options);
    if (!report) {
        std::cerr << "--validate: " << report.Error() << '\n';
        return ExitStatus::Failed();
    }
    if (log.is_open() && !log.flush()) {
        std::cerr << "--log " << config.logFile.string() << ": cannot write\n";
        return ExitStatus::Failed();
    }
    if (report->stoppedBy != 0) return ExitStatus::Stopped(report->stoppedBy);
    return report->failed == 0 ? ExitStatus::Done() : ExitStatus::Failed();
}

struct Mode {
    const char* name;
    bool (*chosen)(const Config& config);
    // Whether a prompt reads the terminal in this mode (null: validate, which runs no host).
    bool (*prompt)(const Config& config);
    std::optional<ExitStatus> (HostedRun::*run)();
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

ExitStatus Run(Config& config) {
    for (const Mode& mode : kModes) {
        if (!mode.chosen(config)) continue;
        if (!mode.run) return Validate(config);
        HostedRun run(config, mode.prompt(config), std::string_view(mode.name) == "serve");
        if (const auto ended = run.Start()) return *ended;
        if (const auto ended = (run.*mode.run)()) return *ended;
        return run.Finish();
    }
    return ExitStatus::Refused();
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
        if (const auto ended = trendora::app::ParseCommandLine(argc, argv, config))
            return trendora::app::ExitCode(*ended);
        // A validation runs with glibc's heap checks: the program starts again with them on.
        if (!config.validate.empty()) trendora::validate::RestartWithHeapChecks(argv);
        return trendora::app::ExitCode(Run(config));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "trendora-host: %s\n", error.what());
        return 1;
    }
}
