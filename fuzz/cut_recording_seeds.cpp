// Cuts small recordings from the real match in the shared data folder, as seeds for the recording
// fuzzer: a few windows of the CSV and of the positions JSON (the start, the middle, around a
// demolition), each a valid file of its own. Run at build time; the match itself is never copied.
// Usage: cut_recording_seeds SHARED_DATA_FOLDER OUTPUT_FOLDER
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::size_t kWindow = 24;  // frames a seed holds

// A file that cannot be opened reads as an empty string, which both cutters then turn away without
// writing a seed.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode keeps line ends as they were read; truncating replaces the seed of an earlier run.
// The temporary stream is flushed and closed when the statement ends.
void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Each line keeps its '\n', so joining lines gives back the original bytes: "a\nb" becomes "a\n"
// and "b". Text that ends in a newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start + (end < text.size() ? 1 : 0)));
        start = end + 1;
    }
    return lines;
}

void CutCsv(const fs::path& file, const fs::path& out) {
    const std::vector<std::string> lines = Lines(ReadFile(file));
    // At least 48 lines, header included, means 47 rows or more: the middle window is then full
    // (from row 23, 23 + 24 = 47) and lines[2] exists.
    if (lines.size() < 2 * kWindow) return;
    // Rows are counted without the header, so row r is lines[r + 1].
    const std::size_t rows = lines.size() - 1;
    // The first row whose car fields are empty: a demolition.
    std::size_t gone = rows / 3;
    for (std::size_t row = 1; row < lines.size(); ++row) {
        if (lines[row].find(",,,") != std::string::npos) {
            gone = row - 1;
            break;
        }
    }
    // The demolition window starts 12 rows early to show the car before it goes: row 100 gives
    // rows 88 to 111. Without the test, a row below 12 would wrap the unsigned subtraction.
    const std::pair<const char*, std::size_t> windows[] = {
        {"csv-start", 0}, {"csv-middle", rows / 2}, {"csv-demolition", gone > kWindow / 2 ? gone - kWindow / 2 : 0}};
    for (const auto& [name, first] : windows) {
        std::string seed = lines[0];
        for (std::size_t row = first; row < std::min(rows, first + kWindow); ++row) seed += lines[row + 1];
        WriteFile(out / name, seed);
    }
    WriteFile(out / "csv-two-rows", lines[0] + lines[1] + lines[2]);
}

// Stops at the list's end, so a window that runs past it comes out shorter, or empty.
json Slice(const json& list, std::size_t first, std::size_t count) {
    json slice = json::array();
    for (std::size_t k = first; k < std::min(list.size(), first + count); ++k) slice.push_back(list[k]);
    return slice;
}

void CutJson(const fs::path& file, const fs::path& out) {
    // With exceptions off, malformed or empty text gives a discarded value, which is not an object
    // and so fails the next test.
    const json match = json::parse(ReadFile(file), nullptr, false);
    if (!match.is_object() || !match.contains("frames") || !match.contains("players")) return;
    const std::size_t frames = match["frames"].size();
    const std::size_t players = match["players"].size();
    // The first frame where a player is absent (all -100).
    std::size_t gone = frames / 3;
    for (std::size_t k = 0; k < frames && gone == frames / 3; ++k) {
        for (const json& player : match["players"]) {
            // A player's list may be shorter than the frame list, hence the bound before indexing.
            if (k < player.size() && player[k][0] == -100 && player[k][1] == -100) {
                gone = k;
                break;
            }
        }
    }
    struct Window {
        const char* name;
        std::size_t first;
        std::size_t players;
    };
    const Window windows[] = {{"json-start", 0, players},
                              {"json-middle-two-players", frames / 2, std::min<std::size_t>(2, players)},
                              {"json-demolition", gone > kWindow / 2 ? gone - kWindow / 2 : 0, players}};
    for (const Window& window : windows) {
        json seed = json::object();
        // Frames, ball and players are cut with the same start and length, so one index still
        // means the same moment in each.
        seed["frames"] = Slice(match["frames"], window.first, kWindow);
        seed["ball"] = Slice(match["ball"], window.first, kWindow);
        seed["players"] = json::array();
        for (std::size_t player = 0; player < window.players; ++player) {
            seed["players"].push_back(Slice(match["players"][player], window.first, kWindow));
        }
        // These lists are optional and go by player, not by frame, so they are cut to the number
        // of players kept.
        for (const char* list : {"names", "colors"}) {
            if (match.contains(list)) seed[list] = Slice(match[list], 0, window.players);
        }
        WriteFile(out / window.name, seed.dump());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: cut_recording_seeds SHARED_DATA_FOLDER OUTPUT_FOLDER\n";
        return 2;
    }
    const fs::path shared = argv[1], out = argv[2];
    fs::create_directories(out);
    const fs::path csv = shared / "ranked-2v2-match.csv", positions = shared / "ranked-2v2-match.positions.json";
    // A missing match is reported but still returns 0, so a build without the data goes on; if one
    // file exists, it alone is cut.
    if (!fs::exists(csv) && !fs::exists(positions)) {
        std::cerr << "cut_recording_seeds: no recorded match in " << shared
                  << "; the fuzzer starts from its own seeds\n";
    }
    if (fs::exists(csv)) CutCsv(csv, out);
    if (fs::exists(positions)) CutJson(positions, out);
    return 0;
}
