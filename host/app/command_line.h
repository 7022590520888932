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

// The parser's refusal of the command line in our words. A bad value is the validator's own
// message (`--frames: "abc" is not a whole number`); anything else is worded from the words given,
// read as the parser reads them: `--foo: no such option (--help lists them)`, `--gif: needs a value
// (FILE)`, `--gif: "--frames" is an option, not a FILE`, `"1" belongs to no option (...)`,
// `--player: works only with --telemetry FILE`. The parser's own message when none of these is why.
std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv);

// Once every option is added: each option once in the help, with its value's placeholder (DIR,
// N:FILE, ...) and none of the validators' own descriptions.
void MakeHelpReadable(CLI::App& app);

}  // namespace trendora::app
