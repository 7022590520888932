#include "command_line.h"

#include <filesystem>
#include <memory>
#include <sstream>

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
        const std::size_t width = 100 - get_column_width();
        std::string wrapped, line;
        std::istringstream words(option->get_description());
        for (std::string word; words >> word;) {
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                wrapped += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        return wrapped + line;
    }
};

}  // namespace

CLI::Validator WholeNumber(std::uint64_t min, std::uint64_t max) {
    return CLI::Validator(
        [min, max](std::string& text) -> std::string {
            const text::Reading<std::uint64_t> reading = text::ReadWhole<std::uint64_t>(text);
            const std::string quoted = "\"" + text + "\"";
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
            if (std::filesystem::is_directory(text, error)) return {};
            return "\"" + text + "\" is not a folder";
        },
        "");
}

void MakeHelpReadable(CLI::App& app) {
    for (CLI::Option* option : app.get_options()) {
        std::string described;  // what a validator says the value is, when the option says nothing better
        for (int index = 0;; ++index) {
            try {
                CLI::Validator* validator = option->get_validator(index);
                if (described.empty()) described = validator->get_description();
                validator->description("");
            } catch (const CLI::OptionNotFound&) {
                break;
            }
        }
        const std::string type = option->get_type_name();
        if (!described.empty() && (type == "TEXT" || type == "UINT" || type == "INT" || type == "FLOAT")) {
            option->type_name(described);
        }
    }
    app.formatter(std::make_shared<HelpFormatter>());
}

}  // namespace trendora::app
