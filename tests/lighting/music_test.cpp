// Music lighting without a window: band levels from spectra and how often
// they reach the devices, and the music styles' file.
#include <gtest/gtest.h>

#include <vector>

#include "lighting/music_bands.h"
#include "lighting/music_styles.h"
#include "profiles/json_file.h"
#include "test_folder.h"

namespace m640::lighting {
namespace {

using profiles::testing::ReadBytes;
using profiles::testing::TestFolder;
using profiles::testing::WriteText;

std::vector<int32_t> Spectrum(int32_t value) {
    return std::vector<int32_t>(kSpectrumValues, value);
}

TEST(MusicBands, DevicesGetTheMeansOnEveryThirdSpectrum) {
    MusicBands bands;
    std::vector<int> updates;
    for (int n = 1; n <= 9; ++n) {
        if (bands.Take(Spectrum(0)).keyboard) {
            updates.push_back(n);
        }
    }
    EXPECT_EQ(updates, (std::vector<int>{3, 6, 9}));
    // Silence: no change, so every mean stays 0.
    EXPECT_EQ(bands.Keyboard().means, (std::array<int32_t, kKeyboardBands>{}));
}

TEST(MusicBands, EachBandTakesFourOfItsFiveChangesWithItsLastMean) {
    MusicBands bands;
    std::vector<int32_t> s(kSpectrumValues, 0);
    for (int i = 0; i < 5; ++i) {
        s[static_cast<size_t>(i)] = 100;                    // band 0: four of these count
        s[static_cast<size_t>(5 + i)] = i == 4 ? 1000 : 0;  // band 1: only its unused fifth
    }
    s[499] = 7;  // the mouse's ten bands end at 49
    (void)bands.Take(s);
    EXPECT_EQ(bands.Keyboard().means[0], 100);  // (0 + 400) / 4
    EXPECT_EQ(bands.Keyboard().means[1], 0);
    EXPECT_EQ(bands.Mouse().means[0], 100);
    // The same spectrum again: no change, and the mean carries a quarter.
    (void)bands.Take(s);
    EXPECT_EQ(bands.Keyboard().means[0], 25);
    // Back to silence: the change is the whole level.
    const BandUpdate u = bands.Take(Spectrum(0));
    ASSERT_TRUE(u.keyboard);
    EXPECT_EQ((*u.keyboard)[0], (25 + 400) / 4);
    ASSERT_TRUE(u.mouse);
    EXPECT_EQ(u.mouse->size(), kMouseBands);
}

TEST(MusicBands, ShortSpectraKeepTheRestAndLongOnesAreCut) {
    MusicBands bands;
    (void)bands.Take(Spectrum(50));
    // Only the first five values come again: the rest are as they were, so
    // only band 0 changes.
    (void)bands.Take(std::vector<int32_t>(5, 90));
    EXPECT_EQ(bands.Keyboard().means[1], (50 * 4 / 4 + 0) / 4);
    std::vector<int32_t> huge(100000, 1 << 30);
    (void)bands.Take(huge);  // nothing past 500 values is read
    EXPECT_EQ(LevelBytes(std::vector<int32_t>{0x01020304, -1}),
              (std::vector<uint8_t>{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
}

constexpr char kTemplate[] = R"({"Device": {"AudioLightInfo": {
    "nAudioStyle": 2, "nStyleName1": "A", "nStyleName2": "B", "nStyleName3": "C",
    "nStyleName4": "D", "nStyleR2": 9, "nStyleG2": 4, "nStyleB2": 1}}})";

TEST(MusicStyles, TheUserCopyStartsFromTheTemplateOnlyWhenItHasNone) {
    TestFolder folder;
    const std::string user = folder / "AudioFile.json";
    const std::string tmpl = folder / "template.json";
    // No template: nothing is written.
    EXPECT_EQ(LoadMusicStyles(user, tmpl).style, 0);
    EXPECT_FALSE(profiles::testing::Exists(user));

    WriteText(tmpl, kTemplate);
    for (const char* user_text : {"", "not json", "[]", R"({"Device": null})"}) {
        SCOPED_TRACE(user_text);
        WriteText(user, user_text);
        const MusicStyles s = LoadMusicStyles(user, tmpl);
        EXPECT_EQ(s.style, 2);
        EXPECT_EQ(s.names[3], "D");
        EXPECT_EQ(s.colours[2], (MusicStyles::Levels{9, 4, 1}));
        EXPECT_EQ(ReadBytes(user), kTemplate);
    }
    // A user copy of its own is read as it is, values held to their ranges.
    WriteText(user, R"({"Device": {"AudioLightInfo": {"nAudioStyle": 7, "nStyleR0": 99,
        "nStyleG0": -3, "nStyleB0": "x", "nStyleName1": 5}}})");
    const MusicStyles s = LoadMusicStyles(user, tmpl);
    EXPECT_EQ(s.style, 3);
    EXPECT_EQ(s.colours[0], (MusicStyles::Levels{9, 0, 0}));
    EXPECT_EQ(s.names[0], "");
    // Restoring puts the template back.
    EXPECT_EQ(RestoreMusicStyles(user, tmpl).style, 2);
    EXPECT_EQ(ReadBytes(user), kTemplate);
}

TEST(MusicStyles, SavingReplacesOnlyTheStylesAndNeverWritesNull) {
    TestFolder folder;
    const std::string user = folder / "AudioFile.json";
    WriteText(user, R"({"Other": [1, 2], "Device": {"Kept": true, "AudioLightInfo": {}}})");
    MusicStyles s;
    s.style = 1;
    s.names = {"一", "二", "三", "四"};
    s.colours[1] = {3, 4, 5};
    ASSERT_TRUE(SaveMusicStyles(user, s));
    const Json::Value doc = profiles::CJsonFile().Load(user);
    EXPECT_EQ(doc["Other"].size(), 2u);
    EXPECT_TRUE(doc["Device"]["Kept"].asBool());
    EXPECT_EQ(doc["Device"]["AudioLightInfo"]["nStyleG1"].asInt(), 4);
    EXPECT_EQ(LoadMusicStyles(user, folder / "none.json"), s);
    EXPECT_EQ(ReadBytes(user).find("null"), std::string::npos);
    EXPECT_EQ(DefaultStyleName(1), "第二组");
}

}  // namespace
}  // namespace m640::lighting
