/*
 * Runs command lines and changes cvars. Execute parses a line into commands, RunCommands runs them
 * in turn, and RunCommand sends each to a host handler, a plug-in's notifier or a cvar. A `sleep`
 * handler leaves its time in sleep_, which RunCommands takes up to move the rest of the line into
 * scheduled_; RunDue later feeds that rest back through RunCommands. The source of the running
 * commands and the depth of answers are shared state that nested lines see, so both are restored
 * when a line ends.
 */
#include "command_console.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <variant>

#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

// Levenshtein distance between bytes, kept in a single row: after round i, row[j] is the cost of
// turning the first i bytes of a into the first j of b. "cat" to "cart" gives 1, and an empty
// string gives the other's length.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's row[j - 1], which the inner loop overwrites before it is
        // needed for the substitution cost.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

CommandConsole::CommandConsole(ConsoleHost& host, Registry& registry, PluginCalls& calls, const Clock& clock,
                               Loader& loader, std::filesystem::path cfgFolder)
    : host_(host),
      registry_(registry),
      calls_(calls),
      clock_(clock),
      loader_(loader),
      cfgFolder_(std::move(cfgFolder)) {
    AddBuiltins();
}

void CommandConsole::TellAnswer(bool starts) {
    answering_ += starts ? 1 : -1;
    // Answers can nest, so the host hears only the first start and the last end: the count is
    // raised before the test for 1 and lowered before the test for 0.
    const bool outermost = starts ? answering_ == 1 : answering_ == 0;
    if (outermost) host_.TellAnswer(starts);
}

// A name already in the table gets the new help and handler in place of the old.
void CommandConsole::Add(const std::string& name, std::string help, Handler handler) {
    commands_[name] = Entry{std::move(help), std::move(handler)};
}

bool CommandConsole::Execute(std::string_view line, LineSource source) {
    return RunCommands(ParseCommandLine(line), running_ == LineSource::Script ? LineSource::Script : source);
}

bool CommandConsole::RunCommands(std::vector<Command> commands, LineSource source) {
    const LineSource outer = std::exchange(running_, source);
    // The destructor puts the outer source back even when a command throws, so a nested line
    // cannot leave its source behind.
    struct Restore {
        LineSource& running;
        LineSource outer;
        ~Restore() { running = outer; }
    } restore{running_, outer};
    bool succeeded = true;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        // Clears any leftover time, so that a value found after the command was set while it ran.
        sleep_.reset();
        if (!RunCommand(commands[index])) {
            succeeded = false;
            ++failed_;
            if (source == LineSource::Script) ++scriptFailed_;
        }
        // Taking the value out also empties sleep_, so a `sleep` in a nested line holds that line
        // only and the outer one goes on.
        const std::optional<std::int64_t> hold = std::exchange(sleep_, std::nullopt);
        if (!hold) continue;
        // `sleep` ran: the rest of the line waits, or is dropped when the time was refused.
        std::vector<Command> rest(commands.begin() + static_cast<std::ptrdiff_t>(index) + 1, commands.end());
        // A negative time marks a refused sleep. Otherwise the milliseconds become microseconds:
        // `sleep 500` at 2,000,000 is due at 2,500,000. The source and the answer state travel
        // along, since both may differ by the time the rest runs.
        if (*hold >= 0 && !rest.empty()) {
            scheduled_.push_back(
                {clock_.NowMicroseconds() + *hold * 1000, scheduleOrder_++, std::move(rest), source, answering_ > 0});
        }
        break;
    }
    return succeeded;
}

bool CommandConsole::RunCommand(const Command& command) {
    // Needs a command of at least one word.
    const std::string& name = command[0];
    if (const auto found = commands_.find(name); found != commands_.end()) {
        const Handler handler = found->second.handler;  // a copy: the command may replace itself
        return RunHostCommand(name, handler, command);
    }
    if (registry_.FindNotifier(name)) return RunPluginCommand(command);
    if (registry_.FindCvar(name)) return ReadOrSetCvar(command);
    host_.Print(Stream::Notice, "Unknown command: " + Escaped(name) + Suggest(name) + NoPluginHint());
    return false;
}

// Turns a throw of any type into a notice and a failure, so the remaining commands of the line
// still run.
bool CommandConsole::RunHostCommand(const std::string& name, const Handler& handler, const Command& command) {
    try {
        return handler(command);
    } catch (const std::exception& error) {
        host_.Print(Stream::Notice, name + ": " + error.what());
    } catch (...) {
        host_.Print(Stream::Notice, name + ": failed");
    }
    return false;
}

// Relies on RunCommand having just found the notifier. Returns true whatever the callback did, as
// a notifier reports no result of its own.
bool CommandConsole::RunPluginCommand(const Command& command) {
    {
        // Held for the call: the plug-in may register the name anew meanwhile.
        const std::shared_ptr<const Notifier> notifier = registry_.FindNotifier(command[0]);
        calls_.Call(notifier->owner, command[0], [&] { notifier->callback(command); });
    }
    // The block above has ended, so this function's hold on the notifier is gone before the drain
    // starts.
    calls_.Drain();
    return true;
}

bool CommandConsole::ReadOrSetCvar(const Command& command) {
    const std::string& name = command[0];
    const std::shared_ptr<CVarSlot> cvar = registry_.FindCvar(name);
    // The name alone reads the cvar, one more word sets it, and further words are refused rather
    // than joined.
    if (command.size() == 1) {
        host_.Print(Stream::Log, name + " = " + cvar->Text());
        return true;
    }
    if (command.size() > 2) {
        std::string given;
        for (std::size_t word = 1; word < command.size(); ++word) given += (word > 1 ? " " : "") + command[word];
        host_.Print(Stream::Notice, name + ": one value, not " + std::to_string(command.size() - 1) + " words (\"" +
                                        given + "\"); the value stays " + cvar->Text());
        return false;
    }
    return SetCvar(cvar, command[1]);
}

// Takes either a number or text. Text that reads as a number goes through the same bounds notices
// as a number given directly; text for a cvar with a non-numeric default is stored and returns
// early.
bool CommandConsole::SetCvar(const std::shared_ptr<CVarSlot>& cvar, CvarValue value) {
    const std::string& name = cvar->Name();
    const auto refuse = [&](const std::string& why) {
        host_.Print(Stream::Notice, name + ": " + why + "; the value stays " + cvar->Text());
        return false;
    };
    // The number given and how the notices show it: as typed, or as a plug-in's number reads.
    double number = 0.0;
    std::string shown;
    if (const double* given = std::get_if<double>(&value)) {
        number = *given;
        // An infinity passes only if there is a bound on its side: positive infinity with a
        // maximum of 10 is reported as above the maximum, while without a maximum it is refused
        // like NaN.
        const bool bounded = std::isinf(number) && (number > 0 ? cvar->Max() : cvar->Min());
        if (std::isnan(number) || (std::isinf(number) && !bounded)) {
            host_.Print(Stream::Notice, name + ": the value is not a finite number; it stays " + cvar->Text());
            return false;
        }
        shown = FormatNumber(number);
    } else {
        const std::string_view text = std::get<std::string_view>(value);
        const text::Reading<double> reading = text::ReadDecimal(text);
        if (!reading.number) {
            if (reading.outOfRange) return refuse(std::string(text::Trim(text)) + " is out of range");
            const CvarRegistration* registration = registry_.Registration(name);
            // The registered default decides the kind of cvar: if it parses as a number, or no
            // registration is found, other text is refused.
            if (!registration || text::ParseDecimal(registration->defaultText))
                return refuse(Quoted(text) + " is not a number");
            registry_.Store(cvar, [text](CVarSlot& slot) {
                slot.Store(text);
                return true;
            });
            return true;
        }
        number = *reading.number;
        shown = text::Trim(text);
    }
    // These branches only print. The number goes on to the store below unchanged, so the notices
    // hold only as long as the slot applies the bounds itself.
    if (const auto max = cvar->Max(); max && number > *max) {
        host_.Print(Stream::Notice, name + ": " + shown + " is above the maximum " + FormatFloat(*max) + "; set to " +
                                        FormatFloat(*max));
    } else if (const auto min = cvar->Min(); min && number < *min) {
        host_.Print(Stream::Notice, name + ": " + shown + " is below the minimum " + FormatFloat(*min) + "; set to " +
                                        FormatFloat(*min));
    }
    // Typed text is handed over as text and not as the parsed number, so the slot receives what
    // was typed.
    registry_.Store(cvar, [&value, number](CVarSlot& slot) {
        if (const std::string_view* text = std::get_if<std::string_view>(&value)) {
            slot.Store(*text);
            return true;
        }
        return slot.StoreNumber(number);
    });
    return true;
}

void CommandConsole::RunDue() {
    while (true) {
        // Time and the earliest entry are looked up afresh each round, because the commands just
        // run may have held further lines.
        const std::int64_t now = clock_.NowMicroseconds();
        auto due = std::min_element(scheduled_.begin(), scheduled_.end(), [](const Scheduled& a, const Scheduled& b) {
            // Lines due at the same microsecond run in the order in which they were held.
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (due == scheduled_.end() || due->due > now) return;
        // The entry is emptied and erased before its commands run: a `sleep` among them appends to
        // scheduled_, which can invalidate the iterator.
        std::vector<Command> commands = std::move(due->commands);
        const LineSource source = due->source;
        const bool answer = due->answer;
        scheduled_.erase(due);
        if (answer) {
            Answer([&] { return RunCommands(std::move(commands), source); });
        } else {
            RunCommands(std::move(commands), source);
        }
    }
}

// Sorting first brings equal names together for unique, so a name known both as a command and in
// the registry is listed once.
std::vector<std::string> CommandConsole::KnownNames() const {
    std::vector<std::string> names;
    for (const auto& entry : commands_) names.push_back(entry.first);
    for (const auto& entry : registry_.Notifiers()) names.push_back(entry.first);
    for (const auto& cvar : registry_.Cvars()) names.push_back(cvar->Name());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string CommandConsole::Suggest(std::string_view name) const {
    const std::string lower = text::Lower(name);
    // Short names tolerate fewer edits: up to 2 bytes allow none, 3 to 5 allow one, 6 or more
    // allow two. Case is ignored, so even a two-letter name can match one that differs in case.
    const std::size_t allowed = std::min<std::size_t>(2, name.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& known : KnownNames()) {
        const std::size_t distance = EditDistance(lower, text::Lower(known));
        if (distance <= allowed) near.emplace_back(distance, known);
    }
    if (near.empty()) return {};
    // The nearest only: a name that differs in case alone hides those a letter away.
    std::sort(near.begin(), near.end());
    // The best distance is copied into the lambda because erase_if shifts the elements, the front
    // one included. After the sort the front is the nearest.
    std::erase_if(near, [best = near.front().first](const auto& entry) { return entry.first > best; });
    if (near.size() > 3) near.resize(3);
    std::string text = " (did you mean ";
    for (std::size_t index = 0; index < near.size(); ++index) {
        // Puts " or " before the last name and commas between earlier ones: three names read "A, B
        // or C".
        if (index > 0) text += index + 1 == near.size() ? " or " : ", ";
        text += near[index].second;
    }
    return text + "?)";
}

}  // namespace trendora::host
