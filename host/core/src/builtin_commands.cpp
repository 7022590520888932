// The console's built-in commands, in the same table as the commands added with HostConsole::AddCommand.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "command_console.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

// Fills the console's table with the built-in commands and carries them out. AddBuiltins binds
// each table row to a member function, which gets the typed words with the command's own name
// first, answers on Stream::Log, and on a refusal says why on Stream::Notice and returns false.
// The commands settings_press and exec pass their lines back to Execute, so handlers can nest, and
// exec keeps its depth and line counts in members that nested runs share. For help and find, the
// table is merged with the plug-ins' notifiers, where a command hides a notifier of the same name.
bool Contains(std::string_view text, const std::string& lowerWord) {
    // Only the text is lowered here, so the word must come in lower case already, as FindCommand
    // passes it. An empty word would be found in every text.
    return text::Lower(text).find(lowerWord) != std::string::npos;
}

// Quoting adds two characters even to an empty word, so an empty title or caption stays visible in
// the list and still gets its separator.
std::string JoinQuoted(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + Quoted(word);
    return text;
}

// Every command in one form, "USAGE: WHAT IT DOES": HELP as it is when it begins with the name
// ("exec NAME: runs ..."), else "NAME: HELP" (a plug-in's command and its description).
std::string HelpLine(const std::string& name, const std::string& help) {
    // The character after the name must end it: for a command "find", the help "find WORD: ..." is
    // kept as it is, while "finder of things" becomes "find: finder of things". The size test
    // comes first so that a help text equal to the name is returned unchanged.
    if (help.starts_with(name) &&
        (help.size() == name.size() || std::string_view(" :,").find(help[name.size()]) != std::string_view::npos)) {
        return help;
    }
    return name + ": " + help;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// "NAME = VALUE (default D, from MIN to MAX): DESCRIPTION"
std::string DescribeCvar(const CVarSlot& cvar, const Registry& registry) {
    // Each bound is tested for being set, not for its value, so a bound of 0 is still shown.
    std::string bounds;
    const auto min = cvar.Min();
    const auto max = cvar.Max();
    if (min && max) {
        bounds = "from " + FormatFloat(*min) + " to " + FormatFloat(*max);
    } else if (min) {
        bounds = "at least " + FormatFloat(*min);
    } else if (max) {
        bounds = "at most " + FormatFloat(*max);
    } else {
        bounds = "no bounds";
    }
    return cvar.Name() + " = " + cvar.Text() + " (default " + registry.DefaultText(cvar.Name()) + ", " + bounds +
           "): " + cvar.Description();
}

}  // namespace

// Keeps the order in which the loader gives the available plug-ins.
std::vector<std::string> CommandConsole::NotLoaded() const {
    std::vector<std::string> names = loader_.Available();
    std::erase_if(names, [this](const std::string& name) { return loader_.IsLoaded(name); });
    return names;
}

// A tail for "no such name" messages: it begins with "; " and is empty as soon as one plug-in is
// loaded, so callers append it without a test. With none loaded, the unknown name may well belong
// to a plug-in the user has yet to load.
std::string CommandConsole::NoPluginHint() const {
    if (!loader_.Names().empty()) return {};
    const std::vector<std::string> available = NotLoaded();
    if (available.empty()) return "; no plug-in is loaded, and there is none to load (plugin list says where it looks)";
    return "; no plug-in is loaded (plugin load NAME loads one: " + JoinNames(available) + ")";
}

void CommandConsole::AddBuiltins() {
    // Name, help ("USAGE: WHAT IT DOES"), handler; `help` lists them sorted with every other command.
    struct Builtin {
        const char* name;
        const char* help;
        bool (CommandConsole::*run)(const Command& words);
    };
    // The order of the rows does not matter, since HelpCommand and FindCommand sort what they
    // print. A new command needs a row here and a member function with the signature of `run`.
    static constexpr Builtin kBuiltins[] = {
        {"plugin",
         "plugin load NAME | plugin unload NAME | plugin list: loads or unloads a plug-in of HOME/plugins (then "
         "the installed ones), or lists those loaded and those that can be",
         &CommandConsole::PluginCommand},
        {"reset",
         "reset NAME | reset PLUGIN: sets the cvar NAME, or every cvar of the loaded PLUGIN, back to its default",
         &CommandConsole::ResetCommand},
        {"cvarlist", "cvarlist [PREFIX]: the cvars (whose names begin with PREFIX, any case) and their values",
         &CommandConsole::CvarlistCommand},
        {"sleep", "sleep MS: runs the rest of the line MS milliseconds of host time later",
         &CommandConsole::SleepCommand},
        {"cl_settings_refreshplugins", "cl_settings_refreshplugins: reads every settings page again",
         &CommandConsole::RefreshPagesCommand},
        {"settings_press", "settings_press \"PAGE TITLE\" CAPTION: presses a button of a settings page",
         &CommandConsole::SettingsPressCommand},
        {"help", "help [NAME]: the commands, or what one command or cvar is", &CommandConsole::HelpCommand},
        {"find", "find WORD: the commands and cvars whose name or description contains WORD, any case",
         &CommandConsole::FindCommand},
        {"writeconfig", "writeconfig: saves the values of the cvars to save in HOME/cfg/config.cfg",
         &CommandConsole::WriteconfigCommand},
        {"exec", "exec NAME: runs the console lines of HOME/cfg/NAME.cfg", &CommandConsole::ExecCommand},
    };
    for (const Builtin& builtin : kBuiltins) {
        // The member pointer is copied into the lambda, but the console is held through `this`, so
        // the handlers are valid only while this CommandConsole lives at the same address.
        Add(builtin.name, builtin.help,
            [this, run = builtin.run](const Command& words) { return (this->*run)(words); });
    }
}

bool CommandConsole::PluginCommand(const Command& words) {
    // A bare "plugin" gives an empty word, which matches none of the cases and ends at the usage
    // line. The exact word counts below send a missing or surplus argument there too.
    const std::string sub = words.size() > 1 ? words[1] : "";
    if (sub == "load" && words.size() == 3) return loader_.Load(words[2]);
    if (sub == "unload" && words.size() == 3) return loader_.Unload(words[2]);
    if (sub == "list" && words.size() == 2) {
        const std::vector<std::string> loaded = loader_.Names(), others = NotLoaded();
        host_.Print(Stream::Log, "loaded: " + (loaded.empty() ? "none" : JoinNames(loaded)));
        host_.Print(Stream::Log, "can be loaded (plugin load NAME): " + (others.empty() ? "none" : JoinNames(others)));
        host_.Print(Stream::Log, "plugin load looks in " + JoinFolders(loader_.Folders(), ", then "));
        return true;
    }
    host_.Print(Stream::Notice, "usage: plugin load NAME | plugin unload NAME | plugin list");
    return false;
}

// Back to the default: one cvar, or every cvar of a loaded plug-in (its value-changed callbacks
// run as for any other change).
bool CommandConsole::ResetCommand(const Command& words) {
    if (words.size() != 2) {
        host_.Print(Stream::Notice, "usage: reset NAME | reset PLUGIN");
        return false;
    }
    const auto toDefault = [this](const std::shared_ptr<CVarSlot>& cvar) {
        const std::string value = registry_.DefaultText(cvar->Name());
        registry_.Store(cvar, [&value](CVarSlot& slot) {
            slot.Store(value);
            return true;
        });
    };
    // A cvar is looked for before a plug-in, so a name that is both resets just the cvar. The
    // pointer is held by value, which keeps the slot alive while the value-changed callbacks run.
    if (const std::shared_ptr<CVarSlot> cvar = registry_.FindCvar(words[1])) {
        // Copied before the reset, because the answer compares the old text with the new one to
        // tell "already" from "it was".
        const std::string before = cvar->Text();
        toDefault(cvar);
        host_.Print(Stream::Log,
                    cvar->Name() + " = " + cvar->Text() +
                        (before == cvar->Text() ? " (its default already)" : " (its default; it was " + before + ")"));
        return true;
    }
    if (!loader_.IsLoaded(words[1])) {
        host_.Print(Stream::Notice,
                    "reset: no cvar or loaded plug-in named " + Quoted(words[1]) + Suggest(words[1]) + NoPluginHint());
        return false;
    }
    std::string plugin;
    // The cvars to reset are collected first and changed after the loop: a value-changed callback
    // is plug-in code that may add or remove cvars, which must not happen while the registry's
    // list is being walked. The shared pointers keep the collected slots alive until their turn.
    std::vector<std::shared_ptr<CVarSlot>> changed;
    for (const auto& cvar : registry_.Cvars()) {
        const std::string owner = loader_.NameOf(cvar->Owner());
        if (!text::EqualsIgnoringCase(owner, words[1])) continue;
        // Set for each cvar the plug-in owns, changed or not, so an empty name after the loop
        // means it has no cvars, while an empty `changed` means they are all at their defaults. It
        // also gives the answer the loader's spelling of the name instead of the typed one.
        plugin = owner;
        if (cvar->Text() != registry_.DefaultText(cvar->Name())) changed.push_back(cvar);
    }
    if (plugin.empty()) {
        host_.Print(Stream::Log, "reset: " + Escaped(words[1]) + " has no cvars");
        return true;
    }
    std::vector<std::string> names;
    for (const auto& cvar : changed) {  // in the order the plug-in registered them
        names.push_back(cvar->Name());
        toDefault(cvar);
    }
    // Sorted only now, for the answer; the resets themselves ran in registration order.
    std::sort(names.begin(), names.end());
    host_.Print(Stream::Log, names.empty() ? "reset: every cvar of " + plugin + " is at its default already"
                                           : "reset: " + std::to_string(names.size()) + " of " + plugin +
                                                 "'s cvars set back to their defaults: " + JoinNames(names));
    return true;
}

bool CommandConsole::CvarlistCommand(const Command& words) {
    const std::string prefix = words.size() > 1 ? text::Lower(words[1]) : "";
    bool any = false;
    for (const auto& cvar : registry_.Cvars()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. With no argument the prefix is empty, matches at 0 for every name, and lists them
        // all.
        if (text::Lower(cvar->Name()).rfind(prefix, 0) != 0) continue;
        host_.Print(Stream::Log, cvar->Name() + " = " + cvar->Text());
        any = true;
    }
    // Finding nothing is an answer, not a failure, so the command still returns true.
    if (!any && !prefix.empty()) {
        host_.Print(Stream::Log, "cvarlist: no cvar begins with " + Quoted(words[1]));
    }
    return true;
}

bool CommandConsole::SleepCommand(const Command& words) {
    // A missing or surplus word and text that is no whole number all become -1, so the one range
    // check below refuses them together with negative values. "sleep 500" gives 500, "sleep" and
    // "sleep abc" give -1.
    const long long milliseconds = words.size() == 2 ? text::ParseWhole<long long>(words[1]).value_or(-1) : -1;
    if (milliseconds < 0 || milliseconds > 86'400'000) {
        host_.Print(Stream::Notice, "sleep: expected milliseconds from 0 to 86400000; the rest of the line is dropped");
        sleep_ = -1;
        return false;
    }
    // Nothing waits here: the delay is only left in sleep_ for the code that runs the line, which
    // holds back the rest. A refused sleep leaves -1 instead, and the rest is dropped.
    sleep_ = milliseconds;
    return true;
}

bool CommandConsole::RefreshPagesCommand(const Command&) {
    host_.RefreshSettingsPages();
    return true;
}

// What pressing a button of the settings window does: its whole command line runs in the console.
bool CommandConsole::SettingsPressCommand(const Command& words) {
    if (words.size() != 3) {
        host_.Print(Stream::Notice, "usage: settings_press \"PAGE TITLE\" CAPTION");
        return false;
    }
    std::vector<std::string> titles;
    for (const SettingsPage& page : host_.SettingsPages()) {
        titles.push_back(page.title);
        // The first page with the title decides: it either runs its button or reports that it has
        // none, and later pages of the same title are not looked at. Titles passed on the way are
        // kept for the message at the end.
        if (!text::EqualsIgnoringCase(page.title, words[1])) continue;
        std::vector<std::string> captions;
        for (const Widget& widget : page.widgets) {
            if (widget.code != kButton) continue;
            // A button's fields are its caption and then its command line; both must be there, as
            // they are read without a size check.
            if (text::EqualsIgnoringCase(widget.fields[0], words[2])) {
                const std::string line = widget.fields[1];  // the page may be read again meanwhile
                // The result is that of the button's line, so a command failing in it makes
                // settings_press fail too.
                return Execute(line);
            }
            captions.push_back(widget.fields[0]);
        }
        host_.Print(Stream::Notice, "settings_press: no button " + Quoted(words[2]) + " on " + Quoted(page.title) +
                                        "; its buttons: " + (captions.empty() ? "none" : JoinQuoted(captions)));
        return false;
    }
    host_.Print(Stream::Notice, "settings_press: no page titled " + Quoted(words[1]) +
                                    "; the pages: " + (titles.empty() ? "none" : JoinQuoted(titles)));
    return false;
}

bool CommandConsole::HelpCommand(const Command& words) {
    if (words.size() == 1) {
        // Names are kept apart from their help so that the list sorts by command name; HelpLine
        // shapes the text only when it is printed.
        std::vector<std::pair<std::string, std::string>> lines;
        for (const auto& [name, entry] : commands_) lines.emplace_back(name, entry.help);
        for (const auto& [name, notifier] : registry_.Notifiers()) {
            if (!commands_.count(name)) lines.emplace_back(name, notifier->description);
        }
        std::sort(lines.begin(), lines.end());
        for (const auto& [name, help] : lines) host_.Print(Stream::Log, HelpLine(name, help));
        host_.Print(Stream::Log, "help NAME describes a command or a cvar; cvarlist lists the cvars");
        return true;
    }
    const std::string& name = words[1];
    // Looked up in order of precedence: a command, then a notifier, then a cvar. A name used by
    // more than one is described as the first of these only.
    if (const auto found = commands_.find(name); found != commands_.end()) {
        host_.Print(Stream::Log, HelpLine(name, found->second.help));
        return true;
    }
    if (const auto notifier = registry_.FindNotifier(name)) {
        host_.Print(Stream::Log, HelpLine(name, notifier->description));
        return true;
    }
    if (const auto cvar = registry_.FindCvar(name)) {
        host_.Print(Stream::Log, DescribeCvar(*cvar, registry_));
        return true;
    }
    host_.Print(Stream::Notice, "help: no command or cvar named " + Quoted(name) + Suggest(name) + NoPluginHint());
    return false;
}

bool CommandConsole::FindCommand(const Command& words) {
    if (words.size() != 2 || words[1].empty()) {
        host_.Print(Stream::Notice, "usage: find WORD");
        return false;
    }
    const std::string word = text::Lower(words[1]);
    // Each entry pairs a name with its finished line: the name is what sorts commands, notifiers
    // and cvars into one list, and only the line is printed.
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& [name, entry] : commands_) {
        if (Contains(name, word) || Contains(entry.help, word)) lines.emplace_back(name, HelpLine(name, entry.help));
    }
    for (const auto& [name, notifier] : registry_.Notifiers()) {
        if (commands_.count(name)) continue;
        if (Contains(name, word) || Contains(notifier->description, word)) {
            lines.emplace_back(name, HelpLine(name, notifier->description));
        }
    }
    for (const auto& cvar : registry_.Cvars()) {
        if (Contains(cvar->Name(), word) || Contains(cvar->Description(), word)) {
            lines.emplace_back(cvar->Name(), DescribeCvar(*cvar, registry_));
        }
    }
    std::sort(lines.begin(), lines.end());
    if (lines.empty()) host_.Print(Stream::Log, "find: nothing matches " + Quoted(words[1]) + NoPluginHint());
    for (const auto& line : lines) host_.Print(Stream::Log, line.second);
    return true;
}

bool CommandConsole::WriteconfigCommand(const Command&) { return host_.WriteConfig(); }

bool CommandConsole::ExecCommand(const Command& words) {
    if (words.size() != 2) {
        host_.Print(Stream::Notice, "usage: exec NAME");
        return false;
    }
    std::string name = words[1];
    // The extension is optional and its case is ignored: "setup.CFG" and "setup" both open
    // setup.cfg. The size test keeps a bare ".cfg" from being cut down to an empty name.
    if (name.size() > 4 && text::EndsWithIgnoringCase(name, ".cfg")) {
        name.resize(name.size() - 4);
    }
    if (!IsPlainName(name)) {
        host_.Print(Stream::Notice,
                    "exec: " + Quoted(words[1]) + " is not a config name (give the name alone, no path)");
        return false;
    }
    const std::filesystem::path file = cfgFolder_ / (name + ".cfg");
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        host_.Print(Stream::Notice, "exec: no config file " + file.string());
        return false;
    }
    // Depth 0 means this exec was not started by another one, so a new run begins: the line count
    // and the "already said" flags start afresh. Nested execs skip this and go on with the shared
    // ones.
    if (execDepth_ == 0) {
        execLines_ = 0;
        execDeepSaid_ = execLinesSaid_ = false;
    }
    // Reports a limit once per run: the exchange sets the flag and yields its old value, so only
    // the first call prints. When an inner file uses up the lines, the outer files that still have
    // lines stop as well, but silently. It returns false each time, so the failure reaches every
    // level.
    const auto stop = [this, &file](bool& said, const std::string& why) {
        if (!std::exchange(said, true)) {
            host_.Print(Stream::Notice, "exec: " + file.string() + ": exec files " + why + "; stopped");
        }
        return false;
    };
    // Checked before the depth is raised, so at most kMaxExecDepth files are open inside one
    // another. This is what ends a file that runs itself.
    if (execDepth_ >= kMaxExecDepth) {
        return stop(execDeepSaid_, "run more than " + std::to_string(kMaxExecDepth) + " deep");
    }
    ++execDepth_;
    bool succeeded = true;
    try {
        // The whole file is read before its first line runs, so a line that rewrites the file does
        // not change what this run executes.
        const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string_view line : text::SplitLines(contents)) {
            // The limit is on all files of the run together, not on each one. It bounds files that
            // run others many times over without ever nesting deeply.
            if (execLines_ >= kMaxExecLines) {
                succeeded = stop(execLinesSaid_, "run more than " + std::to_string(kMaxExecLines) + " lines in all");
                break;
            }
            ++execLines_;
            // Execute stands on the left of && so that every line runs even after one has failed;
            // the other way round, the first failure would skip all later lines.
            succeeded = Execute(line) && succeeded;
        }
    } catch (...) {
        // The depth must come down on an exception too. Otherwise it would never be 0 again, and
        // later runs would keep the old line count and flags and reach the depth limit sooner.
        --execDepth_;
        throw;
    }
    --execDepth_;
    return succeeded;
}

}  // namespace trendora::host
