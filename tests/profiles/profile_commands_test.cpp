#include "profiles/profile_commands.h"

#include <gtest/gtest.h>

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
    std::string ChooseSaveFile(const std::string& filter, const std::string& pattern) override {
        return Choose(filter, pattern);
    }

    bool confirm = true;
    std::string path;
    std::vector<std::string> asked;
    std::vector<std::string> shown;

  private:
    std::string Choose(const std::string& filter, const std::string& pattern) {
        asked.push_back(filter + " " + pattern);
        return path;
    }
};

using Strings = std::vector<std::string>;

TEST(ProfileCommands, ConfirmationsDialogsAndMessages) {
    const std::string dialog = "Profile Files(*.json) *.json;";
    const struct {
        const char* what;
        ProfileCommand command;
        bool confirm;
        std::string pathName;  // file chosen in the dialog, beside the profiles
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
         "PROFILE2",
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
        imported["profilename"] = "x";
        imported["profileUUID"] = "y";
        ASSERT_TRUE(CJsonFile().Save(folder / "in.json", imported));

        CProfileList list;
        ASSERT_TRUE(list.SetPaths(folder / "kb", folder / "t.Json"));
        ASSERT_EQ(list.Init(), ProfileResult::kDone);
        ASSERT_EQ(list.NewProfile(), ProfileResult::kDone);

        FakeDialogs dialogs;
        dialogs.confirm = c.confirm;
        dialogs.path = c.pathName.empty() ? "" : folder / c.pathName;
        EXPECT_EQ(RunProfileCommand(list, c.command, dialogs, c.nameText), c.result) << c.what;
        EXPECT_EQ(dialogs.asked, c.asked) << c.what;
        EXPECT_EQ(dialogs.shown, c.shown) << c.what;
        EXPECT_EQ(list.Names().size(), c.profiles) << c.what;
    }
}

TEST(ProfileCommands, NewProfileBeyondTheLimitIsReported) {
    TestFolder folder;
    CProfileList list;
    ASSERT_TRUE(list.SetPaths(folder / "kb", folder / "t.Json"));
    ASSERT_EQ(list.Init(), ProfileResult::kDone);
    FakeDialogs dialogs;
    while (list.Names().size() < kMaxNewProfiles) {
        ASSERT_EQ(RunProfileCommand(list, ProfileCommand::kNew, dialogs), ProfileResult::kDone);
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(RunProfileCommand(list, ProfileCommand::kNew, dialogs), ProfileResult::kLimit);
    EXPECT_EQ(dialogs.shown, Strings{"message_text_32"});
}

}  // namespace
}  // namespace m640::profiles
