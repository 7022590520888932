#include "plugin_watch.h"

#include <elf.h>
#include <sys/stat.h>

#include <vector>

#include "library_file.h"
#include "loader.h"
#include "registry.h"

namespace trendora::host {
namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(50);
constexpr auto kStillFor = std::chrono::milliseconds(200);
// A linker makes its output file first and may write it a while later: a library that is empty or
// cut short is taken for one still being written, and tried only once still for this long.
constexpr auto kStillIfUnfinished = std::chrono::seconds(3);

}  // namespace

void PluginWatch::SetOn(bool on) {
    on_ = on;
    files_.clear();
    if (!on) {
        failed_.clear();
        return;
    }
    lastLook_ = {};
    Look();  // how the libraries are now
}

std::filesystem::path PluginWatch::LibraryOf(const std::string& plugin) const { return folder_ / (plugin + ".so"); }

PluginWatch::Stamp PluginWatch::StampOf(const std::string& plugin) const {
    const std::string file = LibraryOf(plugin).string();
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return {};
    return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

bool PluginWatch::Unfinished(const std::string& plugin, const Stamp& stamp) const {
    return stamp.exists && (stamp.size < sizeof(Elf64_Ehdr) || !CheckLibraryFile(LibraryOf(plugin)).Ok());
}

void PluginWatch::Look() {
    if (!on_ || looking_) return;
    looking_ = true;
    const Clock::time_point now = Clock::now();
    std::set<std::string> watched = failed_;
    for (const std::string& name : loader_.Names()) watched.insert(name);
    std::erase_if(files_, [&](const auto& entry) { return !watched.contains(entry.first); });
    // A plug-in loaded since the last look is watched from how its library is now.
    for (const std::string& name : watched) files_.try_emplace(name, FileState{StampOf(name), now, false});

    std::vector<std::string> settled;
    if (now - lastLook_ >= kLookEvery) {
        lastLook_ = now;
        for (auto& [name, state] : files_) {
            const Stamp stamp = StampOf(name);
            if (stamp != state.seen) {
                state = {stamp, now, true};
            } else if (state.changing && now - state.changed >= kStillFor &&
                       (now - state.changed >= kStillIfUnfinished || !Unfinished(name, stamp))) {
                state.changing = false;
                if (stamp.exists) settled.push_back(name);  // a library taken away leaves its plug-in as it is
            }
        }
    }
    for (const std::string& name : settled) Reload(name);
    looking_ = false;
}

void PluginWatch::Reload(const std::string& plugin) {
    const Clock::time_point start = Clock::now();
    std::map<std::string, std::string> values;
    for (const auto& cvar : registry_.Cvars()) {
        if (loader_.NameOf(cvar->Owner()) == plugin) values[cvar->Name()] = cvar->Text();
    }
    host_.KeepValues(plugin, values);
    if (const Result<> reloaded = loader_.Reload(plugin); !reloaded) {
        failed_.insert(plugin);
        host_.Print(Stream::Notice, "reload of " + plugin + " failed: " + reloaded.Error() +
                                        "; it stays unloaded until its library changes again");
        return;
    }
    failed_.erase(plugin);
    host_.DropKeptValues(plugin);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    host_.Print(Stream::Notice, "reloaded " + plugin + " in " + std::to_string(took) + " ms");
}

}  // namespace trendora::host
