// Console variables as the host keeps them: the value is text; numbers are read from it.
// - Bounds are enforced on every set (clamped).
// - A number is what text::ParseDecimal reads (trendora/text_tools.h): decimal, finite, white space
//   around it allowed. Reading: text that is not a number reads as 0; integers truncate toward zero
//   and saturate.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pluginsdk/cvar.h"

namespace trendora::host {

// How SDK wrappers name a cvar or a plug-in's scope (the host's lifelines issue them).
using Ticket = pluginsdk::Ticket;

// What a plug-in registered a cvar with, beside what the cvar itself keeps (name, description,
// bounds): its default value's text as stored (clamped into the bounds) and the two flags.
struct CvarRegistration {
    std::string defaultText;
    bool searchable = true;
    bool save = false;  // its value is kept in the saved settings
};

// What a cvar is given: text (typed at the console or on the page, or a plug-in's text) or a
// plug-in's number.
using CvarValue = std::variant<std::string_view, double>;

// The shortest text that reads back as the same float ("-900", "0.67").
std::string FormatFloat(float value);
// A number as a cvar stores it: whole numbers in full ("16777217"), others as FormatFloat
// within the float range and as the shortest double beyond it.
std::string FormatNumber(double value);

// One cvar: its name, bounds and value. SDK wrappers refer to a registered one by the ticket of its
// registration (host/core/src/lifeline.h); a cvar that is not registered (a copy) has none.
class CVarSlot {
public:
    struct Binding {
        std::uint64_t owner;  // plug-in that bound it
        CVarWrapper::ValueChanged callback;
        bool alive = true;
    };

    CVarSlot(std::string name, std::string description, std::uint64_t owner, bool hasMin, float min, bool hasMax,
             float max);

    const std::string& Name() const { return name_; }
    const std::string& Description() const { return description_; }
    const std::string& Text() const { return text_; }
    double Number() const { return number_; }
    std::uint64_t Owner() const { return owner_; }
    std::optional<float> Min() const { return hasMin_ ? std::optional<float>(min_) : std::nullopt; }
    std::optional<float> Max() const { return hasMax_ ? std::optional<float>(max_) : std::nullopt; }

    // Stores text as it is (a text cvar) or, when it is a number, clamped into the bounds.
    void Store(std::string_view text);
    // Stores a number, clamped; false (nothing stored) for NaN.
    bool StoreNumber(double value);

    std::vector<Binding>& Bindings() { return bindings_; }

private:
    std::string name_;
    std::string description_;
    std::uint64_t owner_;
    bool hasMin_;
    float min_;
    bool hasMax_;
    float max_;
    std::string text_;
    double number_ = 0.0;
    std::vector<Binding> bindings_;
};

}  // namespace trendora::host
