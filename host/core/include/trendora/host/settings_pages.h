// Reading settings pages: the files plug-ins write for the host's settings window.
// A page is a title line and then one line per widget ("CODE|FIELD|FIELD") or an empty line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trendora::host {

// The widget codes of the page format: numbers in the file, constants here.
inline constexpr int kBlankLine = -1;   // an empty line: spacing
inline constexpr int kButton = 0;       // caption, command line
inline constexpr int kCheckbox = 1;     // caption, cvar
inline constexpr int kFloatSlider = 4;  // caption, cvar, lower end, upper end
inline constexpr int kIntSlider = 5;    // caption, cvar, lower end, upper end
inline constexpr int kSameRow = 7;
inline constexpr int kSeparator = 8;
inline constexpr int kText = 9;      // text
inline constexpr int kIfBegin = 10;  // condition: "cvar" holds while on, "!cvar" while off
inline constexpr int kIfEnd = 11;

struct Widget {
    int code = kBlankLine;
    std::vector<std::string> fields;
    int line = 0;  // 1-based line in the file
};

// A page file's version: when it was last written and how long it is. A rewrite changes it (one
// within the file system's time step that keeps the length is taken for no change).
struct PageVersion {
    std::filesystem::file_time_type written{};
    std::uintmax_t bytes = 0;
    bool operator==(const PageVersion&) const = default;
};

struct SettingsPage {
    std::string file;  // file name within the settings folder
    std::string title;
    std::vector<Widget> widgets;
    PageVersion version;  // of the file when it was read
};

struct PageProblem {
    std::string file;
    int line;
    std::string message;
};

// Parses one page; lines that cannot be read are reported and left out.
SettingsPage ParseSettingsPage(std::string_view fileName, std::string_view text, std::vector<PageProblem>& problems);

// Reads every ".set" file of a folder, in file-name order.
std::vector<SettingsPage> ReadSettingsFolder(const std::filesystem::path& folder, std::vector<PageProblem>& problems);

// The ".set" files of a folder by name, with their versions, without reading them; none when the
// folder cannot be read.
std::map<std::string, PageVersion> ListSettingsFolder(const std::filesystem::path& folder);

// The cvar a widget names: a checkbox's or a slider's, or a condition's without its "!"; empty
// for every other widget.
std::string_view NamedCvar(const Widget& widget);

// Reports each widget of the page that names a cvar `registered` does not know, with its line:
// "\"NAME\" is no registered cvar".
void CheckNamedCvars(const SettingsPage& page, const std::function<bool(std::string_view name)>& registered,
                     std::vector<PageProblem>& problems);

}  // namespace trendora::host
