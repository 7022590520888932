/*
 * Runs a program through posix_spawn with in-memory files, not pipes, as its three standard
 * streams. The input is written whole before the child starts and the outputs are read only once
 * it has ended, so neither side can block on a full pipe and no reader thread is needed. A run
 * that cannot start fails the test and returns the default ProgramRun. Splitting a command text
 * into arguments is left to wordexp.
 */
#include "support/program.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wordexp.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace trendora::testing {
namespace {

// An anonymous file in memory, closed with its owner.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {}
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int Fd() const { return fd_; }

    bool Write(const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t count = write(fd_, text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            done += static_cast<std::size_t>(count);
        }
        // The child's duplicated descriptor shares this offset: without the rewind it would meet
        // the end of its input at once.
        return lseek(fd_, 0, SEEK_SET) == 0;
    }

    std::string ReadAll() const {
        std::string text;
        char buffer[65536];
        // The child's writes moved the shared offset, so pread counts its own from 0.
        for (off_t at = 0;;) {
            const ssize_t count = pread(fd_, buffer, sizeof buffer, at);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return text;
            text.append(buffer, static_cast<std::size_t>(count));
            at += count;
        }
    }

private:
    int fd_;
};

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments, const ProgramOptions& options) {
    ProgramRun run;
    if (arguments.empty()) {
        ADD_FAILURE() << "RunProgram: no program given";
        return run;
    }
    MemoryFile in("stdin"), out("stdout"), err("stderr");
    if (in.Fd() < 0 || out.Fd() < 0 || err.Fd() < 0 || !in.Write(options.input)) {
        ADD_FAILURE() << "RunProgram: cannot make the standard streams: " << std::strerror(errno);
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.Fd(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.Fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.Fd(), STDERR_FILENO);
    if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    pid_t child = -1;
    // No PATH search: argv[0] is a path, and a relative one is resolved after the change of
    // folder.
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number, so the message uses that and not errno.
    if (started != 0) {
        ADD_FAILURE() << "RunProgram: cannot start " << arguments[0] << ": " << std::strerror(started);
        return run;
    }
    int status = 0;
    // An interrupted wait is repeated, or the outputs might be read while the child still writes.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit 3 gives code 3 and signal 0; death by SIGSEGV leaves code -1 and sets signal 11.
    if (WIFEXITED(status)) run.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = out.ReadAll();
    run.err = err.ReadAll();
    return run;
}

std::vector<std::string> Words(const std::string& text) {
    wordexp_t words{};
    const int result = wordexp(text.c_str(), &words, WRDE_NOCMD | WRDE_UNDEF);
    std::vector<std::string> split;
    if (result == 0) {
        for (std::size_t i = 0; i < words.we_wordc; ++i) split.emplace_back(words.we_wordv[i]);
    } else {
        ADD_FAILURE() << "Words: cannot split " << text << " (wordexp " << result << ")";
    }
    // Running out of memory can leave some words allocated, so that failure is freed too.
    if (result == 0 || result == WRDE_NOSPACE) wordfree(&words);
    return split;
}

}  // namespace trendora::testing
