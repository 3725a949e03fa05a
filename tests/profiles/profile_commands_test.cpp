/*
 * Checks what a profile command asks and shows through its dialogs, what it returns and what it
 * leaves in the profile list. RunProfileCommand is given a CProfileList working inside a
 * TestFolder and a FakeDialogs with scripted answers, and the recorded calls are compared
 * afterwards. SetPaths and then Init must succeed before a command runs, and Init leaves one
 * profile in the list. Table cases that use a list build a new folder and list each time, so no
 * case sees another's files. The helpers for export names and the switch message are called
 * directly, without a list.
 */
#include "profiles/profile_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_folder.h"

namespace m640::profiles {
namespace {

using testing::TestFolder;

// Answers every confirmation with `confirm`, every file dialog with `path`,
// and records what was asked and shown.
class FakeDialogs : public IProfileDialogs {
  public:
    bool Confirm(const std::string& messageId) override {
        asked.push_back(messageId);
        return confirm;
    }
    void ShowMessage(const std::string& messageId) override { shown.push_back(messageId); }
    std::string ChooseOpenFile(const std::string& filter, const std::string& pattern) override {
        return Choose(filter, pattern);
    }
    std::string ChooseSaveFile(const std::string& filter, const std::string& pattern,
                               const std::string& suggestedName) override {
        // Kept apart from the asked entries, so the tables can expect the same text for an open
        // and a save dialog.
        suggested = suggestedName;
        return Choose(filter, pattern);
    }

    // Agrees by default, so a test that only cares about a later step gets past the confirmation.
    bool confirm = true;
    // An empty path stands for a cancelled dialog.
    std::string path;
    std::string suggested;
    // Confirmations and file dialogs share this one list, so comparing it also checks their order
    // and number.
    std::vector<std::string> asked;
    std::vector<std::string> shown;

  private:
    std::string Choose(const std::string& filter, const std::string& pattern) {
        asked.push_back(filter + " " + pattern);
        return path;
    }
};

using Strings = std::vector<std::string>;

// Each case starts with two profiles, so the expected count shows the effect: 3 after new, copy or
// import, 1 after delete, and 2 when nothing was added or removed.
TEST(ProfileCommands, ConfirmationsDialogsAndMessages) {
    // The same form that FakeDialogs::Choose records: filter, one space, pattern.
    const std::string dialog = "file_filter_profiles *.json";
    const struct {
        const char* what;
        ProfileCommand command;
        bool confirm;
        std::string pathName;  // file chosen in the dialog, beside the profiles
        // Passed to every command, though only the rename cases fill it. Empty text means there is
        // nothing to do and stays silent, while text of blanks only is refused with a message. The
        // used name differs from profile1 only in case, so the name check must ignore case.
        std::string nameText;
        ProfileResult result;
        Strings asked;
        Strings shown;
        size_t profiles;
    } cases[] = {
        {"new",
         ProfileCommand::kNew,
         true,
         "",
         "",
         ProfileResult::kDone,
         {"message_text_27"},
         {},
         3},
        {"new refused",
         ProfileCommand::kNew,
         false,
         "",
         "",
         ProfileResult::kNothing,
         {"message_text_27"},
         {},
         2},
        {"delete",
         ProfileCommand::kDelete,
         true,
         "",
         "",
         ProfileResult::kDone,
         {"message_text_30"},
         {},
         1},
        {"copy",
         ProfileCommand::kCopy,
         true,
         "",
         "",
         ProfileResult::kDone,
         {"message_text_28"},
         {},
         3},
        {"reset",
         ProfileCommand::kReset,
         true,
         "",
         "",
         ProfileResult::kDone,
         {"message_text_22"},
         {},
         2},
        {"export",
         ProfileCommand::kExport,
         true,
         "out.json",
         "",
         ProfileResult::kDone,
         {dialog},
         {},
         2},
        {"export cancelled",
         ProfileCommand::kExport,
         true,
         "",
         "",
         ProfileResult::kNothing,
         {dialog},
         {},
         2},
        {"import",
         ProfileCommand::kImport,
         true,
         "in.json",
         "",
         ProfileResult::kDone,
         {dialog},
         {},
         3},
        {"rename", ProfileCommand::kRename, true, "", "Fresh", ProfileResult::kDone, {}, {}, 2},
        {"rename to a used name",
         ProfileCommand::kRename,
         true,
         "",
         "PROFILE1",  // the new profile2 is the selected one
         ProfileResult::kNameUsed,
         {},
         {"message_text_5"},
         2},
        {"rename to blanks",
         ProfileCommand::kRename,
         true,
         "",
         "  ",
         ProfileResult::kNameBlank,
         {},
         {"message_text_25"},
         2},
        {"rename without text",
         ProfileCommand::kRename,
         true,
         "",
         "",
         ProfileResult::kNothing,
         {},
         {},
         2},
    };
    for (const auto& c : cases) {
        TestFolder folder;
        Json::Value templateDoc;
        templateDoc["Device"][0]["LightInfo"]["Light"] = 1;
        ASSERT_TRUE(CJsonFile().Save(folder / "t.Json", templateDoc));
        Json::Value imported = templateDoc;
        // The imported file brings its own name and id besides the device data of the template.
        imported["profilename"] = "x";
        imported["profileUUID"] = "y";
        ASSERT_TRUE(CJsonFile().Save(folder / "in.json", imported));

        CProfileList list;
        ASSERT_TRUE(list.SetPaths(folder / "kb", folder / "t.Json"));
        ASSERT_EQ(list.Init(), ProfileResult::kDone);
        // Init made the first profile and this adds the second, without which the delete case
        // would meet the refusal for an only profile.
        ASSERT_EQ(list.NewProfile(), ProfileResult::kDone);

        FakeDialogs dialogs;
        dialogs.confirm = c.confirm;
        // An empty name must stay empty to count as cancelled; joined to the folder it would
        // become a path.
        dialogs.path = c.pathName.empty() ? "" : folder / c.pathName;
        EXPECT_EQ(RunProfileCommand(list, c.command, dialogs, c.nameText), c.result) << c.what;
        EXPECT_EQ(dialogs.asked, c.asked) << c.what;
        EXPECT_EQ(dialogs.shown, c.shown) << c.what;
        EXPECT_EQ(list.Names().size(), c.profiles) << c.what;
    }
}

// A refused command must give its reason and leave the list as it was. No t.Json is written here,
// so Init and NewProfile have to work without a template file.
TEST(ProfileCommands, RefusalsAreExplained) {
    const struct {
        const char* what;
        ProfileCommand command;
        int profiles;             // before the command
        std::string fileContent;  // of the file chosen in the open dialog
        // The long name is built from kMaxProfileNameLength plus one, so the case follows the
        // constant if it changes.
        std::string nameText;
        ProfileResult result;
        Strings asked;
        Strings shown;
    } cases[] = {
        // Said at once: no confirmation first that then does nothing.
        {"delete the only profile",
         ProfileCommand::kDelete,
         1,
         "",
         "",
         ProfileResult::kOnlyProfile,
         {},
         {kMessageOnlyProfile}},
        {"delete one of two",
         ProfileCommand::kDelete,
         2,
         "",
         "",
         ProfileResult::kDone,
         {"message_text_30"},
         {}},
        {"import a picture",
         ProfileCommand::kImport,
         1,
         "\x89PNG\r\n",
         "",
         ProfileResult::kNotAProfile,
         {"file_filter_profiles *.json"},
         {kMessageNotAProfile}},
        {"import JSON that is no profile",
         ProfileCommand::kImport,
         1,
         "{\"a\": 1}",
         "",
         ProfileResult::kNotAProfile,
         {"file_filter_profiles *.json"},
         {kMessageNotAProfile}},
        {"rename too long",
         ProfileCommand::kRename,
         1,
         "",
         std::string(kMaxProfileNameLength + 1, 'n'),
         ProfileResult::kNameTooLong,
         {},
         {kMessageNameTooLong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        CProfileList list;
        ASSERT_TRUE(list.SetPaths(folder / "kb", folder / "t.Json"));
        ASSERT_EQ(list.Init(), ProfileResult::kDone);
        // Counts from 1 because Init has already made one profile: for 2 profiles the loop runs
        // once.
        for (int i = 1; i < c.profiles; ++i) {
            ASSERT_EQ(list.NewProfile(), ProfileResult::kDone);
        }
        const std::string before = list.Names().front();
        FakeDialogs dialogs;
        dialogs.path = folder / "chosen.json";
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the command reads it. Binary mode keeps the \r\n bytes of the picture case
        // unchanged on every platform.
        std::ofstream(dialogs.path, std::ios::binary) << c.fileContent;
        EXPECT_EQ(RunProfileCommand(list, c.command, dialogs, c.nameText), c.result);
        EXPECT_EQ(dialogs.asked, c.asked);
        EXPECT_EQ(dialogs.shown, c.shown);
        // A successful delete changes the count, so only refusals are held to the earlier state.
        if (c.result != ProfileResult::kDone) {
            EXPECT_EQ(list.Names().size(), static_cast<size_t>(c.profiles));
            EXPECT_EQ(list.Names().front(), before);
        }
    }
}

TEST(ProfileCommands, ExportSuggestsTheProfileNameAndAddsTheExtension) {
    // A name that already has an extension is kept, whatever the extension is. The leading dot of
    // .hidden does not begin one, so .json is still added.
    const struct {
        const char* typed;  // file name chosen in the save dialog
        const char* written;
    } cases[] = {
        {"mine", "mine.json"},      {"mine.json", "mine.json"},
        {"mine.JSON", "mine.JSON"}, {"mine.txt", "mine.txt"},  // the user's own choice stands
        {"my.game", "my.game"},     {".hidden", ".hidden.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TestFolder folder;
        CProfileList list;
        ASSERT_TRUE(list.SetPaths(folder / "kb", folder / "t.Json"));
        ASSERT_EQ(list.Init(), ProfileResult::kDone);
        // The colon and the slash cannot stay in a suggested file name. Each becomes an underscore
        // and the space remains, giving "Arena_ 1_2.json".
        ASSERT_EQ(list.RenameProfile("Arena: 1/2"), ProfileResult::kDone);
        FakeDialogs dialogs;
        dialogs.path = folder / c.typed;
        ASSERT_EQ(RunProfileCommand(list, ProfileCommand::kExport, dialogs), ProfileResult::kDone);
        EXPECT_EQ(dialogs.suggested, "Arena_ 1_2.json");
        EXPECT_TRUE(testing::Exists(folder / c.written));
        // Catches a second file left under the typed name, such as mine beside mine.json.
        EXPECT_EQ(folder.Files().size(), 2u) << "the profile folder and the export only";
    }
}

TEST(ProfileCommands, ExportNamesAndExtensions) {
    // Forbidden characters and the tab are replaced one for one, while leading dots and outer
    // spaces are dropped. If nothing remains, the name falls back to profile. The last case holds
    // UTF-8 bytes above 0x7F, which are negative where char is signed, so a plain "below space"
    // test for control characters would damage them.
    const struct {
        std::string in;
        std::string out;
    } names[] = {
        {"profile1", "profile1.json"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.json"},
        {"..secret", "secret.json"},
        {"  spaced  ", "spaced.json"},
        {"", "profile.json"},
        {"...", "profile.json"},
        {"tab\there", "tab_here.json"},
        {"\xE9\x85\x8D\xE7\xBD\xAE", "\xE9\x85\x8D\xE7\xBD\xAE.json"},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ExportFileName(c.in), c.out);
    }
    // Only a dot inside the last path component counts: the one in /home/u.d does not stop the
    // extension from being added. A trailing dot is not doubled, so "mine." becomes "mine.json".
    const struct {
        std::string in;
        std::string out;
    } paths[] = {
        {"/home/u/mine", "/home/u/mine.json"},     {"/home/u/mine.json", "/home/u/mine.json"},
        {"/home/u.d/mine", "/home/u.d/mine.json"}, {"/home/u/.mine", "/home/u/.mine.json"},
        {"/home/u/mine.", "/home/u/mine.json"},    {"mine", "mine.json"},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(WithExportExtension(c.in), c.out);
    }
}

TEST(ProfileCommands, SwitchMessageOnlyForARealFailure) {
    // A null message means the user is told nothing. Of the failures, -1 has a text of its own,
    // while 2 and -5 share another, so a positive result is not always a success.
    const struct {
        int result;
        const char* message;
    } cases[] = {
        {0, nullptr},  // nothing to send
        {1, nullptr},  // the keyboard's load: done
        {-1, "message_text_7"}, {2, "message_text_16"}, {-5, "message_text_16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        const char* message = ProfileSwitchMessage(c.result);
        // Null is turned into "none" first, because a std::string must not be built from a null
        // pointer and comparing the raw pointers would compare addresses instead of text.
        EXPECT_EQ(message == nullptr ? std::string("none") : std::string(message),
                  c.message == nullptr ? std::string("none") : std::string(c.message));
    }
}

TEST(ProfileCommands, NewProfileBeyondTheLimitIsReported) {
    TestFolder folder;
    CProfileList list;
    ASSERT_TRUE(list.SetPaths(folder / "kb", folder / "t.Json"));
    ASSERT_EQ(list.Init(), ProfileResult::kDone);
    FakeDialogs dialogs;
    // Fills the list through the command itself, starting from the one profile of Init. ASSERT_EQ
    // leaves the test at the first failure; with EXPECT_EQ, a command that stopped adding profiles
    // would keep this loop running forever.
    while (list.Names().size() < kMaxNewProfiles) {
        ASSERT_EQ(RunProfileCommand(list, ProfileCommand::kNew, dialogs), ProfileResult::kDone);
    }
    // Checked before the refused attempt, so the single message expected below can only come from
    // that attempt.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(RunProfileCommand(list, ProfileCommand::kNew, dialogs), ProfileResult::kLimit);
    EXPECT_EQ(dialogs.shown, Strings{"message_text_32"});
}

}  // namespace
}  // namespace m640::profiles
