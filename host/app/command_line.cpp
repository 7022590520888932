/*
 * Puts the parser's help and refusals into the host's own words. Before parsing, MakeHelpReadable
 * moves what validators say about a value into the option's type name and installs HelpFormatter,
 * which prints that name. After a refused parse, DescribeParseError passes on a validator's
 * message and otherwise has Explain walk the words again for the reason. Placeholder reads the
 * same type names, so help and messages call a value by one name.
 */
#include "command_line.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::app {
namespace {

// The options column shows the placeholder only: no validator text, no " ...", no "Excludes:".
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        if (!option->get_option_text().empty()) return " " + option->get_option_text();
        if (option->get_type_size() == 0 || option->get_type_name().empty()) return "";
        return " " + option->get_type_name();
    }
    // Descriptions wrapped to 100 columns in all, under the description column.
    std::string make_option_desc(const CLI::Option* option) const override {
        // The subtraction is unsigned, so the column width must not exceed 100; with a width of
        // 30, a line holds 70 characters.
        const std::size_t width = 100 - get_column_width();
        std::string wrapped, line;
        std::istringstream words(option->get_description());
        for (std::string word; words >> word;) {
            // The 1 is the space before the word. A word longer than the width is not cut: it gets
            // a line to itself.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                wrapped += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        return wrapped + line;
    }
};

// A word that reads as an option rather than a value: --name, or -x with a letter.
bool LooksLikeOption(std::string_view word) {
    // A bare -- counts as an option, while - alone and -5 do not, so a negative number can be a
    // value.
    if (word.size() >= 2 && word[0] == '-' && word[1] == '-') return true;
    return word.size() >= 2 && word[0] == '-' &&
           ((word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z'));
}

// The option's value as help shows it: FILE, N, WxH.
std::string Placeholder(const CLI::Option& option) {
    std::string type = option.get_type_name();
    if (type.empty()) type = "VALUE";
    if (type.size() > 2 && type.front() == '[' && type.back() == ']') type = type.substr(1, type.size() - 2);
    return type;
}

std::string Shown(const CLI::Option& option) { return option.get_name(false, true).substr(0, 64); }

// Why the words do not hold together, read as the parser reads them; empty when this reading finds
// nothing wrong.
std::string Explain(const CLI::App& app, int argc, const char* const* argv) {
    std::vector<const CLI::Option*> given;
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (!LooksLikeOption(word)) {
            return host::Quoted(word) + " belongs to no option: every value follows its option (--help lists them)";
        }
        const std::string name = word.substr(0, word.find('='));
        const CLI::Option* option = nullptr;
        for (const CLI::Option* candidate : app.get_options()) {
            if (candidate->check_name(name)) option = candidate;
        }
        if (!option) return name + ": no such option (--help lists them)";
        const std::string shown = Shown(*option);
        if (option->get_type_size_min() == 0 || option->get_expected_min() == 0) {  // a flag, or a value optional
            // The next word is the optional value unless it looks like an option. A plain flag has
            // a minimum type size of 0 and takes none, so a value after it is refused on the next
            // turn.
            if (word.find('=') == std::string::npos && option->get_expected_max() > 0 && index + 1 < argc &&
                !LooksLikeOption(argv[index + 1]) && option->get_type_size_min() > 0) {
                ++index;  // --soak SECONDS
            }
        } else if (word.find('=') == std::string::npos) {
            if (index + 1 >= argc) return shown + ": needs a value (" + Placeholder(*option) + ")";
            const std::string value = argv[index + 1];
            if (LooksLikeOption(value)) {
                return shown + ": \"" + value + "\" is an option, not a " + Placeholder(*option) + "; give " + shown +
                       " " + Placeholder(*option) + " first";
            }
            ++index;
        }
        // Flags, options that take several values and those with a policy other than Throw may
        // come more than once.
        const bool repeatable = option->get_expected_max() > 1 ||
                                option->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw ||
                                option->get_type_size_min() == 0;
        // Compared by address, so a short and a long name of one option count as the same.
        if (!repeatable && std::find(given.begin(), given.end(), option) != given.end()) {
            return shown + ": given twice; give it once";
        }
        given.push_back(option);
    }
    // Needs and excludes wait until the words are all read, because the partner may come later on
    // the line.
    for (const CLI::Option* option : given) {
        for (const CLI::Option* needed : option->get_needs()) {
            if (std::find(given.begin(), given.end(), needed) == given.end()) {
                return Shown(*option) + ": works only with " + Shown(*needed) + " " + Placeholder(*needed);
            }
        }
        for (const CLI::Option* excluded : option->get_excludes()) {
            if (std::find(given.begin(), given.end(), excluded) != given.end()) {
                return Shown(*option) + " and " + Shown(*excluded) + " cannot be used together";
            }
        }
    }
    return {};
}

}  // namespace

std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv) {
    // Asked first because Explain checks how the words fit the options, not whether a value is
    // good, and could name another reason.
    if (dynamic_cast<const CLI::ValidationError*>(&error)) return error.what();  // our validators' words
    if (std::string explained = Explain(app, argc, argv); !explained.empty()) return explained;
    return std::string("the command line cannot be read as given: ") + error.what() + " (--help lists the options)";
}

CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const text::Reading<std::uint64_t> reading = text::ReadWhole<std::uint64_t>(text);
            const std::string quoted = host::Quoted(text);
            // Asked before the test for a number, so text marked out of range is answered with the
            // maximum even when no number came back.
            if (reading.outOfRange) return quoted + " is above the maximum " + std::to_string(max);
            if (!reading.number) return quoted + " is not a whole number";
            if (*reading.number < min) return quoted + " is below the minimum " + std::to_string(min);
            if (*reading.number > max) return quoted + " is above the maximum " + std::to_string(max);
            return {};
        },
        "");
}

CLI::Validator ExistingFolder() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::error_code error;
            // The error code keeps the check from throwing; a missing or unreadable path gives
            // false and the same answer as a plain file.
            if (std::filesystem::is_directory(text, error)) return {};
            return host::Quoted(text) + " is not a folder";
        },
        "");
}

void MakeHelpReadable(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        std::string described;  // what a validator says the value is, when the option says nothing better
        // The walk ends when the parser throws OptionNotFound for an index past the last
        // validator. A description has to be read before it is cleared, and the first one that is
        // not empty is kept.
        for (int index = 0;; ++index) {
            try {
                CLI::Validator* validator = option->get_validator(index);
                if (described.empty()) described = validator->get_description();
                validator->description("");
            } catch (const CLI::OptionNotFound&) {
                break;
            }
        }
        // Read after the clearing above: the parser appends validator descriptions to the type
        // name, as in TEXT:DIR, which would match none of the names below.
        const std::string type = option->get_type_name();
        if (!described.empty() && (type == "TEXT" || type == "UINT" || type == "INT" || type == "FLOAT")) {
            option->type_name(described);
        }
    }
    // A column width set on the earlier formatter does not carry over to this new one.
    app.formatter(std::make_shared<HelpFormatter>());
}

}  // namespace trendora::app
