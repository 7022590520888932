// The live view's requests, to its server in this process on a loopback port, while a game thread
// pumps the host. The first byte picks what the rest is:
// - 's': a request put together from the rest (method, route, query, token, Host, Origin, headers,
//   a form body for the POST routes);
// - 'f': bytes for the frame decoder, which reads only what it can encode again the same way;
// - 'w': two texts for the address and token checks;
// - anything else: the whole input sent as it is.
// Every answer is one HTTP/1.1 response, never a 5xx other than 503, and ends with the server
// closing the connection (an event stream is left once its header came); the server keeps serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "trendora/host/host.h"
#include "trendora/web/live_view.h"
#include "trendora/web/server.h"
#include "trendora/web/wire.h"

namespace {

namespace fs = std::filesystem;
using namespace trendora;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";  // the seeds and the dictionary use it

struct Served {
    fs::path home;
    std::unique_ptr<host::Host> host;
    std::unique_ptr<support::LineInput> input;
    web::LiveView view;
    std::unique_ptr<web::LiveServer> server;
    std::atomic<bool> stopping{false};
    std::thread game;  // the only thread that calls the host
};

Served* served = nullptr;

void StopServing() {
    served->stopping = true;
    served->game.join();
    served->server->Stop();
    served->server.reset();
    served->input.reset();
    served->host.reset();
    std::error_code error;
    fs::remove_all(served->home, error);
    delete served;
    served = nullptr;
}

Served& Serve() {
    if (served) return *served;
    served = new Served;
    served->home = fs::temp_directory_path() / ("trendora-fuzz-live-" + std::to_string(::getpid()));
    fs::create_directories(served->home);
    host::HostOptions options;
    options.home = served->home;
    options.output = served->view.Tee([](host::Stream, std::string_view) {});
    served->host = std::make_unique<host::Host>(options);
    served->input = std::make_unique<support::LineInput>(served->host->Console());
    served->view.Attach(served->host->Outputs(), *served->input);
    served->server = std::make_unique<web::LiveServer>(served->view.Board(), web::ScreenInfo{}, kToken);
    if (!served->server->Start("127.0.0.1", 0).Ok()) std::abort();
    served->game = std::thread([] {
        while (!served->stopping) {
            served->view.Pump(*served->input, served->host->Cvars());
            served->host->Frames().RunFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atexit(StopServing);
    return *served;
}

// The rest of an input taken a piece at a time, from the front: choices, then texts.
class Pieces {
public:
    explicit Pieces(std::string_view bytes) : rest_(bytes) {}

    std::size_t Pick(std::size_t count) { return Byte() % count; }
    bool Bool() { return Pick(2) == 1; }
    // Up to `most` bytes, as many as the next byte says.
    std::string Text(std::size_t most) {
        const std::size_t length = std::min<std::size_t>({Byte(), most, rest_.size()});
        std::string text(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return text;
    }
    std::string Rest() { return std::string(std::exchange(rest_, {})); }

private:
    std::size_t Byte() {
        if (rest_.empty()) return 0;
        const auto byte = static_cast<unsigned char>(rest_[0]);
        rest_.remove_prefix(1);
        return byte;
    }

    std::string_view rest_;
};

std::string UrlEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(c);
        } else {
            out += {'%', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return out;
}

std::string Request(Pieces& in, int port) {
    static constexpr const char* kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "get"};
    static constexpr const char* kRoutes[] = {"/",       "/main.js",     "/live.css",     "/font/DejaVuSans.ttf",
                                              "/events", "/api/command", "/api/complete", "/api/cvar",
                                              "/api/x",  "/index.html"};
    const std::string method = kMethods[in.Pick(std::size(kMethods))];
    std::string path = in.Bool() ? in.Text(64) : kRoutes[in.Pick(std::size(kRoutes))];
    const std::string query = in.Text(64);
    const std::size_t token = in.Pick(3);  // none, the server's, another
    if (path == "/events" && token == 1) path += "?token=" + std::string(kToken);
    if (!query.empty()) path += (path.find('?') == std::string::npos ? "?" : "&") + query;

    std::string head = method + " " + path + " HTTP/1.1\r\n";
    const std::string self = "127.0.0.1:" + std::to_string(port);
    const std::size_t host = in.Pick(3);
    if (host == 0) head += "Host: " + self + "\r\n";
    if (host == 1) head += "Host: " + in.Text(32) + "\r\n";
    const std::size_t origin = in.Pick(3);
    if (origin == 1) head += "Origin: http://" + self + "\r\n";
    if (origin == 2) head += "Origin: " + in.Text(32) + "\r\n";
    if (token == 1) head += "X-Trendora-Token: " + std::string(kToken) + "\r\n";
    if (token == 2) head += "X-Trendora-Token: " + in.Text(40) + "\r\n";
    if (in.Bool()) head += in.Text(128) + "\r\n";  // a header of any kind

    std::string body;
    if (in.Bool()) {
        for (const char* name : {"line", "source", "name", "value"}) {
            if (!in.Bool()) continue;
            if (!body.empty()) body += '&';
            body += std::string(name) + "=" + UrlEncoded(in.Text(255));
        }
        head += "Content-Type: application/x-www-form-urlencoded\r\n";
    } else {
        body = in.Rest();
    }
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return head + body;
}

// Sends the request, says no more comes, and reads until the server closes (or an event stream's
// header is in).
std::string Exchange(int port, std::string_view request) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A few tries: at thousands of connections a second the loopback's own bookkeeping may refuse one.
    int fd = -1;
    for (int tries = 1; fd < 0; ++tries) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        if (tries == 50) {
            std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
            std::abort();  // the server is gone
        }
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t count = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) break;  // the server answered early and closed
        sent += static_cast<std::size_t>(count);
    }
    ::shutdown(fd, SHUT_WR);
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        received.append(chunk, static_cast<std::size_t>(got));
        const std::size_t end = received.find("\r\n\r\n");
        if (end != std::string::npos && received.substr(0, end).find("text/event-stream") != std::string::npos) {
            break;
        }
    }
    // Closed with a reset: neither side keeps the connection's address pair waiting (TIME_WAIT).
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return received;
}

void CheckAnswer(const std::string& answer) {
    if (answer.empty()) return;  // a request too short to answer
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 13 || answer[12] != ' ') std::abort();
    const int status = std::atoi(answer.substr(9, 3).c_str());
    if (status < 100 || (status >= 500 && status != 503)) std::abort();
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    if (head.find("text/event-stream") == std::string::npos &&
        head.find("\r\nConnection: close") == std::string::npos) {
        std::abort();  // the server would keep the connection, and a thread, waiting
    }
}

void CheckFrame(std::string_view bytes) {
    web::Frame before;
    before.number = 7;
    before.calls.push_back(host::MakeCall(host::CanvasCall::Op::SetColor, 255, 0, 0, 255));
    before.calls.push_back(host::MakeCall(host::CanvasCall::Op::FillBox, 10, 20));
    before.session = "{}";
    const web::Frame* const previousFrames[] = {nullptr, &before};
    for (const web::Frame* previous : previousFrames) {
        const auto decoded = web::DecodeFrame(bytes, previous);
        if (!decoded) continue;
        const std::string encoded = web::EncodeFrame(previous, *decoded);
        if (encoded.empty()) continue;  // the same as the frame before: nothing to send
        const auto again = web::DecodeFrame(encoded, previous);
        if (!again || web::EncodeFrame(previous, *again) != encoded) std::abort();
        if (web::FrameEventData(encoded).empty()) std::abort();
    }
}

void CheckWire(std::string_view text) {
    const std::size_t cut = text.find('\n');
    const std::string_view a = text.substr(0, cut), b = cut == std::string_view::npos ? "" : text.substr(cut + 1);
    if (web::TokenMatches(a, b) && a != b) std::abort();
    web::SameOrigin(a, b);
    web::HostHeaderName(a);
    web::UrlHost(a);
    web::IsLoopbackAddress(a);
    if (const auto address = web::ParseListenAddress(a)) {
        if (address->port < 0 || address->port > 65535 || !web::CheckListenAddress(std::string(a)).empty()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const char mode = size > 0 ? bytes[0] : '\0';
    if (mode == 'f') {
        CheckFrame(bytes.substr(1));
        return 0;
    }
    if (mode == 'w') {
        CheckWire(bytes.substr(1));
        return 0;
    }
    const int port = Serve().server->Port();
    if (mode == 's') {
        Pieces in(bytes.substr(1));
        CheckAnswer(Exchange(port, Request(in, port)));
    } else {
        CheckAnswer(Exchange(port, bytes));
    }
    return 0;
}
