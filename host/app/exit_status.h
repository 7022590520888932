// How a run of trendora-host ends, and the process's exit code for it: the one place a run's
// outcome becomes a code.
#pragma once

namespace trendora::app {

// How a run ended. Exit codes: 0 done; 1 a failure (a command under --strict, an output that could
// not be written); 2 the command line refused; 128 + N stopped by signal N with every file whole.
struct ExitStatus {
    enum class Kind { Done, Failed, Refused, Stopped };
    Kind kind = Kind::Done;
    int signal = 0;  // Stopped

    static ExitStatus Done() { return {}; }
    static ExitStatus Failed() { return {Kind::Failed}; }
    static ExitStatus Refused() { return {Kind::Refused}; }
    static ExitStatus Stopped(int signal) { return {Kind::Stopped, signal}; }
    // A code a part has chosen already (0, 1 or 2).
    static ExitStatus FromCode(int code) { return code == 0 ? Done() : code == 2 ? Refused() : Failed(); }
};

inline int ExitCode(const ExitStatus& status) {
    switch (status.kind) {
        case ExitStatus::Kind::Done:
            return 0;
        case ExitStatus::Kind::Failed:
            return 1;
        case ExitStatus::Kind::Refused:
            return 2;
        case ExitStatus::Kind::Stopped:
            return 128 + status.signal;
    }
    return 1;
}

}  // namespace trendora::app
