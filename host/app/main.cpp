// trendora-host: the development host as a program. Loads plug-ins from a host folder, runs
// console lines, advances simulated time headless or in real time with an interactive console.
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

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

// The build puts a ready host folder, "home", beside this program.
fs::path DefaultHome() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path("home") : self.parent_path() / "home";
}

// One interactive session: a line console with history while frames advance in real time.
Host* interactiveHost = nullptr;
bool quitRequested = false;
bool promptShown = false;

// Lines printed while the prompt is up go above it; the prompt and what was typed are redrawn.
void PrintAboveConsole(trendora::host::Stream stream, std::string_view line) {
    if (!promptShown) {
        trendora::host::PrintToStandardStreams(stream, line);
        return;
    }
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    trendora::host::PrintToStandardStreams(stream, line);
    rl_forced_update_display();
}

void OnLine(char* line) {
    promptShown = false;  // what the line prints goes below it
    struct ShowPromptAgain {
        ~ShowPromptAgain() { promptShown = true; }
    } showPromptAgain;
    if (!line) {
        quitRequested = true;
        return;
    }
    const std::string text(line);
    std::free(line);
    if (text.empty()) return;
    add_history(text.c_str());
    if (text == "quit" || text == "exit") {
        quitRequested = true;
        return;
    }
    interactiveHost->Execute(text);
}

void RunConsole(Host& host, trendora::host::RealTimeLoop& loop) {
    interactiveHost = &host;
    rl_callback_handler_install("> ", OnLine);
    promptShown = true;
    loop.Watch(STDIN_FILENO, [&loop] {
        rl_callback_read_char();
        if (quitRequested) loop.Stop();
    });
    loop.Run();
    promptShown = false;
    rl_callback_handler_remove();
    std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"trendora-host: a development host for Trendora plug-ins"};
    fs::path home = DefaultHome();
    std::vector<std::string> execs;
    std::uint64_t frames = 0;
    bool console = false;
    app.add_option("--home", home, "host folder: plug-ins in HOME/plugins, settings pages in HOME/plugins/settings")
        ->check(CLI::ExistingDirectory);
    app.add_option("--exec", execs, "console line to run at start, before the first frame (repeatable, in order)");
    auto* framesOption = app.add_option("--frames", frames, "advance N frames headless, then exit")
                             ->check(CLI::Range(std::uint64_t{0}, std::uint64_t{100'000'000}));
    app.add_flag("--console", console, "interactive console, frames advancing in real time");
    fs::path recordFile;
    app.add_option("--record", recordFile,
                   "write every frame's canvas calls to FILE as JSON Lines, one object per frame");
    std::uint64_t seed = trendora::sim::kDefaultSeed;
    app.add_option("--seed", seed, "seed of the simulated session (the same seed, the same session)");
    std::uint64_t stressCycles = 0;
    auto* stressOption =
        app.add_option("--stress", stressCycles,
                       "validate: CYCLES of loading both plug-ins, driving them and unloading them, in steps drawn "
                       "from --seed; exit 1 at the first failed check")
            ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{100'000'000}));
    std::uint64_t soakSeconds = 3600;
    auto* soakOption = app.add_option("--soak", soakSeconds,
                                      "validate: a session of SECONDS simulated seconds (default 3600) with the "
                                      "heap read as it goes; exit 1 when it grows after the warm-up")
                           ->expected(0, 1)
                           ->default_str("3600")
                           ->check(CLI::Range(trendora::validate::kSoakMinimumSeconds, std::uint64_t{100'000'000}));
    stressOption->excludes(soakOption);
    trendora::app::TelemetryOptions telemetry;
    trendora::app::AddTelemetryOptions(app, telemetry);
    trendora::app::OutputOptions outputs;
    trendora::app::AddOutputOptions(app, outputs);
    std::string serve;
    app.add_option("--serve", serve,
                   "[ADDR:]PORT: run in real time and serve a live view (screen, settings, console) to a browser; "
                   "ADDR is 127.0.0.1 unless given, PORT 0 takes a free port")
        ->check(trendora::web::CheckListenAddress, "[ADDR:]PORT");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : 2;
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
    if (!framesOption->count() && !console && serve.empty() && isatty(STDIN_FILENO)) console = true;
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

    HostOptions options;
    options.home = home;
    options.output = PrintAboveConsole;
    trendora::web::LiveView live;  // --serve: the host's output goes to the page's console too
    // --serve: text is measured with the font the page draws it in (the pictures' font), so labels
    // sit in the browser as they do in a picture. Declared before the host, which draws on it.
    std::optional<trendora::host::RecordingCanvas> fontCanvas;
    if (!serve.empty()) fontCanvas.emplace(trendora::render::FontMetrics());
    if (!serve.empty()) options.output = live.Tee(options.output);
    Host host(options);
    if (fontCanvas) host.SetCanvas(&*fontCanvas);
    if (recorder) recorder->Attach(host);  // first, while the host draws on its own canvas
    const auto session = trendora::sim::SessionControl::Install(host, seed);
    if (recording.start) trendora::app::StartTelemetry(host, *session, std::move(*recording.start));
    // Frames to PNG, SVG, GIF and video over the session's scene; settings pictures.
    trendora::app::RunOutputs outputFiles(host, outputs, [session] { return session->Scene(); });
    for (const std::string& line : execs) host.Execute(line);
    outputFiles.RunFrames(frames);
    if (const int signal = outputFiles.StoppedBy(); signal != 0) {
        const bool written = outputFiles.Finish();
        return written ? 128 + signal : 1;
    }
    trendora::host::RealTimeLoop loop(host);
    if (!serve.empty()) {
        // Lines typed on standard input run too (not by a job in the background: it would be stopped).
        if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) == getpgrp()) {
            trendora::app::WatchPipedLines(loop, STDIN_FILENO, [&](const std::string& line) {
                if (line.empty()) return;
                live.Board()->AppendLine(trendora::web::LineKind::Input, line);
                host.Execute(line);
            });
        }
        trendora::web::LiveViewOptions view;
        view.address = *trendora::web::ParseListenAddress(serve);
        view.width = outputs.width;
        view.height = outputs.height;
        if (outputs.scene) view.scene = [session] { return session->Scene(); };
        view.pace = [session] {
            const auto* playback = session->CurrentPlayback();
            return trendora::web::SessionPace{playback ? playback->Source().Duration() : 0.0, session->Speed()};
        };
        if (const int code = trendora::web::RunLiveView(host, view, live, loop); code != 0) return code;
    } else if (console) {
        RunConsole(host, loop);
    }
    const bool outputsWritten = outputFiles.Finish();
    if (recorder && recorder->Failed()) {
        std::cerr << "--record " << recordFile.string() << ": cannot write: " << recorder->Error() << '\n';
        return 1;
    }
    return outputsWritten ? 0 : 1;
}
