/*
 * Runs CMacroStore against real files in a test folder and compares its results with what it
 * leaves there. The store keeps a list file of names and Guids, while a macro's events live in a
 * separate file found through its Guid, which need not exist until events are saved. Macros are
 * addressed by list index, and key assignments carry that same index, so a deletion has to
 * renumber assignments both in memory and in the profiles on disk. The tests cover naming, limits,
 * refusals, import and export, failing writes and that renumbering.
 */
#include "macros/macro_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>

#include "platform/atomic_file.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"
#include "test_folder.h"

namespace m640::macros {
namespace {

using profiles::CJsonFile;
using profiles::KeyAssignItem;
using profiles::KeyFunction;
using profiles::testing::Exists;
using profiles::testing::ReadBytes;
using profiles::testing::TestFolder;
using profiles::testing::WriteText;
using Names = std::vector<std::string>;

Names NamesIn(const std::vector<MacroEntry>& entries) {
    Names names;
    for (const MacroEntry& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

MacroEvent KeyPress(uint8_t usage, uint16_t delay) {
    return {true, kKindKey, usage, delay};
}

TEST(MacroNames, NewImportAndCopyNamingRules) {
    // New names take the lowest free number and are compared without regard to case, so MACRO_1
    // blocks macro_1. A title that is taken gets a suffix that grows until the name is free: Combo
    // becomes Combo_1, then Combo_1_2, then Combo_1_2_3, and not Combo_2.
    const struct {
        bool isNew;
        std::string title;
        Names existing;
        std::string expected;
    } cases[] = {
        {true, "", {}, "macro_1"},
        {true, "", {"macro_1", "macro_3"}, "macro_2"},
        {true, "", {"MACRO_1", "Macro_2"}, "macro_3"},
        {false, "Combo", {}, "Combo"},
        {false, "Combo", {"combo"}, "Combo_1"},
        {false, "Combo", {"Combo", "Combo_1"}, "Combo_1_2"},
        {false, "Combo", {"Combo", "Combo_1", "Combo_1_2"}, "Combo_1_2_3"},
        // A file's title follows the rename rules: no "&", never blank.
        {false, "Jump & run", {}, "Jump  run"},
        {false, "  ", {"macro_1"}, "macro_2"},
        {false, "&", {}, "macro_1"},
        {false, " Reload ", {}, "Reload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " after " + std::to_string(c.existing.size()) + " names");
        // isNew picks the function under test; the title plays no part for new macros.
        EXPECT_EQ(c.isNew ? NextMacroName(c.existing) : ImportMacroName(c.title, c.existing),
                  c.expected);
    }
}

// Each test gets its own folder and store. folder_ must stay declared before store_, as members
// are initialised in that order and store_ takes its path from folder_.
class MacroStoreTest : public ::testing::Test {
  protected:
    // A list file naming `names`, with Guids of the time-name form.
    void WriteList(const Names& names) {
        // Writes the list to disk without going through store_, so the tests rely on the store
        // reading the file again on later calls.
        Json::Value doc;
        for (size_t i = 0; i < names.size(); ++i) {
            doc["MacroInfo"][static_cast<int>(i)]["MacroName"] = names[i];
            // The padding makes the last group three digits, such as 007 or 012; this holds for
            // indices below 100.
            doc["MacroInfo"][static_cast<int>(i)]["Guid"] =
                "2026_01_01_00_00_00_" + std::string(i < 10 ? "00" : "0") + std::to_string(i);
        }
        // A failure here leaves just this helper; the calling test runs on.
        ASSERT_TRUE(CJsonFile().Save(folder_ / kMacroListFile, doc));
    }
    Names ListNames() const { return NamesIn(store_.List()); }

    TestFolder folder_;
    CMacroStore store_{folder_.Path()};
};

TEST_F(MacroStoreTest, NewMacroTakesTheFirstFreeNameAndWritesNoEventFile) {
    WriteList({"macro_1", "macro_3"});
    const MacroAdded added = store_.NewMacro();
    EXPECT_EQ(added.result, MacroResult::kDone);
    // The name fills the gap at 2, but the entry is appended: index 2 is the place after macro_1
    // and macro_3.
    EXPECT_EQ(added.index, 2);
    EXPECT_EQ(added.name, "macro_2");
    const std::vector<MacroEntry> list = store_.List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].name, "macro_2");
    EXPECT_TRUE(profiles::IsTimeName(list[2].guid)) << list[2].guid;
    // The Guid is assigned at once, while the event file waits for the first save.
    EXPECT_FALSE(Exists(store_.EventFilePath(list[2])));
}

TEST_F(MacroStoreTest, NewGuidsAvoidNamesInTheFolderAndTheList) {
    // The names of the coming seconds: the first 49 taken by the list, the
    // rest by files. A slow run only makes the collision less likely.
    using namespace std::chrono;
    // Cut to whole milliseconds, the finest step of a time name, so that adding ms below walks
    // through 3000 consecutive names without a gap.
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    std::set<std::string> taken;
    Json::Value doc;
    for (int ms = 0; ms < 3000; ++ms) {
        const auto t = now + milliseconds(ms);
        const std::time_t seconds =
            system_clock::to_time_t(time_point_cast<std::chrono::seconds>(t));
        std::tm local{};
        localtime_r(&seconds, &local);
        // The calendar part is local time; the milliseconds go in separately, as the remainder of
        // the count since the epoch. 12345 ms would give 345.
        const std::string name = profiles::FormatTimeName(
            local,
            static_cast<int>(duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000));
        taken.insert(name);
        // Names can collide with the list or with files in the folder, and both are set up. The
        // list gets just 49 entries because NewMacro needs room for one more below its limit.
        if (ms < 49) {
            doc["MacroInfo"][ms]["MacroName"] = "m" + std::to_string(ms);
            doc["MacroInfo"][ms]["Guid"] = name;
        } else {
            WriteText(folder_ / (name + kMacroExtension), "{}");
        }
    }
    ASSERT_TRUE(CJsonFile().Save(folder_ / kMacroListFile, doc));
    const MacroAdded added = store_.NewMacro();
    ASSERT_EQ(added.result, MacroResult::kDone);
    // The list above filled indices 0 to 48, so the new macro is at 49.
    const std::string guid = store_.List()[49].guid;
    EXPECT_TRUE(profiles::IsTimeName(guid));
    EXPECT_EQ(taken.count(guid), 0u) << guid;
}

TEST_F(MacroStoreTest, RenameCases) {
    // BETA is refused because beta exists: case is ignored here as in the naming of new macros. An
    // index outside the list gives kNothing although gamma is a free name.
    const struct {
        int index;
        std::string name;
        MacroResult result;
    } cases[] = {
        {0, "   ", MacroResult::kNameBlank},
        {0, "", MacroResult::kNameBlank},
        {0, "Jump & Run", MacroResult::kNameAmpersand},
        {0, "alpha", MacroResult::kNameUsed},  // its own name
        {0, "BETA", MacroResult::kNameUsed},
        {-1, "gamma", MacroResult::kNothing},
        {2, "gamma", MacroResult::kNothing},  // one past the end
        {1, "gamma", MacroResult::kDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " \"" + c.name + "\"");
        // Written again for every case, because a successful rename changes the list that the next
        // case starts from.
        WriteList({"alpha", "beta"});
        EXPECT_EQ(store_.RenameMacro(c.index, c.name), c.result);
        const Names expected =
            c.result == MacroResult::kDone ? Names{"alpha", c.name} : Names{"alpha", "beta"};
        EXPECT_EQ(ListNames(), expected);
    }
}

TEST_F(MacroStoreTest, EveryIndexedOperationRefusesIndicesOutOfRange) {
    WriteList({"a", "b"});
    // The last macro gets real events, so that an index wrongly pulled back into range would show
    // up as loaded events or an exported file.
    ASSERT_EQ(store_.SaveEvents(1, {KeyPress(4, 1)}), MacroResult::kDone);
    for (int index : {-1, 2, 3}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(store_.RenameMacro(index, "c"), MacroResult::kNothing);
        EXPECT_EQ(store_.ExportMacro(index, folder_ / "out.mac"), MacroResult::kNothing);
        EXPECT_EQ(store_.CopyMacro(index).result, MacroResult::kNothing);
        EXPECT_EQ(store_.SaveEvents(index, {KeyPress(4, 1)}), MacroResult::kNothing);
        EXPECT_TRUE(store_.LoadEvents(index).empty());
    }
    EXPECT_EQ(ListNames(), (Names{"a", "b"}));
    EXPECT_FALSE(Exists(folder_ / "out.mac"));
}

TEST_F(MacroStoreTest, AddingStopsAtFiftyMacros) {
    const std::string source = folder_ / "Combo.mac";
    WriteText(source, R"({"Events":[]})");
    // NewMacro writes no event files, which is why the folder holds just the source and the list
    // at the end.
    for (size_t i = 0; i < kMaxMacros; ++i) {
        ASSERT_EQ(store_.NewMacro().result, MacroResult::kDone) << i;
    }
    // Adding, importing and copying each have to check the limit. The source file and macro 0 are
    // valid, so kLimit cannot stem from bad input.
    EXPECT_EQ(store_.NewMacro().result, MacroResult::kLimit);
    EXPECT_EQ(store_.ImportMacro(source).result, MacroResult::kLimit);
    EXPECT_EQ(store_.CopyMacro(0).result, MacroResult::kLimit);
    EXPECT_EQ(store_.List().size(), kMaxMacros);
    EXPECT_EQ(folder_.Files(), (Names{"Combo.mac", kMacroListFile}));
}

TEST_F(MacroStoreTest, SavesLongListsWholeWithTheWarning) {
    WriteList({"long"});
    // The two counts around the threshold fix where the warning starts; 400 shows that a longer
    // list is not cut.
    for (size_t count : {kEventWarningCount - 1, kEventWarningCount, size_t{400}}) {
        SCOPED_TRACE(count);
        std::vector<MacroEvent> events;
        for (size_t i = 0; i < count; ++i) {
            // The button wraps at 256, so event 300 has button 44, but the delay holds the full
            // index. The events therefore all differ, and a lost or swapped one is noticed.
            events.push_back(
                {i % 2 == 0, kKindKey, static_cast<uint8_t>(i), static_cast<uint16_t>(i)});
        }
        // kManyEvents is a warning and not a refusal: the events are on disk in that case too, as
        // the next check shows.
        EXPECT_EQ(store_.SaveEvents(0, events),
                  count >= kEventWarningCount ? MacroResult::kManyEvents : MacroResult::kDone);
        EXPECT_EQ(store_.LoadEvents(0), events);
        const Json::Value doc = CJsonFile().Load(store_.EventFilePath(store_.List()[0]));
        EXPECT_EQ(doc["MacroName"].asString(), "long");
        EXPECT_EQ(doc["Version"].asInt(), 64);
        EXPECT_EQ(doc["Events"].size(), count);
    }
}

TEST_F(MacroStoreTest, RowsThatFailToParseLeaveNoHoleInTheFile) {
    WriteList({"m"});
    const std::vector<EventRow> rows = {
        {R"({"Action":"down","Type":10,"Button":4,"Delay":"0"})", "10"},
        {"{broken", "10"},
        {R"({"Action":"up","Type":10,"Button":4,"Delay":"0"})", "0"},
    };
    // The broken middle row is dropped before saving, so the array holds two objects; a null left
    // in its place would make the size 3.
    ASSERT_EQ(store_.SaveEvents(0, EventsFromRows(rows)), MacroResult::kDone);
    const Json::Value events = CJsonFile().Load(store_.EventFilePath(store_.List()[0]))["Events"];
    ASSERT_EQ(events.size(), 2u);
    for (const Json::Value& e : events) {
        EXPECT_TRUE(e.isObject()) << e.toStyledString();
    }
}

TEST_F(MacroStoreTest, GuidsThatCannotNameAFileAreNeverUsedAsOne) {
    Json::Value doc;
    doc["MacroInfo"][0]["MacroName"] = "evil";
    doc["MacroInfo"][0]["Guid"] = "../outside";
    ASSERT_TRUE(CJsonFile().Save(folder_ / kMacroListFile, doc));
    // A real file with one event waits where the Guid would lead. If the store followed it,
    // LoadEvents would return that event instead of nothing.
    WriteText(folder_ / "../outside.mac", R"({"Events":[{"Action":"down","Type":10}]})");

    EXPECT_EQ(store_.EventFilePath(store_.List()[0]), "");
    EXPECT_TRUE(store_.LoadEvents(0).empty());
    // Saving gives the macro a Guid of its own; the file outside stays as it was.
    EXPECT_EQ(store_.SaveEvents(0, {KeyPress(5, 0)}), MacroResult::kDone);
    // Read again, because SaveEvents has replaced the Guid in the list.
    const MacroEntry entry = store_.List()[0];
    EXPECT_TRUE(profiles::IsTimeName(entry.guid)) << entry.guid;
    EXPECT_EQ(store_.LoadEvents(0), std::vector<MacroEvent>{KeyPress(5, 0)});
    EXPECT_EQ(ReadBytes(folder_ / "../outside.mac"), R"({"Events":[{"Action":"down","Type":10}]})");
    // This file lies in the parent of the test folder, so it is removed by hand.
    std::filesystem::remove(folder_ / "../outside.mac");
}

TEST_F(MacroStoreTest, ImportsMacroFilesAndRefusesOthers) {
    // A macro file needs an object as its root with an array called Events. Inside the array the
    // import is lenient: elements that are not objects are dropped, wrong types become defaults
    // and numbers are clamped, so a type of 1e300 reads as 127. The 100000 open brackets must end
    // in a refusal and not in a crash or an escaping exception.
    const struct {
        const char* what;
        std::string text;
        MacroResult result;
        std::vector<MacroEvent> events;
    } cases[] = {
        {"a macro file",
         R"({"MacroName":"other","Guid":"x","Version":64,"Events":[)"
         R"({"Action":"down","Type":10,"Button":4,"Delay":"300"},)"
         R"({"Action":"up","Type":10,"Button":4,"Delay":"0"}]})",
         MacroResult::kDone,
         {{true, 10, 4, 300}, {false, 10, 4, 0}}},
        {"wrong-typed members and holes",
         R"({"MacroName":7,"Events":[{"Action":5,"Type":"10","Button":[1],"Delay":{}},null,7]})",
         MacroResult::kDone,
         {{false, 0, 0, 0}}},
        {"huge numbers",
         R"({"Events":[{"Action":"down","Type":1e300,"Button":99999999999999999999,)"
         R"("Delay":"99999999999999999999"}]})",
         MacroResult::kDone,
         {{true, 127, 255, 65535}}},
        {"an array root", R"([{"Events":[]}])", MacroResult::kNotAMacroFile, {}},
        {"no Events", R"({"MacroName":"x","Version":64})", MacroResult::kNotAMacroFile, {}},
        {"Events an object", R"({"Events":{"0":{}}})", MacroResult::kNotAMacroFile, {}},
        {"Events a text", R"({"Events":"down"})", MacroResult::kNotAMacroFile, {}},
        {"invalid JSON", R"({"Events":[{"Action":"down",)", MacroResult::kNotAMacroFile, {}},
        {"an empty file", "", MacroResult::kNotAMacroFile, {}},
        {"deep nesting", std::string(100000, '['), MacroResult::kNotAMacroFile, {}},
    };
    const std::string source = folder_ / "Combo.mac";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The new name depends on the list, so the list is reset each round: with Combo and
        // Combo_1 taken, Combo.mac becomes Combo_1_2 at index 2.
        WriteList({"Combo", "Combo_1"});
        WriteText(source, c.text);
        // Taken after the source is written, so that a difference later on comes from ImportMacro.
        const Names filesBefore = folder_.Files();
        const MacroAdded added = store_.ImportMacro(source);
        EXPECT_EQ(added.result, c.result);
        if (c.result != MacroResult::kDone) {
            EXPECT_EQ(ListNames(), (Names{"Combo", "Combo_1"}));
            // A refused import leaves neither a list entry nor a partial event file.
            EXPECT_EQ(folder_.Files(), filesBefore);
            continue;
        }
        EXPECT_EQ(added.index, 2);
        EXPECT_EQ(added.name, "Combo_1_2");
        EXPECT_EQ(ListNames(), (Names{"Combo", "Combo_1", "Combo_1_2"}));
        EXPECT_EQ(store_.LoadEvents(2), c.events);
        // The file is taken as it is, its own name and Guid included.
        EXPECT_EQ(ReadBytes(store_.EventFilePath(store_.List()[2])), c.text);
        // The next WriteList drops the entry of this macro, which would leave its event file
        // behind without an owner.
        std::filesystem::remove(store_.EventFilePath(store_.List()[2]));
    }
    // A file that is not there gives kFailed, in contrast to one that is read but has the wrong
    // content.
    EXPECT_EQ(store_.ImportMacro(folder_ / "missing.mac").result, MacroResult::kFailed);
}

TEST_F(MacroStoreTest, ExportWritesTheEventFileOrAnEmptyListNeverNothing) {
    WriteList({"saved", "never saved"});
    // Macro 0 gets an event file and macro 1 stays without one, which leads to the two ways of
    // exporting below.
    ASSERT_EQ(store_.SaveEvents(0, {KeyPress(4, 300)}), MacroResult::kDone);
    const std::string eventFile = store_.EventFilePath(store_.List()[0]);

    EXPECT_EQ(store_.ExportMacro(0, folder_ / "a.mac"), MacroResult::kDone);
    EXPECT_EQ(ReadBytes(folder_ / "a.mac"), ReadBytes(eventFile));

    // With no event file to copy, the export is made from the list entry: its name and Guid, the
    // version and an empty Events array.
    EXPECT_EQ(store_.ExportMacro(1, folder_ / "b.mac"), MacroResult::kDone);
    const Json::Value doc = CJsonFile().Load(folder_ / "b.mac");
    EXPECT_EQ(doc["MacroName"].asString(), "never saved");
    EXPECT_EQ(doc["Guid"].asString(), store_.List()[1].guid);
    EXPECT_EQ(doc["Version"].asInt(), 64);
    EXPECT_TRUE(doc["Events"].isArray());
    EXPECT_EQ(doc["Events"].size(), 0u);
}

TEST_F(MacroStoreTest, ExportRefusesADamagedEventFile) {
    WriteList({"m"});
    // An empty file, a cut one and one with an array as its root. They exist, so the export must
    // not treat them like a macro that was never saved and write an empty list in their place.
    for (const char* text : {"", "{\"Events\":", "[]"}) {
        SCOPED_TRACE(text);
        WriteText(store_.EventFilePath(store_.List()[0]), text);
        EXPECT_EQ(store_.ExportMacro(0, folder_ / "out.mac"), MacroResult::kNotAMacroFile);
        EXPECT_FALSE(Exists(folder_ / "out.mac"));
    }
}

TEST_F(MacroStoreTest, ABrokenListFileIsKeptAsideBeforeANewOne) {
    // The list is cut off in the middle and reads as empty. The next change writes a new list over
    // it, so the old bytes have to be kept in the .bad file first or they would be lost.
    WriteText(folder_ / kMacroListFile, "{\"MacroInfo\": [");
    EXPECT_TRUE(store_.List().empty());
    EXPECT_EQ(store_.NewMacro().name, "macro_1");
    EXPECT_EQ(ListNames(), Names{"macro_1"});
    EXPECT_EQ(ReadBytes(folder_ / (std::string(kMacroListFile) + ".bad")), "{\"MacroInfo\": [");
}

TEST_F(MacroStoreTest, ExportNeverCopiesAFileOntoItself) {
    WriteList({"m"});
    ASSERT_EQ(store_.SaveEvents(0, {KeyPress(4, 300)}), MacroResult::kDone);
    const std::string eventFile = store_.EventFilePath(store_.List()[0]);
    const std::string bytes = ReadBytes(eventFile);
    const std::string name = std::filesystem::path(eventFile).filename().string();
    // The directory has to exist for the sub/../ path below to lead back to the event file.
    std::filesystem::create_directory(folder_ / "sub");
    std::filesystem::create_symlink(eventFile, folder_ / "link.mac");
    std::filesystem::create_hard_link(eventFile, folder_ / "hard.mac");
    // Four ways to reach one file: its own path, a detour, a symbolic link and a hard link.
    // Comparing the path texts would catch just the first, and copying a file onto itself can
    // empty it before it is read.
    for (const std::string& target :
         {eventFile, folder_ / ("sub/../" + name), folder_ / "link.mac", folder_ / "hard.mac"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(store_.ExportMacro(0, target), MacroResult::kSameFile);
        EXPECT_EQ(ReadBytes(eventFile), bytes);
    }
}

// The rename step of the safe write fails: the target keeps its old bytes.
int FailRename(const char*, const char*) {
    return -1;
}

TEST_F(MacroStoreTest, CopiesGoThroughATemporaryFile) {
    WriteList({"m"});
    ASSERT_EQ(store_.SaveEvents(0, {KeyPress(4, 300)}), MacroResult::kDone);
    const std::string target = folder_ / "old.mac";
    WriteText(target, "old bytes");
    WriteText(folder_ / "Import.mac", R"({"Events":[]})");
    // Taken with everything in place; a temporary file left by a failed copy would change it.
    const Names filesBefore = folder_.Files();

    // The preparation above comes first because renames fail from here on. The three results are
    // kept and checked after the previous function is back, so no check can leave the test early
    // with the failing one still set.
    const auto previous = platform::SetRenameFunctionForTesting(&FailRename);
    const MacroResult exported = store_.ExportMacro(0, target);
    const MacroResult imported = store_.ImportMacro(folder_ / "Import.mac").result;
    const MacroResult copied = store_.CopyMacro(0).result;
    platform::SetRenameFunctionForTesting(previous);

    EXPECT_EQ(exported, MacroResult::kFailed);
    EXPECT_EQ(imported, MacroResult::kFailed);
    EXPECT_EQ(copied, MacroResult::kFailed);
    EXPECT_EQ(ReadBytes(target), "old bytes");
    EXPECT_EQ(folder_.Files(), filesBefore);
    // Import and copy add no list entry when their event file could not be written.
    EXPECT_EQ(ListNames(), Names{"m"});
}

TEST_F(MacroStoreTest, CopyAddsANumberedMacroWithTheSameEvents) {
    // Jump and Jump_1 are both taken, so the copy of Jump becomes Jump_1_2, by the same rule as
    // for imports.
    WriteList({"Jump", "Jump_1", "empty"});
    const std::vector<MacroEvent> events = {KeyPress(4, 300), {false, kKindKey, 4, 0}};
    ASSERT_EQ(store_.SaveEvents(0, events), MacroResult::kDone);

    const MacroAdded copy = store_.CopyMacro(0);
    EXPECT_EQ(copy.result, MacroResult::kDone);
    EXPECT_EQ(copy.index, 3);
    EXPECT_EQ(copy.name, "Jump_1_2");
    EXPECT_EQ(store_.LoadEvents(3), events);
    // With a shared Guid both macros would use one event file, and editing one would change the
    // other.
    EXPECT_NE(store_.List()[3].guid, store_.List()[0].guid);

    // The source has no event file; the copy still succeeds and has none either. It is at index 4,
    // since the first copy took 3.
    const MacroAdded emptyCopy = store_.CopyMacro(2);
    EXPECT_EQ(emptyCopy.result, MacroResult::kDone);
    EXPECT_EQ(emptyCopy.name, "empty_1");
    EXPECT_FALSE(Exists(store_.EventFilePath(store_.List()[4])));
}

TEST(MacroReferences, UsedAndRenumberedOnlyForMacroFunctions) {
    std::vector<KeyAssignItem> keys(4);
    // In a macro function, 70 or 71 in the upper byte here, the middle byte is the macro index:
    // 0x710203 plays macro 2 and 0x700100 plays macro 1. 0x200305 has 3 in that place but is no
    // macro function, so index 3 counts as unused.
    const uint32_t current[] = {0x700000, 0x710203, 0x200305, 0x700100};
    for (uint16_t i = 0; i < 4; ++i) {
        keys[i].Current() = KeyFunction::FromPacked(i, current[i]);
        keys[i].Default() = KeyFunction::FromPacked(i, 0x200004 + i);
    }
    const struct {
        int index;
        bool used;
    } uses[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {-1, false}};
    for (const auto& c : uses) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(CMacroStore::IsMacroUsed(keys, c.index), c.used);
    }
    // Above every index in use, or no index at all: nothing to change.
    for (int deleted : {3, -1}) {
        SCOPED_TRACE(deleted);
        // keys stays unchanged as the reference, so the comparison covers current and default
        // functions alike.
        std::vector<KeyAssignItem> untouched = keys;
        EXPECT_FALSE(RenumberMacroReferences(untouched, deleted));
        EXPECT_EQ(untouched, keys);
    }
}

// Deleting a macro at each position renumbers two profiles of a device: the
// current one in memory (the device saves it) and the other one on disk.
TEST(MacroDelete, RenumbersEveryProfileOfTheDevice) {
    // Keys 0-2 play macros 0, 1 (with a count) and 2; key 3 is a letter whose
    // code 1 looks like a macro index. Defaults are letters.
    const uint32_t assigned[] = {0x700000, 0x710103, 0x700200, 0x200205};
    // A key that played the deleted macro falls back to its default, higher indices drop by one
    // and lower ones stay. Deleting 0 turns key 0 into 0x200004, 0x710103 into 0x710003 with its
    // count of 3 kept, and 0x700200 into 0x700100.
    const struct {
        int deleted;
        uint32_t expected[4];
        Names remaining;
    } cases[] = {
        {0, {0x200004, 0x710003, 0x700100, 0x200205}, {"m1", "m2"}},
        {1, {0x700000, 0x200005, 0x700100, 0x200205}, {"m0", "m2"}},
        {2, {0x700000, 0x710103, 0x200006, 0x200205}, {"m0", "m1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleted);
        TestFolder root;
        Json::Value tpl;
        for (int i = 0; i < 4; ++i) {
            // The defaults run from 0x200004 to 0x200007, one per key, so that falling back to
            // another key's default would be noticed.
            tpl["Device"][0]["KeyList"][i]["Assignment"] = 0x200004 + i;
            tpl["Device"][0]["KeyList"][i]["DefaultAssignment"] = 0x200004 + i;
        }
        const std::string tplPath = root / "template.Json";
        ASSERT_TRUE(CJsonFile().Save(tplPath, tpl));
        const std::string folder = root / "keyboard/";
        profiles::CProfileList list;
        ASSERT_TRUE(list.SetPaths(folder, tplPath));
        ASSERT_EQ(list.Init(), profiles::ProfileResult::kDone);
        ASSERT_EQ(list.NewProfile(), profiles::ProfileResult::kDone);
        ASSERT_EQ(list.CountProfiles(), 2);

        profiles::CBasicProfiledata data;
        data.SetDefaultDataPath(tplPath);
        // Both profiles get the same assignments, so one row of expected values serves for the
        // keys in memory and those on disk.
        for (int p = 0; p < 2; ++p) {
            const std::string path = list.GetProfilePathAt(p);
            data.LoadOtherProfile(path);
            // This is a copy: the changes reach the file only through SetOtherKeyList and then
            // SaveOtherProfile.
            std::vector<KeyAssignItem> keys = data.GetOtherKeyList();
            ASSERT_EQ(keys.size(), 4u);
            for (uint16_t k = 0; k < 4; ++k) {
                keys[k].Current() = KeyFunction::FromPacked(k, assigned[k]);
            }
            data.SetOtherKeyList(keys);
            ASSERT_TRUE(data.SaveOtherProfile(path));
        }
        // The macros live in the same folder as the profiles that refer to them.
        CMacroStore store(folder);
        for (const char* name : {"m0", "m1", "m2"}) {
            const MacroAdded added = store.NewMacro();
            ASSERT_EQ(added.result, MacroResult::kDone);
            ASSERT_EQ(store.RenameMacro(added.index, name), MacroResult::kDone);
            ASSERT_EQ(store.SaveEvents(added.index, {KeyPress(4, 1)}), MacroResult::kDone);
        }
        // Keeps the Guids of the three macros, since the deleted one cannot be looked up in the
        // list afterwards.
        const std::vector<MacroEntry> before = store.List();

        ASSERT_EQ(list.SelectProfile(1, false), profiles::ProfileResult::kDone);
        const std::string current = list.CurrentProfilePath();
        const std::string other = list.GetProfilePathAt(0);
        data.SetProfilePath(current);
        data.LoadProfile(current);
        // DeleteMacro changes this copy for the current profile. The bytes read next are compared
        // at the end to show that the profile's file was left alone.
        std::vector<KeyAssignItem> currentKeys = data.GetKeyList();
        const std::string currentBytes = ReadBytes(current);

        EXPECT_TRUE(CMacroStore::IsMacroUsed(currentKeys, c.deleted));
        EXPECT_EQ(store.DeleteMacro(c.deleted, &list, data, currentKeys), MacroResult::kDone);

        EXPECT_EQ(NamesIn(store.List()), c.remaining);
        for (size_t m = 0; m < before.size(); ++m) {
            // m counts places in the old list, so the file missing is the one at the deleted
            // index.
            EXPECT_EQ(Exists(store.EventFilePath(before[m])), m != static_cast<size_t>(c.deleted))
                << before[m].name;
        }
        // Loaded again, so that the check sees what DeleteMacro wrote to disk and not what data
        // held before.
        data.LoadOtherProfile(other);
        const std::vector<KeyAssignItem> otherKeys = data.GetOtherKeyList();
        ASSERT_EQ(otherKeys.size(), 4u);
        ASSERT_EQ(currentKeys.size(), 4u);
        for (uint16_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(otherKeys[k].Current(), KeyFunction::FromPacked(k, c.expected[k]));
            EXPECT_EQ(currentKeys[k].Current(), KeyFunction::FromPacked(k, c.expected[k]));
        }
        // The current profile is the device's to store.
        EXPECT_EQ(ReadBytes(current), currentBytes);
    }
}

TEST(MacroDelete, NothingChangesWithoutAMacroAtTheIndex) {
    TestFolder folder;
    CMacroStore store(folder.Path());
    ASSERT_EQ(store.NewMacro().result, MacroResult::kDone);
    profiles::CProfileList list;
    ASSERT_TRUE(list.SetPaths(folder.Path(), folder / "none.Json"));
    profiles::CBasicProfiledata data;
    std::vector<KeyAssignItem> keys(1);
    // Key 0 plays macro 0, which makes -1 a telling case: 0 is above -1, so plain renumbering
    // would lower it. The index has to be refused before any key is touched.
    keys[0].Current() = KeyFunction::FromPacked(0, 0x700000);
    const Names files = folder.Files();
    for (int index : {-1, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(store.DeleteMacro(index, &list, data, keys), MacroResult::kNothing);
        EXPECT_EQ(store.List().size(), 1u);
        EXPECT_EQ(keys[0].Current(), KeyFunction::FromPacked(0, 0x700000));
        EXPECT_EQ(folder.Files(), files);
    }
}

TEST(MacroDelete, AnEventFileTwoMacrosShareStaysForTheOther) {
    TestFolder folder;
    CMacroStore store(folder.Path());
    Json::Value doc;
    for (int i = 0; i < 2; ++i) {
        doc["MacroInfo"][i]["MacroName"] = "twin" + std::to_string(i);
        // Both entries lead to the same event file, which is then saved through macro 1.
        doc["MacroInfo"][i]["Guid"] = "2026_01_01_00_00_00_000";
    }
    ASSERT_TRUE(CJsonFile().Save(folder / kMacroListFile, doc));
    ASSERT_EQ(store.SaveEvents(1, {KeyPress(4, 1)}), MacroResult::kDone);
    profiles::CBasicProfiledata data;
    std::vector<KeyAssignItem> keys;
    // With no profile list and no keys there is nothing to renumber, and the deletion must work
    // without them.
    EXPECT_EQ(store.DeleteMacro(0, nullptr, data, keys), MacroResult::kDone);
    EXPECT_EQ(NamesIn(store.List()), Names{"twin1"});
    // twin1 has moved to index 0 and still finds its events.
    EXPECT_EQ(store.LoadEvents(0), std::vector<MacroEvent>{KeyPress(4, 1)});
}

}  // namespace
}  // namespace m640::macros
