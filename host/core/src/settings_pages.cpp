/*
 * Turns a folder of ".set" files into pages of widgets, adding a problem for what it cannot use
 * and going on with the rest. ReadSettingsFolder lists the files, reads each whole and passes its
 * text to ParseSettingsPage, which takes the first line as the title and later ones as
 * `CODE|field|field`. ListSettingsFolder gives the versions alone, without opening the files, to
 * compare with those stored in the pages. CheckNamedCvars works on a parsed page, so it can run
 * once the cvars are registered.
 */
#include "trendora/host/settings_pages.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::host {
namespace {

// Fields each known code takes.
int FieldCount(int code) {
    // Zero means a known code without fields and -1 an unknown one; the parser reports them
    // differently.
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

struct PageFile {
    std::filesystem::path path;
    PageVersion version;
};

// The folder's ".set" files, in file-name order; `error` says why the folder cannot be read.
std::vector<PageFile> PageFiles(const std::filesystem::path& folder, std::error_code& error) {
    namespace fs = std::filesystem;
    std::vector<PageFile> files;
    // An error in opening the folder or in stepping ends the loop, and the files found so far are
    // still returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        // Errors of a single entry go to their own variable, so that one bad entry does not end
        // the listing. The extension must match exactly: "a.SET" is passed over, and so is a file
        // named just ".set", which has no extension.
        if (it->path().extension() != ".set" || !it->is_regular_file(entryError)) continue;
        PageVersion version;
        version.written = it->last_write_time(entryError);
        version.bytes = it->file_size(entryError);
        files.push_back({it->path(), version});
    }
    // Directory iteration has no set order; sorting keeps the pages in the same order from run to
    // run.
    std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace

SettingsPage ParseSettingsPage(std::string_view fileName, std::string_view text, std::vector<PageProblem>& problems) {
    SettingsPage page;
    page.file = std::string(fileName);
    const std::vector<std::string_view> lines = text::SplitLines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        const int number = static_cast<int>(index) + 1;
        auto report = [&](std::string message) { problems.push_back({page.file, number, std::move(message)}); };
        if (index == 0) {
            page.title = line;
            continue;
        }
        if (line.empty()) {
            // An empty line is a widget of its own and not skipped, so the page keeps its gaps.
            page.widgets.push_back({kBlankLine, {}, number});
            continue;
        }
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) {
            report("no widget code in \"" + std::string(line) + "\"");
            continue;
        }
        const std::string codeText(line.substr(0, bar));
        const std::optional<int> code = text::ParseWhole<int>(codeText);
        if (!code) {
            report("widget code " + Quoted(codeText) + " is not a number");
            continue;
        }
        const int wanted = FieldCount(*code);
        if (wanted < 0) {
            report("unknown widget code " + codeText);
            continue;
        }
        const std::string_view rest = line.substr(bar + 1);
        const std::vector<std::string_view> parts =
            wanted > 0 ? text::Split(rest, '|') : std::vector<std::string_view>{};
        // With two fields wanted, `a|b` passes while `a` and `a|b|c` are reported, so a field
        // cannot itself hold a bar. A code without fields still needs its bar, with nothing after
        // it.
        if ((wanted == 0 && !rest.empty()) || (wanted > 0 && static_cast<int>(parts.size()) != wanted)) {
            report("widget code " + codeText + " takes " + std::to_string(wanted) + " field(s)");
            continue;
        }
        // Runs after the count was checked, so a slider surely has parts 2 and 3. The ends of a
        // float slider must be whole as well.
        if ((*code == kFloatSlider || *code == kIntSlider) &&
            (!text::ParseWhole<int>(parts[2]) || !text::ParseWhole<int>(parts[3]))) {
            report("slider ends must be whole numbers");
            continue;
        }
        // The parts are views into the caller's text, which ReadSettingsFolder drops after each
        // file, so the widget takes copies.
        page.widgets.push_back({*code, std::vector<std::string>(parts.begin(), parts.end()), number});
    }
    return page;
}

std::vector<SettingsPage> ReadSettingsFolder(const std::filesystem::path& folder, std::vector<PageProblem>& problems) {
    std::error_code error;
    const std::vector<PageFile> files = PageFiles(folder, error);
    if (error) problems.push_back({folder.string(), 0, "cannot read the settings folder: " + error.message()});
    std::vector<SettingsPage> pages;
    for (const PageFile& file : files) {
        std::ifstream in(file.path, std::ios::binary);
        if (!in) {
            problems.push_back({file.path.filename().string(), 0, "cannot be opened"});
            continue;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pages.push_back(ParseSettingsPage(file.path.filename().string(), text, problems));
        // The version was taken before the text was read. A write in between thus leaves an older
        // version on the page, and the next listing can show the difference.
        pages.back().version = file.version;
    }
    return pages;
}

std::map<std::string, PageVersion> ListSettingsFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::map<std::string, PageVersion> versions;
    // Keyed by bare file name, as SettingsPage::file is. A folder that cannot be read gives an
    // empty or partial map, with no problem reported.
    for (const PageFile& file : PageFiles(folder, error)) versions[file.path.filename().string()] = file.version;
    return versions;
}

std::string_view NamedCvar(const Widget& widget) {
    switch (widget.code) {
        case kCheckbox:
        case kFloatSlider:
        case kIntSlider:
            // The view points into the widget and is good only as long as its fields are
            // unchanged.
            return widget.fields.size() > 1 ? std::string_view(widget.fields[1]) : std::string_view();
        case kIfBegin: {
            if (widget.fields.empty()) return {};
            const std::string_view condition = widget.fields[0];
            // `!name` tests the same cvar as `name`, so the mark is dropped; a lone `!` gives an
            // empty name.
            return condition.starts_with('!') ? condition.substr(1) : condition;
        }
        default:
            return {};
    }
}

void CheckNamedCvars(const SettingsPage& page, const std::function<bool(std::string_view name)>& registered,
                     std::vector<PageProblem>& problems) {
    for (const Widget& widget : page.widgets) {
        const std::string_view cvar = NamedCvar(widget);
        // An empty name, from a widget that names no cvar or leaves the field blank, is not a
        // problem here.
        if (!cvar.empty() && !registered(cvar)) {
            problems.push_back({page.file, widget.line, Quoted(cvar) + " is no registered cvar"});
        }
    }
}

}  // namespace trendora::host
