// trendora-host: the development host as a program. Loads plug-ins from a host folder, runs
// console lines, advances simulated time headless or in real time with an interactive console.
#include <readline/history.h>
#include <readline/readline.h>
#include <sys/select.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "trendora/host/host.h"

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

void RunConsole(Host& host) {
    interactiveHost = &host;
    rl_callback_handler_install("> ", OnLine);
    promptShown = true;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::uint64_t startFrame = host.Frames();
    const auto fps = static_cast<std::uint64_t>(host.Options().framesPerSecond);
    while (!quitRequested) {
        fd_set input;
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        timeval wait{0, static_cast<suseconds_t>(1'000'000 / fps)};
        if (select(STDIN_FILENO + 1, &input, nullptr, nullptr, &wait) > 0) rl_callback_read_char();
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        const std::uint64_t due = startFrame + static_cast<std::uint64_t>(elapsed) * fps / 1'000'000;
        if (due > host.Frames()) host.RunFrames(due - host.Frames());
    }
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : 2;
    }
    if (!framesOption->count() && !console && isatty(STDIN_FILENO)) console = true;

    HostOptions options;
    options.home = home;
    options.output = PrintAboveConsole;
    Host host(options);
    for (const std::string& line : execs) host.Execute(line);
    host.RunFrames(frames);
    if (console) RunConsole(host);
    return 0;
}
