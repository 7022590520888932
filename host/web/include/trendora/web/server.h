// The live view's HTTP server: the embedded page, one Server-Sent Events stream per open page, and
// the POST routes that queue orders for the game thread. It runs on its own threads and talks to
// the game only through a LiveBoard.
// - Requests that change state are POST only and carry the server's token (X-Trendora-Token);
//   the event stream takes it as ?token=. A request whose Origin is not the server's own, or that
//   names a host other than a loopback one while the server listens on loopback, is refused (403).
// - No path of a request reaches the file system: only the embedded page and the routes exist.
// - Answers go uncompressed, whatever the request accepts (server.cpp tells why).
// - The server leaves the process's signal handling as it found it; its threads take no signal, so
//   a page that goes away mid-write fails the write (EPIPE) whatever the process does on SIGPIPE.
// - Each connection has a thread of its own while it lasts (up to a limit), and each read of a
//   request is bounded in time: connections that send their headers slowly do not keep a good
//   client waiting. A request that states its length twice is refused (400).
#pragma once

#include <memory>
#include <string>

#include "trendora/host/result.h"
#include "trendora/web/board.h"

namespace trendora::web {

struct ScreenInfo {
    int width = 1920;  // the host's screen in pixels
    int height = 1080;
    int fps = 60;  // frames per second of the host
};

class LiveServer {
public:
    static constexpr std::size_t kMaxStreams = 8;  // open pages at once; more are refused (503)

    // token: empty makes a new random one.
    LiveServer(std::shared_ptr<LiveBoard> board, ScreenInfo screen, std::string token = {});
    ~LiveServer();  // Stop()
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    // Binds the port exclusively and serves on its own threads; port 0 takes a free port. Fails
    // with the reason ("address already in use") when it cannot.
    host::Result<> Start(const std::string& host, int port);
    // Closes the board (every stream ends), stops serving and joins the server's threads.
    void Stop();

    int Port() const;
    const std::string& Token() const;
    // http://HOST:PORT/?token=TOKEN
    std::string Url() const;

private:
    struct Impl;
    static std::unique_ptr<Impl> MakeImpl();
    std::unique_ptr<Impl> impl_;
};

}  // namespace trendora::web
