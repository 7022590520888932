// The live view without a browser: its wire format and address rules, the board that hands state
// between threads, and the server in this process on a free loopback port, driven with
// httplib::Client while this test's thread plays the game thread.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/host_fixture.h"
#include "trendora/sim/session_control.h"
#include "trendora/support/scene_picture.h"
#include "trendora/web/board.h"
#include "trendora/web/live_view.h"
#include "trendora/web/server.h"
#include "trendora/web/wire.h"

namespace trendora::web {
namespace {

using json = nlohmann::json;
using testing::TempHome;

// [SECTION] Addresses and requests

TEST(WireTest, ListenAddressesReadAsHostAndPort) {
    struct Case {
        const char* text;
        std::optional<ListenAddress> expected;
    };
    const Case cases[] = {
        {"8080", ListenAddress{"127.0.0.1", 8080}},
        {"0", ListenAddress{"127.0.0.1", 0}},
        {"0.0.0.0:80", ListenAddress{"0.0.0.0", 80}},
        {"localhost:65535", ListenAddress{"localhost", 65535}},
        {"[::1]:8080", ListenAddress{"::1", 8080}},
        {"", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"80a", std::nullopt},
        {":80", std::nullopt},
        {"localhost:", std::nullopt},
        {"[::1]", std::nullopt},
        {"[zz]:80", std::nullopt},
        {"::1:8080", std::nullopt},
        {"a b:80", std::nullopt},
        {"host/x:80", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseListenAddress(c.text), c.expected) << c.text;
        EXPECT_EQ(CheckListenAddress(c.text).empty(), c.expected.has_value()) << c.text;
    }
}

TEST(WireTest, LoopbackAddressesAndUrlHosts) {
    const std::pair<const char*, bool> loopback[] = {
        {"localhost", true},        {"127.0.0.1", true},          {"127.8.9.10", true},   {"::1", true},
        {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},           {"192.168.1.2", false}, {"::", false},
        {"example.com", false},     {"localhost.example", false},
    };
    for (const auto& [host, expected] : loopback) EXPECT_EQ(IsLoopbackAddress(host), expected) << host;

    EXPECT_EQ(UrlHost("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(UrlHost("::1"), "[::1]");
    EXPECT_EQ(UrlHost("0.0.0.0"), "127.0.0.1");
    EXPECT_EQ(UrlHost("::"), "[::1]");
    EXPECT_EQ(HostHeaderName("127.0.0.1:8080"), "127.0.0.1");
    EXPECT_EQ(HostHeaderName("[::1]:80"), "::1");
    EXPECT_EQ(HostHeaderName("localhost"), "localhost");
}

TEST(WireTest, OriginsAndTokens) {
    struct Case {
        const char* origin;
        const char* host;
        bool same;
    };
    const Case origins[] = {
        {"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        {"http://[::1]:8080", "[::1]:8080", true},
        {"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        {"https://127.0.0.1:8080", "127.0.0.1:8080", false},
        {"http://evil.example", "127.0.0.1:8080", false},
        {"null", "127.0.0.1:8080", false},
        {"http://", "", false},
    };
    for (const Case& c : origins) EXPECT_EQ(SameOrigin(c.origin, c.host), c.same) << c.origin << " for " << c.host;

    const std::string token = NewToken();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(NewToken(), token);
    EXPECT_TRUE(TokenMatches(token, token));
    EXPECT_FALSE(TokenMatches(token.substr(0, 31), token));
    EXPECT_FALSE(TokenMatches(token + "0", token));
    EXPECT_FALSE(TokenMatches("", token));
    EXPECT_FALSE(TokenMatches("", ""));
}

// [SECTION] What the page is sent

TEST(WireTest, CvarsPagesAndLogAsOneLineJson) {
    host::CVarSlot top("Graph_Top", "", 1, true, 0.0f, true, 1500.0f);
    top.Store("75");
    host::CVarSlot scale("Graph_Label_Size", "", 1, true, 0.0f, true, 4.0f);
    scale.Store("0.67");
    const std::string cvars =
        CvarsJson({std::make_shared<host::CVarSlot>(top), std::make_shared<host::CVarSlot>(scale)});
    EXPECT_EQ(json::parse(cvars), json::parse(R"([["Graph_Top","75",75],["Graph_Label_Size","0.67",0.67]])"));

    std::vector<host::PageProblem> problems;
    const host::SettingsPage page = host::ParseSettingsPage(
        "Y.set", "Title\r\n\r\n0|Go|GRAPHTEST 1; Graph_Top 75\r\n7|\r\n10|!Lock\r\n11|\r\n", problems);
    ASSERT_TRUE(problems.empty());
    EXPECT_EQ(json::parse(PagesJson({page})), json::parse(R"([{"file":"Y.set","title":"Title","widgets":
        [[-1],[0,"Go","GRAPHTEST 1; Graph_Top 75"],[7],[10,"!Lock"],[11]]}])"));

    const std::vector<LogLine> lines = {
        {1, LineKind::Log, "two\nlines"}, {2, LineKind::Notice, "bad \xff byte"}, {3, LineKind::Input, "GRAPHTEST 7"}};
    const std::string log = LogJson(lines, 4);
    EXPECT_EQ(log.find('\n'), std::string::npos) << "one line fits one event data field";
    EXPECT_EQ(json::parse(log), json::parse(R"({"skipped":4,"lines":[["log","two\nlines"],["notice","bad \ufffd byte"],
        ["input","GRAPHTEST 7"]]})"));
}

// What the page does with a frame event's data: base64, then zlib's inflate. Empty when either fails.
std::string InflateEventData(std::string_view data) {
    std::string packed;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : data) {
        if (c == '=') break;
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (!at || c == '\0') return {};
        group = (group << 6) | static_cast<std::uint32_t>(at - digits);
        if ((bits += 6) >= 8) packed += static_cast<char>((group >> (bits -= 8)) & 0xFF);
    }
    std::string bytes(1 << 22, '\0');
    uLongf size = bytes.size();
    if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK)
        return {};
    bytes.resize(size);
    return bytes;
}

TEST(WireTest, FramesTravelAsChangesOfTheFrameBefore) {
    using Op = host::CanvasCall::Op;
    host::CanvasCall styled = host::MakeCall(Op::DrawStringStyled, 2, 1.5f);
    styled.text = "Car \xff and ball";  // bad UTF-8 travels as it is; the page shows U+FFFD
    styled.shadow = true;
    host::CanvasCall plain = host::MakeCall(Op::DrawString);
    plain.text = "";
    const Frame first{
        7,
        {host::MakeCall(Op::SetColor, 255, 0, 0, 191.25f), host::MakeCall(Op::SetPosition, -3, 2147483647), styled,
         plain, host::MakeCall(Op::FillBox, 700, 350), host::MakeCall(Op::DrawBox, -2147483648.0, 0),
         host::MakeCall(Op::DrawLine, 100, 420, 800, 420), host::MakeCall(Op::DrawLineWidth, 1, 2, 3, 4, 0.5f),
         host::MakeCall(Op::DrawStringStyled, std::numeric_limits<float>::quiet_NaN(), -0.0f)},
        {},
        {}};
    const std::string whole = EncodeFrame(nullptr, first);
    const auto read = DecodeFrame(whole, nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->number, 7u);
    ASSERT_EQ(read->calls.size(), first.calls.size());
    for (std::size_t i = 0; i + 1 < first.calls.size(); ++i) EXPECT_EQ(read->calls[i], first.calls[i]) << i;
    EXPECT_TRUE(std::isnan(read->calls.back().f[0]));
    EXPECT_TRUE(std::signbit(read->calls.back().f[1])) << "-0 keeps its sign";

    // The next frame moves one line and drops the last call: only that line travels.
    Frame second = first;
    second.number = 8;
    second.calls[6].px[1] = 421;
    second.calls.pop_back();
    const std::string change = EncodeFrame(&first, second);
    EXPECT_LT(change.size(), 20u);
    const auto next = DecodeFrame(change, &first);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->number, 8u);
    EXPECT_EQ(next->calls, second.calls);
    EXPECT_FALSE(DecodeFrame(change, nullptr)) << "a change needs the frame it changes";
    EXPECT_EQ(EncodeFrame(&second, Frame{9, second.calls, {}, {}}), "") << "nothing changed: nothing is sent";
    EXPECT_EQ(DecodeFrame(InflateEventData(FrameEventData(whole)), nullptr)->calls.size(), first.calls.size());

    // Cut or padded bytes, and counts that promise more than there is, do not read.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(DecodeFrame(whole.substr(0, cut), nullptr)) << cut;
    EXPECT_FALSE(DecodeFrame(whole + '\0', nullptr));
    EXPECT_FALSE(DecodeFrame(std::string("\x01\xff\xff\xff\xff\x0f", 6), nullptr));
    EXPECT_FALSE(DecodeFrame(std::string("\x01\x01\x00\x01\x09", 5), nullptr)) << "no such op";
    // Pixels are whole numbers within the int range: any other number in their place is refused.
    const std::string position = EncodeFrame(nullptr, Frame{1, {host::MakeCall(Op::SetPosition, 0, 5)}, {}, {}});
    ASSERT_TRUE(DecodeFrame(position, nullptr));
    ASSERT_EQ(position.substr(4, 3), std::string("\x01\x00\x14", 3)) << "op, x 0, y 5";
    for (const std::string& x : {std::string("\x01\x00\x00\xc0\x3f", 5), std::string("\x80\x80\x80\x80\x20", 5)}) {
        std::string bad = position;
        bad.replace(5, 1, x);  // x as the float 1.5, or as the whole number 2^31
        EXPECT_FALSE(DecodeFrame(bad, nullptr));
    }

    // The scene under the calls travels whole when it changed, in sixteenths of a pixel, else as a word.
    support::SceneState state;
    state.clock = 83;
    state.ball = {100, -2000, 93};
    state.cars.push_back({"Blue", 0, true, true, {-500, 300, 17}, 0.5f, {{-510, 290, 17}, {-500, 300, 17}}});
    Frame scened = second;
    scened.number = 9;
    scened.scene = support::BuildBackdrop(1920, 1080);
    const support::ScenePicture scene = support::BuildScene(state, 1920, 1080);
    scened.scene.insert(scened.scene.end(), scene.begin(), scene.end());
    const auto withScene = DecodeFrame(EncodeFrame(&second, scened), &second);
    ASSERT_TRUE(withScene);
    ASSERT_EQ(withScene->scene.size(), scened.scene.size());
    for (std::size_t i = 0; i < scened.scene.size(); ++i) {
        const support::ScenePrimitive& sent = scened.scene[i];
        const support::ScenePrimitive& got = withScene->scene[i];
        EXPECT_EQ(got.kind, sent.kind);
        EXPECT_EQ(got.text, sent.text);
        EXPECT_EQ(got.fill, sent.fill);
        EXPECT_EQ(got.fillTo, sent.fillTo);
        EXPECT_EQ(got.stroke, sent.stroke);
        EXPECT_EQ(got.centred, sent.centred);
        EXPECT_NEAR(got.radius, sent.radius, 1.0 / 32);
        EXPECT_NEAR(got.fontSize, sent.fontSize, 1.0 / 32);
        ASSERT_EQ(got.points.size(), sent.points.size());
        for (std::size_t j = 0; j < sent.points.size(); ++j) {
            EXPECT_NEAR(got.points[j].x, sent.points[j].x, 1.0 / 32);
            EXPECT_NEAR(got.points[j].y, sent.points[j].y, 1.0 / 32);
        }
    }
    Frame still = *withScene;
    still.number = 10;
    const std::string word = EncodeFrame(&*withScene, Frame{10, withScene->calls, withScene->scene, {}});
    EXPECT_EQ(word, "") << "nothing changed, the scene neither";
    still.calls.pop_back();
    const std::string callsOnly = EncodeFrame(&*withScene, still);
    EXPECT_LT(callsOnly.size(), 16u) << "an unchanged scene is not sent again";
    EXPECT_EQ(DecodeFrame(callsOnly, &*withScene)->scene.size(), scened.scene.size());
    // The timeline's state travels the same way: when it changed, else as a word.
    Frame timed = still;
    timed.session = SessionJson("recording", 95.456, 83, true, 312.5, 0.25);
    EXPECT_EQ(
        json::parse(timed.session),
        json::parse(R"({"mode":"recording","time":95.46,"clock":83,"paused":true,"duration":312.5,"speed":0.25})"));
    const auto withSession = DecodeFrame(EncodeFrame(&still, timed), &still);
    ASSERT_TRUE(withSession);
    EXPECT_EQ(withSession->session, timed.session);
    EXPECT_EQ(EncodeFrame(&timed, timed), "");

    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64(std::string_view("\xff\xfe\x00\x01", 4)), "//4AAQ==");
}

// [SECTION] Board

// Frames and a pages message as the encoder writes them, kept in tests/data/wire: the page's decoder
// is tested against these very bytes (tests/page), so a change on one side fails until the other
// follows. After a deliberate change of the format, write them anew with
//   TRENDORA_WRITE_WIRE=1 build/dev/web_test --gtest_filter='WireTest.EncoderWritesTheGoldenBytes'
std::vector<std::pair<std::string, std::string>> GoldenWire() {
    using Op = host::CanvasCall::Op;
    using Kind = support::ScenePrimitive::Kind;
    host::CanvasCall plain = host::MakeCall(Op::DrawString);
    plain.text = "Hi";
    host::CanvasCall styled = host::MakeCall(Op::DrawStringStyled, 2, 1.5);
    styled.text = "Car \xc3\xa9";
    styled.shadow = true;
    host::CanvasCall wrapped = host::MakeCall(Op::DrawStringStyled, 1, 1);
    wrapped.text = "long line";
    wrapped.wrap = true;
    // Every op: a colour with a float in it, negative pixels, text plain and styled, a line's width.
    const Frame calls{
        7,
        {host::MakeCall(Op::SetColor, 255, 0, 0, 191.25), host::MakeCall(Op::SetPosition, -3, 40), plain, styled,
         host::MakeCall(Op::FillBox, 700, 350), host::MakeCall(Op::DrawBox, -20, 10),
         host::MakeCall(Op::DrawLine, 100, 420, 800, 420), host::MakeCall(Op::DrawLineWidth, 1, 2, 3, 4, 0.5), wrapped},
        {},
        ""};
    // On top of it: one line moved and the last call gone; scene and session as before.
    Frame change = calls;
    change.number = 8;
    change.calls[6].px[1] = 421;
    change.calls.pop_back();
    // On top of that: the same calls, a scene of every kind and flag, and a session.
    Frame scene = change;
    scene.number = 9;
    const support::SceneColor red{255, 0, 0, 255}, blue{0, 0, 255, 128}, white{255, 255, 255, 255};
    scene.scene = {
        {Kind::Polygon, {{0, 0}, {10.5f, 0}, {10.5f, 20.25f}}, 0, red, blue, white, 2, "", 0, false},
        {Kind::Polyline, {{1, 2}, {3.0625f, -4}}, 0, std::nullopt, std::nullopt, blue, 1.5f, "", 0, false},
        {Kind::Circle, {{100, 50}}, 7.5f, white, std::nullopt, std::nullopt, 1, "", 0, false},
        {Kind::Text, {{960, 40}}, 0, white, std::nullopt, std::nullopt, 1, "1:23", 27.5f, true},
    };
    scene.session = SessionJson("recording", 12.5, 83, false, 300, 1);
    host::SettingsPage page{"graphs.set", "GRAPHS", {}, {}};
    const std::pair<int, std::vector<std::string>> widgets[] = {
        {host::kButton, {"Reset", "graph_reset"}},
        {host::kSameRow, {}},
        {host::kCheckbox, {"Show", "graph_on"}},
        {host::kBlankLine, {}},
        {host::kIfBegin, {"graph_on"}},
        {host::kFloatSlider, {"Scale", "graph_scale", "0.5", "4"}},
        {host::kIntSlider, {"Rows", "graph_rows", "1", "10"}},
        {host::kIfEnd, {}},
        {host::kSeparator, {}},
        {host::kText, {"Drawn by the host"}},
    };
    for (const auto& [code, fields] : widgets) page.widgets.push_back({code, fields, 0});
    return {{"frame_calls.bin", EncodeFrame(nullptr, calls)},
            {"frame_change.bin", EncodeFrame(&calls, change)},
            {"frame_scene.bin", EncodeFrame(&change, scene)},
            {"pages.json", PagesJson({page})}};
}

TEST(WireTest, EncoderWritesTheGoldenBytes) {
    const std::filesystem::path folder = std::filesystem::path(TRENDORA_TEST_DATA) / "wire";
    const bool write = std::getenv("TRENDORA_WRITE_WIRE") != nullptr;
    for (const auto& [name, bytes] : GoldenWire()) {
        if (write) {
            std::ofstream(folder / name, std::ios::binary) << bytes;
            continue;
        }
        std::ifstream file(folder / name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        const std::string golden{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(bytes, golden) << name << ": the encoder no longer writes these bytes (see GoldenWire)";
    }
}

TEST(BoardTest, ReadersGetTheLatestFrameOnlyAndEachStateOnce) {
    LiveBoard board;
    for (std::uint64_t frame = 0; frame < 3; ++frame)
        board.PublishFrame(std::make_shared<const Frame>(Frame{frame, {}, {}, {}}));
    board.PublishCvars("[1]");
    Cursor cursor;
    News news = board.WaitForNews(cursor, std::chrono::milliseconds(0));
    ASSERT_TRUE(news.frame && news.cvars);
    EXPECT_EQ(news.frame->number, 2u);
    EXPECT_FALSE(news.pages);

    board.PublishCvars("[1]");  // the same values again: nothing new
    EXPECT_TRUE(board.WaitForNews(cursor, std::chrono::milliseconds(0)).Empty());
    board.PublishCvars("[2]");
    news = board.WaitForNews(cursor, std::chrono::milliseconds(0));
    ASSERT_TRUE(news.cvars);
    EXPECT_EQ(*news.cvars, "[2]");
    EXPECT_FALSE(news.frame);
}

TEST(BoardTest, LogKeepsTheLatestLinesAndTellsWhatLeft) {
    LiveBoard board;
    const std::size_t extra = 5;
    for (std::size_t i = 1; i <= LiveBoard::kLogCapacity + extra; ++i)
        board.AppendLine(LineKind::Log, std::to_string(i));
    Cursor fresh;
    const News news = board.WaitForNews(fresh, std::chrono::milliseconds(0));
    EXPECT_EQ(news.skippedLines, extra);
    ASSERT_EQ(news.lines.size(), LiveBoard::kLogCapacity);
    EXPECT_EQ(news.lines.front().text, std::to_string(extra + 1));

    Cursor resumed;
    resumed.log = board.LastLineSeq() - 2;  // a page that reconnects after the line it got last
    EXPECT_EQ(board.WaitForNews(resumed, std::chrono::milliseconds(0)).lines.size(), 2u);
    Cursor stale;
    stale.log = board.LastLineSeq() + 100;  // from another run of the server: starts over
    EXPECT_EQ(board.WaitForNews(stale, std::chrono::milliseconds(0)).lines.size(), LiveBoard::kLogCapacity);
}

TEST(BoardTest, InboxIsBoundedAndClosingEndsEverything) {
    LiveBoard board;
    for (std::size_t i = 0; i < LiveBoard::kInboxCapacity; ++i)
        ASSERT_TRUE(board.Post({Order::Kind::Command, "x", {}, {}}));
    EXPECT_FALSE(board.Post({Order::Kind::Command, "one too many", {}, {}}));
    EXPECT_EQ(board.TakeOrders().size(), LiveBoard::kInboxCapacity);
    EXPECT_TRUE(board.OpenStream(1));
    EXPECT_FALSE(board.OpenStream(1));

    board.Close();
    EXPECT_FALSE(board.Post({Order::Kind::Command, "late", {}, {}}));
    Cursor cursor;
    EXPECT_TRUE(board.WaitForNews(cursor, std::chrono::seconds(10)).closed);  // at once, not after 10 s
}

// [SECTION] Server in this process

// A connection to the server on loopback, as a browser or anything else might open it; its reads
// give up after 10 s, so a server that never answers fails a test rather than hangs it.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        const timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Send(std::string_view bytes) {
        return connected_ &&
               ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything until the server closes the connection (or the 10 s pass).
    std::string ReceiveAll() {
        std::string received;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::recv(fd_, chunk, sizeof chunk, 0)) > 0) received.append(chunk, static_cast<std::size_t>(got));
        return received;
    }

private:
    int fd_;
    bool connected_ = false;
};

// A host in a temporary folder whose output also goes to the live view, and the live view's server
// on a free loopback port. The test's own thread is the game thread: it alone calls the host.
class LiveServerTest : public ::testing::Test {
protected:
    LiveServerTest() {
        host::HostOptions options;
        options.home = home_.Path();
        options.output = view_.Tee([this](host::Stream, std::string_view line) { output_.emplace_back(line); });
        options.answer = view_.TeeAnswers({});
        host_ = std::make_unique<host::Host>(options);
        host_->Console().AddCommand("probe", "records where it ran", [this](const host::Command& words) {
            probes_.push_back({words.size() > 1 ? words[1] : "", std::this_thread::get_id()});
            return true;
        });
        input_ = std::make_unique<support::LineInput>(host_->Console());
        view_.Attach(host_->Outputs(), *input_);
        server_ = std::make_unique<LiveServer>(view_.Board(), ScreenInfo{});
        started_ = server_->Start("127.0.0.1", 0).Ok();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        client_->set_read_timeout(5, 0);
    }
    ~LiveServerTest() override { server_->Stop(); }

    httplib::Headers WithToken(httplib::Headers headers = {}) const {
        headers.emplace("X-Trendora-Token", server_->Token());
        return headers;
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

    int Post(const std::string& path, const httplib::Params& params, const httplib::Headers& headers) {
        const httplib::Result result = client_->Post(path.c_str(), headers, params);
        return result ? result->status : -1;
    }

    // The game thread's part: pumps and draws frames until `done` holds (false after 10 s).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            view_.Pump(*input_, host_->Cvars());
            if (done()) return true;
            host_->Frames().RunFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    struct Probe {
        std::string word;
        std::thread::id thread;
    };

    TempHome home_;
    // The page's repeat folding reads this clock: the steady clock, unless a test holds it still.
    std::optional<support::RepeatCollapse::Clock::time_point> heldTime_;
    LiveView view_{[this] { return heldTime_ ? *heldTime_ : support::RepeatCollapse::Clock::now(); }};
    std::vector<std::string> output_;
    std::vector<Probe> probes_;
    std::unique_ptr<host::Host> host_;
    std::unique_ptr<support::LineInput> input_;  // the page's lines come in here
    std::unique_ptr<LiveServer> server_;
    std::unique_ptr<httplib::Client> client_;
    bool started_ = false;
};

TEST(WireTest, CompletionPutsInWhatTheCandidatesShare) {
    struct Case {
        std::string_view typed;
        std::vector<std::string> candidates;
        std::string line;
    };
    const Case cases[] = {
        {"graph_max", {"Graph_MaxSteps", "Graph_MaxVal"}, "Graph_Max"},
        {"graph_maxv", {"Graph_MaxVal"}, "Graph_MaxVal "},
        {"help GRAPHT", {"GRAPHTEST", "GRAPHTESTEND", "GraphToggleRender"}, "help GRAPHT"},  // shorter: as typed
        {"settings_press \"tren", {"\"Trendora Examples\""}, "settings_press \"Trendora Examples\" "},
        {"plugin load ", {"Trendora", "TrendoraExamples"}, "plugin load Trendora"},
        {"GRAPHTEST 1; GraphT", {"GraphToggleRender"}, "GRAPHTEST 1; GraphToggleRender "},
        {"nothing_like_it", {}, "nothing_like_it"},
    };
    for (const Case& c : cases) {
        const json answer = json::parse(CompletionJson(c.typed, c.candidates));
        EXPECT_EQ(answer["line"].get<std::string>(), c.line) << c.typed;
        EXPECT_EQ(answer["candidates"].get<std::vector<std::string>>(), c.candidates) << c.typed;
    }
}

TEST_F(LiveServerTest, ServesTheEmbeddedPageAndNothingElse) {
    ASSERT_TRUE(started_);
    EXPECT_EQ(server_->Url(), Origin() + "/?token=" + server_->Token());
    const auto check = [&](const std::string& path, const char* type) {
        const httplib::Result result = client_->Get(path);
        EXPECT_TRUE(result && result->status == 200) << path;
        if (!result) return std::string();
        EXPECT_EQ(result->get_header_value("Content-Type"), type) << path;
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store") << path;
        EXPECT_FALSE(result->body.empty()) << path;
        return result->body;
    };
    check("/live.css", "text/css; charset=utf-8");
    const std::string index = check("/", "text/html; charset=utf-8");
    EXPECT_NE(index.find(R"(<script type="module" src="/main.js">)"), std::string::npos);
    // Every module the page imports, from its entry on, is served as JavaScript.
    const std::regex imports(R"(from '\./([a-z_]+\.js)'|import '\./([a-z_]+\.js)')");
    std::vector<std::string> modules = {"main.js"};
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const std::string text = check("/" + modules[i], "text/javascript; charset=utf-8");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), imports); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
            if (std::find(modules.begin(), modules.end(), name) == modules.end()) modules.push_back(name);
        }
    }
    for (const char* name : {"wire.js", "wire_codes.js", "screen.js", "settings.js", "console.js", "timeline.js"}) {
        EXPECT_NE(std::find(modules.begin(), modules.end(), name), modules.end()) << name;
    }
    for (const char* path :
         {"/index.html", "/main_js", "/live.js", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/events/x"}) {
        const httplib::Result result = client_->Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
    }
}

// A browser accepts brotli and gzip; every answer still comes as it is. (A compressed answer left
// about 0.7 MB in the heap of each server thread it was made on: a page's seeks showed it.)
TEST_F(LiveServerTest, AnswersGoUncompressedWhateverTheBrowserAccepts) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(host_->Plugins().Load("Trendora"));
    client_->set_decompress(false);
    const httplib::Headers browser = WithToken({{"Accept-Encoding", "gzip, deflate, br"}, {"Origin", Origin()}});
    struct Case {
        const char* what;
        std::function<httplib::Result()> send;
        int status;
        std::string body;  // empty: only that there is one
    };
    const Case cases[] = {
        {"the page", [&] { return client_->Get("/", browser); }, 200, ""},
        {"its script", [&] { return client_->Get("/main.js", browser); }, 200, ""},
        {"a queued line",
         [&] {
             return client_->Post("/api/command", browser, httplib::Params{{"line", "probe seek"}});
         },
         202, "queued\n"},
        {"a refused value",
         [&] {
             return client_->Post("/api/cvar", browser, httplib::Params{{"name", "Graph_Top"}, {"value", "x"}});
         },
         400, "value: a finite number\n"},
        {"a completion",
         [&] {
             std::optional<httplib::Result> result;
             std::thread page([&] {
                 result = client_->Post("/api/complete", browser, httplib::Params{{"line", "graph_maxv"}});
             });
             PumpUntil([&] { return result.has_value(); });
             page.join();
             return std::move(*result);
         },
         200, R"({"line":"Graph_MaxVal ","candidates":["Graph_MaxVal"]})"},
        {"no such path", [&] { return client_->Get("/nothing", browser); }, 404, "404\n"},
    };
    for (const Case& c : cases) {
        const httplib::Result result = c.send();
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        EXPECT_FALSE(result->has_header("Content-Encoding"))
            << c.what << ": " << result->get_header_value("Content-Encoding");
        if (c.body.empty()) {
            EXPECT_FALSE(result->body.empty()) << c.what;
        } else {
            EXPECT_EQ(result->body, c.body) << c.what;
        }
    }
}

TEST_F(LiveServerTest, RefusesRequestsWithoutTheTokenOrFromAnotherPlace) {
    ASSERT_TRUE(started_);
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const std::string wrongToken(32, 'f');
    const Case cases[] = {
        {"no token", {}, 403},
        {"wrong token", {{"X-Trendora-Token", wrongToken}}, 403},
        {"token in the body only", {}, 403},
        {"another origin", WithToken({{"Origin", "http://evil.example"}}), 403},
        {"another port", WithToken({{"Origin", "http://127.0.0.1:1"}}), 403},
        {"a rebound host name", WithToken({{"Host", "evil.example:" + std::to_string(server_->Port())}}), 403},
        {"own origin", WithToken({{"Origin", Origin()}}), 202},
        {"no origin (not a browser)", WithToken(), 202},
    };
    for (const Case& c : cases) {
        httplib::Params params{{"line", std::string("probe ") + c.what}};
        if (std::string_view(c.what) == "token in the body only") params.emplace("token", server_->Token());
        EXPECT_EQ(Post("/api/command", params, c.headers), c.status) << c.what;
    }
    const httplib::Result get = client_->Get("/api/command");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
    EXPECT_EQ(client_->Get("/events")->status, 403);
    EXPECT_EQ(client_->Get(("/events?token=" + wrongToken).c_str())->status, 403);

    ASSERT_TRUE(PumpUntil([&] { return probes_.size() >= 2; }));
    ASSERT_EQ(probes_.size(), 2u);  // the two accepted requests, and nothing else
    EXPECT_EQ(probes_[0].word, "own");
    EXPECT_EQ(probes_[1].word, "no");
}

TEST_F(LiveServerTest, CommandsRunOnTheGameThreadBetweenFrames) {
    ASSERT_TRUE(started_);
    EXPECT_EQ(Post("/api/command", {{"line", "probe a; probe b"}, {"source", "button"}}, WithToken()), 202);
    EXPECT_EQ(Post("/api/command", {{"line", "probe typed"}, {"source", "console"}}, WithToken()), 202);
    EXPECT_TRUE(probes_.empty()) << "the server queues; it never runs a command itself";

    view_.Pump(*input_, host_->Cvars());
    ASSERT_EQ(probes_.size(), 3u);
    for (const Probe& probe : probes_) EXPECT_EQ(probe.thread, std::this_thread::get_id()) << probe.word;
    EXPECT_EQ(probes_[2].word, "typed");

    // A typed line is echoed to the page's console; a button's is not.
    Cursor cursor;
    const News news = view_.Board()->WaitForNews(cursor, std::chrono::milliseconds(0));
    std::vector<std::string> echoed;
    for (const LogLine& line : news.lines) {
        if (line.kind == LineKind::Input) echoed.push_back(line.text);
    }
    EXPECT_EQ(echoed, std::vector<std::string>{"probe typed"});

    for (const char* bad : {"", "two\nlines", "nul\r"}) {
        EXPECT_EQ(Post("/api/command", {{"line", bad}}, WithToken()), 400) << bad;
    }
}

// Each source's lines show where that source's lines show: every console line in the page's log
// once a page is there, the page's own on the terminal too, a page's button in neither. Each runs
// as its source's: a script's failure alone counts for --strict, and ends a strict run.
TEST_F(LiveServerTest, EachSourcesLinesShowWhereThatSourceShowsThem) {
    using support::LineOrigin;
    support::LineInput strict(host_->Console(), true);
    EXPECT_TRUE(strict.Hand("nosuch_command", LineOrigin::Typed)) << "a typed line never ends a strict run";
    EXPECT_TRUE(strict.Hand("nosuch_command", LineOrigin::Page)) << "nor does the page's";
    EXPECT_FALSE(strict.Hand("nosuch_command", LineOrigin::Script));

    struct Case {
        LineOrigin origin;
        std::vector<std::string> pageLog;  // the line's echo there
        bool onTerminal;                   // "page> LINE" before its answer
        std::uint64_t scriptFailures;
    };
    const Case cases[] = {
        {LineOrigin::Typed, {"nosuch_command"}, false, 0},
        {LineOrigin::Script, {"nosuch_command"}, false, 1},
        {LineOrigin::Page, {"nosuch_command"}, true, 0},
        {LineOrigin::PageControl, {}, false, 0},
    };
    Cursor cursor;
    (void)view_.Board()->WaitForNews(cursor, std::chrono::milliseconds(0));  // what the strict run showed
    for (const Case& c : cases) {
        output_.clear();
        const std::uint64_t failedBefore = host_->Console().FailedScriptCommands();
        EXPECT_TRUE(input_->Hand("nosuch_command", c.origin));
        std::vector<std::string> echoed;
        for (const LogLine& line : view_.Board()->WaitForNews(cursor, std::chrono::milliseconds(0)).lines) {
            if (line.kind == LineKind::Input) echoed.push_back(line.text);
        }
        EXPECT_EQ(echoed, c.pageLog) << static_cast<int>(c.origin);
        ASSERT_FALSE(output_.empty()) << "the line is answered";
        EXPECT_EQ(output_.front() == "page> nosuch_command", c.onTerminal) << output_.front();
        EXPECT_EQ(host_->Console().FailedScriptCommands() - failedBefore, c.scriptFailures)
            << static_cast<int>(c.origin);
    }
}

TEST_F(LiveServerTest, CvarSettingsAreNumbersAndKeepTheCvarBounds) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(host_->Plugins().Load("Trendora"));
    EXPECT_EQ(Post("/api/cvar", {{"name", "Graph_MaxVal"}, {"value", "900"}}, WithToken()), 202);
    EXPECT_EQ(Post("/api/cvar", {{"name", "Graph_Opacity"}, {"value", "5"}}, WithToken()), 202);
    EXPECT_EQ(Post("/api/cvar", {{"name", "No_Such_Cvar"}, {"value", "1"}}, WithToken()), 202);
    for (const char* value : {"", "abc", "1e999", "nan", "3;quit"}) {
        EXPECT_EQ(Post("/api/cvar", {{"name", "Graph_Top"}, {"value", value}}, WithToken()), 400) << value;
    }
    view_.Pump(*input_, host_->Cvars());
    EXPECT_EQ(host_->Cvars().Find("Graph_MaxVal")->Text(), "900");
    EXPECT_EQ(host_->Cvars().Find("Graph_MinVal")->Text(), "-900") << "the lock ran, as for any other change";
    EXPECT_EQ(host_->Cvars().Find("Graph_Opacity")->Text(), "1");
    EXPECT_NE(std::find(output_.begin(), output_.end(), "No_Such_Cvar: no such cvar"), output_.end());
    // The page's value outside the bounds gets the console's own answer.
    const std::string clamped = "Graph_Opacity: 5 is above the maximum 1; set to 1";
    EXPECT_EQ(std::count(output_.begin(), output_.end(), clamped), 1);
    host_->Console().Execute("Graph_Opacity 5");
    EXPECT_EQ(std::count(output_.begin(), output_.end(), clamped), 2);
}

TEST_F(LiveServerTest, EventStreamCarriesStateLogAndFramesAndEndsWhenThePageGoes) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(host_->Plugins().Load("Trendora"));
    ASSERT_TRUE(host_->Plugins().Load("TrendoraExamples"));
    host_->Console().Execute("GRAPHTEST 1");

    std::mutex mutex;
    std::string received;
    std::atomic<bool> enough = false;
    std::thread page([&] {
        httplib::Client client("127.0.0.1", server_->Port());
        client.Get(("/events?token=" + server_->Token()).c_str(), [&](const char* data, std::size_t size) {
            std::lock_guard lock(mutex);
            received.append(data, size);
            return !enough.load();  // false: the page goes away
        });
    });
    const auto seen = [&](std::string_view what) {
        std::lock_guard lock(mutex);
        return received.find(what) != std::string::npos;
    };
    EXPECT_TRUE(PumpUntil([&] {
        return seen("event: hello\ndata: {\"width\":1920,\"height\":1080,\"fps\":60}") &&
               seen("event: pages\ndata: [{\"file\":\"Y_TrendoraExamples_Y.set\"") && seen("event: cvars\n") &&
               seen("\"loaded TrendoraExamples") && seen("event: frame\ndata: ");
    })) << received.substr(0, 2000);
    EXPECT_EQ(view_.Board()->Streams(), 1u);

    enough = true;
    EXPECT_TRUE(PumpUntil([&] { return view_.Board()->Streams() == 0; }))
        << "a page that went away still holds a stream";
    page.join();
}

TEST_F(LiveServerTest, StoppingEndsOpenStreamsWithWordThatTheHostStopped) {
    ASSERT_TRUE(started_);
    std::atomic<bool> ended = false;
    std::string received;
    std::thread page([&] {
        httplib::Client client("127.0.0.1", server_->Port());
        client.Get(("/events?token=" + server_->Token()).c_str(), [&](const char* data, std::size_t size) {
            received.append(data, size);
            return true;
        });
        ended = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return view_.Board()->Streams() == 1; }));
    server_->Stop();
    page.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(received.ends_with("event: stopped\ndata: {}\n\n")) << received;
}

// The line example draws about 6,000 calls a frame; the page gets each frame as the change from the
// one it has, deflated, well within a megabyte a second at 60 frames a second. What it decodes is
// exactly what the host drew.
TEST_F(LiveServerTest, FramesStayWithinTheStreamsBudgetAndDecodeToWhatWasDrawn) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(host_->Plugins().Load("Trendora"));
    ASSERT_TRUE(host_->Plugins().Load("TrendoraExamples"));
    const auto session =
        sim::SessionControl::Install(host_->Console(), host_->Frames());  // the car and ball the example graphs
    host_->Console().Execute("GRAPHTEST 0");
    host_->Frames().RunFrames(200);  // the graph fills up
    // Every frame drawn from here on, by number, to compare with what the page decodes.
    const auto drawn = std::make_shared<std::map<std::uint64_t, std::vector<host::CanvasCall>>>();
    host_->Outputs().OnFrame([drawn](const host::Frame& frame) { (*drawn)[frame.number] = frame.calls; });

    std::mutex mutex;
    std::vector<std::string> frames;  // each frame event's data
    std::string pending;
    std::atomic<bool> enough = false;
    std::thread page([&] {
        httplib::Client client("127.0.0.1", server_->Port());
        client.Get(("/events?token=" + server_->Token()).c_str(), [&](const char* data, std::size_t size) {
            std::lock_guard lock(mutex);
            pending.append(data, size);
            for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
                const std::string event = pending.substr(0, end);
                if (event.starts_with("event: frame\ndata: ")) frames.push_back(event.substr(19));
            }
            return !enough.load();
        });
    });
    const auto framesGot = [&] {
        std::lock_guard lock(mutex);
        return frames.size();
    };
    // One frame at a time, each once the page has the one before, as a page that keeps up would.
    bool kept = true;
    for (int i = 0; i < 60 && kept; ++i) {
        const std::size_t before = framesGot();
        kept = PumpUntil([&] { return framesGot() > before; });
    }
    enough = true;
    view_.Pump(*input_, host_->Cvars());
    page.join();
    ASSERT_TRUE(kept) << "frames stopped after " << frames.size();

    std::optional<Frame> have;
    std::size_t bytes = 0;
    for (const std::string& data : frames) {
        bytes += data.size() + 20;  // with the event's own lines
        have = DecodeFrame(InflateEventData(data), have ? &*have : nullptr);
        ASSERT_TRUE(have) << "a frame did not decode";
    }
    ASSERT_GE(frames.size(), 60u);
    EXPECT_GT(have->calls.size(), 5000u);
    EXPECT_LE(bytes / frames.size(), 1'000'000u / 60) << "bytes a frame";
    ASSERT_TRUE(drawn->contains(have->number));
    EXPECT_EQ(have->calls, drawn->at(have->number)) << "frame " << have->number;
}

// Tab in the page: the request waits while the game thread completes the line, as the terminal does.
TEST_F(LiveServerTest, CompletionIsAskedOfTheHostOnTheGameThread) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(host_->Plugins().Load("Trendora"));
    std::atomic<int> status = 0;
    std::string body;
    std::thread page([&] {
        const httplib::Result result =
            client_->Post("/api/complete", WithToken(), httplib::Params{{"line", "GRAPHTEST 1; graph_max"}});
        if (result) body = result->body;
        status = result ? result->status : -1;
    });
    EXPECT_TRUE(PumpUntil([&] { return status != 0; })) << "no answer";
    page.join();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, R"({"line":"GRAPHTEST 1; Graph_Max","candidates":["Graph_MaxSteps","Graph_MaxVal"]})");

    EXPECT_EQ(Post("/api/complete", {{"line", "graph_"}}, {}), 403);
    EXPECT_EQ(Post("/api/complete", {{"line", "two\nlines"}}, WithToken()), 400);
    EXPECT_EQ(Post("/api/complete", {{"line", std::string(4097, 'x')}}, WithToken()), 400);
    // Nobody pumps: the request gives up rather than hold a server thread.
    EXPECT_EQ(Post("/api/complete", {{"line", "graph_"}}, WithToken()), 503);
}

// A person reads the page's log: a line repeated at once shows once, then its count a second on;
// standard output (the next sink) still gets every line.
TEST_F(LiveServerTest, RepeatedLinesReachThePageOnceWithTheirCount) {
    ASSERT_TRUE(started_);
    heldTime_ = support::RepeatCollapse::Clock::now();  // however slow the machine, the lines come at once
    for (int i = 0; i < 30; ++i) host_->Console().Print(host::Stream::Notice, "Graph_Top is a null cvar");
    host_->Console().Print(host::Stream::Log, "another line");
    EXPECT_EQ(std::count(output_.begin(), output_.end(), "Graph_Top is a null cvar"), 30);
    *heldTime_ += std::chrono::seconds(2);  // the count is due
    Cursor cursor;
    std::vector<std::pair<LineKind, std::string>> lines;
    const auto read = [&] {
        for (const LogLine& line : view_.Board()->WaitForNews(cursor, std::chrono::milliseconds(0)).lines) {
            lines.emplace_back(line.kind, line.text);
        }
    };
    EXPECT_TRUE(PumpUntil([&] {
        read();
        return lines.size() >= 3;
    }));
    const std::vector<std::pair<LineKind, std::string>> expected = {
        {LineKind::Notice, "Graph_Top is a null cvar"},
        {LineKind::Log, "another line"},
        {LineKind::Notice, "Graph_Top is a null cvar (repeated 29 times)"},
    };
    EXPECT_EQ(lines, expected);
}

// Lines sent from the page are answered whole each time, however alike and quick; the terminal
// shows each line before its answer.
TEST_F(LiveServerTest, EveryLineSentFromThePageIsAnsweredWhole) {
    ASSERT_TRUE(started_);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Post("/api/command", {{"line", "foo"}, {"source", "console"}}, WithToken()), 202);
    }
    Cursor cursor;
    std::vector<std::pair<LineKind, std::string>> lines;
    EXPECT_TRUE(PumpUntil([&] {
        for (const LogLine& line : view_.Board()->WaitForNews(cursor, std::chrono::milliseconds(0)).lines) {
            lines.emplace_back(line.kind, line.text);
        }
        return lines.size() >= 6;
    }));
    std::vector<std::pair<LineKind, std::string>> expected;
    std::vector<std::string> terminal;
    const std::string answer =
        "Unknown command: foo; no plug-in is loaded (plugin load NAME loads one: Trendora, TrendoraExamples)";
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), {{LineKind::Input, "foo"}, {LineKind::Notice, answer}});
        terminal.insert(terminal.end(), {"page> foo", answer});
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(output_, terminal);
}

// A page that goes away in the middle of its event stream ends its stream; the program lives on (the
// process ignores SIGPIPE while a server exists, so a write to the closed connection only fails).
TEST_F(LiveServerTest, PageThatGoesMidStreamEndsItsStreamOnly) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(host_->Plugins().Load("Trendora"));
    ASSERT_TRUE(host_->Plugins().Load("TrendoraExamples"));
    host_->Console().Execute("GRAPHTEST 1");
    for (int round = 0; round < 3; ++round) {
        const int page = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(page, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server_->Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(page, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET /events?token=" + server_->Token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(::send(page, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        std::string received;
        ASSERT_TRUE(PumpUntil([&] {
            char chunk[4096];
            const ssize_t got = ::recv(page, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
            return received.find("event: frame") != std::string::npos;
        }));
        // Gone: the server's next write is refused with a reset, and the one after meets a broken pipe.
        ::close(page);
        EXPECT_TRUE(PumpUntil([&] { return view_.Board()->Streams() == 0; })) << "round " << round;
    }
    EXPECT_EQ(client_->Get("/")->status, 200) << "the server still serves";
    // This program never chose to ignore SIGPIPE: had the server's write raised it, the test would have ended.
    struct sigaction pipe {};
    ::sigaction(SIGPIPE, nullptr, &pipe);
    EXPECT_EQ(pipe.sa_handler, SIG_DFL) << "the server changed the process's handling of SIGPIPE";
}

// Connections that send their request a little at a time hold only their own threads: a good
// client is answered at once, and each slow one is dropped once it stops sending for a while.
TEST_F(LiveServerTest, SlowConnectionsDoNotKeepAGoodClientWaiting) {
    ASSERT_TRUE(started_);
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server_->Port()));
        ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ")) << i;
    }
    httplib::Client good("127.0.0.1", server_->Port());
    good.set_connection_timeout(1, 0);
    good.set_read_timeout(1, 0);
    const httplib::Result page = good.Get("/");
    ASSERT_TRUE(page) << "no answer within a second: " << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    // The first slow one, silent since, is refused and its connection closed.
    EXPECT_TRUE(slow.front()->ReceiveAll().starts_with("HTTP/1.1 400 "));
}

// A request whose length is stated twice, or as a length and as chunks, is refused before any
// route reads it; one length is served as usual.
TEST_F(LiveServerTest, RequestThatStatesItsLengthTwiceIsRefused) {
    ASSERT_TRUE(started_);
    const std::string body = "line=probe%20x";
    const std::string start = "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trendora-Token: " + server_->Token() +
                              "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    struct Case {
        std::string headers;
        std::string status;
    };
    const Case cases[] = {
        {length, "202"},
        {length + length, "400"},
        {length + "Content-Length: 2\r\n", "400"},
        {length + "Transfer-Encoding: chunked\r\n", "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        RawConnection page(server_->Port());
        ASSERT_TRUE(page.Send(start + c.headers + "\r\n" + body));
        const std::string received = page.ReceiveAll();
        EXPECT_TRUE(received.starts_with("HTTP/1.1 " + c.status + " ")) << received;
    }
    view_.Pump(*input_, host_->Cvars());
    ASSERT_EQ(probes_.size(), 1u) << "only the request with one length ran";
}

// A request line the server cannot read gets its 400, and the server closes the connection at
// once: it neither reads what follows as more requests nor keeps one of its threads waiting.
TEST_F(LiveServerTest, MalformedRequestLineIsAnsweredOnceAndTheConnectionClosed) {
    ASSERT_TRUE(started_);
    for (const std::string line : {"GARBAGE", "GET", "GET /", "GET / HTTP/1.1 extra", "\x01\x02 / HTTP/1.1"}) {
        SCOPED_TRACE(line);
        const int page = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(page, 0);
        const timeval limit{10, 0};  // a server that never closes fails the test rather than hangs it
        ::setsockopt(page, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server_->Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(page, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const std::string request = line + "\r\nHost: 127.0.0.1\r\nX-Trendora-Token: x\r\n\r\n";
        ASSERT_EQ(::send(page, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        std::string received;
        ssize_t got = 0;
        char chunk[4096];
        while ((got = ::recv(page, chunk, sizeof chunk, 0)) > 0) received.append(chunk, static_cast<std::size_t>(got));
        ::close(page);
        EXPECT_EQ(got, 0) << "the connection ends from the server's side";
        EXPECT_TRUE(received.starts_with("HTTP/1.1 400 Bad Request\r\n")) << received;
        EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos) << received;
        EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << "one answer only: " << received;
    }
    EXPECT_EQ(client_->Get("/")->status, 200) << "the server still serves";
}

TEST_F(LiveServerTest, PortIsExclusiveAndFreeAgainOnceStopped) {
    ASSERT_TRUE(started_);
    const int port = server_->Port();
    LiveServer second(std::make_shared<LiveBoard>(), ScreenInfo{});
    const host::Result<> refused = second.Start("127.0.0.1", port);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error(), "address already in use");

    // Nor can another program join the port by asking to share it.
    const int sharer = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sharer, 0);
    const int yes = 1;
    ::setsockopt(sharer, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    ::setsockopt(sharer, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(sharer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(sharer);

    // A page was open (its connection waits out its close): a restarted server takes the port.
    ASSERT_EQ(client_->Get("/")->status, 200);
    server_->Stop();
    client_.reset();
    const host::Result<> restarted = second.Start("127.0.0.1", port);
    EXPECT_TRUE(restarted) << restarted.Error();
    second.Stop();
}

// The page gets each frame the host drew, as the host's other sinks get it, while a page watches.
TEST(LiveViewTest, FramesReachThePageOnlyWhileAPageWatches) {
    TempHome home;
    host::HostOptions options;
    options.home = home.Path();
    options.output = [](host::Stream, std::string_view) {};
    // Text 10 pixels a byte and 20 high, as the host's fonts never measure it.
    options.textMetrics = [](const std::string& text) {
        return Vector2F{10.0f * static_cast<float>(text.size()), 20.0f};
    };
    struct {
        int boxes = 0;
    } counting;
    LiveView view;
    host::Host host(options);
    host.Outputs().OnFrame([&counting](const host::Frame& frame) {
        for (const host::CanvasCall& call : frame.calls) counting.boxes += call.op == host::CanvasCall::Op::FillBox;
    });
    support::LineInput input(host.Console());
    view.Attach(host.Outputs(), input);
    ASSERT_TRUE(host.Plugins().Load("Trendora"));
    ASSERT_TRUE(host.Plugins().Load("TrendoraExamples"));
    host.Console().Execute("GRAPHTEST 1");

    host.Frames().RunFrames(2);
    Cursor cursor;
    EXPECT_FALSE(view.Board()->WaitForNews(cursor, std::chrono::milliseconds(0)).frame) << "nobody watches";
    const int boxesUnwatched = counting.boxes;
    EXPECT_GT(boxesUnwatched, 0) << "the other sinks still get every frame";

    ASSERT_TRUE(view.Board()->OpenStream(1));
    host.Frames().RunFrames(1);
    const News news = view.Board()->WaitForNews(cursor, std::chrono::milliseconds(0));
    ASSERT_TRUE(news.frame);
    EXPECT_EQ(news.frame->number, host.Frames().FrameCount() - 1);
    int recordedBoxes = 0;
    for (const host::CanvasCall& call : news.frame->calls) recordedBoxes += call.op == host::CanvasCall::Op::FillBox;
    EXPECT_EQ(recordedBoxes, counting.boxes - boxesUnwatched);
    // The title is placed by the host's measure (10 pixels a byte, 20 high, at label size
    // 2): centred on the default graph (left 100, width 700, top 100), its bottom on the top edge.
    const int titleWidth = 10 * 2 * static_cast<int>(std::string("Distance Between Car and Ball").size());
    EXPECT_EQ(news.frame->calls.at(1),
              host::MakeCall(host::CanvasCall::Op::SetPosition, 100 + 700 / 2 - titleWidth / 2, 100 - 40));
    view.Board()->CloseStream();
}

}  // namespace
}  // namespace trendora::web
