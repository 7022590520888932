// The parent forks a child per group (and again after a check that ended the child), reads the
// child's pipe line by line, and watches the shared Beat for progress.
//
// [SECTION] The pipe's language
// [SECTION] The child
// [SECTION] The parent
#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "crash_trace.h"
#include "processes.h"
#include "trendora/text_tools.h"
#include "trendora/validate/memory.h"

namespace trendora::validate {
namespace {

using Clock = std::chrono::steady_clock;

// [SECTION] The pipe's language: lines; a line that starts with kMark is the validator's own.
constexpr char kMark = '\x1e';
constexpr std::size_t kLongestShownLine = 240;

void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string Escape(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string Unescape(std::string_view text) {
    std::string plain;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\\' && index + 1 < text.size()) {
            plain.push_back(text[++index] == 'n' ? '\n' : text[index]);
        } else {
            plain.push_back(text[index]);
        }
    }
    return plain;
}

char VerdictLetter(Verdict verdict) { return verdict == Verdict::Pass ? 'P' : verdict == Verdict::Fail ? 'F' : 'S'; }
Verdict FromLetter(char letter) {
    return letter == 'P' ? Verdict::Pass : letter == 'F' ? Verdict::Fail : Verdict::Skip;
}

std::optional<std::size_t> IndexOf(std::string_view name) {
    const auto checks = Checks();
    for (std::size_t index = 0; index < checks.size(); ++index) {
        if (name == checks[index].name) return index;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CheckResult> SkipReason(std::size_t index, const std::vector<std::optional<Outcome>>& results) {
    const Check& check = Checks()[index];
    if (check.needs) {
        const auto needed = IndexOf(check.needs);
        if (needed && results[*needed] && results[*needed]->result.verdict != Verdict::Pass) {
            return CheckResult::Skip(std::string(check.needs) + " did not pass");
        }
    }
    if (check.loads) {
        for (const auto& known : results) {
            if (known && known->result.blocks) return CheckResult::Skip("it does not load (library.load)");
        }
    }
    return std::nullopt;
}

namespace {

// [SECTION] The child

pid_t mainThread = 0;

// A crash in a thread other than the one that runs the checks is the plug-in's thread's: the
// parent is told so (and whether it was left running after onUnload) before the process ends.
void OnCrash(int signal, siginfo_t*, void* context) {
    std::uintptr_t fault = 0;
#if defined(__x86_64__)
    fault = static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    if (static_cast<pid_t>(syscall(SYS_gettid)) != mainThread) {
        // "thread SIGNAL LEFT", made by hand: nothing here may allocate or lock.
        char line[] = "_thread 00 0\n";
        line[0] = kMark;
        line[8] = static_cast<char>('0' + signal / 10 % 10);
        line[9] = static_cast<char>('0' + signal % 10);
        line[11] = LeftThreadsSeen() ? '1' : '0';
        [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line, sizeof line - 1);
    }
    // Then the crashing thread's calls, each as its library and offset (the parent names them):
    // a walk that faults again (through code already unmapped) ends the process with what it told.
    WriteCrashTrace(STDOUT_FILENO, kMark, fault);
    raise(signal);  // its own action again (SA_RESETHAND): the process ends with it
}

// Standard output and error into the pipe, standard input from nothing; the signals that end a
// process end this one (a sanitizer's handlers would turn a crash into an exit); no core files;
// a process group of its own (Ctrl-C is the parent's to handle), gone with the parent; the reaper
// of what the plug-in starts.
void BecomeChild(int pipeFd, pid_t parent, std::uint64_t memoryBytes) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    BecomeSubreaper();
    if (getppid() != parent) _exit(1);
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) std::signal(signal, SIG_DFL);
    mainThread = static_cast<pid_t>(syscall(SYS_gettid));
    PrepareCrashTrace();
    struct sigaction crash {};
    crash.sa_sigaction = OnCrash;
    crash.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&crash.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &crash, nullptr);
    const struct rlimit noCores = {0, 0};
    setrlimit(RLIMIT_CORE, &noCores);
    if (memoryBytes != 0) {
        const struct rlimit memory = {memoryBytes, memoryBytes};
        setrlimit(RLIMIT_AS, &memory);
    }
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    dup2(pipeFd, STDOUT_FILENO);
    dup2(pipeFd, STDERR_FILENO);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// The processes the plug-in started that still run once the check unloaded it: ended, and a
// failure of the check.
void EndLeftProcesses(CheckResult& result) {
    const std::vector<std::string> left = EndDescendants();
    if (left.empty()) return;
    std::string why = "started " + std::to_string(left.size()) +
                      (left.size() == 1 ? " process that outlived unload (" : " processes that outlived unload (");
    constexpr std::size_t kNamed = 3;
    for (std::size_t index = 0; index < std::min(left.size(), kNamed); ++index) {
        why += (index ? ", " : "") + left[index];
    }
    why += left.size() > kNamed ? ", ...): ended" : "): ended";
    if (result.verdict == Verdict::Fail) {
        result.text += "\n" + why;
    } else {
        result = CheckResult::Fail(why);
    }
}

// The most address space this process has taken, from /proc/self/status (VmPeak); 0 unknown.
std::uint64_t PeakAddressSpace() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    unsigned long long kibibytes = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmPeak: %llu kB", &kibibytes) == 1) break;
    }
    std::fclose(status);
    return static_cast<std::uint64_t>(kibibytes) * 1024;
}

[[noreturn]] void ChildMain(int pipeFd, pid_t parent, Beat* beat, const std::vector<std::size_t>& indices,
                            const IsolationOptions& options, std::vector<std::optional<Outcome>> results) {
    BecomeChild(pipeFd, parent, options.memoryBytes);
    CheckContext context = options.context;
    context.beat = beat;
    context.forward = [](host::Stream, std::string_view line) { WriteAll(STDOUT_FILENO, std::string(line) + "\n"); };
    for (const std::size_t index : indices) {
        const Check& check = Checks()[index];
        WriteAll(STDOUT_FILENO, std::string(1, kMark) + "begin " + std::to_string(index) + "\n");
        Tell(beat, check.name);
        CheckResult result;
        if (auto skipped = SkipReason(index, results)) {
            result = std::move(*skipped);
        } else {
            context.seed = PartSeed(options.context.seed, check.name);
            result = check.run(context);
        }
        std::fflush(nullptr);
        EndLeftProcesses(result);
        // A failure near the memory limit is likely the limit's (an allocation refused).
        if (result.verdict == Verdict::Fail && options.memoryBytes != 0 &&
            PeakAddressSpace() >= options.memoryBytes / 10 * 9) {
            result.text += "\nits process reached its memory limit of " +
                           FormatBytes(static_cast<std::int64_t>(options.memoryBytes)) +
                           " (1 GiB and 256 MiB a strictness step, at most a quarter of the machine's)";
        }
        const bool threadsLeft = LeftThreadsSeen();
        // A left thread that is about to fault (its code is gone) does so now, named as such.
        if (threadsLeft) usleep(50000);
        if (threadsLeft && result.text.find(LeftThreads()) == std::string::npos) {
            if (result.verdict == Verdict::Fail) {
                result.text += "\n" + LeftThreads();
            } else {
                result = CheckResult::Fail(LeftThreads());
            }
        }
        WriteAll(STDOUT_FILENO, std::string(1, kMark) + "end " + std::to_string(index) + " " +
                                    VerdictLetter(result.verdict) + (result.blocks ? "1 " : "0 ") +
                                    Escape(result.text) + "\n");
        // Threads the plug-in left run on: the next check goes on in a sound process.
        if (threadsLeft) _exit(0);
        results[index] = Outcome{std::move(result), 0.0};
    }
    std::fflush(nullptr);
    _exit(0);
}

// [SECTION] The parent

std::string SignalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    const char* description = strsignal(signal);
    return "signal " + std::to_string(signal) + " (" + (abbreviation ? std::string("SIG") + abbreviation : "?") +
           (description ? std::string(", ") + description : "") + ")";
}

enum class Stopped { No, Stall, Limit, Asked };

// One child's run, from the parent's side.
class ChildWatch {
public:
    ChildWatch(const IsolationOptions& options, std::vector<std::optional<Outcome>>& results,
               const std::function<void(std::size_t)>& done)
        : options_(options), results_(results), done_(done) {}

    // Runs `indices` in one child; answers the stop signal that arrived meanwhile, or 0.
    int Run(const std::vector<std::size_t>& indices) {
        void* shared = mmap(nullptr, sizeof(Beat), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) return FailAll(indices, std::string("no shared memory: ") + std::strerror(errno));
        beat_ = new (shared) Beat();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            munmap(shared, sizeof(Beat));
            return FailAll(indices, std::string("no pipe: ") + std::strerror(errno));
        }
        std::fflush(nullptr);  // nothing buffered here may be written twice
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            ChildMain(fds[1], parent, beat_, indices, options_, results_);
        }
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            munmap(shared, sizeof(Beat));
            return FailAll(indices, std::string("no process for the checks: ") + std::strerror(errno));
        }
        Read(fds[0], child);
        close(fds[0]);
        if (!ended_) {
            while (waitpid(child, &status_, 0) < 0 && errno == EINTR) {
            }
            EndOrphans();
        }
        if (current_ && stopped_ != Stopped::Asked) {
            results_[*current_] = Outcome{CheckResult::Fail(DescribeEnd(status_)), Seconds(begun_)};
            done_(*current_);
        }
        beat_->~Beat();
        munmap(shared, sizeof(Beat));
        return stopSignal_;
    }

    bool Began() const { return began_; }

private:
    int FailAll(const std::vector<std::size_t>& indices, const std::string& why) {
        for (const std::size_t index : indices) {
            results_[index] = Outcome{CheckResult::Fail(why), 0.0};
            done_(index);
        }
        began_ = true;
        return 0;
    }

    static double Seconds(Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    }

    // Once the child has ended, what it started comes back here (a subreaper): it ends too, and
    // with it the last writers of the pipe.
    void EndOrphans() {
        ended_ = true;
        orphans_ = EndDescendants().size();
    }

    // Reads the pipe until every writer is gone: the child, and what it started.
    void Read(int fd, pid_t child) {
        std::string pending;
        char buffer[65536];
        for (;;) {
            if (!ended_) {
                const pid_t gone = waitpid(child, &status_, WNOHANG);
                if (gone == child) EndOrphans();
            }
            pollfd watched{fd, POLLIN, 0};
            const int ready = poll(&watched, 1, 100);
            if (ready > 0) {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;  // the child is gone, and everything it wrote is read
                pending.append(buffer, static_cast<std::size_t>(got));
                std::size_t start = 0;
                for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
                    TakeLine(std::string_view(pending).substr(start, end - start));
                }
                pending.erase(0, start);
            }
            if (stopped_ == Stopped::No) Watch(child);
        }
        if (!pending.empty()) TakeLine(pending);
    }

    // Stops the child that hangs, runs too long, or outlives a stop signal.
    void Watch(pid_t child) {
        if (options_.stopRequested) {
            if (const int signal = options_.stopRequested(); signal != 0) {
                stopSignal_ = signal;
                Stop(child, Stopped::Asked);
                return;
            }
        }
        if (!current_) return;
        const std::uint64_t count = beat_->count.load(std::memory_order_acquire);
        if (count != lastCount_) {
            lastCount_ = count;
            lastProgress_ = Clock::now();
        }
        const double allowance = beat_->allowance.load(std::memory_order_relaxed);
        if (Seconds(lastProgress_) > std::max(options_.stallSeconds, allowance)) {
            Stop(child, Stopped::Stall);
        } else if (Seconds(begun_) > options_.limitSeconds) {
            Stop(child, Stopped::Limit);
        }
    }

    void Stop(pid_t child, Stopped why) {
        stopped_ = why;
        if (!ended_) kill(child, SIGKILL);
    }

    void TakeLine(std::string_view line) {
        // A line the process had not ended when a crash report began (glibc's "free(): invalid
        // pointer" has no newline): the two apart.
        if (const std::size_t mark = line.find(kMark); mark != std::string_view::npos && mark > 0) {
            TakeLine(line.substr(0, mark));
            TakeLine(line.substr(mark));
            return;
        }
        if (line.empty() || line.front() != kMark) {
            if (!current_) return;
            std::string shown(line.substr(0, kLongestShownLine));
            if (line.size() > kLongestShownLine) shown += " ...";
            recent_.push_back(std::move(shown));
            if (recent_.size() > kRecentLines) recent_.pop_front();
            return;
        }
        // "begin INDEX", or "end INDEX VB TEXT" (the verdict's letter, the blocks digit); a line
        // that only looks like one (a plug-in's) is taken for nothing.
        line.remove_prefix(1);
        if (TraceFrame frame; ReadTraceLine(line, frame)) {
            trace_.push_back(std::move(frame));
            return;
        }
        if (line.rfind("thread ", 0) == 0) {
            // "thread SIGNAL LEFT": the crash is a plug-in's thread's (left after onUnload: 1).
            threadCrash_ = true;
            threadLeft_ = line.size() > 2 && line.substr(line.size() - 2) == " 1";
            return;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return;
        const std::string_view word = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        const std::size_t gap = std::min(rest.find(' '), rest.size());
        const std::optional<std::size_t> index = text::ParseWhole<std::size_t>(rest.substr(0, gap));
        if (!index || *index >= results_.size()) return;
        if (word == "begin") {
            current_ = *index;
            began_ = true;
            begun_ = Clock::now();
            lastProgress_ = begun_;
            lastCount_ = beat_->count.load(std::memory_order_acquire);
            recent_.clear();
            trace_.clear();
        } else if (word == "end" && current_ == index && gap + 2 < rest.size()) {
            rest.remove_prefix(gap + 1);
            CheckResult result;
            result.verdict = FromLetter(rest[0]);
            result.blocks = rest[1] == '1';
            result.text = rest.size() > 3 ? Unescape(rest.substr(3)) : std::string();
            results_[*index] = Outcome{std::move(result), Seconds(begun_)};
            current_.reset();
            done_(*index);
        }
    }

    // Why the child ended in the middle of the check under way.
    std::string DescribeEnd(int status) const {
        const std::string step(beat_->step, strnlen(beat_->step, sizeof beat_->step));
        const std::string during = step.empty() ? std::string() : " during " + step;
        std::string why;
        char limit[64];
        switch (stopped_) {
            case Stopped::Stall:
                std::snprintf(limit, sizeof limit, "%.0f s", options_.stallSeconds);
                why = "no progress for " + std::string(limit) + during +
                      ": stopped (a call into the plug-in that does not come back)";
                break;
            case Stopped::Limit:
                std::snprintf(limit, sizeof limit, "%.0f s", options_.limitSeconds);
                why = "still running after its time limit of " + std::string(limit) + during + ": stopped";
                break;
            default:
                if (WIFSIGNALED(status) && threadCrash_) {
                    why = std::string(threadLeft_ ? "a thread the plug-in started, still running after onUnload,"
                                                  : "a thread the plug-in started") +
                          " crashed with " + SignalName(WTERMSIG(status)) +
                          (step.empty() ? std::string() : " (the check was at " + step + ")");
                } else if (WIFSIGNALED(status)) {
                    why = "crashed with " + SignalName(WTERMSIG(status)) + during;
                } else if (WIFEXITED(status)) {
                    why = "its process ended with exit code " + std::to_string(WEXITSTATUS(status)) + during +
                          " (the plug-in, or a sanitizer, ended it)";
                } else {
                    why = "its process ended" + during;
                }
                break;
        }
        if (WIFSIGNALED(status) && !trace_.empty()) {
            why += "\nthe crashing thread's calls:";
            for (const std::string& frame : DescribeTrace(trace_)) why += "\n  " + frame;
        }
        if (!recent_.empty()) {
            why += "\nthe last lines it printed:";
            for (const std::string& line : recent_) why += "\n  | " + line;
        }
        if (orphans_ != 0) {
            why +=
                "\n" + std::to_string(orphans_) +
                (orphans_ == 1 ? " process it started outlived it: ended" : " processes it started outlived it: ended");
        }
        return why;
    }

    const IsolationOptions& options_;
    std::vector<std::optional<Outcome>>& results_;
    const std::function<void(std::size_t)>& done_;
    Beat* beat_ = nullptr;
    std::optional<std::size_t> current_;
    bool began_ = false;
    Clock::time_point begun_;
    Clock::time_point lastProgress_;
    std::uint64_t lastCount_ = 0;
    std::deque<std::string> recent_;
    Stopped stopped_ = Stopped::No;
    int stopSignal_ = 0;
    std::vector<TraceFrame> trace_;  // the crashing thread's calls, as the child told them
    bool threadCrash_ = false;       // the child told of a crash in a thread of the plug-in's
    bool threadLeft_ = false;        // one left running after onUnload
    bool ended_ = false;             // the child's end is taken, in status_
    int status_ = 0;
    std::size_t orphans_ = 0;
};

}  // namespace

int RunIsolated(const std::vector<std::size_t>& indices, const IsolationOptions& options,
                std::vector<std::optional<Outcome>>& results, const std::function<void(std::size_t index)>& done) {
    BecomeSubreaper();  // what a child leaves behind when it ends comes back here, to be ended
    for (;;) {
        std::vector<std::size_t> remaining;
        for (const std::size_t index : indices) {
            if (!results[index]) remaining.push_back(index);
        }
        if (remaining.empty()) return 0;
        ChildWatch watch(options, results, done);
        if (const int signal = watch.Run(remaining); signal != 0) return signal;
        if (!watch.Began() && !results[remaining.front()]) {
            // The process ended before the first check began: that check fails, the rest go on.
            results[remaining.front()] = Outcome{CheckResult::Fail("its process ended before the check began"), 0.0};
            done(remaining.front());
        }
    }
}

}  // namespace trendora::validate
