/*
 * Turns a crash into readable calls in two halves. In the crashing process, WriteCrashTrace walks
 * the stack and writes a tagged text line per frame, using only buffers on the stack;
 * PrepareCrashTrace must have run there before. Afterwards ReadTraceLine parses such a line, its
 * tag removed, into a TraceFrame, and DescribeTrace looks the offsets up with libdwfl to name
 * functions and source lines. The costly work, demangling and reading debug information, is thus
 * kept out of the signal handler.
 */
#include "crash_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "trendora/host/shown_text.h"

namespace trendora::validate {
namespace {

// Frames written at most; the walk's buffer holds 8 more, room for the handler's own frames that
// are skipped.
constexpr int kMostTraceFrames = 24;

// Appends `value` in hex to `out` at `at` (room permitting); the new end.
std::size_t AppendHex(char* out, std::size_t at, std::size_t room, std::uintptr_t value) {
    char digits[2 * sizeof value];
    // Digits come out lowest first and are copied back reversed: 0x1a3 gives 3, a, 1, then "1a3".
    // The do-while makes zero one digit, "0".
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count > 0 && at < room) out[at++] = digits[--count];
    return at;
}

// Adds no terminating NUL: the caller writes by length.
std::size_t AppendText(char* out, std::size_t at, std::size_t room, const char* text) {
    while (*text != '\0' && at < room) out[at++] = *text++;
    return at;
}

// The function's name as its source spells it, without its parameter list (which the line shows
// better): "Crasher::onLoad", "std::_Function_handler<...>::_M_invoke".
std::string Demangled(const char* name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free. A name that is not a mangled
    // C++ one gives a nonzero status and is kept as it is.
    const std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                            &std::free);
    std::string text = status == 0 && plain ? std::string(plain.get()) : std::string(name);
    // Depth within template arguments, so that the parenthesis in "Handler<void (int)>::Run(int)"
    // does not end the name early: the result is "Handler<void (int)>::Run". The guard on '>'
    // keeps "operator->" from taking the depth below zero.
    int angles = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<') ++angles;
        if (text[at] == '>' && angles > 0) --angles;
        if (text[at] == '(' && angles == 0 && at > 0) return text.substr(0, at);
    }
    return text;
}

}  // namespace

void PrepareCrashTrace() {
    void* frames[2];
    backtrace(frames, 2);  // the first call loads the unwinder, which allocates: never in the handler
}

// Writes lines such as "<tag>exact 1a30 /path/plugin.so". The offset is taken from the library's
// load base, so it can be looked up later wherever the library was loaded.
void WriteCrashTrace(int fd, char tag, std::uintptr_t faultAddress) {
    void* frames[kMostTraceFrames + 8];
    const int count = backtrace(frames, kMostTraceFrames + 8);
    // The handler's own frames come first: the walk starts at the faulting instruction.
    int first = 0;
    while (first < count && reinterpret_cast<std::uintptr_t>(frames[first]) != faultAddress) ++first;
    int end = count;
    if (first == count) {  // the walk did not cross the signal's frame: the faulting instruction alone
        frames[0] = reinterpret_cast<void*>(faultAddress);
        first = 0;
        end = 1;
    }
    for (int index = first, shown = 0; index < end && shown < kMostTraceFrames; ++index, ++shown) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[index]);
        Dl_info info{};
        // An address in no loaded object is written raw with an empty library name, which
        // DescribeTrace shows as "unknown".
        const bool known = dladdr(frames[index], &info) != 0 && info.dli_fname != nullptr;
        char line[512];
        std::size_t at = 0;
        line[at++] = tag;
        // The room stops one byte short of the buffer, which leaves a place for the newline; an
        // overlong path is cut.
        at = AppendText(line, at, sizeof line - 1, index == first ? "exact " : "call ");
        at = AppendHex(line, at, sizeof line - 1,
                       known ? address - reinterpret_cast<std::uintptr_t>(info.dli_fbase) : address);
        at = AppendText(line, at, sizeof line - 1, " ");
        if (known) at = AppendText(line, at, sizeof line - 1, info.dli_fname);
        line[at++] = '\n';
        // Each line is written at once, so those already out survive if a later step of the walk
        // fails.
        [[maybe_unused]] const ssize_t written = write(fd, line, at);
    }
}

// `frame` is changed only when the line parses. Everything after the second space is the library,
// so its path may contain spaces.
bool ReadTraceLine(std::string_view line, TraceFrame& frame) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view kind = line.substr(0, space);
    if (kind != "exact" && kind != "call") return false;
    line.remove_prefix(space + 1);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string hex(line.substr(0, end));
    char* parsed = nullptr;
    const unsigned long long offset = std::strtoull(hex.c_str(), &parsed, 16);
    // strtoull stops at the first character it cannot use, so the whole field must have been
    // consumed. Empty text would pass that test, hence its own check.
    if (hex.empty() || *parsed != '\0') return false;
    frame.offset = static_cast<std::uintptr_t>(offset);
    frame.exact = kind == "exact";
    frame.library = end < line.size() ? std::string(line.substr(end + 1)) : std::string();
    return true;
}

std::vector<std::string> DescribeTrace(const std::vector<TraceFrame>& frames) {
    // Static because the libdwfl session keeps a pointer to these callbacks.
    static const Dwfl_Callbacks kOffline = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo,
                                            dwfl_offline_section_address, nullptr};
    const std::unique_ptr<Dwfl, decltype(&dwfl_end)> dwfl(dwfl_begin(&kOffline), &dwfl_end);
    std::map<std::string, Dwfl_Module*> modules;
    if (dwfl) {
        for (const TraceFrame& frame : frames) {
            if (frame.library.empty() || modules.count(frame.library)) continue;
            // A library that cannot be opened is stored as null, so it is not tried again and its
            // frames fall back to the offset.
            modules[frame.library] = dwfl_report_offline(dwfl.get(), frame.library.c_str(), frame.library.c_str(), -1);
        }
        dwfl_report_end(dwfl.get(), nullptr, nullptr);
    }
    // The calls end at the first of this program's own, the one that called into the plug-in: the
    // frames beyond are the validator's.
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const TraceFrame& frame = frames[index];
        const std::string library = std::filesystem::path(frame.library).filename().string();
        // Frames from plug-in, plug-in, program, program give three lines: the first program frame
        // is kept as the caller, the second ends the list. A crash in the program itself still
        // shows two lines, since one line alone does not allow the break.
        if (index > 0 && library == program && lines.size() > 1 &&
            std::filesystem::path(frames[index - 1].library).filename() == program) {
            break;
        }
        std::string where = "#" + std::to_string(index) + " ";
        Dwfl_Module* module = modules.count(frame.library) ? modules[frame.library] : nullptr;
        Dwarf_Addr start = 0;
        // Offsets are relative to the library, so they are added to the start libdwfl gave the
        // module. A call at offset 0x1a30 is looked up at start + 0x1a2f, an exact one at start +
        // 0x1a30.
        if (module) dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
        // A return address is the instruction after the call: the call itself is one byte before.
        const Dwarf_Addr address = start + frame.offset - (frame.exact || frame.offset == 0 ? 0 : 1);
        const char* symbol = module ? dwfl_module_addrname(module, address) : nullptr;
        if (!symbol) {
            char offset[32];
            // Shows the offset as it was written, without the step back by one used for the
            // lookup.
            std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(frame.offset));
            lines.push_back(where + "?? (" + (library.empty() ? "unknown" : host::Escaped(library)) + "+" + offset +
                            ")");
            continue;
        }
        where += host::Escaped(Demangled(symbol), 120) + " (";
        // Without line information the file stays null and the text names just the library: "#0
        // Crasher::onLoad (plugin.so)" instead of "#0 Crasher::onLoad (crasher.cpp:12,
        // plugin.so)".
        int lineNumber = 0;
        const char* file = nullptr;
        if (Dwfl_Line* line = dwfl_module_getsrc(module, address))
            file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (file) {
            where += host::Escaped(std::filesystem::path(file).filename().string()) + ":" + std::to_string(lineNumber) +
                     ", ";
        }
        lines.push_back(where + host::Escaped(library) + ")");
    }
    return lines;
}

}  // namespace trendora::validate
