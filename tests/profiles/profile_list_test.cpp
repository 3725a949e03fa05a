/*
 * Exercises the profile list of one device end to end: naming rules, start-up and repair of the
 * list file, and each operation a user can run on a profile. A fixture builds a temporary folder
 * with a small template, starts a list on it and records the callbacks the list makes. Tests then
 * compare four views that have to agree: the names in memory, the list file, the profile files on
 * disk and the recorded callbacks. Write failures are produced by swapping the rename function
 * that atomic saves use, and the swap is undone before results are checked. The last test runs
 * outside the fixture, on a folder derived from the user data location.
 */
#include "profiles/profile_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "profiles/device_profile_data.h"
#include "test_folder.h"

namespace m640::profiles {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TestFolder;
using testing::WriteText;

using Names = std::vector<std::string>;

// Name clashes ignore case, so "Profile2" blocks "profile2". New profiles take the lowest free
// number: with 1 and 3 present the answer is 2. Copies append " copy" until the name is free.
// Import numbering extends the candidate it just rejected: "Game" is taken, "Game(1)" is taken, so
// the next try is "Game(1)(2)" and not "Game(2)".
TEST(ProfileNames, NewCopyAndImportNamingRules) {
    const struct {
        const char* rule;
        std::string base;
        Names existing;
        std::string expected;
    } cases[] = {
        {"new", "", {}, "profile1"},
        {"new", "", {"profile1", "Profile2"}, "profile3"},
        {"new", "", {"profile1", "profile3"}, "profile2"},
        {"copy", "A", {"A"}, "A copy"},
        {"copy", "A", {"A", "A copy"}, "A copy copy"},
        {"copy", "A", {"A", "a COPY", "A copy copy"}, "A copy copy copy"},
        {"import", "Game", {}, "Game"},
        {"import", "Game", {"game"}, "Game(1)"},
        {"import", "Game", {"Game", "Game(1)"}, "Game(1)(2)"},
    };
    for (const auto& c : cases) {
        const std::string rule = c.rule;
        // A rule other than "new" or "copy" falls through to the import naming, so a new kind of
        // case needs its own branch. The base is ignored for "new".
        const std::string name = rule == "new"    ? NextProfileName(c.existing)
                                 : rule == "copy" ? CopyName(c.base, c.existing)
                                                  : ImportName(c.base, c.existing);
        EXPECT_EQ(name, c.expected) << rule << " " << c.base;
    }
}

// A device profile folder with a template, and a list that records what it
// tells its panel.
class ProfileListTest : public ::testing::Test {
  protected:
    // The light item 3 and the curve name act as markers: a profile that shows them got its
    // content from this template. A failed save here is fatal, so the test body does not run
    // without a template.
    void SetUp() override {
        Json::Value entry;
        entry["LightInfo"]["SelectItem"] = 3;
        entry["CustomEQNameInfo"][0]["Name"] = "template curve";
        templateDoc_["Device"][0] = entry;
        ASSERT_TRUE(file_.Save(templatePath_, templateDoc_));
    }

    // Each call replaces list_ and destroys the previous list, so references returned earlier
    // dangle afterwards. Tests that simulate a restart therefore copy out paths and uuids first.
    // Files on disk stay, which is what makes a second call act as the next start. The list is not
    // started yet: the caller runs Init.
    CProfileList& MakeList(int kind = 1) {
        ProfileListView view;
        // The callbacks write into the fixture and not into the list, so recorded values carry
        // over from one list to the next until a test clears them.
        view.namesChanged = [this] { ++namesChanged_; };
        view.showName = [this](const std::string& name) { shownName_ = name; };
        view.selectionNotified = [this](int index) { notified_.push_back(index); };
        list_ = std::make_unique<CProfileList>(view);
        list_->SetDeviceKind(kind);
        EXPECT_TRUE(list_->SetPaths(folder_ / "keyboard", templatePath_));
        return *list_;
    }

    // A started list holding profiles named `names` (the first is profile1
    // renamed), with entry `selected` selected.
    CProfileList& MakeListWith(const Names& names, int selected = 0) {
        // Expects an empty profile folder. With profiles left from an earlier round, Init would
        // load those and the indexes below would point at the wrong entries, which is why looping
        // tests delete the folder after each case.
        CProfileList& list = MakeList();
        EXPECT_EQ(list.Init(), ProfileResult::kDone);
        // Starts at 1 because Init has already made the first profile.
        for (size_t i = 1; i < names.size(); ++i) {
            EXPECT_EQ(list.NewProfile(), ProfileResult::kDone);
        }
        // Renaming acts on the selected profile, so each entry is selected before it gets its
        // name. The last selection left by this loop is the final entry, hence the extra select
        // below.
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(list.SelectProfile(static_cast<int>(i), false), ProfileResult::kDone);
            EXPECT_EQ(list.RenameProfile(names[i]), ProfileResult::kDone);
        }
        EXPECT_EQ(list.SelectProfile(selected, false), ProfileResult::kDone);
        // Creating profiles sends selection notices. Dropping them here lets a test check exactly
        // the notices its own action causes.
        notified_.clear();
        return list;
    }

    // The two parts are joined without a separator, so this relies on the folder string ending in
    // a slash.
    std::string ListPath() const { return list_->GetProfileFolder() + kProfileListName; }
    Json::Value ListFile() const { return file_.Load(ListPath()); }
    Json::Value ProfileFile(int index) const { return file_.Load(list_->GetProfilePathAt(index)); }
    // Looks at the folder itself and not at the list, so stray or missing files show up even when
    // the list file hides them.
    std::vector<std::string> ProfileFiles() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(list_->GetProfileFolder())) {
            // Only the last extension counts: a damaged "X.Json" set aside as "X.Json.bad" has the
            // extension ".bad" and is left out.
            if (e.path().extension() == kProfileExtension) {
                files.push_back(e.path().filename().string());
            }
        }
        // Directory iteration has no defined order; sorting makes two snapshots comparable with
        // ==.
        std::sort(files.begin(), files.end());
        return files;
    }

    TestFolder folder_;
    CJsonFile file_;
    // Initialised from folder_, so it must stay declared after it. The template lies beside the
    // "keyboard" folder and not in it, so it is never counted or picked up as a profile.
    const std::string templatePath_ = folder_ / "keyboard.Json";
    Json::Value templateDoc_;
    std::unique_ptr<CProfileList> list_;
    int namesChanged_ = 0;
    std::string shownName_;
    // Indexes in the order they were announced, so comparing with a one-element vector also proves
    // that no second notice was sent.
    std::vector<int> notified_;
};

TEST_F(ProfileListTest, FirstStartMakesProfileOneFromTheTemplate) {
    CProfileList& list = MakeList();
    ASSERT_EQ(list.Init(), ProfileResult::kDone);
    EXPECT_EQ(list.Names(), Names{"profile1"});
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    EXPECT_EQ(shownName_, "profile1");
    // Start-up shows the name but announces no selection; a notice is reserved for later changes.
    EXPECT_TRUE(notified_.empty());
    EXPECT_TRUE(IsTimeName(list.GetCurrentUuid()));

    const Json::Value listFile = ListFile();
    EXPECT_EQ(listFile["profileselect"], 0);
    ASSERT_EQ(listFile["profilelist"].size(), 1u);
    const Json::Value& item = listFile["profilelist"][0];
    EXPECT_EQ(item["profilename"], "profile1");
    EXPECT_EQ(item["profileUUID"], list.GetCurrentUuid());
    EXPECT_EQ(item["profileislink"], 0);
    EXPECT_EQ(item["profilelinkmame"], "");

    // Compares the whole document: the profile must be the template plus exactly these two
    // members, so an added or lost member fails the test.
    Json::Value expected = templateDoc_;
    expected["profilename"] = "profile1";
    expected["profileUUID"] = list.GetCurrentUuid();
    EXPECT_EQ(file_.Load(list.CurrentProfilePath()), expected);

    // The next start finds the same profile and makes nothing new.
    const std::string uuid = list.GetCurrentUuid();
    // The earlier reference "list" is dead from here on, which is why its uuid was copied first.
    CProfileList& again = MakeList();
    ASSERT_EQ(again.Init(), ProfileResult::kDone);
    EXPECT_EQ(again.GetCurrentUuid(), uuid);
    EXPECT_EQ(ProfileFiles().size(), 1u);
}

TEST_F(ProfileListTest, LostOrDamagedListIsRebuiltFromTheProfileFiles) {
    const struct {
        const char* name;
        const char* content;  // nullptr: the list file is gone
        // True when a list file was present but unusable: its bytes must then survive under the
        // ".bad" name. A file that is simply gone leaves nothing to keep.
        bool keptAside;
    } cases[] = {
        {"missing", nullptr, false},
        {"corrupt", "{\"profilelist\": [{\"profilename\": ", true},
        {"array root", "[1, 2, 3]", true},
        {"list not an array", "{\"profilelist\": \"x\", \"profileselect\": 0}", true},
        {"no usable entry", "{\"profilelist\": [{\"profileUUID\": \"../../etc\"}]}", true},
        {"empty list", "{\"profilelist\": [], \"profileselect\": 0}", true},
    };
    for (const auto& c : cases) {
        MakeListWith({"Alpha", "Beta", "Gamma"}, 2);
        const std::vector<std::string> files = ProfileFiles();
        // Taken before the restart, to prove that the rebuild only reads the profile files and
        // does not rewrite Beta.
        const std::string beta = ReadBytes(list_->GetProfilePathAt(1));
        std::filesystem::remove(ListPath());
        if (c.content != nullptr) {
            WriteText(ListPath(), c.content);
        }

        CProfileList& list = MakeList();
        ASSERT_EQ(list.Init(), ProfileResult::kDone) << c.name;
        // The rebuild has to restore the names and also the order in which the profiles were
        // created, for every kind of damage.
        EXPECT_EQ(list.Names(), (Names{"Alpha", "Beta", "Gamma"})) << c.name;
        EXPECT_EQ(ProfileFiles(), files) << c.name;
        EXPECT_EQ(ReadBytes(list.GetProfilePathAt(1)), beta) << c.name;
        EXPECT_EQ(Exists(ListPath() + ".bad"), c.keptAside) << c.name;
        if (c.keptAside) {
            // Safe to compare with the content pointer, since the one case with a null pointer has
            // keptAside set to false.
            EXPECT_EQ(ReadBytes(ListPath() + ".bad"), c.content) << c.name;
        }
        EXPECT_EQ(ListFile()["profilelist"].size(), 3u) << c.name;
        // Removes the profiles and the ".bad" file together, so the next case starts from an empty
        // folder.
        std::filesystem::remove_all(list.GetProfileFolder());
    }
}

// Five entries go in and two come out. "Evil" has a path for a uuid, "Again" repeats Alpha's uuid
// and "junk" is no object, so those three are dropped. Alpha stays, and the entry for Beta's file
// stays under the name "12". Selection 7 does not fit two entries and becomes 0.
TEST_F(ProfileListTest, ListEntriesAreCheckedBeforeUse) {
    CProfileList& list = MakeListWith({"Alpha", "Beta"});
    const std::string a = list.GetProfilePathAt(0);
    // A profile's uuid is also its file name without folder and extension, so the title of its
    // path yields the value to write into the list.
    const std::string aUuid = CJsonFile::FileTitle(a);
    const std::string bUuid = CJsonFile::FileTitle(list.GetProfilePathAt(1));
    WriteText(ListPath(), R"({"profileselect": 7, "profilelist": [
        {"profilename": "Evil", "profileUUID": "../../../home/user/.bashrc"},
        {"profilename": "Alpha", "profileUUID": ")" +
                              aUuid + R"("},
        {"profilename": "Again", "profileUUID": ")" +
                              aUuid + R"("},
        {"profilename": 12, "profileUUID": ")" +
                              bUuid + R"("},
        "junk"]})");
    ASSERT_EQ(MakeList().Init(), ProfileResult::kDone);
    EXPECT_EQ(list_->Names(), (Names{"Alpha", "12"})) << "a numeric name keeps its digits";
    EXPECT_EQ(list_->GetSelectedIndex(), 0) << "a selection out of range reads as 0";
    EXPECT_TRUE(Exists(ListPath() + ".bad")) << "the list as it was is kept";
    EXPECT_EQ(ListFile()["profilelist"].size(), 2u);
}

// An entry that is skipped (a uuid that is a number, a path, a duplicate, or
// no object at all) never costs its profile: every intact profile file comes
// back into the list, and an entry without its file is no ghost.
TEST_F(ProfileListTest, EveryIntactProfileFileIsListedAndNoGhost) {
    CProfileList& list = MakeListWith({"Alpha", "Beta", "Gamma"}, 2);
    const std::string a = CJsonFile::FileTitle(list.GetProfilePathAt(0));
    const std::string b = CJsonFile::FileTitle(list.GetProfilePathAt(1));
    const std::string c = CJsonFile::FileTitle(list.GetProfilePathAt(2));
    // A well-formed time name for which no profile file exists: it passes the format check and can
    // only be rejected by looking for the file.
    const std::string ghost = "2020_01_01_00_00_00_000";
    // The stored selection 4 counts entries as they stand in this file: Alpha 0, Lost 1, Beta 2,
    // the bare 7 at 3, Gamma 4. Once the bad entries are dropped Gamma sits at 1, so the selection
    // must follow the entry and not the number.
    WriteText(ListPath(), R"({"profileselect": 4, "profilelist": [
        {"profilename": "Alpha", "profileUUID": ")" +
                              a + R"("},
        {"profilename": "Lost", "profileUUID": ")" +
                              ghost + R"("},
        {"profilename": "Beta", "profileUUID": 20241214},
        7,
        {"profilename": "Gamma", "profileUUID": ")" +
                              c + R"("}]})");
    ASSERT_EQ(MakeList().Init(), ProfileResult::kDone);
    // Beta's file comes back after the listed ones; the selection stays on Gamma.
    EXPECT_EQ(list_->Names(), (Names{"Alpha", "Gamma", "Beta"}));
    EXPECT_EQ(list_->GetSelectedIndex(), 1);
    EXPECT_EQ(CJsonFile::FileTitle(list_->GetProfilePathAt(2)), b);
    EXPECT_EQ(ListFile()["profilelist"].size(), 3u);
    EXPECT_EQ(ProfileFiles().size(), 3u);
}

TEST_F(ProfileListTest, NewProfileIsSelectedAndStopsAtFifty) {
    CProfileList& list = MakeListWith({"profile1", "Profile2"});
    ASSERT_EQ(list.NewProfile(), ProfileResult::kDone);
    EXPECT_EQ(list.Names(), (Names{"profile1", "Profile2", "profile3"}));
    // The panel, the list file and the device (through the notice) agree.
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    EXPECT_EQ(list.GetCurrentUuid(), CJsonFile::FileTitle(list.GetProfilePathAt(2)));
    EXPECT_EQ(ListFile()["profileselect"], 2);
    // Exactly one notice, carrying the new index. Were it missing, the device would stay on the
    // old profile while the panel shows the new one.
    EXPECT_EQ(notified_, std::vector<int>{2});
    EXPECT_EQ(shownName_, "profile3");
    EXPECT_EQ(ProfileFile(2)["profilename"], "profile3");
    EXPECT_EQ(ProfileFile(2)["Device"], templateDoc_["Device"]);

    // Fills up from three entries to the limit. The following NewProfile is refused, while a copy
    // still goes through and takes the list to 51.
    while (list.Names().size() < kMaxNewProfiles) {
        ASSERT_EQ(list.NewProfile(), ProfileResult::kDone);
    }
    EXPECT_EQ(list.NewProfile(), ProfileResult::kLimit);
    EXPECT_EQ(list.CountProfiles(), 50);
    EXPECT_EQ(list.CopyProfile(), ProfileResult::kDone) << "copies are not limited";
}

// After a delete the selection moves to the entry before the removed one, or stays at 0 when the
// first was removed: 0 gives 0, 1 gives 0, 2 gives 1.
TEST_F(ProfileListTest, DeleteAtFirstLastAndMiddlePositions) {
    const struct {
        int selected;
        Names remaining;
        int newSelection;
    } cases[] = {
        {0, {"B", "C"}, 0},
        {1, {"A", "C"}, 0},
        {2, {"A", "B"}, 1},
    };
    for (const auto& c : cases) {
        CProfileList& list = MakeListWith({"A", "B", "C"}, c.selected);
        // Read before the delete, because afterwards the same index names a different profile or
        // none.
        const std::string removed = list.GetProfilePathAt(c.selected);
        ASSERT_EQ(list.DeleteProfile(), ProfileResult::kDone) << c.selected;
        EXPECT_EQ(list.Names(), c.remaining) << c.selected;
        EXPECT_EQ(list.GetSelectedIndex(), c.newSelection) << c.selected;
        EXPECT_EQ(notified_, std::vector<int>{c.newSelection}) << c.selected;
        EXPECT_EQ(shownName_, c.remaining[static_cast<size_t>(c.newSelection)]);
        EXPECT_EQ(list.CurrentProfilePath(), list.GetProfilePathAt(c.newSelection));
        EXPECT_FALSE(Exists(removed)) << c.selected;
        EXPECT_EQ(ListFile()["profileselect"], c.newSelection) << c.selected;
        EXPECT_EQ(ProfileFiles().size(), 2u) << c.selected;
        std::filesystem::remove_all(list.GetProfileFolder());
    }
}

TEST_F(ProfileListTest, TheOnlyProfileIsNotDeleted) {
    CProfileList& list = MakeListWith({"A"});
    EXPECT_EQ(list.DeleteProfile(), ProfileResult::kOnlyProfile);
    EXPECT_EQ(list.Names(), Names{"A"});
    EXPECT_EQ(ProfileFiles().size(), 1u);
    EXPECT_TRUE(notified_.empty());
}

// Fails the way rename does on a full disk, with -1 and errno set. While it is installed, every
// save that ends in a rename fails.
int FailingRename(const char*, const char*) {
    errno = ENOSPC;
    return -1;
}

// The list has to be saved before the profile file is removed. In the other order a failed save
// would leave an entry whose file is already lost.
TEST_F(ProfileListTest, DeleteKeepsTheFileWhenTheListCannotBeSaved) {
    CProfileList& list = MakeListWith({"A", "B"}, 1);
    const std::string listBytes = ReadBytes(ListPath());
    const std::string path = list.GetProfilePathAt(1);
    const platform::RenameFunction previous = platform::SetRenameFunctionForTesting(&FailingRename);
    const ProfileResult result = list.DeleteProfile();
    // Restored before any check, so that neither the file reads below nor a later test runs with
    // the failing function.
    platform::SetRenameFunctionForTesting(previous);
    EXPECT_EQ(result, ProfileResult::kFailed);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(ReadBytes(ListPath()), listBytes);
    EXPECT_EQ(list.Names(), (Names{"A", "B"}));
}

// Only the list file's write fails, as on a disk that filled up between the
// profile file and the list.
int FailingListRename(const char* from, const char* to) {
    // Matches the end of the target path, so writes of profile files still succeed and only the
    // final step, recording the entry, fails.
    if (std::string_view(to).ends_with(kProfileListName)) {
        errno = ENOSPC;
        return -1;
    }
    return std::rename(from, to);
}

TEST_F(ProfileListTest, AddingLeavesNoProfileFileWhenTheListCannotBeSaved) {
    // Lies outside the profile folder, so it survives the clean-up after each case and can be
    // imported in the last one. A name and an identifier are all it needs to pass as a profile.
    const std::string importPath = folder_ / "Game.json";
    Json::Value imported;
    imported["profilename"] = "Game";
    imported["profileUUID"] = "x";
    ASSERT_TRUE(file_.Save(importPath, imported));
    const struct {
        const char* name;
        std::function<ProfileResult(CProfileList&)> add;
    } cases[] = {
        {"new", [](CProfileList& l) { return l.NewProfile(); }},
        {"copy", [](CProfileList& l) { return l.CopyProfile(); }},
        {"import", [&](CProfileList& l) { return l.ImportProfile(importPath); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CProfileList& list = MakeListWith({"A", "B"}, 1);
        const std::string listBytes = ReadBytes(ListPath());
        // Snapshot of the two expected files. Each operation writes a third one before its list
        // save fails, and has to delete it again.
        const std::vector<std::string> files = ProfileFiles();
        ASSERT_EQ(files.size(), 2u);
        const platform::RenameFunction previous =
            platform::SetRenameFunctionForTesting(&FailingListRename);
        const ProfileResult result = c.add(list);
        platform::SetRenameFunctionForTesting(previous);
        EXPECT_EQ(result, ProfileResult::kFailed);
        // Read straight from the folder: a list load would take a stray file in.
        EXPECT_EQ(ProfileFiles(), files) << "the new profile file went again";
        EXPECT_EQ(ReadBytes(ListPath()), listBytes);
        EXPECT_EQ(list.Names(), (Names{"A", "B"}));
        // NewProfile normally moves the selection to the added entry; after a failure the old
        // selection stays and nothing is announced.
        EXPECT_EQ(list.GetSelectedIndex(), 1);
        EXPECT_TRUE(notified_.empty());
        std::filesystem::remove_all(list.GetProfileFolder());
    }
}

// A damaged profile that cannot be moved aside (every "NAME.bad" name is
// taken) is not written over by a rename: the user's bytes stay.
TEST_F(ProfileListTest, RenameKeepsADamagedProfileThatCannotBeKeptAside) {
    CProfileList& list = MakeListWith({"A"});
    const std::string path = list.CurrentProfilePath();
    const std::string damaged = "{\"profilename\": \"A\", \"Device\": [";
    WriteText(path, damaged);
    WriteText(path + ".bad", "");
    // Together with plain ".bad" this occupies 1000 names, up to ".bad.999", which exhausts the
    // names tried for setting a file aside.
    for (int n = 1; n < 1000; ++n) {
        WriteText(path + ".bad." + std::to_string(n), "");
    }
    EXPECT_EQ(list.RenameProfile("B"), ProfileResult::kFailed);
    EXPECT_EQ(ReadBytes(path), damaged);
}

// The changed interval makes the selected profile differ from the template, so a copy built from
// the template would be caught. Unlike a new profile, a copy is appended without being selected:
// the selection stays at 0.
TEST_F(ProfileListTest, CopyTakesTheSelectedProfilesContent) {
    CProfileList& list = MakeListWith({"A", "A copy"}, 0);
    CKeyboardProfiledata data;
    data.SetDefaultDataPath(templatePath_);
    data.LoadProfile(list.CurrentProfilePath());
    data.SetFrameIntervalTime(321);
    // The save target is set separately from the path that was loaded; SaveProfile writes to this
    // one.
    data.SetProfilePath(list.CurrentProfilePath());
    ASSERT_TRUE(data.SaveProfile());

    ASSERT_EQ(list.CopyProfile(), ProfileResult::kDone);
    EXPECT_EQ(list.Names(), (Names{"A", "A copy", "A copy copy"}));
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    const Json::Value copy = ProfileFile(2);
    EXPECT_EQ(copy["profilename"], "A copy copy");
    EXPECT_EQ(copy["profileUUID"], CJsonFile::FileTitle(list.GetProfilePathAt(2)));
    EXPECT_EQ(copy["Device"][0]["FrameIntervalTime"], 321);
    EXPECT_NE(list.GetProfilePathAt(2), list.GetProfilePathAt(0));
}

// Both operations must read the source before they write. A failure then leaves no empty export
// file, no extra profile file and no new entry.
TEST_F(ProfileListTest, CopyAndExportOfAnUnreadableProfileFail) {
    CProfileList& list = MakeListWith({"A"});
    WriteText(list.CurrentProfilePath(), "{\"Device\": [");
    const std::string target = folder_ / "export.json";
    EXPECT_EQ(list.CopyProfile(), ProfileResult::kFailed);
    EXPECT_EQ(list.ExportProfile(target), ProfileResult::kFailed);
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(list.Names(), Names{"A"});
    EXPECT_EQ(ProfileFiles().size(), 1u);
}

TEST_F(ProfileListTest, ExportWritesTheSelectedProfile) {
    CProfileList& list = MakeListWith({"A", "B"}, 1);
    const std::string target = folder_ / "mine.json";
    ASSERT_EQ(list.ExportProfile(target), ProfileResult::kDone);
    // The export equals the stored profile as a whole, including its name and uuid.
    EXPECT_EQ(file_.Load(target), ProfileFile(1));
}

// The name comes from the file title and not from the "profilename" member, then goes through the
// import naming rule. The identifier in the file is replaced by a fresh time name, since it
// becomes a file name and the one given here is a path.
TEST_F(ProfileListTest, ImportNamesTheProfileAfterTheFile) {
    CProfileList& list = MakeListWith({"Game", "Game(1)"});
    Json::Value imported;
    imported["profilename"] = "whatever";
    imported["profileUUID"] = "../../../etc/passwd";
    imported["Device"][0]["FrameIntervalTime"] = 77;
    imported["Device"][0]["LightInfo"] = "not an object";
    const std::string path = folder_ / "Game.json";
    ASSERT_TRUE(file_.Save(path, imported));

    ASSERT_EQ(list.ImportProfile(path), ProfileResult::kDone);
    EXPECT_EQ(list.Names(), (Names{"Game", "Game(1)", "Game(1)(2)"}));
    const Json::Value stored = ProfileFile(2);
    EXPECT_EQ(stored["profilename"], "Game(1)(2)");
    EXPECT_TRUE(IsTimeName(stored["profileUUID"].asString()));
    // The broken LightInfo is stored unchanged; import does not validate or repair device content.
    // That is left to the loader, which is checked next.
    EXPECT_EQ(stored["Device"], imported["Device"]) << "the content is kept as it is";

    // The imported profile loads without trouble.
    CKeyboardProfiledata data;
    data.SetDefaultDataPath(templatePath_);
    data.LoadProfile(list.GetProfilePathAt(2));
    EXPECT_EQ(data.GetFrameIntervalTime(), 77);
    // A LightInfo that is not an object reads as a default record, and the interval beside it
    // still loads.
    EXPECT_EQ(data.GetLightInfo(), LightInfoRecord{});
}

// A file that cannot be opened gives kFailed, while one that opens but has the wrong content gives
// kNotAProfile. Valid JSON is not enough: the root must be an object and must carry the
// identifier.
TEST_F(ProfileListTest, ImportRefusesFilesThatAreNotProfiles) {
    const struct {
        const char* name;
        const char* content;
        ProfileResult result;  // kNotAProfile: the user is told the file is no profile
    } cases[] = {
        {"missing", nullptr, ProfileResult::kFailed},
        {"corrupt", "{\"profilename\": \"a\", ", ProfileResult::kNotAProfile},
        {"no identifier", "{\"profilename\": \"a\", \"Device\": []}", ProfileResult::kNotAProfile},
        {"array", "[{\"profilename\": \"a\", \"profileUUID\": \"b\"}]",
         ProfileResult::kNotAProfile},
        {"a picture", "\x89PNG\r\n\x1a\n", ProfileResult::kNotAProfile},
        {"empty", "", ProfileResult::kNotAProfile},
    };
    // One list serves all cases, because a refused import may not change it; the checks after the
    // loop cover them together.
    CProfileList& list = MakeListWith({"A"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ / (std::string(c.name) + ".json");
        if (c.content != nullptr) {
            WriteText(path, c.content);
        }
        EXPECT_EQ(list.ImportProfile(path), c.result);
    }
    EXPECT_EQ(list.Names(), Names{"A"});
    EXPECT_EQ(ProfileFiles().size(), 1u);
}

TEST_F(ProfileListTest, ResetRestoresTheTemplate) {
    // Kind 7 keeps the user's equalizer curves through a reset, kind 1 gets the template's.
    const struct {
        int kind;
        bool keepsCustomEq;
    } cases[] = {{1, false}, {7, true}};
    for (const auto& c : cases) {
        MakeListWith({"A", "B"}, 1);
        // Set after the list was started, so the reset has to go by the kind in force when it
        // runs.
        list_->SetDeviceKind(c.kind);
        CHs6533Profiledata data;
        data.SetDefaultDataPath(templatePath_);
        data.SetProfilePath(list_->CurrentProfilePath());
        data.LoadProfile(list_->CurrentProfilePath());
        // Changes both sides of the rule: the curve name and bands may survive depending on the
        // kind, while the light setting must go back to the template in either case.
        data.SetCustomEqNames({"Mine"});
        data.SetCustomEqBands(0, std::vector<int>(10, 3));
        data.SetLightInfo(LightInfoRecord::FromWords(9, 0, 0, 0));
        ASSERT_TRUE(data.SaveProfile());

        ASSERT_EQ(list_->ResetProfile(), ProfileResult::kDone) << c.kind;
        const Json::Value reset = ProfileFile(1);
        EXPECT_EQ(reset["profilename"], "B");
        EXPECT_EQ(reset["Device"][0]["LightInfo"], templateDoc_["Device"][0]["LightInfo"]);
        EXPECT_EQ(reset["Device"][0]["CustomEQNameInfo"][0]["Name"],
                  c.keepsCustomEq ? "Mine" : "template curve")
            << c.kind;
        // The template has no such member, so its presence after a reset can only come from the
        // user's profile.
        EXPECT_EQ(reset["Device"][0].isMember("CustomEQHzValueInfo"), c.keepsCustomEq) << c.kind;
        std::filesystem::remove_all(list_->GetProfileFolder());
    }
}

TEST_F(ProfileListTest, ResetWithoutATemplateLeavesTheProfile) {
    CProfileList& list = MakeListWith({"A"});
    const std::string before = ReadBytes(list.CurrentProfilePath());
    // Removed only after the list was built, because making the first profile needs the template.
    // The reset must notice that it is missing before it touches the profile.
    std::filesystem::remove(templatePath_);
    EXPECT_EQ(list.ResetProfile(), ProfileResult::kFailed);
    EXPECT_EQ(ReadBytes(list.CurrentProfilePath()), before);
}

// The count is in copies of the text and not in bytes: a two-byte UTF-8 character repeated n times
// gives n characters in 2n bytes.
std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST_F(ProfileListTest, RenameResults) {
    const struct {
        std::string name;
        ProfileResult result;
        // The whole list after the case. The cases run in order on one profile, so a refused name
        // leaves the result of the last accepted one.
        Names names;
    } cases[] = {
        {"a", ProfileResult::kDone, {"a", "B"}},
        {"b", ProfileResult::kNameUsed, {"a", "B"}},
        {"   ", ProfileResult::kNameBlank, {"a", "B"}},
        {"", ProfileResult::kNameBlank, {"a", "B"}},
        // The limit counts characters, not bytes; a longer name is refused, not cut.
        {std::string(kMaxProfileNameLength + 1, 'x'), ProfileResult::kNameTooLong, {"a", "B"}},
        {std::string(kMaxProfileNameLength, 'x'),
         ProfileResult::kDone,
         {std::string(kMaxProfileNameLength, 'x'), "B"}},
        {Repeat("\xC3\xA9", kMaxProfileNameLength),
         ProfileResult::kDone,
         {Repeat("\xC3\xA9", kMaxProfileNameLength), "B"}},
        {"Renamed \xC3\xA9", ProfileResult::kDone, {"Renamed \xC3\xA9", "B"}},
    };
    CProfileList& list = MakeListWith({"A", "B"}, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(list.RenameProfile(c.name), c.result) << c.name;
        EXPECT_EQ(list.Names(), c.names) << c.name;
        // Checked after refusals too: the list file and the profile file must both still hold the
        // last accepted name.
        EXPECT_EQ(ListFile()["profilelist"][0]["profilename"], c.names[0]) << c.name;
        EXPECT_EQ(ProfileFile(0)["profilename"], c.names[0]) << c.name;
    }
    EXPECT_EQ(shownName_, "Renamed \xC3\xA9");
}

TEST_F(ProfileListTest, SelectionIsCheckedAndRecorded) {
    CProfileList& list = MakeListWith({"A", "B", "C"});
    // One below the range, the first index past three entries, and one far outside. Each returns
    // kNothing and sends no notice, although a notice was asked for.
    for (int index : {-1, 3, 1000}) {
        EXPECT_EQ(list.SelectProfile(index, true), ProfileResult::kNothing) << index;
    }
    EXPECT_TRUE(notified_.empty());
    ASSERT_EQ(list.SelectProfile(2, true), ProfileResult::kDone);
    EXPECT_EQ(notified_, std::vector<int>{2});
    EXPECT_EQ(ListFile()["profileselect"], 2);
    EXPECT_EQ(list.GetCurrentUuid(), CJsonFile::FileTitle(list.GetProfilePathAt(2)));
    // An index without a profile yields an empty path.
    EXPECT_EQ(list.GetProfilePathAt(3), "");
    EXPECT_EQ(list.GetProfilePathAt(-1), "");
}

TEST_F(ProfileListTest, FolderIsMadeAtTheFirstStartNotWhenNamed) {
    // Built without a view, so the start also has to work when no callbacks are set.
    CProfileList list;
    // Two levels that do not exist yet, so the parent folder has to be made as well.
    const std::string folder = folder_ / "later/keyboard/";
    ASSERT_TRUE(list.SetPaths(folder, templatePath_));
    EXPECT_FALSE(Exists(folder));
    ASSERT_EQ(list.Init(), ProfileResult::kDone);
    EXPECT_TRUE(Exists(folder + kProfileListName));
}

// Written by hand in the list file's layout (three-space indent, members in
// byte order, an object or array opening on the line after its name), with
// what other tools and later versions may store there.
std::string ListWithForeignMembers(const std::string& first, const std::string& second,
                                   const std::string& firstName, int select) {
    // Only the uuids, the first name and the selection vary; all else must come back byte for
    // byte. The values are pasted in without JSON escaping, so callers pass plain names and uuids
    // without quotes or backslashes.
    return "{\n"
           "   \"othertool\" : \n"
           "   {\n"
           "      \"colour\" : \"red\"\n"
           "   },\n"
           "   \"profilelist\" : \n"
           "   [\n"
           "      {\n"
           "         \"futurefield\" : \n"
           "         [\n"
           "            1,\n"
           "            2\n"
           "         ],\n"
           "         \"profileUUID\" : \"" +
           first +
           "\",\n"
           "         \"profileislink\" : 1,\n"
           "         \"profilelinkmame\" : \"Game.exe\",\n"
           "         \"profilename\" : \"" +
           firstName +
           "\"\n"
           "      },\n"
           "      {\n"
           "         \"profileUUID\" : \"" +
           second +
           "\",\n"
           "         \"profileislink\" : 0,\n"
           "         \"profilelinkmame\" : \"\",\n"
           "         \"profilename\" : \"B\"\n"
           "      }\n"
           "   ],\n"
           "   \"profileselect\" : " +
           std::to_string(select) +
           ",\n"
           "   \"version\" : 3\n"
           "}\n";
}

TEST_F(ProfileListTest, MembersItDoesNotUseSurviveEveryWrite) {
    MakeListWith({"A", "B"});
    // Both uuids are copied out here because the MakeList call below destroys this list.
    const std::string a = CJsonFile::FileTitle(list_->GetProfilePathAt(0));
    const std::string b = CJsonFile::FileTitle(list_->GetProfilePathAt(1));
    WriteText(ListPath(), ListWithForeignMembers(a, b, "A", 0));

    // A start writes the file again: byte for byte what it was.
    CProfileList& list = MakeList();
    ASSERT_EQ(list.Init(), ProfileResult::kDone);
    EXPECT_EQ(ReadBytes(ListPath()), ListWithForeignMembers(a, b, "A", 0));

    // Each expected text builds on the case before it. Selecting entry 0 again must precede the
    // rename, since the rename acts on the selection and the expected text renames the first
    // entry.
    const struct {
        const char* what;
        std::function<ProfileResult()> run;
        std::string expected;
    } cases[] = {
        {"select", [&] { return list.SelectProfile(1, false); },
         ListWithForeignMembers(a, b, "A", 1)},
        {"select back", [&] { return list.SelectProfile(0, false); },
         ListWithForeignMembers(a, b, "A", 0)},
        {"rename", [&] { return list.RenameProfile("Arena"); },
         ListWithForeignMembers(a, b, "Arena", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.run(), ProfileResult::kDone);
        EXPECT_EQ(ReadBytes(ListPath()), c.expected);
    }

    // Adding and deleting keep them too; the new entry gets the usual links.
    ASSERT_EQ(list.NewProfile(), ProfileResult::kDone);
    ASSERT_EQ(list.DeleteProfile(), ProfileResult::kDone);
    const Json::Value stored = ListFile();
    EXPECT_EQ(stored["othertool"]["colour"], "red");
    EXPECT_EQ(stored["version"], 3);
    EXPECT_EQ(stored["profilelist"][0]["profileislink"], 1);
    EXPECT_EQ(stored["profilelist"][0]["profilelinkmame"], "Game.exe");
    EXPECT_EQ(stored["profilelist"][0]["futurefield"][1], 2);
    EXPECT_EQ(stored["profilelist"].size(), 2u);
}

// The keyboard's first start in the user's data folder, and a start after its
// list file was damaged.
TEST(ProfileStartup, KeyboardFolderUnderTheUserDataFolder) {
    TestFolder data;
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because a later setenv may invalidate the text getenv points to. Afterwards the
    // pointer only tells whether the variable was set, so that an unset variable is unset again
    // and not left empty.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    // The variable is needed only while this path is worked out. It is restored before the first
    // ASSERT, which could leave the test early and let the change reach other tests.
    const std::string folder = platform::AppDataFolder() + "keyboard/";
    if (saved != nullptr) {
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    ASSERT_EQ(folder, data.Path() + "M640-ARC-ONE/keyboard/");

    const std::string templatePath = std::string(M640_DEFAULT_DATA_DIR) + "keyboard.Json";
    // One program start: the list lives only inside the call, so nothing but the folder carries
    // over to the next. The uuid goes out through a pointer because ASSERT macros need a function
    // returning void; when one fails, the uuid stays empty.
    const auto start = [&](std::string* uuid) {
        CProfileList list;
        list.SetDeviceKind(1);
        ASSERT_TRUE(list.SetPaths(folder, templatePath));
        ASSERT_EQ(list.Init(), ProfileResult::kDone);
        CKeyboardProfiledata profile;
        profile.SetDefaultDataPath(templatePath);
        profile.SetProfilePath(list.CurrentProfilePath());
        profile.LoadProfile(list.CurrentProfilePath());
        // The profile made from this template must load with its full key list, which shows that
        // the first start produced a usable file and not just an entry.
        EXPECT_EQ(profile.GetKeyList().size(), 170u);
        *uuid = list.GetCurrentUuid();
    };
    std::string first;
    start(&first);
    // The file names are spelled out instead of using the constants, so a change to a name on
    // disk, which would cut users off from their profiles, fails here.
    EXPECT_TRUE(Exists(folder + "ProfileList.ini"));
    EXPECT_TRUE(Exists(folder + first + ".Json"));

    // The hex escape ends before the "g", which is no hex digit, so the text is one control byte
    // followed by the word.
    WriteText(folder + "ProfileList.ini", "\x01garbage");
    std::string second;
    start(&second);
    // The same uuid proves that the list was rebuilt around the existing profile and no second one
    // was made from the template.
    EXPECT_EQ(second, first);
    EXPECT_EQ(ReadBytes(folder + "ProfileList.ini.bad"), "\x01garbage");
}

}  // namespace
}  // namespace m640::profiles
