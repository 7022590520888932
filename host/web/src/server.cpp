#include "trendora/web/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "page_assets.h"
#include "trendora/support/quiet_thread.h"
#include "trendora/text_tools.h"
#include "trendora/web/wire.h"

namespace trendora::web {
namespace {

constexpr const char* kTokenHeader = "X-Trendora-Token";

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? std::string() : bytes;
}
constexpr std::size_t kMaxLineBytes = 4096;
constexpr std::size_t kMaxNameBytes = 256;
constexpr auto kStreamWait = std::chrono::milliseconds(250);
constexpr int kQuietWaitsBeforeBeat = 8;  // a quiet stream sends a comment every 2 s: a gone page shows
// A connection has a thread of its own while it lasts, so connections that send their request
// slowly hold only their own threads: a good client is answered all the same. Past this many at
// once, connections wait for a thread in turn.
constexpr std::size_t kMaxConnectionThreads = 256;
constexpr int kListenBacklog = SOMAXCONN;            // the library listens with a backlog of 5; a burst would wait
constexpr auto kReadTime = std::chrono::seconds(2);  // each read of a request, and each wait to send
constexpr auto kStoppedWordTime = std::chrono::seconds(1);  // event streams hold one each for their whole life
constexpr auto kAnswerTime = std::chrono::seconds(2);       // the game thread answers between frames

void Answer(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// httplib routes are regular expressions: a literal path needs its dots escaped.
std::string LiteralRoute(std::string_view path) {
    std::string pattern;
    for (const char c : path) {
        if (c == '.') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

void AppendEvent(std::string& out, std::string_view name, std::string_view data, std::uint64_t id = 0) {
    out += "event: ";
    out += name;
    out += '\n';
    if (id != 0) out += "id: " + std::to_string(id) + '\n';
    out += "data: ";
    out += data;
    out += "\n\n";
}

struct StreamState {
    Cursor cursor;
    bool greeted = false;
    int quietWaits = 0;
    std::shared_ptr<const Frame> sent;  // the frame this page has: the next is sent as a change of it
};

std::string NewsText(const News& news, StreamState& state) {
    std::string out;
    if (news.pages) AppendEvent(out, "pages", *news.pages);
    if (news.cvars) AppendEvent(out, "cvars", *news.cvars);
    if (!news.lines.empty() || news.skippedLines > 0) {
        AppendEvent(out, "log", LogJson(news.lines, news.skippedLines), news.lines.empty() ? 0 : news.lines.back().seq);
    }
    if (news.frame) {
        const std::string encoded = EncodeFrame(state.sent.get(), *news.frame);
        state.sent = news.frame;
        if (!encoded.empty()) AppendEvent(out, "frame", FrameEventData(encoded));
    }
    return out;
}

// What a failed bind says, in lower case: "address already in use".
std::string BindError(int reason) {
    if (reason == EADDRINUSE) return "address already in use";
    if (reason == 0) return "cannot listen";
    std::string text = std::strerror(reason);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// The server's task queue: each connection runs on a thread of its own, started for it, up to
// kMaxConnectionThreads at once; a thread that ends its connection takes the next one waiting.
// The threads inherit the listening thread's mask, which blocks every signal (Start says why).
// They are detached and hold the queue's state themselves: the last one may still be telling
// shutdown() it is done when the library has already gone on and deleted the queue.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override {
        std::unique_lock lock(shared_->mutex);
        if (shared_->running >= kMaxConnectionThreads) {
            shared_->waiting.push_back(std::move(task));
            return;
        }
        ++shared_->running;
        lock.unlock();
        try {
            std::thread([shared = shared_, task] { Work(*shared, task); }).detach();
            return;
        } catch (const std::system_error&) {  // no thread to spare now: the accepting thread serves it
        }
        lock.lock();
        --shared_->running;
        lock.unlock();
        task();
    }

    // Called by the library once it accepts no more: returns when every connection has ended.
    void shutdown() override {
        std::unique_lock lock(shared_->mutex);
        shared_->idle.wait(lock, [this] { return shared_->running == 0; });
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        std::deque<std::function<void()>> waiting;
        std::size_t running = 0;
    };

    static void Work(Shared& shared, std::function<void()> task) {
        task();
        task = nullptr;
        std::unique_lock lock(shared.mutex);
        while (!shared.waiting.empty()) {
            task = std::move(shared.waiting.front());
            shared.waiting.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
        const bool last = --shared.running == 0;
        lock.unlock();
        if (last) shared.idle.notify_all();
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace

struct LiveServer::Impl {
    std::shared_ptr<LiveBoard> board;
    std::string font;  // the font file's bytes; empty when it cannot be read
    ScreenInfo screen;
    std::string token;
    httplib::Server server;
    std::thread thread;
    std::string host;
    int port = 0;
    bool loopback = true;
    bool started = false;
    int listening = -1;  // the listening socket, once bound

    // The listening thread's news for Start: serving, or ended (a loop that never began).
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool serving = false;
    bool ended = false;

    bool Authorized(const httplib::Request& req) const {
        return TokenMatches(req.get_header_value(kTokenHeader), token);
    }
    // The server's settings, the checks every request meets, then the page's files and kRoutes.
    void AddRoutes();
    // The routes' handlers.
    void Font(const httplib::Request& req, httplib::Response& res);
    void Events(const httplib::Request& req, httplib::Response& res);
    void Command(const httplib::Request& req, httplib::Response& res);
    void Complete(const httplib::Request& req, httplib::Response& res);
    void Cvar(const httplib::Request& req, httplib::Response& res);
    void PostOnly(const httplib::Request& req, httplib::Response& res);
    void Queue(httplib::Response& res, Order order) const {
        if (board->Post(std::move(order))) {
            Answer(res, 202, "queued");
        } else {
            Answer(res, 503, "the host is not taking orders now");
        }
    }
};

void LiveServer::Impl::AddRoutes() {
    // The library asks for its queue once it is running, as the loop begins: Stop may end it from then on.
    server.new_task_queue = [this] {
        {
            std::lock_guard lock(stateMutex);
            serving = true;
        }
        stateChanged.notify_all();
        return new ConnectionThreads;
    };
    server.set_read_timeout(kReadTime);
    // One request per connection: the server closes each connection once it has answered. The
    // library reads no further after a request line it cannot parse, answers 400 and would then
    // hold the connection (and one of its threads) for the keep-alive time; the page loses little,
    // as it talks to a host on the same machine or network. The time still bounds the wait for a
    // connection's first request.
    server.set_keep_alive_max_count(1);
    server.set_keep_alive_timeout(2);
    server.set_payload_max_length(64 * 1024);
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},  // the page's address holds the token
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
    });

    // Requests from pages of other origins, and (on loopback) requests naming a host that is not a
    // loopback one, as a rebound DNS name would, are refused whatever they ask for.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // A request whose length is stated twice (or both as a length and as chunks) could be read
        // as two different requests by whatever stands between the page and the host: refused
        // before its body is read.
        if (req.get_header_value_count("Content-Length") > 1 ||
            (req.has_header("Content-Length") && req.has_header("Transfer-Encoding"))) {
            Answer(res, 400, "a request states its length once");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Every answer goes uncompressed. The library would compress text for a browser (brotli at
        // its top quality), which gains nothing on answers of a few bytes and a page of a few
        // kilobytes (frames come deflated already) and costs about 0.7 MB of heap, which glibc then
        // keeps in the arena of the worker thread that answered: each request that reached a
        // worker thread for the first time left that much behind. The library chooses by the
        // request's Accept-Encoding; the request is the server's own object, only lent as const.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        const std::string hostHeader = req.get_header_value("Host");
        if (req.has_header("Origin") && !SameOrigin(req.get_header_value("Origin"), hostHeader)) {
            Answer(res, 403, "requests from other origins are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (loopback && !hostHeader.empty() && !IsLoopbackAddress(HostHeaderName(hostHeader))) {
            Answer(res, 403, "this server answers to loopback host names only");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (const PageAsset& asset : PageAssets()) {
        server.Get(LiteralRoute(asset.path), [asset](const httplib::Request&, httplib::Response& res) {
            res.set_content(asset.body.data(), asset.body.size(), std::string(asset.contentType));
        });
    }
    // What the server answers besides the page's files: method, path (a regular expression), handler.
    struct Route {
        enum class Method { Get, Post } method;
        const char* path;
        void (Impl::*handle)(const httplib::Request& req, httplib::Response& res);
    };
    static constexpr Route kRoutes[] = {
        {Route::Method::Get, "/font/DejaVuSans\\.ttf", &Impl::Font},
        {Route::Method::Get, "/events", &Impl::Events},
        {Route::Method::Post, "/api/command", &Impl::Command},
        {Route::Method::Post, "/api/complete", &Impl::Complete},
        {Route::Method::Post, "/api/cvar", &Impl::Cvar},
        {Route::Method::Get, "/api/.*", &Impl::PostOnly},  // after every other route
    };
    for (const Route& route : kRoutes) {
        auto handler = [this, handle = route.handle](const httplib::Request& req, httplib::Response& res) {
            (this->*handle)(req, res);
        };
        if (route.method == Route::Method::Get) {
            server.Get(route.path, handler);
        } else {
            server.Post(route.path, handler);
        }
    }
}

// The font the host draws text with, from the one file the build names: never a path a request gives.
void LiveServer::Impl::Font(const httplib::Request&, httplib::Response& res) {
    if (font.empty()) return Answer(res, 404, "the host's font file could not be read");
    res.set_content(font.data(), font.size(), "font/ttf");
}

void LiveServer::Impl::Events(const httplib::Request& req, httplib::Response& res) {
    if (!TokenMatches(req.get_param_value("token"), token)) return Answer(res, 403, "missing or wrong token");
    if (!board->OpenStream(kMaxStreams)) return Answer(res, 503, "too many open pages");
    auto state = std::make_shared<StreamState>();
    // A page that reconnects goes on with the log after the last line it got.
    // (The browser sends the header when it retries; the page names it itself when it reopens.)
    const std::string last =
        req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID") : req.get_param_value("after");
    if (const auto lastSeq = text::ParseWhole<std::uint64_t>(last)) state->cursor.log = *lastSeq;
    std::string hello = HelloJson(screen.width, screen.height, screen.fps);
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [board = board, state, hello = std::move(hello)](std::size_t, httplib::DataSink& sink) {
            std::string out;
            if (!state->greeted) {
                AppendEvent(out, "hello", hello);
                state->greeted = true;
            }
            const News news =
                board->WaitForNews(state->cursor, out.empty() ? kStreamWait : std::chrono::milliseconds(0));
            if (news.closed) {
                // The host is ending: the page stops retrying and says so.
                AppendEvent(out, "stopped", "{}");
                sink.write(out.data(), out.size());
                sink.done();
                return true;
            }
            out += NewsText(news, *state);
            if (out.empty()) {
                if (++state->quietWaits < kQuietWaitsBeforeBeat) return true;
                out = ":\n\n";
            }
            state->quietWaits = 0;
            return sink.write(out.data(), out.size());  // false: the page is gone, the stream ends
        },
        [board = board](bool) { board->CloseStream(); });
}

void LiveServer::Impl::Command(const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req)) return Answer(res, 403, "missing or wrong token");
    const std::string line = req.get_param_value("line");
    if (line.empty() || line.size() > kMaxLineBytes ||
        line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Answer(res, 400, "line: one console line of 1 to 4096 bytes");
    }
    const bool typed = req.get_param_value("source") == "console";
    Queue(res, Order{typed ? Order::Kind::Console : Order::Kind::Command, line, {}, {}});
}

// Tab in the page's console: the host completes the line as the terminal does, on the game thread.
void LiveServer::Impl::Complete(const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req)) return Answer(res, 403, "missing or wrong token");
    const std::string line = req.get_param_value("line");
    if (line.size() > kMaxLineBytes || line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Answer(res, 400, "line: one console line of at most 4096 bytes");
    }
    auto reply = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = reply->get_future();
    if (!board->Post(Order{Order::Kind::Complete, line, {}, std::move(reply)})) {
        return Answer(res, 503, "the host is not taking orders now");
    }
    if (answer.wait_for(kAnswerTime) != std::future_status::ready) {
        return Answer(res, 503, "the host did not answer in time");
    }
    try {
        res.set_content(answer.get(), "application/json");
    } catch (const std::exception&) {  // the order went unanswered: the host is ending
        Answer(res, 503, "the host is not taking orders now");
    }
}

void LiveServer::Impl::Cvar(const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req)) return Answer(res, 403, "missing or wrong token");
    const std::string name = req.get_param_value("name");
    const std::string value = req.get_param_value("value");
    if (name.empty() || name.size() > kMaxNameBytes) return Answer(res, 400, "name: a cvar name");
    if (!text::ParseDecimal(value)) return Answer(res, 400, "value: a finite number");
    Queue(res, Order{Order::Kind::SetCvar, name, value, {}});
}

void LiveServer::Impl::PostOnly(const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "POST");
    Answer(res, 405, "POST only");
}

// Debian's cpp-httplib, a compiled library, sets SIGPIPE to be ignored for the whole process when
// it makes a server. What a process does on SIGPIPE is the application's to choose: the
// disposition is put back as it was. The server's own sends never raise it (its threads block it).
std::unique_ptr<LiveServer::Impl> LiveServer::MakeImpl() {
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    auto impl = std::make_unique<Impl>();
    ::sigaction(SIGPIPE, &before, nullptr);
    return impl;
}

LiveServer::LiveServer(std::shared_ptr<LiveBoard> board, ScreenInfo screen, std::string token) : impl_(MakeImpl()) {
    impl_->board = std::move(board);
    impl_->screen = screen;
    impl_->token = token.empty() ? NewToken() : std::move(token);
    impl_->font = ReadFile(TRENDORA_FONT_FILE);
    impl_->AddRoutes();
}

LiveServer::~LiveServer() { Stop(); }

host::Result<> LiveServer::Start(const std::string& host, int port) {
    if (impl_->started) return host::Fail("already serving");
    // The port is this server's alone: no SO_REUSEPORT, so a second server on it fails to bind
    // rather than sharing its connections. SO_REUSEADDR only lets a restarted host take the port
    // while connections of the one before wait out their close.
    impl_->server.set_socket_options([this](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        impl_->listening = sock;
    });
    errno = 0;
    const int bound =
        port == 0 ? impl_->server.bind_to_any_port(host) : (impl_->server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return host::Fail(BindError(errno));
    // Listening again on a listening socket sets a new backlog (Linux): a burst of connections
    // waits in the kernel's queue rather than being turned away.
    ::listen(impl_->listening, kListenBacklog);
    impl_->host = host;
    impl_->port = bound;
    impl_->loopback = IsLoopbackAddress(host);
    {
        std::lock_guard lock(impl_->stateMutex);
        impl_->serving = false;
        impl_->ended = false;
    }
    // The server's threads (all started from this one) take no signal: the application's threads
    // handle them, and a send to a connection a page closed fails with EPIPE.
    impl_->thread = support::StartQuietThread(
        [impl = impl_.get()] {
            impl->server.listen_after_bind();
            {
                std::lock_guard lock(impl->stateMutex);
                impl->ended = true;
            }
            impl->stateChanged.notify_all();
        },
        support::Blocked::Every);
    // Stop must find the server running, or it would not end the listening loop.
    std::unique_lock lock(impl_->stateMutex);
    impl_->stateChanged.wait(lock, [this] { return impl_->serving || impl_->ended; });
    if (!impl_->serving) {
        lock.unlock();
        impl_->thread.join();
        return host::Fail("cannot listen");
    }
    impl_->started = true;
    return {};
}

void LiveServer::Stop() {
    if (!impl_->started) return;
    impl_->board->Close();
    // Open streams say "stopped" and end before the server stops: once it stops, it writes nothing
    // more. A page that does not take the word within the second is cut off all the same.
    impl_->board->WaitForNoStreams(kStoppedWordTime);
    impl_->server.stop();
    impl_->thread.join();
    impl_->started = false;
}

int LiveServer::Port() const { return impl_->port; }
const std::string& LiveServer::Token() const { return impl_->token; }

std::string LiveServer::Url() const {
    return "http://" + UrlHost(impl_->host) + ":" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

}  // namespace trendora::web
