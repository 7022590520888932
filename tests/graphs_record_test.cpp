// --record: every frame's canvas calls as JSON Lines, read back with a JSON parser.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "frame_sinks.h"
#include "graphs_harness.h"
#include "support/program.h"
#include "trendora/host/shown_text.h"
#include "trendora/support/frame_record.h"

namespace trendora::testing {
namespace {

using nlohmann::json;

// A file that cannot be opened gives an empty list, so callers check the number of lines before
// they index. A line that is not valid JSON, an empty one included, makes json::parse throw and
// fails the test.
std::vector<json> ReadLines(const fs::path& file) {
    std::vector<json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// The list holds both forms of text and both forms of line. Optional parts appear only when the
// call has them: plain text is followed by nothing, styled text by two scales, shadow and wrap,
// and a line gets a fifth number only when it has a width.
TEST(Recording, EveryCallKindAsItsArray) {
    std::vector<host::CanvasCall> calls = {SetColor(255, 0, 0, 0.6f),
                                           SetPosition(-17, 450),
                                           Plain("1000"),
                                           Styled("caf\xc3\xa9", 2.0f, true, false),
                                           FillBox(-70, 58),
                                           DrawBox(704, 354),
                                           Segment(100, 275, 800, 275),
                                           Segment(450, 100, 450, 450, 2.0f)};
    const std::string line = support::FrameRecordLine(7, calls);
    // A line break inside the record would split one frame over two lines and break the
    // one-frame-per-line format.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The order of the keys is checked on the raw text, because a parsed object no longer shows
    // it. Searching backwards from position 0 can match only at the start.
    EXPECT_EQ(line.rfind("{\"frame\":7,\"calls\":[", 0), 0u) << line;  // frame first, then calls

    const json frame = json::parse(line);
    // 0.6f has no exact decimal form; widened to double it is 0.6000000238418579, which is what
    // the record holds.
    const json expected = json::parse(R"([
        ["SetColor", 255.0, 0.0, 0.0, 0.6000000238418579],
        ["SetPosition", -17, 450],
        ["DrawString", "1000"],
        ["DrawString", "café", 2.0, 2.0, true, false],
        ["FillBox", -70, 58],
        ["DrawBox", 704, 354],
        ["DrawLine", 100, 275, 800, 275],
        ["DrawLine", 450, 100, 450, 450, 2.0]])");
    EXPECT_EQ(frame["frame"], 7);
    EXPECT_EQ(frame["calls"], expected);
    // Pixels are integers; a float reads back as the very float that was drawn.
    EXPECT_TRUE(frame["calls"][1][1].is_number_integer());
    // The JSON comparison above treats 2 and 2.0 as equal, so number types and float identity need
    // checks of their own. Narrowing the recorded double back to float must give exactly 0.6f.
    EXPECT_EQ(frame["calls"][0][4].get<float>(), 0.6f);
}

// The byte 0xFF never occurs in UTF-8, and the JSON parser rejects ill-formed text. That the line
// parses at all shows the byte was replaced before writing.
TEST(Recording, TextThatIsNotUtf8StillMakesALine) {
    const json frame = json::parse(support::FrameRecordLine(0, {Plain("bad \xff byte")}));
    EXPECT_EQ(frame["calls"][0][1], "bad \xEF\xBF\xBD byte");
}

// One policy for text that is not UTF-8, in recordings, the live view and pictures alike: each
// maximal ill-formed part becomes one U+FFFD.
TEST(Recording, BadUtf8BecomesWhatThePicturesShow) {
    const std::string r = "\xEF\xBF\xBD";
    // A sequence cut short is one ill-formed part: E2 82 before an x becomes a single mark. Bytes
    // that cannot continue what precedes them count separately, so the surrogate ED A0 80 gives
    // three marks and F4 90 80 80, beyond U+10FFFF, gives four. When adding rows, mind that a hex
    // escape swallows every hex digit after it; the x and z used here end it.
    const std::pair<std::string, std::string> cases[] = {
        {"Car X", "Car X"},
        {"caf\xc3\xa9 \xf0\x9f\x93\x88", "caf\xc3\xa9 \xf0\x9f\x93\x88"},
        {"a\xc3", "a" + r},
        {"\xe2\x82x", r + "x"},
        {"\xf0\x9f\x98", r},
        {"\xe2\x28\xa1", r + "(" + r},
        {"\xc0\xaf", r + r},
        {"\xed\xa0\x80z", r + r + r + "z"},
        {"\xf4\x90\x80\x80", r + r + r + r},
        {"\x80\xbf\xfe\xff", r + r + r + r},
    };
    for (const auto& [text, shown] : cases) {
        // The same text goes through ValidUtf8 directly and through a recorded frame, so the two
        // paths cannot drift apart.
        EXPECT_EQ(host::ValidUtf8(text), shown) << text;
        const json frame = json::parse(support::FrameRecordLine(0, {Plain(text)}));
        EXPECT_EQ(frame["calls"][0][1], shown) << text;
    }
}

// Adds a recorder to the graph fixture. Frames drawn after Record reach the file through the
// host's frame output, and the file may be read back only after Finish.
class RecordedRun : public GraphTest {
protected:
    // The host's frames into `file`, as --record writes them; Finish closes it.
    std::shared_ptr<app::RecordFile> Record(const fs::path& file) {
        auto opened = app::RecordFile::Open(file);
        // A fatal assertion cannot be used in a function that returns a value, so a failed open is
        // reported here and returned as null. Callers stop on that with ASSERT_TRUE.
        EXPECT_TRUE(opened) << (opened ? "" : opened.Error());
        std::shared_ptr<app::RecordFile> recorder = opened ? std::move(*opened) : nullptr;
        // The callback holds its own shared pointer, so the recorder lives as long as the host may
        // still call it.
        if (recorder) Host().Outputs().OnFrame([recorder](const host::Frame& frame) { recorder->Add(frame); });
        return recorder;
    }
};

// Three frames are drawn: one before a graph exists, one with a bar graph and one after the graph
// has ended. The first and last draw nothing and must still take a line, or later frame numbers
// would no longer match line positions.
TEST_F(RecordedRun, EveryFrameOneLineEmptyFramesToo) {
    const fs::path file = home_.Path() / "frames.jsonl";
    const auto recorder = Record(file);
    ASSERT_TRUE(recorder);

    Host().Frames().DrawFrame();  // nothing registered yet
    Start(Bar);
    graph_->InputBarData({{"A", 1500.0f}});
    const Calls drawn = Frame();
    graph_->EndRender();
    Host().Frames().DrawFrame();
    // Finish comes before reading, since lines may not have reached the disk until the file is
    // closed.
    EXPECT_TRUE(recorder->Finish().Ok());

    const std::vector<json> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["frame"], i);
    EXPECT_TRUE(lines[0]["calls"].empty());
    EXPECT_TRUE(lines[2]["calls"].empty());
    ASSERT_EQ(lines[1]["calls"].size(), drawn.size());
    EXPECT_EQ(lines[1]["calls"][0], json::parse(R"(["SetColor", 255.0, 255.0, 255.0, 255.0])"));
    // The outline is the last thing drawn, four pixels larger than the 700 x 350 graph in each
    // direction.
    EXPECT_EQ(lines[1]["calls"].back(), json::parse(R"(["DrawBox", 704, 354])"));
}

// Pixels go into the recording as the very ints the graph drew, saturated ones too (a float would
// have written 2147483647 as 2147483648).
TEST_F(RecordedRun, PixelsAreTheIntsDrawnEvenSaturated) {
    // The bounds are held in 64 bits to match the type the numbers are read back in.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        EGraphType type;
        const char* cvars;
        std::function<void(BMGraphs&)> input;
        std::int64_t saturated;  // a pixel the frame must hold
    };
    // With a maximum of 0.001, a value of -1e9 asks for about -7e14 pixels and saturates at kMin.
    // In the first row the extreme is positive instead: the left box starts at the centre minus
    // its width, and 450 - kMin stops at kMax. Every row sets both ends of the range, so nothing
    // carries over from the row before.
    const Case cases[] = {
        {"a splitbar value far below a tiny maximum", Splitbar, "Graph_MinVal 0; Graph_MaxVal 0.001",
         [](BMGraphs& g) {
             g.InputSplitbarData({{"A", -1e9f, 1.0f}});
         },
         kMax},
        {"a bar far below a tiny maximum", Bar, "Graph_MinVal 0; Graph_MaxVal 0.001",
         [](BMGraphs& g) {
             g.InputBarData({{"A", -1e9f}});
         },
         kMin},
        {"multibar values far both ways", Multibar, "Graph_MinVal -0.001; Graph_MaxVal 0.001",
         [](BMGraphs& g) {
             g.InputMultibarData({{"G", {{"A", 1e9f}, {"B", -1e9f}}}});
         },
         kMin},
        {"a right-hand splitbar value far below", Splitbar, "Graph_MinVal 0; Graph_MaxVal 0.001",
         [](BMGraphs& g) {
             g.InputSplitbarData({{"A", 1.0f, -1e9f}});
         },
         kMin},
    };
    const fs::path file = home_.Path() / "saturated.jsonl";
    const auto recorder = Record(file);
    ASSERT_TRUE(recorder);
    std::vector<Calls> drawn;
    for (const Case& c : cases) {
        Run(c.cvars);
        Start(c.type);
        c.input(*graph_);
        // One frame is drawn for each case, which is why line i of the file belongs to case i
        // below.
        drawn.push_back(Frame());
        graph_->EndRender();
    }
    EXPECT_TRUE(recorder->Finish().Ok());

    const std::vector<json> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const json& calls = lines[i]["calls"];
        ASSERT_EQ(calls.size(), drawn[i].size());
        int saturated = 0;
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const host::CanvasCall& call = drawn[i][k];
            for (int n = 0; n < host::NumberCount(call.op); ++n) {
                if (!host::IsPixel(call.op, n)) continue;
                // Element 0 is the name of the call, so number n stands at n + 1. That holds for
                // calls whose numbers directly follow the name, as those of SetPosition, FillBox,
                // DrawBox and DrawLine do.
                const json& number = calls[k][static_cast<std::size_t>(n) + 1];
                // The type is asserted first because get would convert a float to an integer
                // without complaint.
                ASSERT_TRUE(number.is_number_integer()) << "call " << k << ": " << calls[k];
                EXPECT_EQ(number.get<std::int64_t>(), call.px[n]) << "call " << k << ": " << calls[k];
                saturated += number.get<std::int64_t>() == cases[i].saturated;
            }
        }
        // At least one pixel must have hit the expected bound; otherwise the case would pass
        // without testing saturation.
        EXPECT_GT(saturated, 0) << lines[i];
    }
}

// The program makes the folders a recording goes in, and names the system's reason when it cannot
// (exit code 1, as for every output).
TEST(Recording, TheProgramMakesFoldersOrNamesTheReason) {
    TempHome home({"Trendora"});
    const auto run = [&](const fs::path& file) {
        return RunProgram(
            {TRENDORA_HOST_FILE, "--home", home.Path().string(), "--frames", "1", "--record", file.string()});
    };
    const fs::path deep = home.Path() / "new" / "deeper" / "run.jsonl";
    EXPECT_EQ(run(deep).code, 0);
    EXPECT_EQ(ReadLines(deep).size(), 1u);

    // A path below a regular file fails with "Not a directory" whatever rights the user has,
    // unlike a write-protected folder, which root could still write to.
    const fs::path blocker = home.Path() / "file";
    // The temporary stream closes at the end of the statement, so the file exists before the
    // program starts.
    std::ofstream(blocker) << "x";
    const fs::path refused = blocker / "run.jsonl";
    const ProgramRun failed = run(refused);
    EXPECT_EQ(failed.code, 1);  // as every output that cannot be written
    EXPECT_NE(failed.err.find("--record " + refused.string() + ": cannot write: Not a directory"), std::string::npos)
        << failed.err;
}

TEST(Recording, TheProgramWritesOneLinePerFrame) {
    TempHome home({"Trendora"});
    const fs::path file = home.Path() / "run.jsonl";
    ASSERT_EQ(
        RunProgram({TRENDORA_HOST_FILE, "--home", home.Path().string(), "--frames", "3", "--record", file.string()})
            .code,
        0);
    const std::vector<json> lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 3u);
    // Frames are numbered from 0, so the third line holds frame 2.
    EXPECT_EQ(lines[2]["frame"], 2);
    EXPECT_TRUE(lines[2]["calls"].is_array());
}

// A file that cannot be opened gives an empty string, which the caller must tell apart from a real
// recording. Reading stops at the end (0) or on an error (-1), so a damaged archive yields only
// the bytes before the damage.
std::string Gunzip(const fs::path& file) {
    std::string bytes;
    gzFile in = gzopen(file.c_str(), "rb");
    if (!in) return bytes;
    char buffer[1 << 16];
    for (int got; (got = gzread(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    gzclose(in);
    return bytes;
}

// What plug-ins draw reaches the recording byte for byte as it always has, whichever outputs run
// beside it: each row's file was written by the host before frames became values.
TEST(Recording, RunsRecordAsTheirGoldenFiles) {
    // The name picks the golden file and labels a failure; the options are a shell-like string
    // that is split into words further down.
    const struct Row {
        const char* name;
        std::string options;
    } rows[] = {
        {"line", "--exec 'GRAPHTEST 0'"},
        {"bar", "--exec 'GRAPHTEST 1'"},
        {"multibar", "--exec 'GRAPHTEST 2'"},
        {"splitbar", "--exec 'GRAPHTEST 3'"},
        // Text measured with the pictures' font while pictures are written.
        {"multibar-font", "--exec 'GRAPHTEST 2' --png pictures"},
        {"line-recording",
         "--exec 'GRAPHTEST 0' --telemetry '" + std::string(TRENDORA_TEST_DATA) + "/positions-small.json'"},
        {"line-crop", "--exec 'GRAPHTEST 0' --crop graph --gif clip.gif"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home;
        const fs::path file = home.Path() / "run.jsonl";
        // Run from the home, named as ".": relative paths in the options land there.
        const ProgramRun run = RunProgram(
            [&] {
                std::vector<std::string> command = {
                    TRENDORA_HOST_FILE, "--home",   ".", "--frames", "40", "--exec", "plugin load trendoraexamples",
                    "--record",         "run.jsonl"};
                for (std::string& word : Words(row.options)) command.push_back(std::move(word));
                return command;
            }(),
            {.input = "", .folder = home.Path()});
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string golden =
            Gunzip(fs::path(TRENDORA_TEST_DATA) / "records" / (std::string(row.name) + ".jsonl.gz"));
        // Without this check, a golden file that is not there would look like a difference at byte
        // 0.
        ASSERT_FALSE(golden.empty());
        const std::string recorded = ReadFile(file);
        // Comparing inside EXPECT_TRUE keeps two whole recordings out of the failure message. The
        // four-iterator mismatch copes with different lengths: when one text is a prefix of the
        // other, it reports the shorter one's end.
        EXPECT_TRUE(recorded == golden)
            << "the recording differs from its golden file, first at byte "
            << std::mismatch(recorded.begin(), recorded.end(), golden.begin(), golden.end()).first - recorded.begin();
    }
}

}  // namespace
}  // namespace trendora::testing
