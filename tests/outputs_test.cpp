// trendora-host's outputs: frame files, the GIF and the settings pictures of a run, through the one
// tee the run puts on the host's canvas, and the option values they take.
#include <gif_lib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run_outputs.h"
#include "support/host_fixture.h"
#include "trendora/render/font.h"

namespace trendora::testing {
namespace {

// The examples and the companion loaded, drawing on the host's own canvas.
class RealGraph : public HostTest {
protected:
    RealGraph() {
        Run("plugin load Trendora");
        Run("plugin load TrendoraExamples");
    }
    ~RealGraph() override { Host().SetCanvas(nullptr); }
};

struct DecodedGif {
    int width = 0, height = 0;
    std::vector<int> delays;
};

DecodedGif Decode(const fs::path& file) {
    DecodedGif decoded;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) return decoded;
    if (DGifSlurp(gif) == GIF_OK) {
        decoded.width = gif->SWidth;
        decoded.height = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(gif, i, &control);
            decoded.delays.push_back(control.DelayTime);
        }
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

TEST(OutputOptions, SizeValues) {
    struct Case {
        std::string text;
        std::optional<std::pair<int, int>> size;
    };
    const Case cases[] = {{"1920x1080", std::pair{1920, 1080}},
                          {"1x1", std::pair{1, 1}},
                          {"8192x8192", std::pair{8192, 8192}},
                          {"8193x10", {}},
                          {"0x10", {}},
                          {"-5x10", {}},
                          {"10x", {}},
                          {"x10", {}},
                          {"10X10", {}},
                          {"10x10x", {}},
                          {" 10x10", {}},
                          {"", {}}};
    for (const Case& c : cases) EXPECT_EQ(app::ParseSize(c.text), c.size) << c.text;
}

// [SECTION] The program's outputs

TEST_F(RealGraph, RunOutputsWriteFramesGifAndSettingsThenGiveTheCanvasBack) {
    Host().SetCanvas(nullptr);
    host::Canvas* own = Host().CurrentCanvas();
    app::OutputOptions options;
    options.width = 320;
    options.height = 180;
    options.pngFolder = home_.Path() / "png";
    options.svgFolder = home_.Path() / "svg";
    options.gifFile = home_.Path() / "out" / "run.gif";
    options.settingsFolder = home_.Path() / "settings-pictures";
    options.every = 2;
    {
        app::RunOutputs outputs(Host(), options);
        EXPECT_NE(Host().CurrentCanvas(), own);
        Run("GRAPHTEST 0");
        outputs.RunFrames(5);
        EXPECT_TRUE(outputs.Finish());
        EXPECT_EQ(Host().CurrentCanvas(), own);
    }
    for (const char* name :
         {"png/frame-000000.png", "png/frame-000002.png", "png/frame-000004.png", "svg/frame-000000.svg",
          "svg/frame-000004.svg", "out/run.gif", "settings-pictures/settings-Z_Trendora_Z.png",
          "settings-pictures/settings-Y_TrendoraExamples_Y.png"}) {
        EXPECT_TRUE(fs::exists(home_.Path() / name)) << name;
    }
    EXPECT_FALSE(fs::exists(home_.Path() / "png" / "frame-000001.png"));
    const DecodedGif decoded = Decode(home_.Path() / "out" / "run.gif");
    EXPECT_EQ(decoded.width, 320);  // small frames keep their size
    EXPECT_GE(decoded.delays.size(), 1u);
    std::vector<std::string> notices = TakeNotices();
    EXPECT_NE(std::find(notices.begin(), notices.end(),
                        "wrote " + (home_.Path() / "out" / "run.gif").string() + " (320x180, " +
                            std::to_string(decoded.delays.size()) + " GIF frame(s))"),
              notices.end());
}

TEST_F(RealGraph, RunOutputsReportFoldersThatCannotBeMade) {
    const fs::path blocker = home_.Path() / "file";
    std::ofstream(blocker) << "x";
    app::OutputOptions options;
    options.width = 64;
    options.height = 64;
    options.pngFolder = blocker / "png";
    app::RunOutputs outputs(Host(), options);
    outputs.RunFrames(2);
    EXPECT_FALSE(outputs.Finish());
    const std::vector<std::string> notices = TakeNotices();
    const std::string expected = "--png " + (blocker / "png").string() + ": cannot write: Not a directory";
    EXPECT_NE(std::find(notices.begin(), notices.end(), expected), notices.end()) << expected;
}

}  // namespace
}  // namespace trendora::testing
