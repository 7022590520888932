/*
 * Turns a folder of .set files into pages of widgets, collecting problems instead of stopping at
 * them. ReadSettingsFolder lists and sorts the files and hands each text to ParseSettingsPage,
 * which takes the first line as the title and each later one as a blank line or as
 * CODE|FIELD|FIELD. A line passes its checks in order, code, field count, then slider ends, and
 * each check relies on the ones before it; a line that fails is reported and left out.
 */
#include "trendora/host/settings_pages.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace trendora::host {
namespace {

// Fields each known code takes.
int FieldCount(int code) {
    switch (code) {
        case kButton:
            return 2;
        case kCheckbox:
            return 2;
        case kFloatSlider:
        case kIntSlider:
            return 4;
        case kSameRow:
        case kSeparator:
        case kIfEnd:
            return 0;
        case kText:
        case kIfBegin:
            return 1;
        default:
            return -1;
    }
}

// Gives one part more than there are separators, keeping empty ones: "a||b" yields "a", "" and
// "b", and an empty text yields one empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// The whole text must be an int: "12" and "-3" pass, while "", "+3", "1.5", "7x" and values too
// large for int do not.
bool IsNumber(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

SettingsPage ParseSettingsPage(std::string_view fileName, std::string_view text, std::vector<PageProblem>& problems) {
    SettingsPage page;
    page.file = std::string(fileName);
    std::vector<std::string> lines = Split(text, '\n');
    // "a\nb\n" splits into "a", "b" and "". Only that one last part goes, so blank lines before it
    // still become widgets.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the end of the last line
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string line = std::move(lines[index]);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const int number = static_cast<int>(index) + 1;
        auto report = [&](std::string message) { problems.push_back({page.file, number, std::move(message)}); };
        if (index == 0) {
            page.title = line;
            continue;
        }
        if (line.empty()) {
            page.widgets.push_back({kBlankLine, {}, number});
            continue;
        }
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos) {
            report("no widget code in \"" + line + "\"");
            continue;
        }
        const std::string codeText = line.substr(0, bar);
        if (!IsNumber(codeText)) {
            report("widget code \"" + codeText + "\" is not a number");
            continue;
        }
        // Cannot throw, since IsNumber has already refused text that is no int or overflows one.
        const int code = std::stoi(codeText);
        const int wanted = FieldCount(code);
        if (wanted < 0) {
            report("unknown widget code " + codeText);
            continue;
        }
        std::vector<std::string> fields;
        const std::string rest = line.substr(bar + 1);
        if (wanted > 0) fields = Split(rest, '|');
        // Codes without fields are checked on the raw rest, because Split would turn an empty rest
        // into one field. They still need the bar, as the search above refuses a line without it.
        if ((wanted == 0 && !rest.empty()) || (wanted > 0 && static_cast<int>(fields.size()) != wanted)) {
            report("widget code " + codeText + " takes " + std::to_string(wanted) + " field(s)");
            continue;
        }
        // Indexes 2 and 3 exist because both slider codes have just been held to four fields. Ends
        // such as 0.5 are refused for the float slider too.
        if ((code == kFloatSlider || code == kIntSlider) && (!IsNumber(fields[2]) || !IsNumber(fields[3]))) {
            report("slider ends must be whole numbers");
            continue;
        }
        page.widgets.push_back({code, std::move(fields), number});
    }
    return page;
}

std::vector<SettingsPage> ReadSettingsFolder(const std::filesystem::path& folder, std::vector<PageProblem>& problems) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's error, so a file whose type cannot be read is passed over
        // without ending the listing.
        std::error_code typeError;
        if (it->path().extension() == ".set" && it->is_regular_file(typeError)) files.push_back(it->path());
    }
    if (error) problems.push_back({folder.string(), 0, "cannot read the settings folder: " + error.message()});
    // Directory order is unspecified; sorting gives the pages the same order on every run.
    std::sort(files.begin(), files.end());
    std::vector<SettingsPage> pages;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            problems.push_back({file.filename().string(), 0, "cannot be opened"});
            continue;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pages.push_back(ParseSettingsPage(file.filename().string(), text, problems));
    }
    return pages;
}

}  // namespace trendora::host
