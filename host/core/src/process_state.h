// What a plug-in can change of the whole process beyond its own registrations, and the host takes
// back: the signals' dispositions and the mask (a plug-in that ignores SIGTERM would make the host
// unstoppable), and the locale (C's and C++'s: figures printed with a decimal comma).
#pragma once

#include <signal.h>

#include <array>
#include <locale>
#include <string>

namespace trendora::host {

// The dispositions of the standard signals (1 to 31) and the calling thread's mask.
class SignalState {
public:
    static SignalState Capture();
    // What `now` changed from this, signal by signal ("SIGTERM ignored (was the default)", "SIGUSR1
    // blocked"), joined with "; "; empty when nothing.
    std::string Changes(const SignalState& now) const;
    // Puts this state back.
    void Restore() const;

private:
    static constexpr int kSignals = 32;
    std::array<struct sigaction, kSignals> actions_{};
    sigset_t mask_{};
};

// The C locale (all categories) and the C++ global locale.
class LocaleState {
public:
    static LocaleState Capture();
    // Whether `now` differs, and then what it is ("\"C.UTF-8\"", "a C++ locale of its own").
    bool Same(const LocaleState& now) const { return c_ == now.c_ && cpp_ == now.cpp_; }
    std::string Describe() const;
    void Restore() const;

private:
    std::string c_;
    std::locale cpp_;
};

}  // namespace trendora::host
