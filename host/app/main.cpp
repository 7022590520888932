// trendora-host: the development host as a program. Loads plug-ins from a host folder, runs
// console lines, advances simulated time headless, by console lines piped in, or in real time with
// an interactive console and the live view.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "output_options.h"
#include "piped_lines.h"
#include "record.h"
#include "run_outputs.h"
#include "telemetry_options.h"
#include "trendora/host/host.h"
#include "trendora/host/real_time.h"
#include "trendora/render/font.h"
#include "trendora/sim/session_control.h"
#include "trendora/sim/telemetry.h"
#include "trendora/validate/soak.h"
#include "trendora/validate/stress.h"
#include "trendora/web/live_view.h"

namespace {

namespace fs = std::filesystem;
using trendora::host::Host;
using trendora::host::HostOptions;
using trendora::host::Stream;

constexpr const char* kVersion = "trendora-host " TRENDORA_VERSION;

// The build puts a ready host folder, "home", beside this program.
fs::path DefaultHome() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path("home") : self.parent_path() / "home";
}

// How the run goes once the console lines of --exec have run.
enum class Mode {
    Frames,       // --frames N headless (then the interactive console with --console)
    Interactive,  // the prompt, frames in real time
    Piped,        // console lines from standard input until its end
    Serve,        // the live view, frames in real time, with the prompt when there is a terminal
};

// --strict: the run ends with exit code 1 as soon as a command of --exec or standard input fails,
// the parts of their lines that `sleep` holds included (they run as the script's lines).
struct Strictness {
    bool strict = false;
    bool Failed(const Host& host) const { return strict && host.FailedScriptCommands() > 0; }
};

// Runs frames headless while commands held by `sleep` wait; false when one failed under --strict.
bool RunHeldCommands(Host& host, const Strictness& strictness, trendora::host::StopSignals* signals, const bool& quit) {
    while (host.HasHeldCommands() && !quit) {
        if (signals && (signals->Terminated() || signals->TakeInterrupt())) return true;
        host.RunFrames(1);
        if (strictness.Failed(host)) return false;
    }
    return !strictness.Failed(host);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"trendora-host: a development host for Trendora plug-ins"};
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", kVersion, "print the version and exit");
    fs::path home = DefaultHome();
    std::vector<std::string> execs;
    std::uint64_t frames = 0;
    bool console = false;
    bool strict = false;
    app.add_option("--home", home, "host folder: plug-ins in HOME/plugins, settings pages in HOME/plugins/settings")
        ->check(trendora::app::ExistingFolder())
        ->type_name("DIR");
    app.add_option("--exec", execs, "console line to run at start, before the first frame (repeatable, in order)")
        ->type_name("LINE");
    auto* framesOption = app.add_option("--frames", frames, "advance N frames headless, then exit")
                             ->check(trendora::app::WholeNumber(0, 100'000'000))
                             ->type_name("N");
    app.add_flag("--console", console, "interactive console, frames advancing in real time");
    app.add_flag("--strict", strict,
                 "a command of --exec or standard input that fails ends the run at once with exit code 1");
    fs::path recordFile;
    app.add_option("--record", recordFile,
                   "write every frame's canvas calls to FILE as JSON Lines, one object per frame")
        ->type_name("FILE");
    std::uint64_t seed = trendora::sim::kDefaultSeed;
    app.add_option("--seed", seed, "seed of the simulated session (the same seed, the same session)")
        ->check(trendora::app::WholeNumber(0, UINT64_MAX))
        ->type_name("N");
    std::uint64_t stressCycles = 0;
    auto* stressOption =
        app.add_option("--stress", stressCycles,
                       "validate: CYCLES of loading both plug-ins, driving them and unloading them, in steps drawn "
                       "from --seed; exit 1 at the first failed check")
            ->check(trendora::app::WholeNumber(1, 100'000'000))
            ->type_name("CYCLES");
    std::uint64_t soakSeconds = 3600;
    auto* soakOption = app.add_option("--soak", soakSeconds,
                                      "validate: a session of SECONDS simulated seconds (default 3600) with the "
                                      "heap read as it goes; exit 1 when it grows after the warm-up")
                           ->expected(0, 1)
                           ->check(trendora::app::WholeNumber(trendora::validate::kSoakMinimumSeconds, 100'000'000))
                           ->type_name("[SECONDS]");
    stressOption->excludes(soakOption);
    trendora::app::TelemetryOptions telemetry;
    trendora::app::AddTelemetryOptions(app, telemetry);
    for (const auto& [name, placeholder] : {std::pair{"--telemetry", "FILE"}, std::pair{"--player", "N|NAME"},
                                            std::pair{"--from", "TIME"}, std::pair{"--to", "TIME"}}) {
        if (CLI::Option* option = app.get_option_no_throw(name)) option->type_name(placeholder);
    }
    trendora::app::OutputOptions outputs;
    trendora::app::AddOutputOptions(app, outputs);
    std::string serve;
    app.add_option("--serve", serve,
                   "run in real time and serve a live view (screen, settings, console) to a browser; ADDR is "
                   "127.0.0.1 unless given, PORT 0 takes a free port")
        ->check(trendora::web::CheckListenAddress)
        ->type_name("[ADDR:]PORT");
    trendora::app::MakeHelpReadable(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : 2;
    }
    // Options that cannot work together are refused before anything runs.
    if (framesOption->count() && !serve.empty()) {
        std::cerr << "--frames and --serve cannot be used together: --serve runs in real time until quit\n";
        return 2;
    }
    if (framesOption->count()) {
        for (const auto& [frame, file] : outputs.shots) {
            if (frame >= frames) {
                std::cerr << "--shot " << frame << ":" << file.string() << ": frame " << frame
                          << " is not below --frames " << frames << ", so it is never drawn\n";
                return 2;
            }
        }
    }
    // The validator's runs build their own host in the host folder and exit.
    if (stressOption->count()) {
        const auto report = trendora::validate::RunStress({home, stressCycles, seed, &std::cout});
        return report.failure.empty() ? 0 : 1;
    }
    if (soakOption->count()) {
        trendora::validate::SoakOptions soak;
        soak.home = home;
        soak.seconds = soakSeconds;
        soak.seed = seed;
        soak.out = &std::cout;
        return trendora::validate::RunSoak(soak).failure.empty() ? 0 : 1;
    }
    Mode mode = Mode::Piped;
    if (!serve.empty()) {
        mode = Mode::Serve;
    } else if (framesOption->count()) {
        mode = Mode::Frames;
    } else if (console || isatty(STDIN_FILENO)) {
        mode = Mode::Interactive;
    }
    // The prompt: at a terminal this process may read (not a job in the background).
    const bool prompt = mode == Mode::Interactive || (mode == Mode::Frames && console) ||
                        (mode == Mode::Serve && trendora::app::StandardInputIsForegroundTerminal());

    // A recording is read whole before anything runs: a malformed one is refused, never half-played.
    trendora::app::TelemetryPrepared recording = trendora::app::PrepareTelemetry(telemetry);
    if (recording.exitCode) return *recording.exitCode;

    // Declared before the host, so it outlives every frame the host draws.
    std::unique_ptr<trendora::host::FrameRecorder> recorder;
    if (!recordFile.empty()) {
        std::string error = trendora::app::PrepareOutputFile(recordFile);
        if (error.empty()) recorder = trendora::host::FrameRecorder::Open(recordFile, error);
        if (!recorder) {
            std::cerr << "--record " << recordFile.string() << ": " << error << '\n';
            return 2;
        }
    }

    // Before the host: the lines it prints while it goes still find the console.
    std::optional<trendora::app::TerminalConsole> terminal;
    if (prompt) terminal.emplace(home / "cfg" / "history");
    // The game's own folder always has plugins/settings, where plug-ins write their pages; a host
    // folder with plug-ins gets one too, so a fresh home shows the pages rather than a missing folder.
    if (std::error_code error; fs::is_directory(home / "plugins", error)) {
        fs::create_directories(home / "plugins" / "settings", error);
    }
    HostOptions options;
    options.home = home;
    if (terminal) options.output = terminal->Output();
    trendora::web::LiveView live;  // --serve: the host's output goes to the page's console too
    // --serve: text is measured with the font the page draws it in (the pictures' font), so labels
    // sit in the browser as they do in a picture. Declared before the host, which draws on it.
    std::optional<trendora::host::RecordingCanvas> fontCanvas;
    if (mode == Mode::Serve) fontCanvas.emplace(trendora::render::FontMetrics());
    if (mode == Mode::Serve) options.output = live.Tee(options.output);
    Host host(options);
    if (fontCanvas) host.SetCanvas(&*fontCanvas);
    if (recorder) recorder->Attach(host);  // first, while the host draws on its own canvas
    const auto session = trendora::sim::SessionControl::Install(host, seed);
    if (recording.start) trendora::app::StartTelemetry(host, *session, std::move(*recording.start));
    trendora::host::RealTimeLoop loop(host);
    bool quit = false;
    if (mode != Mode::Serve) {  // the live view has its own, which also ends it
        for (const char* name : {"quit", "exit"}) {
            host.AddCommand(name, std::string(name) + ": leaves the host (plug-ins unloaded, settings saved)",
                            [&](const trendora::host::Command&) {
                                quit = true;
                                loop.Stop();
                                return true;
                            });
        }
    }
    // Frames to PNG, SVG, GIF and video over the session's scene; settings pictures.
    trendora::app::RunOutputs outputFiles(host, outputs, [session] { return session->Scene(); });

    const Strictness strictness{strict};
    for (const std::string& line : execs) {
        host.Execute(line, trendora::host::LineSource::Script);
        if (strictness.Failed(host)) return 1;
    }
    if (mode == Mode::Frames) {
        // With --strict, a failure of a line of --exec held by `sleep` ends the run at once.
        outputFiles.RunFrames(frames, [&] { return strictness.Failed(host); });
        if (strictness.Failed(host)) return 1;
        if (const int signal = outputFiles.StoppedBy(); signal != 0) {
            const bool written = outputFiles.Finish();
            return written ? 128 + signal : 1;
        }
    }
    if (mode == Mode::Piped) {
        trendora::host::StopSignals signals;  // SIGINT and SIGTERM end the run as its end of input does
        if (!RunHeldCommands(host, strictness, &signals, quit)) return 1;  // what --exec left in `sleep`
        trendora::app::PipedLines input(STDIN_FILENO);
        while (!quit && !signals.Terminated() && !signals.TakeInterrupt()) {
            const std::optional<std::string> line = input.Next();
            if (!line) break;
            host.Execute(*line, trendora::host::LineSource::Script);
            if (!RunHeldCommands(host, strictness, &signals, quit)) return 1;
        }
    }
    // In real time, a failure of a script's line (what --exec left in `sleep`, piped lines of
    // --serve) ends the loop at the frame it happens in; lines typed at a prompt never do.
    bool strictStop = false;
    if (strict && (mode == Mode::Serve || prompt)) {  // the real-time loop runs
        host.AddFrameObserver([&](std::uint64_t) {
            if (!strictStop && strictness.Failed(host)) {
                strictStop = true;
                loop.Stop();
            }
        });
    }
    // The prompt comes once the run is under way (after the live view's address).
    bool promptStarted = false;
    const auto startPrompt = [&] {
        if (!prompt || promptStarted || quit) return;
        promptStarted = true;
        host.Print(Stream::Notice, std::string(kVersion) + ", home " + fs::absolute(home).lexically_normal().string() +
                                       "; help lists the commands");
        terminal->Start(host, loop);
    };
    if (mode == Mode::Serve) {
        if (terminal) {
            terminal->OnTyped(
                [&live](std::string_view line) { live.Board()->AppendLine(trendora::web::LineKind::Input, line); });
            loop.OnTurn(startPrompt);
        } else {
            trendora::app::WatchPipedLines(loop, STDIN_FILENO, [&](const std::string& line) {
                live.Board()->AppendLine(trendora::web::LineKind::Input, line);
                host.Execute(line, trendora::host::LineSource::Script);
            });
        }
        trendora::web::LiveViewOptions view;
        view.address = *trendora::web::ParseListenAddress(serve);
        view.width = outputs.width;
        view.height = outputs.height;
        if (outputs.scene) view.scene = [session] { return session->Scene(); };
        view.textWidth = trendora::render::SceneMeasure();
        view.pace = [session] {
            const auto* playback = session->CurrentPlayback();
            return trendora::web::SessionPace{playback ? playback->Source().Duration() : 0.0, session->Speed()};
        };
        if (const int code = trendora::web::RunLiveView(host, view, live, loop); code != 0) return code;
    } else if (prompt && !quit) {
        startPrompt();
        loop.Run();
    }
    if (terminal) terminal->Stop();
    if (strictness.Failed(host)) return 1;
    const bool outputsWritten = outputFiles.Finish();
    if (recorder && recorder->Failed()) {
        std::cerr << "--record " << recordFile.string() << ": cannot write: " << recorder->Error() << '\n';
        return 1;
    }
    return outputsWritten ? 0 : 1;
}
