// Watching HOME/plugins: a plug-in's library replaced under a running host, by a copy written over
// it and by a rename, with the two builds of the Reloadable test plug-in; a build that cannot load.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>

#include "support/host_fixture.h"

namespace trendora::testing {
namespace {

const fs::path kBuildOne = fs::path(TRENDORA_TEST_PLUGIN_DIR) / "ReloadableOne.so";
const fs::path kBuildTwo = fs::path(TRENDORA_TEST_PLUGIN_DIR) / "ReloadableTwo.so";

std::uint64_t Inode(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A host watching a home that holds Reloadable.so, a copy of build one, loaded with values set.
class WatchedHost {
public:
    explicit WatchedHost(bool fresh) {
        fs::copy_file(kBuildOne, Library());
        host::HostOptions options;
        options.home = home_.Path();
        options.fresh = fresh;
        options.privateCopies = true;
        options.output = [this](host::Stream stream, std::string_view line) {
            (stream == host::Stream::Log ? log : notices).emplace_back(line);
        };
        host = std::make_unique<host::Host>(options);
        host->Plugins().SetWatching(true);
        host->Console().Execute("plugin load reloadable; reloadable_saved 42; reloadable_plain 7");
        EXPECT_TRUE(host->Plugins().IsLoaded("Reloadable"));
        log.clear();
        notices.clear();
    }

    fs::path Plugins() const { return home_.Plugins(); }
    fs::path Library() const { return home_.Plugins() / "Reloadable.so"; }

    // Runs frames until the host writes a notice that matches, 30 s of real time at most; the notice.
    std::string RunUntilNotice(const std::string& pattern) {
        const std::regex wanted(pattern);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::size_t seen = 0;
        while (std::chrono::steady_clock::now() < end) {
            host->Frames().RunFrames(1);
            for (; seen < notices.size(); ++seen) {
                if (std::regex_match(notices[seen], wanted)) return notices[seen];
            }
        }
        ADD_FAILURE() << "no notice like " << pattern << "; the notices: " << ::testing::PrintToString(notices);
        return {};
    }

    // What the plug-in's own command and drawing say about the build that runs.
    void ExpectBuild(const std::string& build) {
        log.clear();
        host->Console().Execute("reloadable_build");
        EXPECT_EQ(log, std::vector<std::string>{build});
        host->Frames().RunFrames(1);
        const auto& calls = host->Outputs().LastFrame().calls;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, build);
    }

    std::string Value(std::string_view cvar) const {
        const auto slot = host->Cvars().Find(cvar);
        return slot ? slot->Text() : "<none>";
    }

private:
    TempHome home_{std::vector<std::string>{}};  // first: it outlives the host

public:
    std::vector<std::string> log;
    std::vector<std::string> notices;
    std::unique_ptr<host::Host> host;
};

TEST(Watch, ANewBuildCopiedOrRenamedOverIsReloadedWithItsValues) {
    struct Case {
        const char* how;
        bool rename;
        bool fresh;  // the values kept do not come from the saved settings
    };
    for (const Case c : {Case{"copied over", false, false}, Case{"renamed over", true, true}}) {
        SCOPED_TRACE(c.how);
        WatchedHost run(c.fresh);
        const fs::path library = run.Library();
        const std::uint64_t inode = Inode(library);
        // A new library beside it is left alone: only loaded plug-ins are reloaded.
        fs::copy_file(kBuildTwo, run.Plugins() / "Newcomer.so");
        if (c.rename) {
            fs::copy_file(kBuildTwo, run.Plugins() / "Reloadable.so.part");
            fs::rename(run.Plugins() / "Reloadable.so.part", library);
            EXPECT_NE(Inode(library), inode);
        } else {
            fs::copy_file(kBuildTwo, library, fs::copy_options::overwrite_existing);
            EXPECT_EQ(Inode(library), inode) << "written over in place, under the running plug-in";
        }
        run.RunUntilNotice(R"(reloaded Reloadable in \d+ ms)");
        // One line says what happened: no notice of the unload and the load.
        EXPECT_EQ(run.notices.size(), 1u) << ::testing::PrintToString(run.notices);
        EXPECT_EQ(run.log, std::vector<std::string>{"build 2 loaded with reloadable_saved 42 and reloadable_plain 7"});
        run.ExpectBuild("build 2");
        EXPECT_EQ(run.Value("reloadable_saved"), "42");
        EXPECT_EQ(run.Value("reloadable_plain"), "7");
        EXPECT_FALSE(run.host->Plugins().IsLoaded("Newcomer"));
    }
}

// Another plug-in's library copied over a loaded one is loaded in its place, and the host says
// that the plug-in changed (by the class its record names), before the usual line.
TEST(Watch, AnotherPlugInCopiedOverSaysSoWhenItReloads) {
    WatchedHost run(true);
    fs::copy_file(fs::path(TRENDORA_TEST_PLUGIN_DIR) / "FailureTalker.so", run.Library(),
                  fs::copy_options::overwrite_existing);
    run.RunUntilNotice(R"(reloaded Reloadable in \d+ ms)");
    ASSERT_EQ(run.notices.size(), 2u) << ::testing::PrintToString(run.notices);
    EXPECT_EQ(
        run.notices[0],
        "plugin Reloadable: its library now holds another plug-in, \"FailureTalker\" where it held \"Reloadable\"");
    EXPECT_TRUE(run.host->Plugins().IsLoaded("Reloadable")) << "loaded under the library's name";
    EXPECT_EQ(run.host->Cvars().Find("reloadable_saved"), nullptr) << "the other plug-in registers its own";
}

TEST(Watch, ABuildThatCannotLoadIsReportedAndTheNextGoodOneLoads) {
    WatchedHost run(true);
    const std::string library = run.Library().string();
    std::ofstream(library, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');  // no ELF object
    const std::string failed = run.RunUntilNotice("reload of Reloadable failed: .*");
    EXPECT_EQ(failed, "reload of Reloadable failed: " + library + " cannot be opened: " + library +
                          ": invalid ELF header; it stays unloaded until its library changes again");
    EXPECT_FALSE(run.host->Plugins().IsLoaded("Reloadable"));
    EXPECT_EQ(run.host->Cvars().Find("reloadable_saved"), nullptr);
    run.host->Frames().RunFrames(2);
    EXPECT_TRUE(run.host->Outputs().LastFrame().calls.empty());

    fs::copy_file(kBuildTwo, library, fs::copy_options::overwrite_existing);
    run.RunUntilNotice(R"(reloaded Reloadable in \d+ ms)");
    ASSERT_TRUE(run.host->Plugins().IsLoaded("Reloadable"));
    run.ExpectBuild("build 2");
    EXPECT_EQ(run.Value("reloadable_saved"), "42");
    EXPECT_EQ(run.Value("reloadable_plain"), "7");
}

}  // namespace
}  // namespace trendora::testing
