// Every call of the host into a plug-in goes through here: what the plug-in throws, of any type,
// is caught and logged with the plug-in's name, and the command lines it sends meanwhile wait.
// - Lines sent while a call is under way run once the caller runs Drain, holding none of the
//   plug-in's callables any more (a line may unload the plug-in).
// - A Hold makes lines wait as a call does (an unload: lines sent from onUnload run after it).
// - The locale is the host's again after every call: one the plug-in set is reported and undone
//   (the host's figures keep their decimal point).
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "process_state.h"

namespace trendora::host {

class PluginCalls {
public:
    using Report = std::function<void(std::string_view line)>;
    using NameOf = std::function<std::string(std::uint64_t owner)>;
    using RunLine = std::function<void(const std::string& line)>;

    PluginCalls(Report report, NameOf nameOf, RunLine runLine)
        : report_(std::move(report)), nameOf_(std::move(nameOf)), runLine_(std::move(runLine)) {}

    class Hold {
    public:
        explicit Hold(PluginCalls& calls) : calls_(calls) { ++calls_.depth_; }
        ~Hold() { --calls_.depth_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PluginCalls& calls_;
    };

    // what: what is called ("onLoad", "drawable", ...), for the log line when it throws. False when
    // it threw.
    template <typename Body>
    bool Call(std::uint64_t owner, std::string_view what, Body&& body) {
        const bool outermost = depth_ == 0;
        const LocaleState locale = outermost ? LocaleState::Capture() : LocaleState();
        bool done = false;
        {
            const Hold hold(*this);
            try {
                std::forward<Body>(body)();
                done = true;
            } catch (const std::exception& error) {
                Fault(owner, std::string(what) + " threw: " + error.what());
            } catch (...) {
                Fault(owner, std::string(what) + " threw");
            }
        }
        if (outermost) KeepLocale(owner, what, locale);
        return done;
    }

    // A fault of the plug-in's the host saw: "plugin NAME: LINE".
    void Fault(std::uint64_t owner, std::string_view line) {
        report_("plugin " + nameOf_(owner) + ": " + std::string(line));
    }

    bool InsideCall() const { return depth_ > 0; }

    // A line a plug-in sends: runs now, or once the call under way is over.
    void Send(const std::string& line) {
        if (InsideCall()) {
            sent_.push_back(line);
        } else {
            runLine_(line);
        }
    }

    // Runs the lines sent so far, and those they send, unless a call is still under way.
    void Drain() {
        while (!InsideCall() && !sent_.empty()) {
            const std::string line = std::move(sent_.front());
            sent_.pop_front();
            runLine_(line);
        }
    }

private:
    void KeepLocale(std::uint64_t owner, std::string_view what, const LocaleState& before) {
        const LocaleState now = LocaleState::Capture();
        if (now.Same(before)) return;
        before.Restore();
        Fault(owner, std::string(what) + " changed the locale to " + now.Describe() + ": the host's own (" +
                         before.Describe() + ") restored");
    }

    Report report_;
    NameOf nameOf_;
    RunLine runLine_;
    int depth_ = 0;
    std::deque<std::string> sent_;
};

}  // namespace trendora::host
