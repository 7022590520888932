/*
 * Registers a small table of commands with the console. Each entry pairs a name and help text with
 * a plain function, and all the handlers share one context holding the console, the plug-ins, the
 * home folder and the quit callback.
 */
#include "run_commands.h"

#include <memory>
#include <string>
#include <utility>

namespace trendora::app {
namespace {

using host::Command;
using host::Stream;

// What the commands reach.
struct RunContext {
    // Held by reference, so the console and the plug-ins must outlive the handlers, while home and
    // quit are the context's own.
    host::HostConsole& console;
    host::HostPlugins& plugins;
    std::filesystem::path home;
    std::function<void()> quit;
};

bool Quit(RunContext& run, const Command&) {
    run.quit();
    return true;
}

// watch on|off: reloads plug-ins whose library changes (--watch); `watch` alone says whether it is on.
bool Watch(RunContext& run, const Command& words) {
    // The first word is the command's own name, so "watch on" has two words. "watch maybe" and
    // "watch on off" fall through to the refusal and change nothing.
    if (words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        run.plugins.SetWatching(words[1] == "on");
    } else if (words.size() != 1) {
        run.console.Print(Stream::Notice, "watch: expected watch on|off; nothing changed");
        return false;
    }
    // Reached after a change as well as by plain "watch", so the state printed is read back from
    // the plug-ins.
    run.console.Print(Stream::Log, run.plugins.Watching() ? "watch: on, loaded plug-ins reload when their library in " +
                                                                (run.home / "plugins").string() + " changes"
                                                          : "watch: off");
    return true;
}

struct RunCommand {
    const char* name;
    const char* help;
    bool (*run)(RunContext& run, const Command& words);
};

const RunCommand kRunCommands[] = {
    {"quit", "quit: leaves the host (plug-ins unloaded, settings saved)", Quit},
    {"exit", "exit: leaves the host (plug-ins unloaded, settings saved)", Quit},
    {"watch", "watch on|off: reloads a loaded plug-in when its library in HOME/plugins is replaced or rewritten",
     Watch},
};

}  // namespace

void AddRunCommands(host::HostConsole& console, host::HostPlugins& plugins, const std::filesystem::path& home,
                    std::function<void()> quit) {
    // The console keeps the handlers as long as the host lives; they share what they reach.
    auto context = std::make_shared<RunContext>(RunContext{console, plugins, home, std::move(quit)});
    for (const RunCommand& command : kRunCommands) {
        // Each handler copies the shared pointer, which keeps the context alive after this
        // function returns.
        console.AddCommand(command.name, command.help,
                           [context, run = command.run](const Command& words) { return run(*context, words); });
    }
    console.SetArgumentWords("watch", {"off", "on"});
}

}  // namespace trendora::app
