#include "ui/game_lighting.h"

#include <gtest/gtest.h>

#include <QTest>

namespace m640::ui {
namespace {

// A device page that records what reaches it: its lighting, the writes to
// the device and the saves of its profile.
class RecordingDevice : public devices::CVarkonUSBDevice {
  public:
    int WriteSettingsToDevice(int, int, int, int, int) override {
        written.push_back(GetLightingParams().effect);
        return 0;
    }
    void SaveProfile() override { saved.push_back(GetLightingParams().effect); }
    int RefreshPanels() override { return 0; }

    std::vector<int> written;
    std::vector<int> saved;
};

constexpr int kShortRestoreMs = 300;

class GameLightingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keyboard.SetLightingParams(3, 7, 4, 0);
        mouse.SetLightingParams(5, 9, 2, 0);
    }
    bool Settled() {
        return QTest::qWaitFor([&] { return !game.RestorePending(); }, 5000);
    }

    RecordingDevice keyboard;
    RecordingDevice mouse;
    CGameLighting game{kShortRestoreMs};
};

TEST_F(GameLightingTest, EachDeviceGetsItsOwnLightingBackAfterEventsForAnother) {
    game.OnEvent(&keyboard, 1, 20);
    game.OnEvent(&mouse, 1, 21);
    // A second event of the keyboard's run keeps the lighting it had first.
    game.OnEvent(&keyboard, 1, 22);
    EXPECT_EQ(keyboard.GetLightingParams().effect, 22);
    EXPECT_EQ(mouse.GetLightingParams().effect, 21);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(keyboard.GetLightingParams().effect, 3);
    EXPECT_EQ(keyboard.GetLightingParams().speed, 7);
    EXPECT_EQ(mouse.GetLightingParams().effect, 5);
    EXPECT_EQ(mouse.GetLightingParams().speed, 9);
    EXPECT_EQ(keyboard.written, (std::vector<int>{20, 22, 3}));
    EXPECT_EQ(mouse.written, (std::vector<int>{21, 5}));
}

TEST_F(GameLightingTest, AQuietDeviceComesBackWhileAnotherStillGetsEvents) {
    game.OnEvent(&keyboard, 1, 20);
    // Events for the mouse only, closer together than the quiet time, for
    // longer than the keyboard's run lasts.
    for (int i = 0; i < 8 && game.RestorePending(&keyboard); ++i) {
        game.OnEvent(&mouse, 1, 21);
        QTest::qWait(kShortRestoreMs / 3);
    }
    EXPECT_FALSE(game.RestorePending(&keyboard));
    EXPECT_TRUE(game.RestorePending(&mouse));
    EXPECT_EQ(keyboard.GetLightingParams().effect, 3);
    EXPECT_EQ(mouse.GetLightingParams().effect, 21);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(mouse.GetLightingParams().effect, 5);
}

TEST_F(GameLightingTest, GameLightingIsNeverSavedInTheProfile) {
    game.OnEvent(&keyboard, 0, 20);
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(keyboard.saved.empty());

    // A run cut short, as by an exit: the page holds its own lighting again,
    // so a later save of its profile keeps that.
    game.OnEvent(&keyboard, 0, 23);
    game.OnEvent(&mouse, 0, 24);
    game.Stop();
    EXPECT_FALSE(game.RestorePending());
    EXPECT_EQ(keyboard.GetLightingParams().effect, 3);
    EXPECT_EQ(mouse.GetLightingParams().effect, 5);
    EXPECT_TRUE(keyboard.saved.empty());
    EXPECT_TRUE(mouse.saved.empty());
    // Nothing comes back to the devices after the stop.
    QTest::qWait(kShortRestoreMs * 2);
    EXPECT_EQ(keyboard.written.back(), 23);
}

TEST_F(GameLightingTest, NoSelectedDeviceChangesNothing) {
    game.OnEvent(nullptr, 1, 20);
    EXPECT_FALSE(game.RestorePending());
}

}  // namespace
}  // namespace m640::ui
