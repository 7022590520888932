/*
 * Keeps named numeric values in a map and carries them to and from a text file of NAME "VALUE"
 * lines. Read merges the file into the map, Find and Keep touch only memory, and Write puts the
 * whole map on disk, so a change lasts only once Write has run. Write fills a temporary file and
 * renames it over the real one, so a failure before the rename leaves the previous settings in
 * place.
 */
#include "saved_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "trendora/host/console.h"
#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

// Existing entries are not cleared, and a name given twice ends with its last value.
void SavedSettings::Read(std::vector<std::string>& problems) {
    std::ifstream in(File(), std::ios::binary);
    if (!in) return;  // a fresh home: nothing saved yet
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string_view> lines = text::SplitLines(file);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t number = index + 1;
        const std::vector<Command> commands = ParseCommandLine(lines[index]);
        if (commands.empty()) continue;
        const std::string where = File().string() + ":" + std::to_string(number) + ": ";
        if (commands.size() != 1 || commands[0].size() != 2) {
            problems.push_back(where + "expected NAME \"VALUE\"; the line is ignored");
            continue;
        }
        const Command& words = commands[0];
        // The parsed number serves only as a test; the text is stored as it was typed.
        if (!text::ParseDecimal(words[1])) {
            problems.push_back(where + words[0] + ": \"" + words[1] + "\" is not a number; the line is ignored");
            continue;
        }
        values_[words[0]] = words[1];
    }
}

std::optional<std::string> SavedSettings::Find(std::string_view name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// True when the map changed. The comparison is on text, so "1" and "1.0" count as different
// values.
bool SavedSettings::Keep(const std::string& name, const std::string& value) {
    auto [entry, added] = values_.try_emplace(name, value);
    if (added) return true;
    if (entry->second == value) return false;
    entry->second = value;
    return true;
}

std::string SavedSettings::Write() const {
    std::string text;
    for (const auto& [name, value] : values_) text += name + " \"" + value + "\"\n";  // values are numbers

    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return "cannot create " + folder_.string() + ": " + error.message();
    const std::filesystem::path temporary = TemporaryFile();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot write " + temporary.string() + ": " + Reason(errno);
    std::size_t written = 0;
    // write may take fewer bytes than asked: if 60 of 100 go out, the next pass offers the
    // remaining 40.
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // Taken before close and unlink, which may overwrite errno. A count of 0 sets no
            // errno, so it is reported as a full disk.
            const std::string why = Reason(count < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temporary.c_str());
            return "cannot write " + temporary.string() + ": " + why;
        }
        written += static_cast<std::size_t>(count);
    }
    // Flushed before the rename, or a crash could leave the real name on contents that never
    // reached the disk.
    const int syncError = ::fsync(fd) == 0 ? 0 : errno;
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (syncError != 0 || closeError != 0) {
        ::unlink(temporary.c_str());
        return "cannot write " + temporary.string() + ": " + Reason(syncError != 0 ? syncError : closeError);
    }
    if (std::rename(temporary.c_str(), File().c_str()) != 0) {
        const std::string why = Reason(errno);
        ::unlink(temporary.c_str());
        return "cannot replace " + File().string() + ": " + why;
    }
    return {};
}

}  // namespace trendora::host
