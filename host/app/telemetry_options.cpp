/*
 * Turns the command line's recording options into a playable start and hands that start to the
 * session. AddTelemetryOptions binds the options to a TelemetryOptions, PrepareTelemetry reads the
 * file and checks them in the order player, start, end, and StartTelemetry begins the playback.
 * Each step leans on the one before: the lively start needs the chosen player, and the end is
 * compared with the start. A refusal goes to stderr and becomes exit code 2, so StartTelemetry is
 * only for a result that holds a start.
 */
#include "telemetry_options.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::app {
namespace {

// The help of --from and the start texts in PrepareTelemetry spell this speed out as "1,000 uu/s",
// so a change here must be made there too.
constexpr double kLivelySpeed = 1000.0;  // uu/s

std::string Length(const sim::Recording& recording) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", recording.Duration());
    return sim::FormatRecordingTime(recording.Duration()) + " (" + seconds + " s)";
}

// `player` must be a valid index into the recording's players. Player 2 named Ann gives "player 2
// (Ann)", without a name just "player 2".
std::string PlayerText(const sim::Recording& recording, std::size_t player) {
    const std::string& name = recording.players[player].name;
    return "player " + std::to_string(player) + (name.empty() ? "" : " (" + host::Escaped(name) + ")");
}

// Any team number other than 0 and 1 shows as "-".
const char* TeamName(int team) { return team == 0 ? "blue" : team == 1 ? "orange" : "-"; }

// Prints the reason and gives the result for exit code 2. The time check in PrepareTelemetry uses
// it for the message alone and drops the result.
TelemetryPrepared Refused(const std::string& message) {
    std::cerr << "telemetry: " << message << '\n';
    return {std::nullopt, 2};
}

}  // namespace

// CLI11 writes into `options` while it parses, so `options` must outlive the parsing. The
// needs(file) calls make the other three options an error without --telemetry.
void AddTelemetryOptions(CLI::App& app, TelemetryOptions& options) {
    auto* file = app.add_option("--telemetry", options.file,
                                "drive the car and the ball from a recorded match (the replay viewer's positions "
                                "JSON, or our CSV) instead of the simulation");
    app.add_option("--player", options.player,
                   "the recording's player whose car is the local car: index or name (default 0); list: print "
                   "the players and exit")
        ->needs(file);
    app.add_option("--from", options.from,
                   "start at TIME of the recording: seconds or m:ss; lively: the first moment after the first "
                   "kick-off where the car moves faster than 1,000 uu/s")
        ->needs(file);
    app.add_option("--to", options.to,
                   "stop at TIME of the recording (seconds or m:ss); without it, play round and round")
        ->needs(file);
}

TelemetryPrepared PrepareTelemetry(const TelemetryOptions& options, const std::function<bool()>& stopped) {
    if (options.file.empty()) return {};
    sim::TelemetryParse parsed = sim::ReadTelemetry(
        options.file, [&options] { std::cerr << "telemetry: waiting for " << options.file.string() << " ...\n"; },
        stopped);
    // Tested before the general failure, or an interrupted read would end as an error with exit
    // code 2. A read that succeeded is kept even if a stop was asked for meanwhile.
    if (!parsed && stopped()) {
        std::cerr << "telemetry: " << sim::DescribeError(options.file, parsed.Error()) << '\n';
        return {std::nullopt, std::nullopt, true};
    }
    if (!parsed) return Refused(sim::DescribeError(options.file, parsed.Error()));
    sim::Recording& recording = *parsed;
    const std::string file = options.file.string();

    // Taken before the player lookup, so a player whose name is "list" can be chosen only by
    // index.
    if (options.player == "list") {
        // One named player is enough for the table; the unnamed ones then show "-" as their name.
        const bool named = std::any_of(recording.players.begin(), recording.players.end(),
                                       [](const sim::RecordedPlayer& each) { return !each.name.empty(); });
        if (!named) {  // our CSV: one car, no names
            const std::size_t count = recording.players.size();
            std::cout << file << " names no players: it holds "
                      << (count == 1 ? std::string("one car, player 0, the local car")
                                     : std::to_string(count) + " cars, players 0 to " + std::to_string(count - 1) +
                                           " (--player N picks one by its index)")
                      << '\n';
            return {std::nullopt, 0};
        }
        std::cout << "index  name  team\n";
        for (std::size_t player = 0; player < recording.players.size(); ++player) {
            const std::string& name = recording.players[player].name;
            std::cout << player << "  " << (name.empty() ? "-" : name) << "  "
                      << TeamName(recording.players[player].team) << '\n';
        }
        return {std::nullopt, 0};
    }
    TelemetryStart start;
    const std::optional<std::size_t> player = sim::FindPlayer(recording, options.player);
    if (!player) {
        const std::string last = std::to_string(recording.players.size() - 1);
        // The lookup has failed by now, so a whole number can only be an index out of range: 7
        // with four players answers "has players 0 to 3". Other text is reported as an unknown
        // name.
        if (text::ParseWhole<std::size_t>(options.player)) {
            return Refused("--player " + host::Escaped(options.player) + ": " + file + " has players 0 to " + last +
                           " (--player list names them)");
        }
        // Stays empty when no player has a name, which selects the message that asks for an index.
        std::string names;
        for (const sim::RecordedPlayer& each : recording.players) {
            if (each.name.empty()) continue;
            names += (names.empty() ? "" : ", ") + host::Quoted(each.name);
        }
        return Refused("--player " + host::Quoted(options.player) + ": no player named so in " + file +
                       (names.empty() ? ", whose players have no names; give an index, 0 to " + last
                                      : "; its players are " + names + " (or an index, 0 to " + last + ")"));
    }
    start.player = *player;

    // Gives nullopt once the reason is printed, so callers return exit code 2 without a message of
    // their own. It reads `recording`, so it must run before the recording is moved into the
    // start.
    auto time = [&](const char* option, const std::string& text) -> std::optional<double> {
        const std::optional<double> seconds = sim::ParseRecordingTime(text);
        if (!seconds) {
            Refused(std::string(option) + " " + host::Escaped(text) +
                    ": expected seconds (95.5) or minutes and seconds (1:35.5)");
            return std::nullopt;
        }
        const std::optional<double> within = sim::WithinRecording(recording, *seconds);
        if (!within) {
            Refused(std::string(option) + " " + host::Escaped(text) + " is outside " + file + ", which is " +
                    Length(recording) + " long");
        }
        return within;
    };
    std::string startText;
    if (options.from == "lively") {
        const std::optional<double> lively = sim::LivelyMoment(recording, start.player, kLivelySpeed);
        // Without a lively moment the run isn't refused: it plays from 0 and the summary says why.
        start.from = lively.value_or(0.0);
        startText = lively ? ", from " + sim::FormatRecordingTime(start.from) +
                                 ": the first moment after the first kick-off where the car moves faster than "
                                 "1,000 uu/s"
                           : ", from the start: the car never moves faster than 1,000 uu/s after the first kick-off";
    } else if (!options.from.empty()) {
        const std::optional<double> from = time("--from", options.from);
        if (!from) return {std::nullopt, 2};
        start.from = *from;
        startText = ", from " + sim::FormatRecordingTime(start.from);
    }
    if (!options.to.empty()) {
        start.to = time("--to", options.to);
        if (!start.to) return {std::nullopt, 2};
        // An equal time is refused too: from 10 to 10 would leave nothing to play. Without --from
        // the start is 0.
        if (*start.to <= start.from) {
            return Refused("--to " + options.to + " does not come after the start at " +
                           sim::FormatRecordingTime(start.from));
        }
    }
    // Built before the move below, since it still reads the recording's players, frames and
    // duration.
    start.summary = "telemetry: playing " + file + ", " + PlayerText(recording, start.player) + ", " +
                    std::to_string(recording.frames.size()) + " frames, " + Length(recording) + startText +
                    (start.to ? ", to " + sim::FormatRecordingTime(*start.to) : std::string(", round and round"));
    start.recording = std::move(recording);
    return {std::move(start), std::nullopt};
}

// Takes the start by value because the recording is moved on to the session. Play comes first, as
// the end and the seek position are times in that recording.
void StartTelemetry(host::HostConsole& console, sim::SessionControl& session, TelemetryStart start) {
    console.Print(host::Stream::Notice, start.summary);
    session.Play(std::move(start.recording), start.player);
    session.SetEnd(start.to);
    // Skipped at 0, the value left when --from is absent or no lively moment was found.
    if (start.from > 0.0) session.Seek(start.from);
}

}  // namespace trendora::app
