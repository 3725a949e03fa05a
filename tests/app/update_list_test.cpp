// The firmware update list's rules: the states, the version texts, the date
// of the last check in "updatetime.config", and which firmware is offered
// an update.
#include "app/update_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace m640::app {
namespace {

namespace fs = std::filesystem;

// A tm counts years from 1900 and months from 0, so Date(2025, 3, 7) holds 125, 2 and 7.
std::tm Date(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    return t;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class UpdateTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("m640-update-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "updatetime.config").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string path_;
};

TEST_F(UpdateTimeTest, AMissingDateIsWrittenWithoutLeadingZeros) {
    EXPECT_EQ(LoadUpdateTime(path_, Date(2025, 3, 7)), "2025-3-7");
    EXPECT_NE(Read(path_).find("\"updatelasttime\""), std::string::npos);
    // Present: read as it stands, whatever today is.
    EXPECT_EQ(LoadUpdateTime(path_, Date(2026, 12, 14)), "2025-3-7");
    // A check stores its day.
    ASSERT_TRUE(StoreUpdateTime(path_, Date(2026, 12, 14)));
    EXPECT_EQ(LoadUpdateTime(path_, Date(2030, 1, 1)), "2026-12-14");
}

TEST_F(UpdateTimeTest, ABrokenFileIsKeptAsideAndTheDateStartsAgain) {
    // Only content that parses badly or is no JSON object leaves a .bad file. An object whose date
    // is of the wrong type, shape or format, and an empty file, just get today's date.
    const struct {
        const char* content;
        bool keptAside;
    } cases[] = {
        {"{ not json", true},
        {"[1, 2, 3]", true},
        {"{\"updatelasttime\": {\"value\": 20250307}}", false},
        {"{\"updatelasttime\": {\"value\": \"yesterday\"}}", false},
        {"{\"updatelasttime\": \"2025-3-7\"}", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // A .bad file left by an earlier case would fail the later ones that expect none.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(path_) << c.content;
        EXPECT_EQ(LoadUpdateTime(path_, Date(2025, 11, 30)), "2025-11-30");
        EXPECT_EQ(fs::exists(path_ + ".bad"), c.keptAside);
        // The later day shows that the first load wrote its date to the file and this one reads it
        // back.
        EXPECT_EQ(LoadUpdateTime(path_, Date(2026, 1, 1)), "2025-11-30");
    }
}

TEST(UpdateListTest, StatesSayWhatTheyAllowAndHowTheyRead) {
    // No state here is both checkable and running, and the states checked again are the same as
    // the checkable ones. Waiting for a download already counts as running.
    const struct {
        UpdateState state;
        const char* text;
        bool checkable, running, rechecked;
    } cases[] = {
        {UpdateState::kCurrent, "LessUpdateText", false, false, false},
        {UpdateState::kNeedUpdate, "NeedUpdateText", true, false, true},
        {UpdateState::kNeedUpdate2, "NeedUpdateText", true, false, true},
        {UpdateState::kDownloadWait, "DownloadWaitText", false, true, false},
        {UpdateState::kDownloading, "DownloadIngText", false, true, false},
        {UpdateState::kDownloaded, "DownloadOkText", false, false, false},
        {UpdateState::kUpdating, "UpdateIngText", false, true, false},
        {UpdateState::kUpdated, "UpdateOkText", false, false, false},
        {UpdateState::kFailed, "UpdateFailText", true, false, true},
        {UpdateState::kNoUpdater, "NoUpdaterText", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(UpdateStateText(c.state), c.text);
        EXPECT_EQ(UpdateCheckable(c.state), c.checkable);
        EXPECT_EQ(UpdateRunning(c.state), c.running);  // the window may not close
        EXPECT_EQ(UpdateRechecked(c.state), c.rechecked);
    }
    std::vector<UpdateEntry> entries(3);
    for (auto& e : entries) {
        e.state = UpdateState::kNoUpdater;
    }
    // With no updater for any entry there is nothing to do. One updated entry is enough for up to
    // date, and one that needs an update outweighs both.
    EXPECT_EQ(CheckUpdatable(entries), UpdateStatus::kNothing);
    entries[0].state = UpdateState::kUpdated;
    EXPECT_EQ(CheckUpdatable(entries), UpdateStatus::kUpToDate);
    entries[2].state = UpdateState::kNeedUpdate;
    EXPECT_EQ(CheckUpdatable(entries), UpdateStatus::kAvailable);
    // The call also ticks the entry that needs the update, so it changes the list it is given.
    EXPECT_TRUE(entries[2].checked);
    EXPECT_FALSE(entries[0].checked);
}

TEST(UpdateListTest, VersionTextsNamesAndOutdatedFirmware) {
    UpdateRow row;
    row.hexVersion = 1;
    row.version = 0x0205;
    // 0x0205 is 517 in decimal: with hexVersion set it shows as four hex digits, without it the
    // same number shows as V517.
    EXPECT_EQ(UpdateVersionText(row), "V0205");
    row.hexVersion = 0;
    row.version = 517;
    EXPECT_EQ(UpdateVersionText(row), "V517");
    // A text given for the version wins over the number, here still 517.
    row.versionText = "V0112";
    EXPECT_EQ(UpdateVersionText(row), "V0112");
    EXPECT_EQ(UpdateItemName(UpdateTable()[3]), "AP");
    EXPECT_EQ(UpdateItemName(UpdateTable()[1]), UpdateTable()[1].label);

    // Each pair brackets a limit: 0x0103 is outdated and 0x0104 is not, 0x0204 is outdated and
    // 0x0205 is not. The id 0x221C gives nothing, even at version 1.
    EXPECT_EQ(OutdatedKeyboardFirmware(0x511C, 0x0103), UpdaterKind::kReceiver);
    EXPECT_EQ(OutdatedKeyboardFirmware(0x511C, 0x0104), std::nullopt);
    EXPECT_EQ(OutdatedKeyboardFirmware(0x511B, 0x0204), UpdaterKind::kKeyboard);
    EXPECT_EQ(OutdatedKeyboardFirmware(0x511B, 0x0205), std::nullopt);
    EXPECT_EQ(OutdatedKeyboardFirmware(0x221C, 0x0001), std::nullopt);
}

TEST(UpdateListTest, UpdatersLiveOnlyUnderTheProgramFolder) {
    EXPECT_EQ(UpdaterPath("/opt/m640/", UpdaterKind::kReceiver),
              "/opt/m640/UpdateData/receiver-updater");
    EXPECT_EQ(UpdaterPath("/opt/m640", UpdaterKind::kKeyboard),
              "/opt/m640/UpdateData/keyboard-updater");
    // A relative or empty folder gives no path, so no updater is looked up from the working
    // directory.
    EXPECT_EQ(UpdaterPath("relative/", UpdaterKind::kKeyboard), "");
    EXPECT_EQ(UpdaterPath("", UpdaterKind::kKeyboard), "");
    // The version is passed as four hex digits with the leading zero, 0x0204 as 0204 and not as
    // decimal 516.
    EXPECT_EQ(
        UpdaterArguments(UpdaterKind::kKeyboard, 0x0204),
        (std::vector<std::string>{"--update", "keyboard-updater", "--found-version", "0204"}));
    EXPECT_FALSE(UpdaterInstalled("/nonexistent/keyboard-updater"));
    // The empty path that UpdaterPath gives for a refused folder counts as not installed.
    EXPECT_FALSE(UpdaterInstalled(""));
}

}  // namespace
}  // namespace m640::app
