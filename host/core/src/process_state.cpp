/*
 * Takes snapshots of signal and locale state, words how a later snapshot differs, and puts the
 * earlier one back. Capture only reads, so the caller must take it before the plug-in's code runs;
 * Changes compares two snapshots, while Describe words a single one.
 */
#include "process_state.h"

#include <clocale>
#include <cstring>

#include "trendora/host/shown_text.h"

namespace trendora::host {
namespace {

// The system refuses a new action for these two, so each loop over the signals skips them and
// their entries in actions_ stay zeroed.
bool UntouchableSignal(int signal) { return signal == SIGKILL || signal == SIGSTOP; }

std::string NameOfSignal(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string DispositionText(const struct sigaction& action) {
    if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL) return "the default";
    if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN) return "ignored";
    return "a handler";
}

// Compares the handler only: a change of sa_mask or of another flag is not reported by Changes,
// though Restore puts the whole structure back.
bool SameSignalAction(const struct sigaction& a, const struct sigaction& b) {
    if ((a.sa_flags & SA_SIGINFO) != (b.sa_flags & SA_SIGINFO)) return false;
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

}  // namespace

SignalState SignalState::Capture() {
    SignalState state;
    for (int signal = 1; signal < kSignals; ++signal) {
        if (!UntouchableSignal(signal)) sigaction(signal, nullptr, &state.actions_[static_cast<std::size_t>(signal)]);
    }
    pthread_sigmask(SIG_BLOCK, nullptr, &state.mask_);
    return state;
}

std::string SignalState::Changes(const SignalState& now) const {
    std::string changes;
    const auto add = [&changes](const std::string& change) { changes += (changes.empty() ? "" : "; ") + change; };
    for (int signal = 1; signal < kSignals; ++signal) {
        if (UntouchableSignal(signal)) continue;
        const auto index = static_cast<std::size_t>(signal);
        if (!SameSignalAction(actions_[index], now.actions_[index])) {
            const std::string was = DispositionText(actions_[index]);
            std::string is = DispositionText(now.actions_[index]);
            // DispositionText cannot tell whose handler it saw; the snapshot can. One handler
            // replaced by another reads "SIGINT handled by the plug-in (was the host's handler)".
            if (is == "a handler") is = "handled by the plug-in";
            add(NameOfSignal(signal) + " " + is + " (was " + (was == "a handler" ? "the host's handler" : was) + ")");
        }
        const bool blocked = sigismember(&mask_, signal) == 1;
        if (blocked != (sigismember(&now.mask_, signal) == 1))
            add(NameOfSignal(signal) + (blocked ? " unblocked" : " blocked"));
    }
    return changes;
}

void SignalState::Restore() const {
    for (int signal = 1; signal < kSignals; ++signal) {
        if (!UntouchableSignal(signal)) sigaction(signal, &actions_[static_cast<std::size_t>(signal)], nullptr);
    }
    // The mask comes after the dispositions: a pending signal that this unblocks then meets the
    // host's action, not the plug-in's.
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

LocaleState LocaleState::Capture() {
    LocaleState state;
    const char* name = std::setlocale(LC_ALL, nullptr);
    state.c_ = name ? name : "";
    return state;  // cpp_: a copy of the global locale
}

std::string LocaleState::Describe() const {
    const std::string cpp = cpp_.name();
    return Quoted(c_) + (cpp == c_    ? std::string()
                         : cpp == "*" ? " (C++: one of its own)"
                                      : " (C++: " + Quoted(cpp) + ")");
}

void LocaleState::Restore() const {
    // C++ goes first: done the other way round, a named cpp_ would overwrite a c_ that differs
    // from it.
    std::locale::global(cpp_);  // a named locale sets C's too
    std::setlocale(LC_ALL, c_.c_str());
}

}  // namespace trendora::host
