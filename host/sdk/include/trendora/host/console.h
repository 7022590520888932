// The console command language: a line holds commands separated by ';', a command holds words
// separated by white space, and double quotes group words (a ';' inside quotes is text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trendora::host {

using Command = std::vector<std::string>;  // words, command name first; never empty

std::vector<Command> ParseCommandLine(std::string_view line);

// The text of a command as it would be typed again (words quoted where they need it).
std::string JoinCommand(const Command& command);

}  // namespace trendora::host
