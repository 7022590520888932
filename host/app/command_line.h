// trendora-host's command line as people read it: help without the parser's internals, and bad
// values answered with the option and what it wants (`--frames: "abc" is not a whole number`).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace trendora::app {

// A whole number from `min` to `max`: `"abc" is not a whole number`, `"0" is below the minimum 1`.
CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max);
// An existing folder: `"x" is not a folder`.
CLI::Validator ExistingFolder();

// Before parsing, once every option is added and MakeHelpReadable ran: the words of the command
// line read as the parser would, refused in our words. Empty when they hold together, else the
// message: `--foo: no such option (--help lists them)`, `--gif: needs a value (FILE)`,
// `--gif: "--frames" is an option, not a FILE`, `"1" belongs to no option (...)`.
std::string CheckWords(const CLI::App& app, int argc, const char* const* argv);
// A refusal of the parser in our words: `--player needs --telemetry FILE` and the like.
std::string DescribeParseError(const CLI::ParseError& error);

// Once every option is added: each option once in the help, with its value's placeholder (DIR,
// N:FILE, ...) and none of the validators' own descriptions.
void MakeHelpReadable(CLI::App& app);

}  // namespace trendora::app
