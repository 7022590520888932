// The live view on the game thread: captures each frame's canvas calls for the page, runs the
// orders the page sends, publishes cvar values and settings pages when they change; and the
// real-time loop of trendora-host --serve.
// - Every Host call happens on the thread that calls Attach, Pump and RunLiveView.
// - What Attach hands the host (a frame sink, commands) lives as long as the host, whichever of the
//   two goes first.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "trendora/host/host.h"
#include "trendora/host/host_console.h"
#include "trendora/host/host_cvars.h"
#include "trendora/host/host_outputs.h"
#include "trendora/host/result.h"
#include "trendora/support/line_input.h"
#include "trendora/support/real_time.h"
#include "trendora/support/repeat_collapse.h"
#include "trendora/support/scene_picture.h"
#include "trendora/web/board.h"
#include "trendora/web/wire.h"

namespace trendora::host {
class Host;
}

namespace trendora::web {

struct SessionPace {
    double duration = 0;  // s of the recording that plays; 0 while the simulation runs
    double speed = 1;     // the pace through it
};

struct LiveViewOptions {
    ListenAddress address{"127.0.0.1", 8080};
    int width = 1920;  // the screen the page shows
    int height = 1080;
    // The state the page shows under the plug-ins' drawing, as the pictures do (none: the backdrop).
    std::function<support::SceneState()> scene;
    // Measures the scene's texts in the font the page draws them in (sizes the clock's box).
    support::SceneTextWidth textWidth;
    // For the page's timeline: the recording's length in seconds (0: the simulation runs) and the pace.
    std::function<SessionPace()> pace;
    // What stops the run, said on the line after the address ("To stop: ..."); nothing when empty.
    std::string stopping;
};

class LiveView {
public:
    // What time it is for the page's repeat folding: the steady clock, or a test's own.
    using Now = std::function<support::RepeatCollapse::Clock::time_point()>;

    explicit LiveView(Now now = support::RepeatCollapse::Clock::now);

    // The host's output lines, shown in the page's console too (a line repeated within a second
    // once, then "(repeated N times)" each second: repeat_collapse.h): give the result to
    // HostOptions::output. Lines still go to `next` (standard output and error), every one.
    host::OutputSink Tee(host::OutputSink next) const;
    // The host's answer sink, to HostOptions::answer: the answer to a line shows whole in the page's
    // log, never folded as a repeat; `next` is told too. A line sent from the page shows in `next`
    // of Tee first ("page> LINE").
    host::AnswerSink TeeAnswers(host::AnswerSink next) const;
    // Captures frames for the page, and shows the lines `input` is given in the page's log from
    // now on (and the page's own on `next` of Tee). Once per host, before it draws. (`quit` is the
    // program's: it stops the loop RunLiveView runs.)
    void Attach(host::HostOutputs& outputs, support::LineInput& input);
    // Each frame the page gets the backdrop of a width x height screen and, with a source, the scene
    // of its state (host/sdk scene_picture.h), as the pictures draw them. Before Attach.
    // The page's timeline shows the scene's time, clock and pause, and `pace` (when given).
    void ShowScene(int width, int height, std::function<support::SceneState()> source,
                   std::function<SessionPace()> pace = {}, support::SceneTextWidth textWidth = {});
    // Between frames: runs the orders the page sent (its lines handed to `input`), then publishes
    // cvars and pages that changed and the repeat counts that are due.
    void Pump(support::LineInput& input, host::HostCvars& cvars);
    // Puts the repeat counts still pending in the page's log (before the page goes).
    void Flush();
    const std::shared_ptr<LiveBoard>& Board() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// trendora-host --serve: prints the page's address and serves it while `loop` runs frames by the
// wall clock (with whatever else the caller watches, a terminal console say). Ends when the loop
// does (Stop by the program's `quit`, SIGTERM, SIGINT unless a prompt takes it); fails at
// once when the address cannot be bound ("--serve 127.0.0.1:8080: address already in use").
host::Result<> RunLiveView(host::Host& host, support::LineInput& input, const LiveViewOptions& options, LiveView& view,
                           support::RealTimeLoop& loop);

}  // namespace trendora::web
