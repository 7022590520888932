/*
 * Finds the processes below a given one by reading /proc, and kills and reaps them in rounds. A
 * search takes a fresh snapshot of parent and child ids and walks it down from the ancestor, so
 * nothing is kept between calls. BecomeSubreaper has to run before a process in the middle ends:
 * otherwise its orphans go to another reaper and a walk from here misses them.
 */
#include "processes.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <optional>

#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::validate {
namespace {

struct ProcessState {
    pid_t parent = 0;
    char state = '?';
};

// From /proc/PID/stat: "PID (COMM) STATE PPID ..."; COMM may hold spaces and parentheses.
std::optional<ProcessState> ReadState(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process may end between the listing and this read; it then counts as gone.
    if (!std::getline(file, line)) return std::nullopt;
    const std::size_t close = line.rfind(')');
    // In "12 (a b) S 7" the last ')' is at 7, the state at 9 and the parent from 11, hence the 2
    // and the 4.
    if (close == std::string::npos || close + 4 > line.size()) return std::nullopt;
    ProcessState state;
    state.state = line[close + 2];
    const std::size_t start = close + 4;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    const auto parent = text::ParseWhole<int>(std::string_view(line).substr(start, end - start));
    if (!parent) return std::nullopt;
    state.parent = *parent;
    return state;
}

// Every process's parent, zombies left out.
std::multimap<pid_t, pid_t> LiveChildren() {
    std::multimap<pid_t, pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = readdir(proc)) {
        const auto pid = text::ParseWhole<int>(entry->d_name);
        if (!pid) continue;
        const auto state = ReadState(*pid);
        if (state && state->state != 'Z' && state->state != 'X') children.emplace(state->parent, *pid);
    }
    closedir(proc);
    return children;
}

// Takes the end of every child that has ended.
void ReapEnded() {
    // waitpid gives 0 when children are left but none has ended, and -1 when there are none; both
    // stop the loop.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Whether this process has a child at all, from its threads' lists (quick; a full look at /proc
// takes milliseconds). Without such lists, it may.
bool MayHaveChildren() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return true;
    bool any = false;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + entry->d_name + "/children");
        if (!children.is_open()) {
            any = true;
            break;
        }
        std::string first;
        // A child is listed under the thread that started it, so one thread's empty list settles
        // nothing.
        if (children >> first) {
            any = true;
            break;
        }
    }
    closedir(tasks);
    return any;
}

}  // namespace

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Goes level by level: if 10 started 11 and 12, and 11 started 13, the answer for 10 is 11, 12,
// 13, without 10 itself.
std::vector<pid_t> LiveDescendants(pid_t ancestor) {
    const std::multimap<pid_t, pid_t> children = LiveChildren();
    std::vector<pid_t> found;
    std::vector<pid_t> parents{ancestor};
    while (!parents.empty()) {
        std::vector<pid_t> next;
        for (const pid_t parent : parents) {
            const auto [first, last] = children.equal_range(parent);
            for (auto it = first; it != last; ++it) {
                found.push_back(it->second);
                next.push_back(it->second);
            }
        }
        parents = std::move(next);
    }
    return found;
}

std::string DescribeProcess(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return std::to_string(pid) + (name.empty() ? std::string() : " (" + host::Escaped(name) + ")");
}

std::vector<std::string> EndDescendants() {
    ReapEnded();
    if (!MayHaveChildren()) return {};
    const pid_t self = getpid();
    std::vector<std::string> first;
    // A process that keeps starting others is outrun in a few rounds; each round ends what it finds.
    for (int round = 0; round < 100; ++round) {
        const std::vector<pid_t> live = LiveDescendants(self);
        // Described before the kill, while /proc still has their names.
        if (round == 0) {
            for (const pid_t pid : live) first.push_back(DescribeProcess(pid));
        }
        ReapEnded();
        if (live.empty()) break;
        for (const pid_t pid : live) kill(pid, SIGKILL);
        // Gives the killed time to end and their orphans time to arrive here. The waits add up to
        // about a second: 1 ms, then 99 times 10 ms.
        usleep(round == 0 ? 1000 : 10000);
    }
    ReapEnded();
    return first;
}

}  // namespace trendora::validate
