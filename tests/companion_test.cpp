// The companion plug-in, loaded for real: its entry contract, its twenty cvars, the inversion lock
// and its settings page.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "support/host_fixture.h"
#include "trendora/entry.h"
#include "trendora/host/settings_pages.h"
#include "trendora/text_tools.h"

namespace trendora::testing {
namespace {

// [SECTION] Entry contract, through the library itself

class Library {
public:
    // RTLD_NOW resolves every undefined function at load, so a library with a missing one fails
    // here and not at its first call. RTLD_LOCAL keeps its symbols out of the global scope, which
    // is why the tests ask for them through the handle. A failed load leaves the handle null.
    explicit Library(const std::string& name)
        : handle_(dlopen((fs::path(TRENDORA_PLUGIN_DIR) / (name + ".so")).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    // What Symbol returned points into the library's memory, so records and functions taken from
    // it are valid only while this object is in scope.
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    // Null stands both for a library that did not load and for a name it does not have; the tests
    // assert on the record before they read it.
    void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

private:
    void* handle_;
};

TEST(EntryContract, RecordDescribesTheLibrary) {
    for (const auto& [library, className, displayName] :
         std::array<std::array<std::string, 3>, 1>{{{"Trendora", "Trendora", "Trendora"}}}) {
        // Loaded anew in each turn and closed at its end; the record below lives inside the
        // library and must not be kept past the turn.
        Library lib(library);
        // "exports" names a data object, so the symbol's address is the record itself and nothing
        // is called to get it.
        const auto* record = static_cast<const PluginExportRecord*>(lib.Symbol("exports"));
        ASSERT_NE(record, nullptr) << library;
        EXPECT_EQ(record->interfaceVersion, 95);
        EXPECT_EQ(record->padding0, 0u);
        EXPECT_EQ(record->padding1, 0u);
        EXPECT_STREQ(record->className, className.c_str());
        EXPECT_STREQ(record->displayName, displayName.c_str());
        EXPECT_STREQ(record->versionText, "2.0");
        EXPECT_EQ(record->pluginTypeFlags, 1u);
        // The path before the file name depends on where the tree was built, so only the file name
        // is looked for.
        EXPECT_NE(std::string(record->sourcePath).find(library + ".cpp"), std::string::npos);
        // The two functions can be reached through the record or by their exported names;
        // comparing addresses makes sure both ways lead to the same code.
        EXPECT_EQ(reinterpret_cast<void*>(record->createFunction), lib.Symbol("getPlugin"));
        EXPECT_EQ(reinterpret_cast<void*>(record->deleteFunction), lib.Symbol("deleteMe"));
        // The base class travels with each library.
        EXPECT_NE(lib.Symbol("_ZTVN9BakkesMod6Plugin15BakkesModPluginE"), nullptr);
        // dlsym knows C++ functions only by their mangled names, so a change to the namespace,
        // class or signature of this method changes the string needed here.
        EXPECT_NE(lib.Symbol("_ZN9BakkesMod6Plugin15BakkesModPlugin6onLoadEv"), nullptr);
    }
}

// Follows the ownership of the plug-in object by its reference count. The library keeps one shared
// pointer in a slot of its own, createFunction hands out the slot's address, and deleteFunction
// empties the slot, which destroys the object only if no one else holds a copy.
TEST(EntryContract, OneObjectPerLibraryUntilDeleted) {
    Library lib("Trendora");
    auto* record = static_cast<const PluginExportRecord*>(lib.Symbol("exports"));
    ASSERT_NE(record, nullptr);

    record->deleteFunction();  // on an empty instance: nothing happens
    PluginInstance* first = record->createFunction();
    PluginInstance* second = record->createFunction();
    // Equal addresses mean that both calls gave the same slot, not two pointers to one object; the
    // count of 1 below shows that the second call added no owner.
    ASSERT_EQ(first, second);
    ASSERT_TRUE(*first);
    EXPECT_EQ(first->use_count(), 1);

    PluginInstance hostCopy = *first;  // the host's own copy keeps the object alive
    // A weak pointer watches the object without keeping it alive, so it can tell when the last
    // owner has gone.
    std::weak_ptr<BakkesMod::Plugin::BakkesModPlugin> watch = hostCopy;
    record->deleteFunction();
    // The slot itself is still there to be read after the delete; only what it held has been let
    // go. The object lives on through hostCopy, so the watch has not expired.
    EXPECT_FALSE(*first);
    EXPECT_FALSE(watch.expired());
    record->deleteFunction();  // twice in a row: nothing happens
    hostCopy.reset();
    // hostCopy was the last owner. It has to let go before the library is closed, as the code that
    // destroys the object is in the library.
    EXPECT_TRUE(watch.expired());

    PluginInstance* again = record->createFunction();  // a fresh object after deleteMe
    EXPECT_TRUE(*again);
    // Empties the slot again, so that no object outlives the library when lib closes it at the end
    // of the test.
    record->deleteFunction();
}

// [SECTION] Cvars and lock, in the host

class CompanionTest : public HostTest {
protected:
    CompanionTest() : HostTest({"Trendora"}) {}
};

// Reads through the wrapper and not the host's own cvar object, so that the getters' conversions
// to float, int and bool are what is tested.
CVarWrapper Read(host::Host& host, std::string_view name) { return CVarWrapper(host.Cvars().TicketOf(name), {}); }

// The twenty rows as the companion must register them, written out here on their own: name, default
// text, description, bounds (both in force on every row) and the flags: searchable, and kept in the
// saved settings.
struct CvarRow {
    const char* name;
    // Compared as text and not as a number: a default registered as "0.670" would fail against
    // "0.67".
    const char* defaultText;
    const char* description;
    float lower;
    float upper;
    bool searchable;
    bool saved;
};
// The order of the rows matters, since the test compares row i with the i-th registered cvar. A
// cvar added to the companion also changes the count of 20 in the test without a settings folder
// and the sum in the test of both pages.
const CvarRow kTwentyRows[] = {
    {"GraphToggleRender", "1", "Toggle graph rendering", 0, 1, true, true},
    {"GraphTogglePlayback", "1", "Toggle graph animation", 0, 1, true, true},
    {"Graph_Top", "100", "Graph offset from top", 0, 1500, true, true},
    {"Graph_Left", "100", "Graph offset from left", 0, 2000, true, true},
    {"Graph_Width", "700", "Graph width", 0, 2000, true, true},
    {"Graph_Height", "350", "Graph height", 0, 1500, true, true},
    {"Graph_MinVal", "-6000", "Min graph value floor", -40000, 40000, true, true},
    {"Graph_MaxVal", "6000", "Max graph value ceiling", -40000, 40000, true, true},
    {"Graph_Adjust_Range", "0", "Shift the graph range up or down", -40000, 40000, true, true},
    {"GraphToggleSliderInvert", "1", "Toggle min/max slider inversion lock", 0, 1, true, true},
    {"Graph_MaxSteps", "500", "Number of steps to display in the graph", 0, 1000, true, true},
    {"Graph_Reference_Steps", "3", "Gap between each reference value", -1, 4, true, true},
    {"Graph_MinMax_Precision", "1", "Precision of min/max display", 0, 4, true, true},
    {"Graph_Bar_Thickness", "0.67", "Graph bar thickness", 0, 1, true, true},
    {"Graph_Opacity", "1", "Graph opacity", 0, 1, true, true},
    {"Graph_Background_Opacity", "0.4", "Background opacity", 0, 1, true, true},
    {"Graph_Label_Size", "2", "Size of labels", 0, 4, true, true},
    {"GraphToggleVertices", "0", "Toggle graph vertices", 0, 1, true, true},
    {"Graph_Wrap_Text", "0", "Wrap text at edge of screen", 0, 1, true, true},
    {"Graph_Text_Shadow", "1", "Draw dropshadow under text", 0, 1, true, true},
};

TEST_F(CompanionTest, RegistersTheTwentyCvarsWithDefaultsBoundsAndFlags) {
    Run("plugin load trendora");
    ASSERT_TRUE(Host().Plugins().IsLoaded("Trendora"));
    const auto cvars = Host().Cvars().All();
    // Has to stop the test on a mismatch: the loop runs over the registered cvars and indexes the
    // table with the same number, so a longer list would read past the table's end.
    ASSERT_EQ(cvars.size(), std::size(kTwentyRows));
    for (std::size_t i = 0; i < cvars.size(); ++i) {
        const CvarRow& want = kTwentyRows[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(cvars[i]->Name(), want.name);  // in registration order
        EXPECT_EQ(cvars[i]->Text(), want.defaultText);
        EXPECT_EQ(cvars[i]->Description(), want.description);
        // Both sides are optionals, so a cvar registered without a bound fails here just as one
        // with the wrong bound does.
        EXPECT_EQ(cvars[i]->Min(), std::optional<float>(want.lower));
        EXPECT_EQ(cvars[i]->Max(), std::optional<float>(want.upper));
        // Each owner is compared with that of the first cvar, which shows that they share one
        // owner without saying which.
        EXPECT_EQ(cvars[i]->Owner(), cvars[0]->Owner());
        // The registration is looked at apart from the current text checked above. The two agree
        // here only because nothing has been set since loading.
        const std::optional<host::CvarRegistration> registered = Host().Cvars().Registration(want.name);
        ASSERT_TRUE(registered);
        EXPECT_EQ(registered->defaultText, want.defaultText);
        EXPECT_EQ(registered->searchable, want.searchable);
        EXPECT_EQ(registered->save, want.saved);
    }
    struct Reading {
        std::string_view name;
        double value;  // as read with the cvar's own getter
    };
    // The int getter is expected to cut off the fraction and the bool getter to be true for
    // anything but zero: 0.67 reads as 0.67f, 0 and true. The value is written 0.67f so that going
    // through double and back gives the same float.
    for (const Reading& row :
         {Reading{"Graph_Bar_Thickness", 0.67f}, Reading{"Graph_Label_Size", 2.0}, Reading{"Graph_Reference_Steps", 3},
          Reading{"GraphToggleVertices", 0}, Reading{"Graph_Top", 100}, Reading{"Graph_MinVal", -6000}}) {
        const CVarWrapper cvar = Read(Host(), row.name);
        EXPECT_EQ(cvar.getFloatValue(), static_cast<float>(row.value)) << row.name;
        EXPECT_EQ(cvar.getIntValue(), static_cast<int>(row.value)) << row.name;
        EXPECT_EQ(cvar.getBoolValue(), row.value != 0) << row.name;
    }
}

TEST_F(CompanionTest, BoundsClampEverySet) {
    Run("plugin load trendora");
    struct Case {
        std::string_view set;
        std::string_view cvar;
        std::string_view stored;
    };
    // A value outside the bounds is moved to the nearer one, not refused: 1501 becomes 1500 and -5
    // becomes -1. A value on the bound stays, as 2000 does for the width, and -1e40, too large for
    // a float, still ends at -40000.
    for (const Case& c :
         {Case{"Graph_Reference_Steps -1", "Graph_Reference_Steps", "-1"},
          Case{"Graph_Reference_Steps -5", "Graph_Reference_Steps", "-1"}, Case{"Graph_Top 99999", "Graph_Top", "1500"},
          Case{"Graph_Height 1501", "Graph_Height", "1500"}, Case{"Graph_Left 2001", "Graph_Left", "2000"},
          Case{"Graph_Width 2000", "Graph_Width", "2000"},
          Case{"Graph_Adjust_Range -1e40", "Graph_Adjust_Range", "-40000"},
          Case{"Graph_Opacity 0.25", "Graph_Opacity", "0.25"}}) {
        Run(c.set);
        EXPECT_EQ(Value(c.cvar), c.stored) << c.set;
    }
    // Registration does not order the pair: the lock is off, the floor may pass the ceiling.
    Run("GraphToggleSliderInvert 0; Graph_MinVal 500; Graph_MaxVal 100");
    // With the lock on, the ceiling of 100 would have replaced this floor by -100.
    EXPECT_EQ(Value("Graph_MinVal"), "500");
}

// With the lock on, a change of the ceiling writes its negative to the floor, and so does turning
// the lock on. Setting the floor does not touch the ceiling, and turning the lock off leaves both
// as they are.
TEST_F(CompanionTest, InversionLock) {
    struct Case {
        const char* name;
        const char* line;  // run after loading, with the defaults in place
        // The floor's text after the line has run. Being text, it also checks how the negated
        // number is printed: -0.67 without further digits.
        const char* minVal;
    };
    const Case cases[] = {
        {"lock on, ceiling 900", "Graph_MaxVal 900", "-900"},
        {"lock on, negative ceiling", "Graph_MaxVal -500", "500"},
        {"lock on, fractional ceiling", "Graph_MaxVal 0.67", "-0.67"},
        {"lock off, ceiling 900", "GraphToggleSliderInvert 0; Graph_MaxVal 900", "-6000"},
        {"turning the lock on applies it at once",
         "GraphToggleSliderInvert 0; Graph_MinVal -100; Graph_MaxVal 300; GraphToggleSliderInvert 1", "-300"},
        {"turning the lock off changes nothing", "Graph_MaxVal 700; GraphToggleSliderInvert 0", "-700"},
        {"a floor set by hand stays until the ceiling moves", "Graph_MinVal -10", "-10"},
        {"the ceiling moving again", "Graph_MinVal -10; Graph_MaxVal 20", "-20"},
    };
    for (const Case& c : cases) {
        // A reload keeps the saved values of the case before: the defaults are put back by hand.
        Run("plugin load trendora");
        // With the lock off the two values are set independently of each other. Turning it on
        // again then writes -6000, which is the floor already there, so each case starts from the
        // defaults with the lock on.
        Run("GraphToggleSliderInvert 0; Graph_MinVal -6000; Graph_MaxVal 6000; GraphToggleSliderInvert 1");
        Run(c.line);
        EXPECT_EQ(Value("Graph_MinVal"), c.minVal) << c.name;
    }
}

TEST_F(CompanionTest, ThePrintedValueAnswersTheConsole) {
    Run("plugin load trendora");
    // Throws away what loading wrote to the log, so that the comparison below sees this one line's
    // output.
    TakeLog();
    Run("Graph_MaxVal 900; Graph_MinVal");
    // Setting a cvar prints nothing and a name alone prints its value. That it is -900 already
    // shows that the lock acts before the next command of the same line.
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Graph_MinVal = -900"});
}

TEST_F(CompanionTest, UnloadRemovesCvarsAndTheLockWithThem) {
    Run("plugin load trendora");
    // Taken before the unload, because the name can no longer be found afterwards; this copy keeps
    // the cvar around to be looked at.
    const auto maxVal = Host().Cvars().Find("Graph_MaxVal");
    Run("plugin unload trendora");
    EXPECT_FALSE(Host().Plugins().IsLoaded("Trendora"));
    EXPECT_TRUE(Host().Cvars().All().empty());
    EXPECT_EQ(Host().Plugins().BindingCount(), 0u);
    // A cvar may outlive its plug-in in someone's hands, as here. Its bindings must have lost
    // their callbacks, or a later set would call into a library that has been unloaded.
    for (const auto& binding : maxVal->Bindings()) EXPECT_FALSE(binding.callback);
    TakeNotices();
    Run("Graph_MaxVal 900");  // nothing of the plug-in is left to run
    EXPECT_EQ(TakeNotices(),
              std::vector<std::string>{"Unknown command: Graph_MaxVal; no plug-in is loaded (plugin load "
                                       "NAME loads one: Trendora)"});
}

// [SECTION] Settings page

const std::vector<std::string> kGraphsPage = {"GRAPHS",
                                              "1|Render|GraphToggleRender",
                                              "7|",
                                              "1|Animate|GraphTogglePlayback",
                                              "",
                                              "",
                                              "8|",
                                              "",
                                              "",
                                              "9|POSITION / SCALE / RANGE",
                                              "9|ctrl + left click to input a specific value",
                                              "5|Position Top|Graph_Top|0|1500",
                                              "5|Position Left|Graph_Left|0|2000",
                                              "5|Width|Graph_Width|0|2000",
                                              "5|Height|Graph_Height|0|1500",
                                              "1|Lock sliders inverted|GraphToggleSliderInvert",
                                              "10|!GraphToggleSliderInvert",
                                              "4|Min Value|Graph_MinVal|-40000|40000",
                                              "11|",
                                              "4|Max Value|Graph_MaxVal|-40000|40000",
                                              "4|Range Shift|Graph_Adjust_Range|-40000|40000",
                                              "",
                                              "",
                                              "8|",
                                              "",
                                              "",
                                              "1|Draw vertices (line graph)|GraphToggleVertices",
                                              "7|",
                                              "1|Wrap text|Graph_Wrap_Text",
                                              "7|",
                                              "1|Text shadow|Graph_Text_Shadow",
                                              "5|Steps (line graph)|Graph_MaxSteps|0|1000",
                                              "5|Min/Max Display Precision|Graph_MinMax_Precision|0|4",
                                              "5|Reference line steps|Graph_Reference_Steps|-1|4",
                                              "4|Bar Thickness (bar graphs)|Graph_Bar_Thickness|0|1",
                                              "4|Opacity|Graph_Opacity|0|1",
                                              "4|Background Opacity|Graph_Background_Opacity|0|1",
                                              "4|Label Size|Graph_Label_Size|0|4"};

// Loads the plug-in twice over an older page. Comparing the whole file catches a write that does
// not cut the file off, which would leave x's at the end, and one that appends, which would double
// the page.
TEST_F(CompanionTest, WritesTheGraphsPageByteForByteAndTheHostReadsIt) {
    const fs::path page = home_.Settings() / "Z_Trendora_Z.set";
    {
        // The block around the stream closes it, so the x's are in the file before the plug-in
        // loads.
        std::ofstream longer(page, std::ios::binary);
        longer << std::string(5000, 'x');  // an older, longer page leaves no trace
    }
    Run("plugin load trendora");
    ASSERT_EQ(kGraphsPage.size(), 38u);
    EXPECT_EQ(ReadFile(page), PageBytes(kGraphsPage));
    Run("plugin load trendora");
    EXPECT_EQ(ReadFile(page), PageBytes(kGraphsPage));

    // The refresh that follows the page reads it without a complaint.
    for (const std::string& notice : TakeNotices())
        EXPECT_EQ(notice.find("Z_Trendora_Z.set"), std::string::npos) << notice;
    ASSERT_EQ(Host().Cvars().SettingsPages().size(), 1u);
    const auto& read = Host().Cvars().SettingsPages()[0];
    EXPECT_EQ(read.title, "GRAPHS");
    // The first of the 38 lines is the title. Each other line counts as a widget, the eight blank
    // ones included.
    EXPECT_EQ(read.widgets.size(), 37u);
}

// Both pages as the host reads them, against the cvars as registered: a slider's cvar and bounds,
// a checkbox's cvar (0..1), a button's cvar settings within bounds. A page and its cvars cannot
// drift apart.
class BothPlugins : public HostTest {};

TEST_F(BothPlugins, PagesNameRegisteredCvarsWithTheirBounds) {
    Run("plugin load trendora");
    Run("plugin load trendoraexamples");
    ASSERT_EQ(Host().Cvars().SettingsPages().size(), 2u);
    // Counts what was really compared; without it, pages whose widgets were not recognised would
    // pass with nothing checked.
    int checked = 0;
    for (const host::SettingsPage& page : Host().Cvars().SettingsPages()) {
        for (const host::Widget& widget : page.widgets) {
            const std::string where = page.file + ":" + std::to_string(widget.line);
            // Reports an unknown name and returns the null to the caller, which moves on to the
            // next widget, so one run tells of all the wrong names.
            const auto registered = [&](const std::string& name) {
                const auto& cvar = Host().Cvars().Find(name);
                EXPECT_TRUE(cvar) << where << ": " << name << " is not registered";
                return cvar;
            };
            if (widget.code == host::kCheckbox) {
                // The fields start after the code: in "5|Position Top|Graph_Top|0|1500" field 0 is
                // the label, 1 the cvar, and 2 and 3 the bounds.
                const auto cvar = registered(widget.fields.at(1));
                if (!cvar) continue;
                EXPECT_EQ(cvar->Min(), 0.0f) << where;
                EXPECT_EQ(cvar->Max(), 1.0f) << where;
                ++checked;
            } else if (widget.code == host::kFloatSlider || widget.code == host::kIntSlider) {
                const auto cvar = registered(widget.fields.at(1));
                if (!cvar) continue;
                EXPECT_EQ(cvar->Min(), std::stof(widget.fields.at(2))) << where;
                EXPECT_EQ(cvar->Max(), std::stof(widget.fields.at(3))) << where;
                ++checked;
            } else if (widget.code == host::kButton) {
                // "GRAPHTEST 0; Graph_MaxVal 6000; ...": each cvar set lands as written.
                for (const std::string_view part : text::Split(widget.fields.at(1), ';')) {
                    std::vector<std::string_view> words = text::Split(text::Trim(part), ' ');
                    // Two spaces in a row give an empty word between them, which would make a set
                    // of two words look like three and be passed over.
                    std::erase(words, std::string_view());
                    // Only a part of the form NAME VALUE whose name is a registered cvar is
                    // compared; other commands on a button are passed over and not counted.
                    if (words.size() != 2 || !Host().Cvars().Find(words[0])) continue;
                    const auto& cvar = Host().Cvars().Find(words[0]);
                    const float value = std::stof(std::string(words[1]));
                    // A cvar without a bound is compared with the value itself, which passes.
                    EXPECT_GE(value, cvar->Min().value_or(value)) << where << ": " << part;
                    EXPECT_LE(value, cvar->Max().value_or(value)) << where << ": " << part;
                    ++checked;
                }
            }
        }
    }
    // The Graphs page gives 20, from 6 checkboxes and 14 sliders; the other 16 come from the
    // examples' page and its buttons. Adding or removing a control means changing the sum.
    EXPECT_EQ(checked, 20 + 16) << "every slider, checkbox and button setting was checked";
}

class CompanionWithoutSettingsFolder : public HostTest {
protected:
    // The false leaves the settings folder out of the home, which the test relies on when it
    // checks that none has appeared.
    CompanionWithoutSettingsFolder() : HostTest({"Trendora"}, false) {}
};

TEST_F(CompanionWithoutSettingsFolder, LoadsWithoutWritingOrCreatingAnything) {
    Run("plugin load trendora");
    EXPECT_TRUE(Host().Plugins().IsLoaded("Trendora"));
    EXPECT_EQ(Host().Cvars().All().size(), 20u);
    EXPECT_FALSE(fs::exists(home_.Settings()));
    // The refresh was still asked for, once: the host reports the missing folder once.
    const auto notices = TakeNotices();
    // Counts the lines that mention the folder, so other notices do not matter but a second report
    // of the same thing fails.
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const std::string& line) { return line.find("settings folder") != std::string::npos; }),
              1);
}

}  // namespace
}  // namespace trendora::testing
