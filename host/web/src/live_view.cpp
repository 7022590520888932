/*
 * Connects a running host to the board the server reads. Output lines go through Tee, which folds
 * repeats for the page and passes them on unfolded; frames are published from the host's frame
 * callback while a page is open; Pump runs the pages' orders on the thread that calls it. The
 * callbacks share State by shared_ptr, so they stay valid without the LiveView. Tee comes before
 * Attach, which hands on the sink Tee stored. RunLiveView sets up the scene, the callbacks and the
 * server, then blocks in the loop until it ends.
 */
#include "trendora/web/live_view.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "trendora/host/host.h"
#include "trendora/web/server.h"

namespace trendora::web {
namespace {

using host::CanvasCall;

}  // namespace

struct LiveView::State {
    // Stays above collapse, whose initializer copies this pointer: members are initialized in the
    // order they are declared.
    std::shared_ptr<LiveBoard> board = std::make_shared<LiveBoard>();
    // A person reads the page's log: a line repeated within a second shows once, then its count.
    support::RepeatCollapse collapse{[board = board](host::Stream stream, std::string_view line) {
        board->AppendLine(stream == host::Stream::Log ? LineKind::Log : LineKind::Notice, line);
    }};
    LiveView::Now clock;    // for the repeat folding
    host::OutputSink next;  // where the host's lines go besides the page: the terminal
    bool showScene = false;
    int width = 0, height = 0;
    std::function<support::SceneState()> scene;
    std::function<SessionPace()> pace;
    support::SceneTextWidth textWidth;

    // The frame's scene and the timeline's JSON:
    // {"mode":..,"time":s,"clock":s|null,"paused":b,"duration":s,"speed":x}.
    void AddScene(Frame& frame) const {
        // Without ShowScene the frame keeps an empty scene and session. With it but without a
        // scene source, the page gets the backdrop alone and still no session.
        if (!showScene) return;
        frame.scene = support::BuildBackdrop(width, height);
        if (!scene) return;
        const support::SceneState state = scene();
        support::ScenePicture over = support::BuildScene(state, width, height, textWidth);
        frame.scene.insert(frame.scene.end(), std::make_move_iterator(over.begin()),
                           std::make_move_iterator(over.end()));
        const SessionPace now = pace ? pace() : SessionPace{};
        frame.session = SessionJson(state.mode, state.time, state.clock, state.paused, now.duration, now.speed);
    }

    void Run(support::LineInput& input, host::HostCvars& cvars, const Order& order) {
        host::HostConsole& console = input.Console();
        switch (order.kind) {
            case Order::Kind::Console:
                input.Hand(order.text, support::LineOrigin::Page);
                break;
            case Order::Kind::Command:
                input.Hand(order.text, support::LineOrigin::PageControl);
                break;
            case Order::Kind::Complete:
                // Wakes the request thread that waits on this promise in the server's Complete
                // handler. Should completion throw, the promise goes unfulfilled and breaks when
                // Pump's batch of orders is destroyed; a handler still waiting then answers 503.
                if (order.reply) order.reply->set_value(CompletionJson(order.text, console.Complete(order.text)));
                break;
            case Order::Kind::SetCvar: {
                const auto cvar = cvars.Find(order.text);
                if (!cvar) {
                    // The request was answered 202 when the order was queued, so an unknown name
                    // can only be reported as a printed line.
                    console.Print(host::Stream::Notice, order.text + ": no such cvar");
                    break;
                }
                cvars.Set(cvar, order.value);
                break;
            }
        }
    }
};

LiveView::LiveView(Now now) : state_(std::make_shared<State>()) { state_->clock = std::move(now); }

host::OutputSink LiveView::Tee(host::OutputSink next) const {
    // Copied before the capture below moves next away.
    state_->next = next;
    return [state = state_, next = std::move(next)](host::Stream stream, std::string_view line) {
        state->collapse.Add(stream, line, state->clock());
        if (next) next(stream, line);
    };
}

host::AnswerSink LiveView::TeeAnswers(host::AnswerSink next) const {
    // The folding hears of an answer's start and end before next does.
    return [state = state_, next = std::move(next)](bool answering) {
        if (answering) {
            state->collapse.BeginAnswer();
        } else {
            state->collapse.EndAnswer();
        }
        if (next) next(answering);
    };
}

void LiveView::Attach(host::HostOutputs& outputs, support::LineInput& input) {
    // Input lines go straight to the board, past the folding, so a line entered twice shows twice.
    input.ShowIn([board = state_->board](std::string_view line) { board->AppendLine(LineKind::Input, line); },
                 state_->next);
    outputs.OnFrame([state = state_](const host::Frame& frame) {
        if (state->board->Streams() == 0) return;  // nobody watches: nothing is written out
        // Covers the scene and pace sources too: a standard exception from them costs the page
        // this frame and does not reach the host.
        try {
            auto published = std::make_shared<Frame>(Frame{frame.number, frame.calls, {}, {}});
            // Filled in before publishing, because the board shares the frame as const with the
            // stream threads.
            state->AddScene(*published);
            state->board->PublishFrame(std::move(published));
        } catch (const std::exception&) {
            // A frame the page misses; the next one carries the whole picture again.
        }
    });
}

void LiveView::Pump(support::LineInput& input, host::HostCvars& cvars) {
    host::HostConsole& console = input.Console();
    for (const Order& order : state_->board->TakeOrders()) {
        // What an order prints is its answer, its echo in the terminal first.
        console.Answer([&] {
            // Caught for each order, so one that fails leaves the rest of the batch to run.
            try {
                state_->Run(input, cvars, order);
            } catch (const std::exception& error) {
                console.Print(host::Stream::Notice, std::string("live view: ") + error.what());
            }
        });
    }
    // Runs on every turn, so the folding learns of passing time even when no new line comes.
    state_->collapse.Tick(state_->clock());
    // Published after the orders, so a cvar set in this turn is in this turn's JSON.
    state_->board->PublishCvars(CvarsJson(cvars.All()));
    state_->board->PublishPages(PagesJson(cvars.SettingsPages()));
}

void LiveView::ShowScene(int width, int height, std::function<support::SceneState()> source,
                         std::function<SessionPace()> pace, support::SceneTextWidth textWidth) {
    // These fields are read by the frame callback without a lock, so they are set before frames
    // flow.
    state_->showScene = true;
    state_->width = width;
    state_->height = height;
    state_->scene = std::move(source);
    state_->pace = std::move(pace);
    state_->textWidth = std::move(textWidth);
}

void LiveView::Flush() { state_->collapse.Flush(); }

const std::shared_ptr<LiveBoard>& LiveView::Board() const { return state_->board; }

host::Result<> RunLiveView(host::Host& host, support::LineInput& input, const LiveViewOptions& options, LiveView& view,
                           support::RealTimeLoop& loop) {
    view.ShowScene(options.width, options.height, options.scene, options.pace, options.textWidth);
    view.Attach(host.Outputs(), input);
    const int fps = host.Frames().FramesPerSecond();
    LiveServer server(view.Board(), ScreenInfo{options.width, options.height, fps});
    const std::string& given = options.address.host;
    // Brackets keep an IPv6 host apart from its port: "::1" and 8080 give "[::1]:8080". This is
    // the port asked for, so 0 stays 0 here, while Url() gives the one bound.
    const std::string where =
        (given.find(':') != std::string::npos ? "[" + given + "]" : given) + ":" + std::to_string(options.address.port);
    if (const host::Result<> started = server.Start(options.address.host, options.address.port); !started) {
        return host::Fail("--serve " + where + ": " + started.Error());
    }
    if (!IsLoopbackAddress(options.address.host)) {
        std::fprintf(stderr,
                     "serve: warning: %s is not a loopback address; whoever reaches it with the token can run "
                     "console commands\n",
                     options.address.host.c_str());
    }
    std::printf("Live view: %s\n", server.Url().c_str());
    if (!options.stopping.empty()) std::printf("To stop: %s\n", options.stopping.c_str());
    // Stdout into a pipe or file is buffered in full; unflushed, the address could stay unseen
    // while the loop runs.
    std::fflush(stdout);

    loop.OnTurn([&] { view.Pump(input, host.Cvars()); });
    loop.Run();
    // Flushed while the board is open: once Stop has closed it, WaitForNews reports the closing
    // alone and carries no lines.
    view.Flush();
    server.Stop();
    return {};
}

}  // namespace trendora::web
