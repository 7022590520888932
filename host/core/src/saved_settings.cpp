/*
 * Keeps settings as text lines of a name and a quoted value. Read parses the file with
 * SavedLineWords into values_ and puts lines it cannot use into unread_; Keep changes values_ in
 * memory only, and Write puts both back on disk. SavedLine and SavedLineWords must stay each
 * other's inverse, or a value changes on its way through the file. Read has to come before Write,
 * which replaces the whole file with what is in memory.
 */
#include "saved_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The cast matters: std::isspace is undefined for a negative char, such as a UTF-8 byte where char
// is signed.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A word in quotes, with the escapes the reader undoes.
void AppendQuoted(std::string& line, std::string_view word) {
    // Line breaks must be escaped since the file is split into lines before any quote is looked
    // at. The value a"b becomes "a\"b".
    line.push_back('"');
    for (const char c : word) {
        switch (c) {
            case '"':
                line += "\\\"";
                break;
            case '\\':
                line += "\\\\";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line.push_back(c);
        }
    }
    line.push_back('"');
}

}  // namespace

// No value means a semicolon outside quotes, whatever words came before it; an empty vector means
// a blank line.
std::optional<std::vector<std::string>> SavedLineWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c == '"') {
                // Ends the quoted part, not the word: ab"c d"e is the single word abc de.
                quoted = false;
            } else if (c == '\\' && at + 1 < line.size() &&
                       std::string_view("\"\\nr").find(line[at + 1]) != std::string_view::npos) {
                const char next = line[++at];
                word.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
            } else {
                // A backslash before any other character, or at the end of the line, stands for
                // itself: \t stays two characters.
                word.push_back(c);
            }
        } else if (c == '"') {
            quoted = inWord = true;  // "" is an empty word
        } else if (c == ';') {
            return std::nullopt;
        } else if (IsSpace(c)) {
            // inWord, not the length of `word`, decides: "" counts as a word, while two spaces in
            // a row add none.
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
        } else {
            inWord = true;
            word.push_back(c);
        }
    }
    if (inWord) words.push_back(std::move(word));  // an unclosed quote runs to the end of the line
    return words;
}

std::string SavedLine(std::string_view name, std::string_view value) {
    std::string line;
    // An empty name needs quotes or it would vanish on reading. A backslash needs none, as the
    // reader takes it literally outside quotes.
    const bool bare = !name.empty() &&
                      std::none_of(name.begin(), name.end(), [](char c) { return c == '"' || c == ';' || IsSpace(c); });
    if (bare) {
        line = name;
    } else {
        AppendQuoted(line, name);
    }
    line.push_back(' ');
    AppendQuoted(line, value);
    return line;
}

void SavedSettings::Read(std::vector<std::string>& problems) {
    std::ifstream in(File(), std::ios::binary);
    if (!in) return;  // a fresh home: nothing saved yet
    // The views in `lines` point into this string, so it must outlive the loop; lines that are
    // kept are copied into unread_.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string_view> lines = text::SplitLines(file);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t number = index + 1;
        const std::optional<std::vector<std::string>> words = SavedLineWords(lines[index]);
        // Blank lines are not kept, so the next write that changes the file drops them.
        if (words && words->empty()) continue;
        const std::string where = File().string() + ":" + std::to_string(number) + ": ";
        if (!words || words->size() != 2) {
            problems.push_back(where + "expected NAME \"VALUE\"; the line is ignored and kept");
            unread_.emplace_back(lines[index]);
        } else if (!text::ParseDecimal((*words)[1])) {
            problems.push_back(where + (*words)[0] + ": \"" + (*words)[1] +
                               "\" is not a number; the line is ignored and kept");
            unread_.emplace_back(lines[index]);
        } else {
            // The last line for a name wins, and Write then leaves one line for it.
            values_[(*words)[0]] = (*words)[1];
        }
    }
}

std::optional<std::string> SavedSettings::Find(std::string_view name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// True when there is something new to write. Texts are compared, not numbers: "1.0" after "1" is a
// change.
bool SavedSettings::Keep(const std::string& name, const std::string& value) {
    auto [entry, added] = values_.try_emplace(name, value);
    if (added) return true;
    if (entry->second == value) return false;
    entry->second = value;
    return true;
}

Result<> SavedSettings::Write() const {
    std::string text;
    for (const auto& [name, value] : values_) text += SavedLine(name, value) + "\n";
    // A line that ends in CR ends in CR LF, so the reader takes away that CR alone.
    for (const std::string& line : unread_) text += line + (line.ends_with('\r') ? "\r\n" : "\n");
    // The file holds it already: nothing to write (an exec file may run writeconfig thousands of times).
    if (std::ifstream in(File(), std::ios::binary); in) {
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A failed read falls through to a full write.
        if (!in.bad() && now == text) return {};
    }

    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return Fail("cannot create " + folder_.string() + ": " + error.message());
    // The text goes to a second file that is renamed over the real one at the end, so a failure on
    // the way leaves the saved settings as they were.
    const std::filesystem::path temporary = TemporaryFile();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot write " + temporary.string() + ": " + Reason(errno));
    std::size_t written = 0;
    // One write may take only part: of 10000 bytes it may accept 4096, and the next round sends
    // the remaining 5904.
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // Read before close and unlink, which may change errno. A count of 0 sets no errno and
            // is reported as a full disk instead of looping forever.
            const std::string why = Reason(count < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(temporary.c_str());
            return Fail("cannot write " + temporary.string() + ": " + why);
        }
        written += static_cast<std::size_t>(count);
    }
    // Synced before the rename; otherwise a crash could leave the real name on a file whose
    // contents never reached the disk. The descriptor is closed even when the sync fails, and the
    // sync's error is the one reported.
    const int syncError = ::fsync(fd) == 0 ? 0 : errno;
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (syncError != 0 || closeError != 0) {
        ::unlink(temporary.c_str());
        return Fail("cannot write " + temporary.string() + ": " + Reason(syncError != 0 ? syncError : closeError));
    }
    if (std::rename(temporary.c_str(), File().c_str()) != 0) {
        const std::string why = Reason(errno);
        ::unlink(temporary.c_str());
        return Fail("cannot replace " + File().string() + ": " + why);
    }
    return {};
}

}  // namespace trendora::host
