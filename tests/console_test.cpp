// The console as people use it: repeated lines collapsed where a person reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "trendora/host/repeat_collapse.h"

namespace {

using trendora::host::RepeatCollapse;
using trendora::host::Stream;
using namespace std::chrono_literals;

// [SECTION] Repeat collapse

struct Arrival {
    std::chrono::milliseconds at;
    std::string line;  // "" is a tick without a line
};

struct CollapseCase {
    const char* what;
    std::vector<Arrival> arrivals;
    std::vector<std::string> shown;
};

std::vector<Arrival> Every(std::chrono::milliseconds from, std::chrono::milliseconds step, int count,
                           const std::vector<std::string>& lines) {
    std::vector<Arrival> arrivals;
    for (int i = 0; i < count; ++i) {
        for (const std::string& line : lines) arrivals.push_back({from + i * step, line});
    }
    return arrivals;
}

std::vector<Arrival> Then(std::vector<Arrival> first, const std::vector<Arrival>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(RepeatCollapse, ShowsALineOnceAndCountsItsRepeatsOnceASecond) {
    const std::vector<CollapseCase> cases = {
        {"different lines all show", {{0ms, "a"}, {10ms, "b"}, {20ms, "c"}}, {"a", "b", "c"}},
        {"a line at a second and more apart shows each time",
         {{0ms, "a"}, {1001ms, "a"}, {2500ms, "a"}},
         {"a", "a", "a"}},
        {"a repeat within the second waits for the summary", {{0ms, "a"}, {500ms, "a"}, {900ms, ""}}, {"a"}},
        {"repeats that stop get one summary a second after the line",
         {{0ms, "a"}, {500ms, "a"}, {600ms, "a"}, {1000ms, ""}, {5000ms, ""}},
         {"a", "(repeated 2 times)"}},
        {"one repeat reads as one", {{0ms, "a"}, {500ms, "a"}, {1000ms, ""}}, {"a", "(repeated 1 time)"}},
        {"60 a second for 2.5 s: once, then a summary each second",
         Then(Every(0ms, 16ms, 157, {"spam"}), {{4000ms, ""}}),
         {"spam", "(repeated 62 times)", "(repeated 63 times)", "(repeated 31 times)"}},
        {"another line between: the summary names its line",
         {{0ms, "a"}, {100ms, "a"}, {200ms, "b"}, {1000ms, ""}},
         {"a", "b", "a (repeated 1 time)"}},
        {"lines repeating together share one summary a second",
         Then(Every(0ms, 100ms, 5, {"x is a null cvar", "y is a null cvar"}), {{1000ms, ""}}),
         {"x is a null cvar", "y is a null cvar", "x is a null cvar and 1 more line (repeated 8 times)"}},
        {"the line again after its repeats stopped and were summarised shows again",
         {{0ms, "a"}, {200ms, "a"}, {1200ms, ""}, {2500ms, "a"}},
         {"a", "(repeated 1 time)", "a"}},
    };
    for (const CollapseCase& test : cases) {
        std::vector<std::string> shown;
        RepeatCollapse collapse([&](Stream, std::string_view line) { shown.emplace_back(line); });
        const auto start = RepeatCollapse::Clock::time_point{} + 1h;
        for (const Arrival& arrival : test.arrivals) {
            if (arrival.line.empty()) {
                collapse.Tick(start + arrival.at);
            } else {
                collapse.Add(Stream::Log, arrival.line, start + arrival.at);
            }
        }
        EXPECT_EQ(shown, test.shown) << test.what;
    }
}

TEST(RepeatCollapse, KeepsStreamsApartAndFlushesWhatIsPending) {
    std::vector<std::pair<Stream, std::string>> shown;
    RepeatCollapse collapse([&](Stream stream, std::string_view line) { shown.emplace_back(stream, line); });
    const auto start = RepeatCollapse::Clock::time_point{} + 1h;
    collapse.Add(Stream::Log, "same", start);
    collapse.Add(Stream::Notice, "same", start + 1ms);
    collapse.Add(Stream::Notice, "same", start + 2ms);
    collapse.Flush();
    const std::vector<std::pair<Stream, std::string>> expected = {
        {Stream::Log, "same"}, {Stream::Notice, "same"}, {Stream::Notice, "(repeated 1 time)"}};
    EXPECT_EQ(shown, expected);
}

TEST(RepeatCollapse, ManyDistinctLinesAreAllShownWithBoundedMemory) {
    std::size_t shown = 0;
    RepeatCollapse collapse([&](Stream, std::string_view) { ++shown; });
    const auto start = RepeatCollapse::Clock::time_point{} + 1h;
    const std::size_t count = RepeatCollapse::kMaxTracked * 3;
    for (std::size_t i = 0; i < count; ++i) collapse.Add(Stream::Log, "line " + std::to_string(i), start);
    // The oldest are forgotten to make room: seen again, they show again.
    collapse.Add(Stream::Log, "line 0", start);
    EXPECT_EQ(shown, count + 1);
}

}  // namespace
