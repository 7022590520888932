// The library group: the exported record read as the loader reads it, the plug-in object made and
// released through the record's functions, a load and an unload through the host, repeated loads
// and unloads, and the stress run's cycles.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "checks.h"
#include "trendora/entry.h"
#include "trendora/validate/stress.h"

namespace trendora::validate {
namespace {

// Judges the plug-in library by calling it directly and by running it in a host; each check takes
// a CheckContext and answers a CheckResult. CheckRecord and CheckCreate open the file with
// OpenLibrary and find the record through FindRecord; the first reads it, the second calls its two
// functions. CheckLoad and CheckReload drive a CheckedHost with console lines through Load and
// UnloadAll, and look at what the host holds before and after. CheckStress hands its context's
// settings to RunStress. In the direct checks the record is good only while the OpenLibrary lives,
// so that is declared first.
constexpr std::size_t kLongestText = 1024;

// The library opened on its own, as the loader opens it; closed when this goes.
class OpenLibrary {
public:
    // RTLD_NOW resolves the functions the library needs at once, so a missing one fails here with
    // a message and not later in a call. RTLD_LOCAL keeps its symbols out of the lookup of
    // libraries loaded afterwards.
    explicit OpenLibrary(const std::filesystem::path& file) : handle_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            const char* why = dlerror();
            // The text must not stay empty on failure: FindRecord takes an empty Error() to mean
            // that the library is open.
            error_ = why ? why : "unknown";
        }
    }
    ~OpenLibrary() {
        if (handle_) dlclose(handle_);
    }
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;

    const std::string& Error() const { return error_; }
    const PluginExportRecord* Record() const {
        return handle_ ? static_cast<const PluginExportRecord*>(dlsym(handle_, "exports")) : nullptr;
    }

private:
    void* handle_;
    std::string error_;
};

// The object the dynamic loader says holds `address`, or null.
const void* ObjectOf(const void* address) {
    // Two addresses lie in the same object when their load bases are equal; an address in no
    // loaded object, such as one on the heap, gives null.
    Dl_info info;
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Call it only inside a catch block: the bare throw rethrows the exception being handled, and with
// none it would end the process. The answer brings its own colon, so a thrown value that is no
// std::exception just leaves the sentence without a reason.
std::string WhatWasThrown() {
    try {
        throw;
    } catch (const std::exception& error) {
        return std::string(": ") + error.what();
    } catch (...) {
        return {};
    }
}

// Opens the library and finds its record; a failed check when either cannot be had.
std::optional<CheckResult> FindRecord(const CheckContext& context, const OpenLibrary& library,
                                      const PluginExportRecord*& record) {
    Tell(context.beat, "open the library");
    if (!library.Error().empty()) return CheckResult::Fail("the library cannot be opened: " + library.Error());
    record = library.Record();
    if (!record) return CheckResult::Fail("the library exports no \"exports\" record: it is not a plug-in");
    return std::nullopt;
}

// Loads the plug-in on a checked host, and whatever it loads itself.
bool Load(CheckedHost& run, const std::string& plugin) {
    run.Line("plugin load " + plugin);
    run.Settle();
    // Success is judged by the host's own list, not by what was printed.
    return run.Host().Plugins().IsLoaded(plugin);
}

// Unloads the plug-in, then whatever is left, in reverse load order.
void UnloadAll(CheckedHost& run, const std::string& plugin) {
    run.Line("plugin unload " + plugin);
    // A copy of the names, since the unloads below change the host's list. Going backwards, a
    // plug-in goes before those loaded ahead of it, which it may rely on.
    const std::vector<std::string> left = run.Host().Plugins().LoadedPlugins();
    for (auto name = left.rbegin(); name != left.rend(); ++name) run.Line("plugin unload " + *name);
    run.Settle();
}

std::string Others(const host::Host& host, const std::string& plugin) {
    std::string others;
    for (const std::string& name : host.Plugins().LoadedPlugins()) {
        if (name != plugin) others += (others.empty() ? "" : ", ") + name;
    }
    return others;
}

}  // namespace

// [SECTION] library.record

CheckResult CheckRecord(const CheckContext& context) {
    const OpenLibrary library(context.library);
    const PluginExportRecord* record = nullptr;
    if (auto failed = FindRecord(context, library, record)) return *failed;

    std::vector<std::string> problems;
    Dl_info info;
    void* entry = nullptr;  // the record's entry in the symbol table
    // The symbol table gives the record's size without reading the record, so this comes before
    // any field is touched: a record shorter than the struct ends the check, since its last fields
    // would lie past its end. A longer one is noted and read on. Without a symbol or a size, the
    // test is passed over.
    const bool described = dladdr1(record, &info, &entry, RTLD_DL_SYMENT) != 0;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    if (described && symbol && symbol->st_size != 0 && symbol->st_size != sizeof(PluginExportRecord)) {
        const std::string size = std::to_string(symbol->st_size);
        if (symbol->st_size < sizeof(PluginExportRecord)) {
            return CheckResult::Fail("exports record: " + size + " bytes, not " +
                                     std::to_string(sizeof(PluginExportRecord)) + ": cut short, it cannot be read");
        }
        problems.push_back(size + " bytes, not " + std::to_string(sizeof(PluginExportRecord)));
    }
    if (record->interfaceVersion != frame::kInterfaceVersion) {
        problems.push_back("built for plug-in interface " + std::to_string(record->interfaceVersion) +
                           ", this host speaks " + std::to_string(frame::kInterfaceVersion));
    }
    if (record->padding0 != 0 || record->padding1 != 0) problems.push_back("its padding is not zero");
    const void* object = ObjectOf(record);
    const struct {
        const char* name;
        const char* text;
    } texts[] = {{"sourcePath", record->sourcePath},
                 {"className", record->className},
                 {"displayName", record->displayName},
                 {"versionText", record->versionText}};
    for (const auto& [name, text] : texts) {
        if (!text) {
            problems.push_back(std::string(name) + " is null");
        } else if (ObjectOf(text) != object) {
            // Tested before the text is read, so a stray pointer is reported and not followed.
            problems.push_back(std::string(name) + " points outside the library");
        } else if (strnlen(text, kLongestText) == kLongestText) {
            // strnlen stops at the limit: a text of 1023 bytes and its end passes, while one with
            // no end in the first 1024 bytes is refused.
            problems.push_back(std::string(name) + " is no text of under " + std::to_string(kLongestText) + " bytes");
        } else if (*text == '\0') {
            problems.push_back(std::string(name) + " is empty");
        }
    }
    const struct {
        const char* name;
        const void* function;
    } functions[] = {{"create function (getPlugin)", reinterpret_cast<const void*>(record->createFunction)},
                     {"delete function (deleteMe)", reinterpret_cast<const void*>(record->deleteFunction)}};
    for (const auto& [name, function] : functions) {
        if (!function) {
            problems.push_back(std::string("no ") + name);
        } else if (ObjectOf(function) != object) {
            problems.push_back(std::string("its ") + name + " points outside the library");
        }
    }
    if (!problems.empty()) {
        std::string text = "exports record: ";
        for (std::size_t index = 0; index < problems.size(); ++index) text += (index ? "; " : "") + problems[index];
        return CheckResult::Fail(text);
    }
    return CheckResult::Pass("interface " + std::to_string(record->interfaceVersion) + ", \"" + record->displayName +
                             "\" " + record->versionText + ", class " + record->className);
}

// [SECTION] library.create

CheckResult CheckCreate(const CheckContext& context) {
    const OpenLibrary library(context.library);
    const PluginExportRecord* record = nullptr;
    if (auto failed = FindRecord(context, library, record)) return *failed;
    // Gives the instance and an empty text, or null and the reason when getPlugin threw. Callers
    // look at the text first, since a null without one means that getPlugin itself returned null.
    auto create = [&](const char* when) -> std::pair<PluginInstance*, std::string> {
        Tell(context.beat, std::string("getPlugin, ") + when);
        try {
            return {record->createFunction(), {}};
        } catch (...) {
            return {nullptr, "getPlugin threw" + WhatWasThrown() + " (" + when + ")"};
        }
    };
    auto release = [&](const char* when) -> std::string {
        Tell(context.beat, std::string("deleteMe, ") + when);
        try {
            record->deleteFunction();
            return {};
        } catch (...) {
            return "deleteMe threw" + WhatWasThrown() + " (" + when + ")";
        }
    };

    const auto [first, firstThrew] = create("the first call");
    if (!firstThrew.empty()) return CheckResult::Fail(firstThrew);
    if (!first) return CheckResult::Fail("getPlugin returned no instance");
    if (!*first) return CheckResult::Fail("getPlugin made no plug-in object");
    PluginInstance object = *first;  // the host's own copy
    const auto [second, secondThrew] = create("a second call");
    if (!secondThrew.empty()) return CheckResult::Fail(secondThrew);
    // Both the address of the instance and the object it holds must match: the library has to hand
    // out its one holder again and make nothing new.
    if (second != first || !second || second->get() != object.get()) {
        return CheckResult::Fail("a second getPlugin gave another object: one library makes one plug-in object");
    }
    if (const std::string threw = release("after two calls"); !threw.empty()) return CheckResult::Fail(threw);
    // The copy in object accounts for one reference. A count of 2 after deleteMe is thus reported
    // as 1 other reference, held somewhere beyond this function.
    if (object.use_count() != 1) {
        return CheckResult::Fail("deleteMe left " + std::to_string(object.use_count() - 1) +
                                 " other reference(s) to the object: the library must drop its own");
    }
    Tell(context.beat, "the object released");
    object.reset();  // its destructor runs in the library, which is still open

    // By now no reference to the first object is left, so this call has to build a new one; it
    // shows that the library can still be used after deleteMe.
    const auto [again, againThrew] = create("after a release");
    if (!againThrew.empty()) return CheckResult::Fail(againThrew);
    if (!again || !*again) return CheckResult::Fail("getPlugin made no object after the first was released");
    PluginInstance remade = *again;
    if (const std::string threw = release("after a release"); !threw.empty()) return CheckResult::Fail(threw);
    remade.reset();
    return CheckResult::Pass("one object for every getPlugin, released by deleteMe, made again after");
}

// [SECTION] library.load

CheckResult CheckLoad(const CheckContext& context) {
    CheckedHost run(context.HostOptions());
    if (!Load(run, context.plugin)) {
        CheckResult result = CheckResult::Fail("the host does not load it: " + run.Watch().LastLine());
        // Set for a plug-in that does not load, but not for the later failures of this check,
        // where loading itself worked.
        result.blocks = true;
        return result;
    }
    run.Frames(2);
    run.CheckFaults();
    // Taken while the plug-in is loaded, as the closing message needs both this and the other
    // names after UnloadAll.
    const Footprint held = run.Held();
    const std::string others = Others(run.Host(), context.plugin);
    UnloadAll(run, context.plugin);
    run.Frames(1);
    run.CheckFaults();
    if (run.Ok() && !run.Held().Empty()) run.Fail(run.Held().Describe() + " are left after unloading");
    return Finish(run, "holds " + held.Describe() + (others.empty() ? "" : " (it loads " + others + " too)") +
                           "; nothing left after unloading");
}

// [SECTION] library.reload

CheckResult CheckReload(const CheckContext& context) {
    CheckedHost run(context.HostOptions());
    const std::uint64_t loads = context.Amount().reloads;
    std::optional<Footprint> first;
    std::uint64_t inPlace = 0;
    // The first call only sets the yardstick; each later one must find the same footprint. A
    // registration that outlives an unload or is made twice shows up as a difference.
    auto compare = [&](const std::string& when) {
        const Footprint held = run.Held();
        if (!first) first = held;
        if (run.Ok() && held != *first) {
            run.Fail(when + " it holds " + held.Describe() + "; after the first load it held " + first->Describe());
        }
    };
    // Stops after the first load that fails. Even loads also reload in place: with 5 loads that is
    // loads 2 and 4, so the closing line tells of 5 loads and 2 reloads.
    for (std::uint64_t load = 1; load <= loads && run.Ok(); ++load) {
        run.SetWhere("load " + std::to_string(load));
        if (!Load(run, context.plugin)) run.Fail("it did not load: " + run.Watch().LastLine());
        run.CheckFaults();
        compare("loaded");
        if (load % 2 == 0) {
            ++inPlace;
            run.Line("plugin load " + context.plugin);  // a reload in place: unloaded, loaded again
            run.Settle();
            run.CheckFaults();
            compare("loaded again in place,");
        }
        run.Frames(2);
        UnloadAll(run, context.plugin);
        run.Frames(1);
        run.CheckFaults();
        if (run.Ok() && !run.Held().Empty()) run.Fail(run.Held().Describe() + " are left after unloading");
    }
    run.SetWhere({});
    return Finish(run, std::to_string(loads) + " loads and unloads, " + std::to_string(inPlace) +
                           " reloads in place: the same registrations each time, none left after");
}

// [SECTION] library.stress

CheckResult CheckStress(const CheckContext& context) {
    StressOptions options;
    options.home = context.home;
    options.plugins = {context.plugin};
    options.cycles = context.Amount().stressCycles;
    options.seed = context.seed;
    options.beat = context.beat;
    options.forward = context.forward;
    const StressReport report = RunStress(options);
    // The counts below are used only when the run came through; otherwise its error is the whole
    // answer.
    if (!report.outcome) return CheckResult::Fail(report.outcome.Error());
    return CheckResult::Pass(std::to_string(report.cycles) + " cycles: " + std::to_string(report.steps) + " steps, " +
                             std::to_string(report.commands) + " command lines, " + std::to_string(report.cvarSets) +
                             " cvar sets, " + std::to_string(report.frames) + " frames");
}

}  // namespace trendora::validate
