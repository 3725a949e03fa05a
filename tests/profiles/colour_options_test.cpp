/*
 * Checks that a ColourOptions value survives the way to its JSON file and back, and what a load
 * makes of text that is damaged or only partly usable. Tests on the fixture share one path in a
 * folder made anew for each test: they fill it through SaveColourOptions or with raw text, then
 * read it with LoadColourOptions. Some also open the file with CJsonFile, because a round trip
 * alone would not show the stored form. The text form of a single colour is tested without a file.
 */
#include "profiles/colour_options.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "profiles/json_file.h"
#include "test_folder.h"

namespace m640::profiles {
namespace {

namespace fs = std::filesystem;

class ColourOptionsFile : public ::testing::Test {
  protected:
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // load opens the file. Opening truncates, so a second call replaces the earlier text.
    void Write(const std::string& text) { std::ofstream(path_) << text; }

    testing::TestFolder dir_;
    // Built from dir_, which must therefore stay declared before it.
    std::string path_ = dir_ / kColourOptionsFile;
};

// What is written comes back: colours with and without alpha (negative as
// signed numbers), empty items, and the two selections.
TEST_F(ColourOptionsFile, WhatIsSavedIsLoaded) {
    ColourOptions o;
    o.presets[0] = 0xFFFF0000u;  // opaque red: "-65536" in the file
    o.presets[1] = 0xFF00FF00u;
    // Zero is a colour like any other and must not come back as an empty slot.
    o.presets[7] = 0x00000000u;
    o.presets[19] = 0xFFFFFFFFu;  // "-1"
    o.collected[0] = {0xFF123456u, true};
    o.collected[4] = {0x7FFFFFFFu, true};
    o.collected[5] = {0xFF000000u, false};  // a colour but no "UserData" 1: not filled
    o.presetSelected = 19;
    o.collectedSelected = 4;
    ASSERT_TRUE(SaveColourOptions(path_, o));
    EXPECT_EQ(LoadColourOptions(path_), o);

    const Json::Value doc = CJsonFile().Load(path_);
    EXPECT_EQ(doc["coloroptioninfo"]["palletDialogcoloroption"][0]["color"].asString(), "-65536");
    EXPECT_EQ(doc["coloroptioninfo"]["palletDialogcollectcoloroption"][0]["UserData"].asString(),
              "1");
    // Only four presets are set, yet 20 entries are stored: empty slots are written too, so a
    // colour's place in the array stays its index.
    EXPECT_EQ(doc["coloroptioninfo"]["palletDialogcoloroption"].size(), 20u);
}

TEST(ColourText, OnlyWholeNumbersOfThirtyTwoBitsAreColours) {
    struct Case {
        const char* text;
        std::optional<uint32_t> colour;
    };
    // Signed and unsigned spellings of the same 32 bits are both accepted: 4294901760 - 4294967296
    // = -65536. The limits are therefore -2147483648 and 4294967295, and one step beyond either is
    // refused.
    const Case cases[] = {
        {"-65536", 0xFFFF0000u},
        {"4294901760", 0xFFFF0000u},
        {"0", 0u},
        {"-1", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {" 12", std::nullopt},
        {"0xFF0000", std::nullopt},
        {"1e5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseColourText(c.text), c.colour) << c.text;
    }
    EXPECT_EQ(ColourText(0xFFFF0000u), "-65536");
    // With the top bit clear the signed value stays positive: 0xFF * 65536 = 16711680.
    EXPECT_EQ(ColourText(0x00FF0000u), "16711680");
}

// A hand-edited or foreign file: what is usable is taken, the rest is empty,
// and selections outside 0 … 19 select nothing.
TEST_F(ColourOptionsFile, BrokenAndForeignContentIsTakenAsFarAsItGoes) {
    // An unusable entry, even one that is no object, empties its own slot without shifting those
    // after it.
    Write(R"({"coloroptioninfo": {
        "palletDialogcoloroption": [{"color": "-65536"}, {"color": "junk"}, 5, {"color": -16711936},
                                    {}, {"color": "16711680"}],
        "palletDialogcoloroption_selectitem": 20,
        "palletDialogcollectcoloroption": [{"color": "-1", "UserData": "1"},
                                           {"color": "-1", "UserData": "0"},
                                           {"UserData": "1"}],
        "palletDialogcollectcoloroption_selectitem": -1},
        "other": "kept"})");
    const ColourOptions o = LoadColourOptions(path_);
    EXPECT_EQ(o.presets[0], 0xFFFF0000u);
    EXPECT_FALSE(o.presets[1].has_value());
    EXPECT_FALSE(o.presets[2].has_value());
    EXPECT_EQ(o.presets[3], 0xFF00FF00u);  // a number is taken too
    EXPECT_FALSE(o.presets[4].has_value());
    EXPECT_EQ(o.presets[5], 0x00FF0000u);
    EXPECT_FALSE(o.presets[6].has_value());  // past the array
    EXPECT_EQ(o.presetSelected, -1);
    EXPECT_EQ(o.collected[0], (ColourOptions::Collected{0xFFFFFFFFu, true}));
    EXPECT_EQ(o.collected[1], (ColourOptions::Collected{0xFFFFFFFFu, false}));
    EXPECT_EQ(o.collected[2], (ColourOptions::Collected{std::nullopt, false}));  // no colour
    EXPECT_EQ(o.collectedSelected, -1);

    // Saving keeps the file's other members.
    ASSERT_TRUE(SaveColourOptions(path_, o));
    EXPECT_EQ(CJsonFile().Load(path_)["other"].asString(), "kept");

    // The texts fail at different depths: nothing to parse, no JSON, a root that is no object, a
    // section of the wrong type.
    for (const char* text : {"", "not json", "[1, 2]", R"({"coloroptioninfo": 5})"}) {
        Write(text);
        EXPECT_EQ(LoadColourOptions(path_), ColourOptions()) << text;
    }
    EXPECT_EQ(LoadColourOptions(dir_ / "missing.config"), ColourOptions());
}

// An unusable file is kept aside, not overwritten unseen.
TEST_F(ColourOptionsFile, AnUnusableFileIsKeptAsideBeforeSaving) {
    Write("{ broken");
    ColourOptions o;
    o.presets[2] = 0xFF0000FFu;
    ASSERT_TRUE(SaveColourOptions(path_, o));
    EXPECT_TRUE(fs::exists(path_ + ".bad"));
    EXPECT_EQ(LoadColourOptions(path_), o);
}

}  // namespace
}  // namespace m640::profiles
