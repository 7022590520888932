// trendora-host's outputs: frame files, the GIF, the video and the settings pictures of a run, as
// sinks of the host's frames, and the option values they take.
#include <gif_lib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "run_outputs.h"
#include "support/host_fixture.h"
#include "support/program.h"
#include "trendora/host/numbers.h"
#include "trendora/render/font.h"
#include "trendora/render/replay.h"
#include "trendora/sim/session_control.h"
#include "trendora/support/arena.h"
#include "trendora/support/scene_picture.h"

namespace trendora::testing {
namespace {

// The font the tests draw and measure with, loaded once for the program.
const std::shared_ptr<const render::TextFont>& Font() {
    static const std::shared_ptr<const render::TextFont> font = render::LoadFont();
    return font;
}

// The examples and the companion loaded, drawing on the host's own canvas.
class RealGraph : public HostTest {
protected:
    RealGraph() : session_(sim::SessionControl::Install(Host().Console(), Host().Frames())) {
        measure_ = render::FontMetrics(Font());  // as trendora-host measures while it writes pictures
        Run("plugin load Trendora");
        Run("plugin load TrendoraExamples");
        session_->SetPaused(true);  // the car and the ball stay where a test puts them; input goes on
    }

    std::shared_ptr<sim::SessionControl> session_;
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

// A picture's pixels: a PNG file's, or a decoded frame's.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
    std::uint32_t At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0u : pixels[static_cast<std::size_t>(y) * width + x];
    }
};

Image ReadPng(const fs::path& file) {
    Image png;
    cairo_surface_t* image = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        png.width = cairo_image_surface_get_width(image);
        png.height = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        for (int y = 0; y < png.height; ++y) {
            for (int x = 0; x < png.width; ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
                png.pixels.push_back(pixel & 0xFFFFFFu);
            }
        }
    }
    cairo_surface_destroy(image);
    return png;
}

bool NearWhite(std::uint32_t rgb) { return (rgb >> 16 & 0xFF) > 235 && (rgb >> 8 & 0xFF) > 235 && (rgb & 0xFF) > 235; }

// A video read back with FFmpeg's own libraries: its stream and every frame decoded.
struct DecodedVideo {
    std::string codec;
    int width = 0, height = 0;
    std::string pixelFormat;
    int frames = 0;
    bool clean = false;  // opened, and every packet decoded without an error
};

// With `pictures`, every frame too, converted back to RGB as the video writer converted it (BT.601,
// limited range).
DecodedVideo DecodeVideo(const fs::path& file, std::vector<Image>* pictures = nullptr) {
    DecodedVideo video;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return video;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    if (index >= 0) {
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        video.codec = avcodec_get_name(parameters->codec_id);
        video.width = parameters->width;
        video.height = parameters->height;
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters->format));
        video.pixelFormat = name ? name : "";
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        bool ok = decoder && codec && avcodec_parameters_to_context(codec, parameters) >= 0 &&
                  avcodec_open2(codec, decoder, nullptr) >= 0;
        const auto drain = [&] {
            while (ok) {
                const int result = avcodec_receive_frame(codec, frame);
                if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
                if (result < 0) {
                    ok = false;
                    return;
                }
                ++video.frames;
                if (pictures && frame->format == AV_PIX_FMT_YUV420P) {
                    Image& picture = pictures->emplace_back();
                    picture.width = frame->width;
                    picture.height = frame->height;
                    picture.pixels.resize(static_cast<std::size_t>(frame->width) * frame->height);
                    libyuv::I420ToARGB(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                       frame->data[2], frame->linesize[2],
                                       reinterpret_cast<std::uint8_t*>(picture.pixels.data()), frame->width * 4,
                                       frame->width, frame->height);
                    for (std::uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFFu;
                }
            }
        };
        while (ok && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) {
                ok = avcodec_send_packet(codec, packet) >= 0;
                drain();
            }
            av_packet_unref(packet);
        }
        if (ok) ok = avcodec_send_packet(codec, nullptr) >= 0;
        drain();
        video.clean = ok;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
    avformat_close_input(&format);
    return video;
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

TEST_F(RealGraph, RunOutputsWriteFramesGifAndSettings) {
    app::OutputOptions options;
    options.width = 320;
    options.height = 180;
    options.pngFolder = home_.Path() / "png";
    options.svgFolder = home_.Path() / "svg";
    options.gifFile = home_.Path() / "out" / "run.gif";
    options.settingsFolder = home_.Path() / "settings-pictures";
    options.every = 2;
    {
        app::RunOutputs outputs(Host(), options, Font());
        Run("GRAPHTEST 0");
        outputs.RunFrames(5);
        EXPECT_TRUE(outputs.Finish());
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
    app::RunOutputs outputs(Host(), options, Font());
    outputs.RunFrames(2);
    EXPECT_FALSE(outputs.Finish());
    const std::vector<std::string> notices = TakeNotices();
    const std::string expected = "--png " + (blocker / "png").string() + ": cannot write: Not a directory";
    EXPECT_NE(std::find(notices.begin(), notices.end(), expected), notices.end()) << expected;
}

// [SECTION] The scene, the crop, the scale and the video on real frames

// A frame of a run with the given options, drawn over a fixed scene, as the PNG of frame `shot`.
Image Shot(host::Host& host, app::OutputOptions options, const fs::path& file, std::uint64_t frames,
           const support::SceneState& scene) {
    options.shots[host.Frames().FrameCount() + frames - 1] = file;
    {
        app::RunOutputs outputs(host, options, Font(), [scene] { return scene; });
        outputs.RunFrames(frames);
        EXPECT_TRUE(outputs.Finish());
    }
    return ReadPng(file);
}

class Scene : public HostTest {
protected:
    Scene() : HostTest({}) {}
};

TEST_F(Scene, TheBallsMarkerSitsWhereTheSessionPutsItOnTheMiniMap) {
    app::OutputOptions options;
    options.width = 640;
    options.height = 360;
    const support::MiniMap map = support::MiniMapFor(options.width, options.height);
    // The map spans the field with its goals: 12000 uu from goal back to goal back left to right
    // (blue's goal, negative y, on the left), 8192 uu from wall to wall bottom to top.
    const auto expected = [&](float x, float y) {
        return std::pair{host::SaturatingInt(map.topLeft.x + map.width * (y + 6000) / 12000),
                         host::SaturatingInt(map.topLeft.y + map.height * (4096 - x) / 8192)};
    };
    struct Case {
        const char* name;
        float x, y;
    };
    const Case cases[] = {
        {"centre", 0, 0}, {"a corner", 3000, 4000}, {"blue's goal", 0, -5500}, {"orange's goal", -400, 5500}};
    for (const Case& c : cases) {
        support::SceneState scene;
        scene.ball = {c.x, c.y, 93};
        const Image png = Shot(Host(), options, home_.Path() / "ball.png", 1, scene);
        const auto [x, y] = expected(c.x, c.y);
        EXPECT_TRUE(NearWhite(png.At(x, y))) << c.name << ": " << std::hex << png.At(x, y);
        // And nowhere else on the map's middle row, far from it.
        const auto [farX, farY] = expected(-c.x, c.y > 0 ? -5000.0f : 5000.0f);
        EXPECT_FALSE(NearWhite(png.At(farX, farY))) << c.name;
    }
}

// Bodies beyond the walls, the corner walls or a goal's back are drawn wholly inside the field (or
// the goal), markers and trails alike, at every screen size.
TEST(SceneMap, MarkersStayInsideTheArenasOutline) {
    const support::ScenePoint beyond[] = {{4000, 5000, 17}, {-4090, -5110, 17}, {5000, 0, 17},     {0, -7000, 93},
                                          {800, 6200, 17},  {3000, -4900, 17},  {-4200, 2000, 17}, {0, 0, 17}};
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{640, 360}}) {
        const support::MiniMap map = support::MiniMapFor(width, height);
        // A pixel of the map back in the world; inside the outline with a pixel's slack.
        const auto inside = [&](const support::ScenePixel& p) {
            const double x = (map.centre.y - p.y) / map.scale, y = (p.x - map.centre.x) / map.scale;
            return support::InsideOutline({x, y}, 1.0 / map.scale);
        };
        for (const support::ScenePoint& at : beyond) {
            SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y) + " on " + std::to_string(width));
            support::SceneState state;
            state.ball = at;
            state.ballTrail = {{0, 0, 93}, at};
            state.cars.push_back({"Blue 1", 0, true, true, at, 0.8f, {{0, 0, 17}, at}});
            state.cars.push_back({"Orange 1", 1, false, true, at, -2.0f, {}});
            const support::ScenePicture picture = support::BuildScene(state, width, height);
            std::size_t markers = 0;
            for (std::size_t i = 6; i + 3 < picture.size(); ++i) {  // past the arena, before the clock
                const support::ScenePrimitive& p = picture[i];
                const float reach = p.radius + p.strokeWidth / 2;
                for (const support::ScenePixel& point : p.points) {
                    for (int k = 0; k < 8; ++k) {
                        const float angle = static_cast<float>(k) * 0.785398f;
                        const support::ScenePixel edge{point.x + reach * std::cos(angle),
                                                       point.y + reach * std::sin(angle)};
                        EXPECT_TRUE(inside(edge)) << "primitive " << i << " reaches " << edge.x << "," << edge.y;
                    }
                }
                ++markers;
            }
            EXPECT_EQ(markers, 5u) << "two trails, two cars, the ball";
        }
    }
}

TEST_F(Scene, TheClockIsAtTheTopCentreAndSceneOffDrawsTheBackdropOnly) {
    app::OutputOptions options;
    options.width = 1280;
    options.height = 720;
    support::SceneState scene;
    scene.clock = 125.2;  // 2:06
    scene.mode = "match";
    const auto whiteInClockRegion = [](const Image& png) {
        int count = 0;
        for (int y = 0; y < png.height / 8; ++y) {
            for (int x = png.width / 2 - 40; x < png.width / 2 + 40; ++x) count += NearWhite(png.At(x, y));
        }
        return count;
    };
    EXPECT_EQ(support::ClockText(scene), "2:06");
    EXPECT_GT(whiteInClockRegion(Shot(Host(), options, home_.Path() / "on.png", 1, scene)), 10);
    options.scene = false;
    const Image off = Shot(Host(), options, home_.Path() / "off.png", 1, scene);
    EXPECT_EQ(whiteInClockRegion(off), 0);
    const support::MiniMap map = support::MiniMapFor(options.width, options.height);
    EXPECT_FALSE(NearWhite(off.At(host::SaturatingInt(map.centre.x), host::SaturatingInt(map.centre.y))));
}

// The box behind the clock fits its two texts as the pictures' font measures them, whatever their length.
TEST(SceneClock, TheBoxFitsTheTextsAsTheFontMeasuresThem) {
    const support::SceneTextWidth measure = render::SceneMeasure(Font());
    struct Case {
        double clock;
        const char* mode;
        bool paused, seeking;
    };
    for (const Case& c :
         {Case{5, "match", false, false}, Case{1111.1, "recording", true, true}, Case{0, "", true, false}}) {
        support::SceneState state;
        state.clock = c.clock;
        state.mode = c.mode;
        state.paused = c.paused;
        state.seeking = c.seeking;
        const support::ScenePicture picture = support::BuildScene(state, 1920, 1080, measure);
        ASSERT_GE(picture.size(), 3u);
        const support::ScenePrimitive &box = picture[picture.size() - 3], &clock = picture[picture.size() - 2],
                                      &status = picture.back();
        ASSERT_EQ(clock.kind, support::ScenePrimitive::Kind::Text);
        ASSERT_EQ(status.kind, support::ScenePrimitive::Kind::Text);
        float left = 1e9f, right = -1e9f;
        for (const support::ScenePixel& p : box.points) left = std::min(left, p.x), right = std::max(right, p.x);
        const float widest = std::max(measure(clock.text, clock.fontSize), measure(status.text, status.fontSize));
        EXPECT_NEAR(right - left, widest + 24, 0.01f) << status.text;  // 12 pixels either side
        EXPECT_NEAR((left + right) / 2, 960, 0.01f);
    }
}

// The line graph's legend appears once it has samples, frames after the graph's first drawing:
// the box still holds it, and the title, from the first picture on.
TEST_F(RealGraph, CropToTheGraphHoldsWhatAppearsInItsFirstSecond) {
    Run("sim_pause 0; GRAPHTEST 0");
    app::OutputOptions options;
    options.width = 1280;
    options.height = 720;
    options.cropGraph = true;
    options.shots[2] = home_.Path() / "first.png";
    std::optional<render::PixelBox> view;
    std::set<std::string> texts;
    const auto inside = [&](const host::Frame& frame) {
        const auto font = Font();
        Vector2 at;
        for (const host::CanvasCall& call : frame.calls) {
            if (call.op == host::CanvasCall::Op::SetPosition) at = {call.px[0], call.px[1]};
            if (call.op != host::CanvasCall::Op::DrawStringStyled && call.op != host::CanvasCall::Op::DrawString)
                continue;
            const float scale = call.op == host::CanvasCall::Op::DrawString ? 1.0f : call.f[0];
            const Vector2F size = font->Measure(call.text);
            if (at.X < 0) continue;  // the scale's labels left of the screen's edge are cut there
            texts.insert(call.text);
            EXPECT_GE(at.X, view->x) << call.text;
            EXPECT_GE(at.Y, view->y) << call.text;
            EXPECT_LE(at.X + size.X * scale, view->x + view->w) << call.text;
            EXPECT_LE(at.Y + size.Y * scale, view->y + view->h) << call.text;
        }
    };
    {
        app::RunOutputs outputs(Host(), options, Font());
        outputs.RunFrames(90);
        EXPECT_TRUE(outputs.Finish());
        view = outputs.View();
    }
    ASSERT_TRUE(view);
    EXPECT_LT(view->w, options.width);
    Host().Frames().RunFrames(1);
    inside(Host().Outputs().LastFrame());
    EXPECT_TRUE(texts.contains("Car and Ball Location"));
    EXPECT_TRUE(texts.contains("Ball Z Location")) << "the legend was drawn";
    EXPECT_EQ(ReadPng(home_.Path() / "first.png").width, view->w);
}

TEST_F(RealGraph, CropToTheGraphOrABoxAndScale) {
    Run("GRAPHTEST 1");  // the bar example, from the top-left
    Host().Frames().Session().CarState().location = {1500, 0, 17};
    Host().Frames().Session().BallState().location = {0, 0, 93};
    app::OutputOptions options;
    options.width = 1280;
    options.height = 720;
    options.cropGraph = true;
    options.videoFile = home_.Path() / "crop.mp4";
    options.shots[3] = home_.Path() / "crop.png";
    options.pngFolder = home_.Path() / "crop-png";
    options.svgFolder = home_.Path() / "crop-svg";
    std::optional<std::pair<int, int>> size;
    {
        app::RunOutputs outputs(Host(), options, Font(), [] { return support::SceneState{}; });
        outputs.RunFrames(4);
        EXPECT_FALSE(outputs.PictureSize()) << "the box grows for a simulated second after the first drawing";
        EXPECT_TRUE(outputs.Finish());
        size = outputs.PictureSize();
    }
    ASSERT_TRUE(size);
    const Image crop = ReadPng(home_.Path() / "crop.png");
    EXPECT_EQ(std::pair(crop.width, crop.height), *size);
    EXPECT_LT(crop.width, options.width);  // the graph, not the screen
    EXPECT_LT(crop.height, options.height);
    EXPECT_EQ(crop.width % 2, 0);  // a video's sides
    EXPECT_EQ(crop.height % 2, 0);
    const DecodedVideo video = DecodeVideo(home_.Path() / "crop.mp4");
    EXPECT_EQ(std::pair(video.width, video.height), *size);
    // Every output starts with the first drawn frame: the frames are held until the box is known.
    const auto frames = [](const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().stem().string());
        return names;
    };
    EXPECT_EQ(frames(home_.Path() / "crop-svg"), frames(home_.Path() / "crop-png"));
    EXPECT_EQ(frames(home_.Path() / "crop-png").size(), 4u);
    EXPECT_EQ(video.frames, 4);
    std::ifstream svg(home_.Path() / "crop-svg" / "frame-000001.svg");
    const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("width=\"" + std::to_string(crop.width) + "pt\""), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.find("<image"), std::string::npos) << "drawn as shapes, not as a picture";

    // A given box: the bar graph's background starts where the calls put it.
    options = {};
    options.width = 1280;
    options.height = 720;
    Host().Frames().RunFrames(1);
    const std::vector<host::CanvasCall> calls = Host().Outputs().LastFrame().calls;
    const auto background = std::find_if(
        calls.begin(), calls.end(), [](const host::CanvasCall& c) { return c.op == host::CanvasCall::Op::FillBox; });
    ASSERT_NE(background, calls.end());
    const auto position =
        std::find_if(std::make_reverse_iterator(background), calls.rend(),
                     [](const host::CanvasCall& c) { return c.op == host::CanvasCall::Op::SetPosition; });
    ASSERT_NE(position, calls.rend());
    const int left = position->px[0], top = position->px[1];
    options.crop = render::PixelBox{left - 10, top - 10, 200, 100};
    const Image box = Shot(Host(), options, home_.Path() / "box.png", 1, {});
    EXPECT_EQ(std::pair(box.width, box.height), std::pair(200, 100));
    EXPECT_NE(box.At(12, 12), box.At(5, 5)) << "the background's grey inside the box, the backdrop outside";
    EXPECT_GT(std::count(box.pixels.begin(), box.pixels.end(), 0xFF0000u), 100) << "the red bar inside the box";

    // --scale: every picture's size, the screen the plug-ins see unchanged.
    options.crop.reset();
    options.scale = 0.5;
    options.gifFile = home_.Path() / "half.gif";
    const Image half = Shot(Host(), options, home_.Path() / "half.png", 3, {});
    EXPECT_EQ(std::pair(half.width, half.height), std::pair(640, 360));
    EXPECT_EQ(Decode(home_.Path() / "half.gif").width, 640);
}

// A graph that reaches the clock takes it in whole; one that stays clear of it leaves it out whole.
// (The bar example's legend runs right of the graph, into the clock at the first place.)
TEST_F(RealGraph, CropToTheGraphTakesInTheClockItReachesWhole) {
    support::SceneState scene;
    scene.clock = 125.0;
    scene.mode = "recording";
    const std::vector<render::PixelBox> parts =
        render::SceneBoxes(support::BuildScene(scene, 1280, 720, render::SceneMeasure(Font())), *Font(), 1280, 720);
    const auto clock = std::find_if(parts.begin(), parts.end(), [](const render::PixelBox& b) { return b.y < 100; });
    ASSERT_NE(clock, parts.end());
    struct Case {
        const char* place;  // Graph_Left and Graph_Width
        bool reaches;
    };
    for (const Case& c : {Case{"100 210", true}, Case{"0 100", false}}) {
        SCOPED_TRACE(c.place);
        const std::string place = c.place;
        Run("GRAPHTEST 1; Graph_Top 30; Graph_Left " + place.substr(0, place.find(' ')) + "; Graph_Width " +
            place.substr(place.find(' ') + 1));
        app::OutputOptions options;
        options.width = 1280;
        options.height = 720;
        options.cropGraph = true;
        options.shots[Host().Frames().FrameCount() + 69] = home_.Path() / "crop.png";
        std::optional<render::PixelBox> view;
        {
            app::RunOutputs outputs(Host(), options, Font(), [scene] { return scene; });
            outputs.RunFrames(70);
            EXPECT_TRUE(outputs.Finish());
            view = outputs.View();
        }
        ASSERT_TRUE(view);
        const std::optional<render::PixelBox> drawn = render::DrawnBox(Host().Outputs().LastFrame(), *Font());
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->x + drawn->w + app::kCropMargin > clock->x, c.reaches) << "the case's own premise";
        if (c.reaches) {
            EXPECT_TRUE(view->x <= clock->x && view->y <= clock->y && view->x + view->w >= clock->x + clock->w &&
                        view->y + view->h >= clock->y + clock->h)
                << view->x << "," << view->y << " " << view->w << "x" << view->h;
        } else {
            EXPECT_LE(view->x + view->w, clock->x) << "the clock left out";
        }
    }
}

TEST_F(RealGraph, VideoStreamReadBackWithFfmpeg) {
    Run("GRAPHTEST 0");
    struct Case {
        const char* file;
        const char* codec;
        std::uint64_t every;
    };
    for (const Case& c : {Case{"run.mp4", "h264", 1}, Case{"every/3/run.webm", "vp9", 3}}) {
        app::OutputOptions options;
        options.width = 320;
        options.height = 180;
        options.every = c.every;
        options.videoFile = home_.Path() / c.file;
        {
            app::RunOutputs outputs(Host(), options, Font());
            outputs.RunFrames(30);
            EXPECT_TRUE(outputs.Finish());
        }
        const DecodedVideo video = DecodeVideo(options.videoFile);
        EXPECT_TRUE(video.clean) << c.file;
        EXPECT_EQ(video.codec, c.codec);
        EXPECT_EQ(video.width, 320);
        EXPECT_EQ(video.height, 180);
        EXPECT_EQ(video.pixelFormat, "yuv420p");
        EXPECT_EQ(video.frames, static_cast<int>(30 / c.every)) << c.file;
    }
}

// One output that cannot be written (a full disk: /dev/full) is reported and the run exits 1; the
// other outputs still hold every frame.
TEST(FailingOutput, IsReportedAndTheOthersFinish) {
    TempHome home;
    const fs::path png = home.Path() / "png", video = home.Path() / "run.mp4";
    const ProgramRun run = RunHostProgram(home.Path(),
                                          "--exec 'plugin load trendoraexamples' --exec 'GRAPHTEST 1' --size 320x180 "
                                          "--frames 12 --gif /dev/full --png '" +
                                              png.string() + "' --video '" + video.string() + "'");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("--gif /dev/full: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wrote 12 PNG frame(s) in " + png.string()), std::string::npos) << run.err;
    const DecodedVideo decoded = DecodeVideo(video);
    EXPECT_TRUE(decoded.clean);
    EXPECT_EQ(decoded.frames, 12);
}

// Ctrl-C or SIGTERM in the middle of a long run: the GIF and the MP4 are whole files.
TEST(StoppedRun, SigtermLeavesAGifAndAnMp4ThatDecodeToTheLastFrame) {
    TempHome home;
    const fs::path gif = home.Path() / "out" / "run.gif", video = home.Path() / "out" / "run.mp4";
    const fs::path errors = home.Path() / "errors.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string homeArg = home.Path().string(), gifArg = gif.string(), videoArg = video.string();
        std::freopen(errors.c_str(), "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execl(TRENDORA_HOST_FILE, TRENDORA_HOST_FILE, "--home", homeArg.c_str(), "--exec",
              "plugin load trendoraexamples", "--exec", "GRAPHTEST 0", "--size", "320x180", "--frames", "10000000",
              "--gif", gifArg.c_str(), "--video", videoArg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Stopped once both files are under way and the GIF holds frames (it grows by a frame at a time;
    // the polling only paces the checks).
    const auto underWay = [&] {
        std::error_code error;
        return fs::file_size(video, error) > 0 && fs::file_size(gif, error) >= 16384 && !error;
    };
    for (int i = 0; i < 3000 && !underWay(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool started = underWay();
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(started) << "the run wrote no frames in 30 s";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("stopped early by SIGTERM"), std::string::npos) << said;
    // The frame counts the host reports are the frames that decode.
    const std::size_t videoLine = said.find("wrote " + video.string() + " (320x180, h264, ");
    ASSERT_NE(videoLine, std::string::npos) << said;
    const int written = std::atoi(said.c_str() + videoLine + ("wrote " + video.string() + " (320x180, h264, ").size());
    EXPECT_GT(written, 0);
    const DecodedVideo decoded = DecodeVideo(video);
    EXPECT_TRUE(decoded.clean);
    EXPECT_EQ(decoded.frames, written);
    const std::size_t gifLine = said.find("wrote " + gif.string() + " (320x180, ");
    ASSERT_NE(gifLine, std::string::npos) << said;
    const int gifFrames = std::atoi(said.c_str() + gifLine + ("wrote " + gif.string() + " (320x180, ").size());
    EXPECT_EQ(static_cast<int>(Decode(gif).delays.size()), gifFrames);  // DGifSlurp needs the trailer
}

// [SECTION] Every GIF and video frame is the picture of its frame

// A run of the program writing the PNG, the GIF and the MP4 of the same frames (every third: the
// GIF's 20 a second), for one example and the options given.
struct PictureRun {
    const char* name;
    const char* example;  // the examples page's button
    std::vector<std::string> options;
    bool recorded = false;  // the real match beside the project, from its first lively moment
};

const fs::path kMatch = fs::path(TRENDORA_SHARED_DATA) / "ranked-2v2-match.positions.json";

void PrintTo(const PictureRun& run, std::ostream* out) { *out << run.name; }

class EveryPicture : public ::testing::TestWithParam<PictureRun> {};

// The colours' distance as the GIF writer weighs it, as a length: about 3 per level in every channel.
double Distance(std::uint32_t a, std::uint32_t b) {
    const auto d = [&](int shift) {
        return static_cast<double>(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
    };
    return std::sqrt(3 * d(16) * d(16) + 4 * d(8) * d(8) + 2 * d(0) * d(0));
}

int Levels(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (const int shift : {16, 8, 0})
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return most;
}

// Each pixel the mean of a shrink x shrink block, as the GIF writer shrinks a picture.
Image Shrunk(const Image& image, int shrink) {
    if (shrink == 1) return image;
    Image small;
    small.width = image.width / shrink;
    small.height = image.height / shrink;
    const std::uint32_t area = static_cast<std::uint32_t>(shrink * shrink);
    for (int y = 0; y < small.height; ++y) {
        for (int x = 0; x < small.width; ++x) {
            std::uint32_t sum[3] = {0, 0, 0};
            for (int dy = 0; dy < shrink; ++dy) {
                for (int dx = 0; dx < shrink; ++dx) {
                    const std::uint32_t pixel = image.At(x * shrink + dx, y * shrink + dy);
                    sum[0] += pixel >> 16 & 0xFF, sum[1] += pixel >> 8 & 0xFF, sum[2] += pixel & 0xFF;
                }
            }
            const auto mean = [&](std::uint32_t value) { return (value + area / 2) / area; };
            small.pixels.push_back(mean(sum[0]) << 16 | mean(sum[1]) << 8 | mean(sum[2]));
        }
    }
    return small;
}

// Whether the square of 2 * reach + 1 pixels around the pixel has its very colour: a flat area (a
// graph's background, the backdrop between its stripes, a bar).
bool Flat(const Image& image, int x, int y, int reach) {
    if (x < reach || y < reach || x + reach >= image.width || y + reach >= image.height) return false;
    const std::uint32_t c = image.At(x, y);
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            if (image.At(x + dx, y + dy) != c) return false;
        }
    }
    return true;
}

// The GIF as a viewer shows it at the end of each of its frames of `delay` hundredths, and how
// many of the palette's entries (which grows at the end) the images so far use.
struct GifFrame {
    Image shown;
    std::size_t entries = 0;
};

std::vector<GifFrame> GifFrames(const fs::path& file, int delay, std::vector<std::uint32_t>& palette) {
    std::vector<GifFrame> frames;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) return frames;
    if (DGifSlurp(gif) == GIF_OK && gif->SColorMap) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType c = gif->SColorMap->Colors[i];
            palette.push_back(std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue);
        }
        Image screen;
        screen.width = gif->SWidth;
        screen.height = gif->SHeight;
        screen.pixels.assign(static_cast<std::size_t>(screen.width) * screen.height, 0);
        int time = 0;  // hundredths from the start to the image's showing
        std::size_t entries = 0;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(gif, i, &control);
            // The frames whose end comes before this image shows are done.
            while (static_cast<int>(frames.size() + 1) * delay <= time) frames.push_back({screen, entries});
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            for (int y = 0; y < image.ImageDesc.Height; ++y) {
                for (int x = 0; x < image.ImageDesc.Width; ++x) {
                    const int index = image.RasterBits[y * image.ImageDesc.Width + x];
                    if (index == control.TransparentColor) continue;
                    entries = std::max(entries, static_cast<std::size_t>(index) + 1);
                    const GifColorType c = map->Colors[index];
                    screen.pixels[static_cast<std::size_t>(y + image.ImageDesc.Top) * screen.width + x +
                                  image.ImageDesc.Left] =
                        std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
                }
            }
            time += control.DelayTime;
        }
        while (static_cast<int>(frames.size() + 1) * delay <= time) frames.push_back({screen, entries});
    }
    DGifCloseFile(gif, &error);
    return frames;
}

TEST_P(EveryPicture, GifAndVideoFramesAreThePngsOfTheirFrames) {
    const PictureRun& run = GetParam();
    if (run.recorded && !fs::exists(kMatch)) GTEST_SKIP() << "no recorded match at " << kMatch.string();
    TempHome home;
    const fs::path png = home.Path() / "png", gif = home.Path() / "run.gif", video = home.Path() / "run.mp4";
    std::vector<std::string> command = {TRENDORA_HOST_FILE,
                                        "--home",
                                        home.Path().string(),
                                        "--exec",
                                        "plugin load trendoraexamples",
                                        "--exec",
                                        std::string("sleep 100; settings_press \"Trendora Examples\" ") + run.example,
                                        "--frames",
                                        "90",
                                        "--every",
                                        "3",
                                        "--png",
                                        png.string(),
                                        "--gif",
                                        gif.string(),
                                        "--video",
                                        video.string()};
    if (run.recorded) command.insert(command.end(), {"--telemetry", kMatch.string(), "--from", "lively"});
    for (const std::string& option : run.options) {
        for (std::string& word : Words(option)) command.push_back(std::move(word));
    }
    const ProgramRun ran = RunProgram(command);
    ASSERT_EQ(ran.code, 0) << ran.err;

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(png)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 25u);
    std::vector<std::uint32_t> palette;
    const std::vector<GifFrame> gifFrames = GifFrames(gif, 5, palette);  // 60 frames a second, every third
    std::vector<Image> videoFrames;
    ASSERT_TRUE(DecodeVideo(video, &videoFrames).clean);
    ASSERT_EQ(gifFrames.size(), files.size());
    ASSERT_EQ(videoFrames.size(), files.size());
    ASSERT_EQ(palette.size(), 256u);

    // What the palette as it stood (the entries used so far: it grows at the end) serves each
    // colour with at best; the writer looks colours up by cells of 4 levels a channel, which may
    // take an entry up to 12 (4 levels) further.
    std::unordered_map<std::uint32_t, double> best;
    std::size_t bestOf = 0;
    const auto bestDistance = [&](std::uint32_t colour, std::size_t entries) {
        if (entries != bestOf) best.clear(), bestOf = entries;
        auto [at, fresh] = best.try_emplace(colour, 1e9);
        if (fresh) {
            for (std::size_t i = 0; i < entries; ++i) at->second = std::min(at->second, Distance(palette[i], colour));
        }
        return at->second;
    };
    int worstFlatGif = 0, worstFlatVideo = 0;
    double worstMeanVideo = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k].filename().string());
        const Image picture = ReadPng(files[k]);
        ASSERT_GT(picture.width, 0);
        const Image& shown = gifFrames[k].shown;
        ASSERT_TRUE(shown.width == picture.width || shown.width * 2 == picture.width);
        const Image expected = Shrunk(picture, picture.width / shown.width);
        ASSERT_EQ(expected.height, shown.height);
        int far = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const std::uint32_t want = expected.At(x, y), got = shown.At(x, y);
                if (Distance(got, want) > bestDistance(want, gifFrames[k].entries) + 12.0) ++far;
                if (Levels(got, want) > worstFlatGif && Flat(expected, x, y, 2)) worstFlatGif = Levels(got, want);
            }
        }
        EXPECT_EQ(far, 0) << "GIF pixels further from their colour than the palette's own error";

        const Image& decoded = videoFrames[k];
        ASSERT_EQ(std::pair(decoded.width, decoded.height), std::pair(picture.width, picture.height));
        double total = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const int off = Levels(decoded.At(x, y), picture.At(x, y));
                total += off;
                // The middle of a flat block of the codec's size (16 x 16 pixels, 8 x 8 of colour).
                if (x % 16 == 8 && y % 16 == 8 && off > worstFlatVideo && Flat(picture, x, y, 8)) worstFlatVideo = off;
            }
        }
        worstMeanVideo = std::max(worstMeanVideo, total / (static_cast<double>(picture.width) * picture.height));
    }
    EXPECT_LE(worstFlatGif, 4) << "flat areas of the GIF within a few levels of the picture's colour";
    EXPECT_LE(worstFlatVideo, 4) << "flat areas of the video";
    EXPECT_LE(worstMeanVideo, 4.0) << "the video's mean error, the codec's own";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EveryPicture,
    ::testing::Values(PictureRun{"SimulatedLine", "Line", {}},
                      PictureRun{"SimulatedBarSceneOff", "Bar", {"--scene off"}},
                      PictureRun{"SimulatedLineCropGraph", "Line", {"--crop graph"}},
                      PictureRun{"SimulatedLineScaled", "Line", {"--scale 0.6667"}},
                      PictureRun{"RecordedLine", "Line", {}, true},
                      PictureRun{"RecordedBarCropGraphScaled", "Bar", {"--crop graph", "--scale 0.5"}, true}),
    [](const ::testing::TestParamInfo<PictureRun>& run) { return std::string(run.param.name); });

}  // namespace
}  // namespace trendora::testing
