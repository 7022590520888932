// Writes the live view page's wire_codes.js from the C++ definitions the encoder uses (the canvas
// ops, the settings pages' widget codes, the scene's kinds, the frame format's flags) and the sizes
// the page shares with the host (the font's, the log's), so that the page never types a code or a
// size of its own. Run by the build: wire_codes OUTPUT.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "trendora/host/canvas.h"
#include "trendora/host/settings_pages.h"
#include "trendora/render/font.h"
#include "trendora/support/scene_picture.h"
#include "trendora/web/board.h"
#include "trendora/web/wire.h"

namespace {

using trendora::host::CanvasCall;
using Kind = trendora::support::ScenePrimitive::Kind;
namespace host = trendora::host;
namespace web = trendora::web;

// A stream writes a bool as 1 or 0 by default; the module needs JavaScript's own words.
std::string Boolean(bool value) { return value ? "true" : "false"; }

// Keys are written without quotes, so each must be a valid JavaScript property name. Values go
// through the stream as they are, which is why the callers hand over int or unsigned.
template <typename Pairs>
void Table(std::ostream& out, const char* name, const char* about, const Pairs& pairs) {
    out << "\n// " << about << "\nexport const " << name << " = Object.freeze({\n";
    for (const auto& [key, value] : pairs) out << "  " << key << ": " << value << ",\n";
    out << "});\n";
}

// Builds the whole module in memory, so main has one string to write.
std::string Module() {
    std::ostringstream out;
    out << "// The wire's codes for the live view page, written by host/web/tools/wire_codes.cpp from the host's\n"
           "// C++ definitions at build time: edit those, not this.\n";
    out << "\n// Canvas calls by op byte: the name the page draws by, its count of numbers, whether text follows\n"
           "// and whether a flags byte follows the text.\nexport const OPS = Object.freeze([\n";
    // The position in the array is the op byte, so the loop starts at 0 and leaves no code out.
    // The names go between single quotes unescaped and must hold no quote or backslash.
    for (int code = 0; code < web::kWireOpCount; ++code) {
        const auto op = static_cast<CanvasCall::Op>(code);
        out << "  Object.freeze({ name: '" << host::OpName(op) << "', numbers: " << host::NumberCount(op)
            << ", text: " << Boolean(web::CarriesText(op)) << ", styled: " << Boolean(web::CarriesStyle(op))
            << " }),\n";
    }
    out << "]);\n";
    // Listed by hand: a new widget code reaches the page only when a row is added here. The same
    // holds for the kinds and flags below.
    const std::pair<const char*, int> widgets[] = {
        {"BlankLine", host::kBlankLine}, {"Button", host::kButton},
        {"Checkbox", host::kCheckbox},   {"FloatSlider", host::kFloatSlider},
        {"IntSlider", host::kIntSlider}, {"SameRow", host::kSameRow},
        {"Separator", host::kSeparator}, {"Text", host::kText},
        {"IfBegin", host::kIfBegin},     {"IfEnd", host::kIfEnd},
    };
    Table(out, "WIDGET", "The settings pages' widget codes, as the pages message sends them.", widgets);
    // The casts give the table plain numbers to print.
    const std::pair<const char*, int> kinds[] = {
        {"Polygon", static_cast<int>(Kind::Polygon)},
        {"Polyline", static_cast<int>(Kind::Polyline)},
        {"Circle", static_cast<int>(Kind::Circle)},
        {"Text", static_cast<int>(Kind::Text)},
    };
    Table(out, "SCENE_KIND", "The kinds of the scene's primitives.", kinds);
    // The pair's unsigned type makes the bits print as numbers whatever type the constants have.
    const std::pair<const char*, unsigned> textFlags[] = {{"Shadow", web::kTextShadow}, {"Wrap", web::kTextWrap}};
    Table(out, "TEXT_FLAG", "Bits of a styled text's flags byte.", textFlags);
    const std::pair<const char*, unsigned> sceneFlags[] = {
        {"Fill", web::kSceneFill},
        {"FillTo", web::kSceneFillTo},
        {"Stroke", web::kSceneStroke},
        {"Centred", web::kSceneCentred},
    };
    Table(out, "SCENE_FLAG", "Bits of a scene primitive's flags byte.", sceneFlags);
    // The page has to divide by this to get pixels, as Reader::SceneNumber does in wire.cpp.
    out << "\n// Scene numbers travel in these parts of a pixel.\nexport const SCENE_UNITS = " << web::kSceneUnits
        << ";\n";
    out << "\n// Pixels an em of the host's font at scale 1: text is drawn and measured at this size.\n"
           "export const TEXT_SIZE = "
        << trendora::render::TextFont::kPixelSize << ";\n";
    out << "\n// Lines the console's log keeps, as many as the host keeps for a page that opens later.\n"
           "export const MAX_LOG_LINES = "
        << web::LiveBoard::kLogCapacity << ";\n";
    return out.str();
}

}  // namespace

// Returns 2 for a wrong argument count, before any file is touched, so that a build step can tell
// it from the 1 of a failed output.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: wire_codes OUTPUT\n";
        return 2;
    }
    // Binary mode writes line ends as they are on every platform, and trunc replaces an earlier
    // module entirely.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << Module();
    // If the file could not be opened, the stream is already in a failed state, the write did
    // nothing and the result is 1.
    return out ? 0 : 1;
}
