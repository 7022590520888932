// A program run as a person runs it, with no shell in between: the arguments as given, standard
// input from a string, standard output and standard error kept whole.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace trendora::testing {

struct ProgramRun {
    int code = -1;  // the exit code; -1 when a signal ended the program (`signal` says which)
    int signal = 0;
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

struct ProgramOptions {
    std::string input;                  // standard input, then its end
    std::filesystem::path folder = {};  // the working folder; the test's own when empty
};

// Runs `arguments` (the program first) to its end.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

// The words of `text` as a shell splits them (quotes, backslashes), with nothing expanded or run:
// for tables of options written as a person types them. Fails the test on a variable or a command.
std::vector<std::string> Words(const std::string& text);

#ifdef TRENDORA_HOST_FILE  // the tests that run the built host program
// trendora-host on `home` with the words of `arguments` after --home.
inline ProgramRun RunHostProgram(const std::filesystem::path& home, const std::string& arguments,
                                 const ProgramOptions& options = {}) {
    std::vector<std::string> command = {TRENDORA_HOST_FILE, "--home", home.string()};
    for (std::string& word : Words(arguments)) command.push_back(std::move(word));
    return RunProgram(command, options);
}
#endif

}  // namespace trendora::testing
