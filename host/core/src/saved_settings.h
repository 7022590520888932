// Saved settings: the values of the cvars their plug-ins ask to save, kept in HOME/cfg/config.cfg as
// one line `NAME "VALUE"` per cvar, in name order.
// - A word is bare when the console would read it so, else in double quotes, where \" \\ \n \r
//   stand for a quote, a backslash, LF and CR (any other backslash is itself): every name and value
//   written reads back the same.
// - The file is read once, when the host starts; values of cvars not registered now are kept and
//   written back, so plug-ins not loaded in this run lose nothing. So are the lines the reader
//   cannot take, as they were, after the values.
// - Writing is atomic: the new text goes to config.cfg.tmp in the same folder, reaches the disk,
//   then replaces config.cfg by a rename. A failed write leaves the old file as it was; a file that
//   holds the text already is left alone.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trendora/host/result.h"

namespace trendora::host {

class SavedSettings {
public:
    explicit SavedSettings(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path File() const { return folder_ / "config.cfg"; }
    std::filesystem::path TemporaryFile() const { return folder_ / "config.cfg.tmp"; }

    // Reads the file, if there is one; each line that cannot be used gets a problem line
    // ("FILE:LINE: why") and is kept for the next write, unused.
    void Read(std::vector<std::string>& problems);
    std::optional<std::string> Find(std::string_view name) const;
    const std::map<std::string, std::string, std::less<>>& Values() const { return values_; }
    const std::vector<std::string>& Unread() const { return unread_; }
    // Remembers a value for the next write; true when it differs from the one remembered.
    bool Keep(const std::string& name, const std::string& value);
    // Writes every remembered value; fails saying why the file could not be written.
    Result<> Write() const;

private:
    std::filesystem::path folder_;
    std::map<std::string, std::string, std::less<>> values_;
    std::vector<std::string> unread_;  // lines the reader could not take, in file order
};

// One line of the file as the reader takes it: its words, or none when an unquoted ';' makes it
// more than one command. The line the writer writes for a name and a value.
std::optional<std::vector<std::string>> SavedLineWords(std::string_view line);
std::string SavedLine(std::string_view name, std::string_view value);

}  // namespace trendora::host
