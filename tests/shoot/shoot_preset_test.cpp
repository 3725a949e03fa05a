/*
 * Tests recoil presets on two levels. The first tests work on JSON documents in memory, where a
 * shot is six consecutive entries of "Events"; writing, reading, padding, recognising and encoding
 * all depend on that order. The PresetStoreTest cases then go through files in a temporary folder
 * and compare bytes or parsed documents after saving, resetting, importing and exporting. Several
 * expectations come from the shipped preset files in kDefaultDir, so editing those files can
 * change results here.
 */
#include "shoot/shoot_preset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "profiles/json_file.h"
#include "test_folder.h"

namespace m640::shoot {
namespace {

using profiles::CJsonFile;
using profiles::testing::ReadBytes;
using profiles::testing::TestFolder;
using profiles::testing::WriteText;

// File names are appended directly, so the build has to define this folder with a trailing slash.
const std::string kDefaultDir = M640_DEFAULT_DATA_DIR;

// Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. Malformed
// text is reported as a failure, and the test goes on with whatever value was left.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(CJsonFile::Parse(text, &value)) << text;
    return value;
}

Json::Value Shipped(int n) {
    return CJsonFile().Load(kDefaultDir + PresetFileName(n));
}

std::string Hex(const macros::MacroEvent& event) {
    std::string text;
    for (uint8_t b : macros::EncodeEvent(event).Bytes()) {
        // Room for two digits, the blank and the terminating zero.
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    // Drops the blank after the last byte. This needs at least one encoded byte, since pop_back on
    // an empty string is undefined.
    text.pop_back();
    return text;
}

TEST(ShootPreset, WritesTheSixEventsOfAShotAtItsPlace) {
    Json::Value doc = Parse(R"({"Name":"kept"})");
    // Shot 2 starts at entry 6 * 2 = 12, so the array ends up with 18 entries. Left turns the
    // horizontal move into "down" with x = 3 as its button; up being false gives the vertical move
    // "up" with y = 12, and that move also carries the delay of 90.
    WriteShot(doc, 2, {.left = true, .up = false, .x = 3, .y = 12, .delay = 90});

    const Json::Value expected = Parse(R"([
        {"Action":"down","Type":1,"Button":1,"Delay":10},
        {"Action":"up","Type":1,"Button":1,"Delay":0},
        {"Action":"down","Type":4,"Button":3,"Delay":5},
        {"Action":"up","Type":5,"Button":12,"Delay":90},
        {"Action":"down","Type":4,"Button":0,"Delay":0},
        {"Action":"up","Type":5,"Button":0,"Delay":0}])");
    const Json::Value& events = doc["Events"];
    ASSERT_EQ(events.size(), 18u);
    for (Json::ArrayIndex k = 0; k < 6; ++k) {
        EXPECT_EQ(events[12 + k], expected[k]) << k;
        EXPECT_TRUE(events[12 + k]["Delay"].isInt()) << "a number, not text as in macro files";
    }
    // WriteShot fills only its own six entries. The gap before them stays null until PadPreset
    // fills it.
    for (Json::ArrayIndex i = 0; i < 12; ++i) {
        EXPECT_TRUE(events[i].isNull()) << i;
    }
    EXPECT_EQ(doc["Name"], "kept");
}

TEST(ShootPreset, DeviceGetsTheLaidOutEventsWhateverTheFileHolds) {
    Json::Value doc(Json::objectValue);
    WriteShot(doc, 2, {.left = true, .up = false, .x = 3, .y = 12, .delay = 90});
    // A hand-edited horizontal move turned into a key press: the device is
    // given the move the panel shows, never a key.
    doc["Events"][14]["Type"] = 10;

    const auto events = PresetEvents(doc);
    ASSERT_EQ(events.size(), 180u);
    // The first two bytes hold the delay, low byte first, the third the type with 0x80 added for
    // "down", the fourth the button. The vertical move with delay 90 and y = 12 thus becomes 5A 00
    // 05 0C. The third row still has 84, although the document now says type 10 there.
    const char* expected[] = {"0A 00 81 01", "00 00 01 01", "05 00 84 03",
                              "5A 00 05 0C", "00 00 84 00", "00 00 05 00"};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(Hex(events[12 + k]), expected[k]) << k;
    }
    // An empty shot still clicks, and moves nowhere.
    EXPECT_EQ(Hex(events[0]), "0A 00 81 01");
    // With left unset the type byte is 04, without the 0x80 seen in shot 2.
    EXPECT_EQ(Hex(events[2]), "05 00 04 00");
}

TEST(ShootPreset, EveryShotReadsBackFromItsOwnEvents) {
    // Starts as null, so the first WriteShot also has to turn it into an object.
    Json::Value doc;
    Preset written;
    for (int s = 0; s < kShotCount; ++s) {
        // Shots 0 to 3 already meet the four combinations of left and up. The values stay within
        // what ReadShot accepts (y reaches 129, the delay 1029), so clamping can't hide a mix-up
        // between shots.
        written[s] = {
            .left = s % 2 == 0, .up = s % 3 == 0, .x = s, .y = 100 + s, .delay = 1000 + s};
        WriteShot(doc, s, written[s]);
    }
    EXPECT_EQ(doc["Events"].size(), 180u);
    EXPECT_EQ(ReadPreset(doc), written);
    // A shot number outside 0 to kShotCount - 1 reads as an empty shot.
    EXPECT_EQ(ReadShot(doc, -1), Shot{});
    EXPECT_EQ(ReadShot(doc, kShotCount), Shot{});
}

TEST(ShootPreset, ReadShotTakesWhatItCanAndClamps) {
    // The horizontal and vertical move events of shot 0 (Events[2] and [3]).
    const struct {
        // Supplies only left and x. In the first case its delay of 5 is ignored, and the expected
        // 90 comes from moveY.
        const char* moveX;
        const char* moveY;
        // Buttons are clamped to 0 to 255 and delays to 0 to 65535, so 300 gives 255, -5 gives 0
        // and "70000" gives 65535. Text counts by its leading number, " 120ms" giving 120, while
        // "abc", true, arrays and objects give 0. "Action" has to be the whole word "down" in any
        // letter case: "DOWN" sets the direction, "downward" doesn't.
        Shot expected;
    } cases[] = {
        {R"({"Action":"down","Type":4,"Button":3,"Delay":5})",
         R"({"Action":"up","Type":5,"Button":12,"Delay":90})",
         {.left = true, .x = 3, .y = 12, .delay = 90}},
        {"null", "null", {}},
        {"7", R"("text")", {}},
        {R"({"Action":"DOWN","Button":1})",
         R"({"Action":"Down","Button":2})",
         {.left = true, .up = true, .x = 1, .y = 2}},
        {R"({"Action":"downward","Button":-5})",
         R"({"Action":1,"Button":300,"Delay":-1})",
         {.x = 0, .y = 255, .delay = 0}},
        {R"({"Button":1e30})",
         R"({"Button":"7","Delay":"70000"})",
         {.x = 255, .y = 7, .delay = 65535}},
        {R"({"Button":"abc"})", R"({"Button":[4],"Delay":" 120ms"})", {.delay = 120}},
        {R"({"Button":true,"Delay":true})", R"({"Button":{},"Delay":"x"})", {}},
        // Read by position: a wrong "Type" does not move the values elsewhere.
        {R"({"Action":"down","Type":10,"Button":4})",
         R"({"Type":"five","Button":6,"Delay":30})",
         {.left = true, .x = 4, .y = 6, .delay = 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.moveX) + " / " + c.moveY);
        // The two empty objects take the places of the click events and put moveX and moveY at
        // entries 2 and 3. The array stops there, so these cases also show that ReadShot doesn't
        // need the two closing events.
        const Json::Value doc =
            Parse(std::string(R"({"Events":[{},{},)") + c.moveX + "," + c.moveY + "]}");
        EXPECT_EQ(ReadShot(doc, 0), c.expected);
    }

    const char* emptyDocs[] = {
        "{}", "[]", "null", R"({"Events":{}})", R"({"Events":[{},{}]})", R"({"Events":"x"})"};
    for (const char* text : emptyDocs) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadShot(Parse(text), 0), Shot{});
    }
}

// Compares six entries with what WriteShot produces for an empty shot, so null entries don't count
// as a zero shot. An entry past the end of the const array reads as null and therefore counts as
// different.
bool IsZeroShotEvents(const Json::Value& events, int s) {
    Json::Value doc(Json::objectValue);
    WriteShot(doc, s, Shot{});
    for (Json::ArrayIndex k = 0; k < 6; ++k) {
        if (events[6 * s + k] != doc["Events"][6 * s + k]) {
            return false;
        }
    }
    return true;
}

TEST(ShootPreset, PaddingFillsThirtyShotsAndKeepsTheRest) {
    const struct {
        const char* text;
        // Other members survive only if the root is already an object. An array or null root is
        // replaced by a new object.
        bool keepsMember;
    } fresh[] = {
        {"{}", false},
        {R"({"Name":"kept","Events":[]})", true},
        {R"({"Name":"kept","Events":"garbled"})", true},
        {"[1,2]", false},
        {"null", false},
    };
    for (const auto& c : fresh) {
        SCOPED_TRACE(c.text);
        Json::Value doc = Parse(c.text);
        EXPECT_TRUE(PadPreset(doc));
        ASSERT_TRUE(doc.isObject());
        ASSERT_EQ(doc["Events"].size(), 180u);
        for (int s = 0; s < kShotCount; ++s) {
            EXPECT_TRUE(IsZeroShotEvents(doc["Events"], s)) << s;
        }
        EXPECT_EQ(doc.isMember("Name"), c.keepsMember);
        EXPECT_TRUE(IsPresetDocument(doc));
    }
}

TEST(ShootPreset, PaddingRewritesOnlyIncompleteShotsFromWhatIsReadable) {
    Json::Value doc = Shipped(0);
    ASSERT_EQ(doc["Events"].size(), 180u);
    const Preset before = ReadPreset(doc);
    doc["Name"] = "kept";
    // The damage hits a click event of shot 4 and a closing event of shot 7, not the two move
    // events the values are read from. That is why both shots can be rebuilt exactly and the whole
    // preset must read as before.
    doc["Events"][6 * 4 + 1] = Json::Value();   // a null hole in shot 4's click
    doc["Events"][6 * 7 + 5] = 12;              // not an object in shot 7
    doc["Events"][6 * 9 + 0]["Delay"] = "999";  // complete: left as it is
    // These five entries lie beyond the 180 that belong to shots. Padding has to leave them in
    // place, which gives the 185 entries checked below.
    for (int i = 0; i < 5; ++i) {
        doc["Events"].append(Parse(R"({"Action":"up","Type":10,"Button":4,"Delay":"1"})"));
    }
    const Json::Value tail = doc["Events"][180];

    Json::Value padded = doc;
    EXPECT_TRUE(PadPreset(padded));
    EXPECT_EQ(ReadPreset(padded), before);
    EXPECT_EQ(padded["Events"][6 * 4 + 1], Shipped(0)["Events"][6 * 4 + 1]);
    EXPECT_EQ(padded["Events"][6 * 7 + 5], Shipped(0)["Events"][6 * 7 + 5]);
    EXPECT_EQ(padded["Events"][6 * 9 + 0]["Delay"], "999");
    ASSERT_EQ(padded["Events"].size(), 185u);
    EXPECT_EQ(padded["Events"][180], tail);
    EXPECT_EQ(padded["Name"], "kept");

    Json::Value again = padded;
    // The result tells whether the document was changed, so a second pass must return false.
    EXPECT_FALSE(PadPreset(again));
    EXPECT_EQ(again, padded);
}

TEST(ShootPreset, PaddingAShortFileKeepsTheLastPartialShotsValues) {
    Json::Value doc(Json::objectValue);
    WriteShot(doc, 0, {.x = 1, .y = 2, .delay = 3});
    WriteShot(doc, 1, {.left = true, .up = true, .x = 4, .y = 5, .delay = 6});
    // Shot 1 covers entries 6 to 11. Cutting at 10 keeps its click and both move events, so its
    // values can still be read and the two missing entries rebuilt from them.
    doc["Events"].resize(10);  // shot 1 loses its two closing moves

    EXPECT_TRUE(PadPreset(doc));
    ASSERT_EQ(doc["Events"].size(), 180u);
    EXPECT_EQ(ReadShot(doc, 0), (Shot{.x = 1, .y = 2, .delay = 3}));
    EXPECT_EQ(ReadShot(doc, 1), (Shot{.left = true, .up = true, .x = 4, .y = 5, .delay = 6}));
    // Entry 11 is the closing vertical event, whose "Action" repeats the direction of the move.
    // "down" shows that up = true survived the rebuild.
    EXPECT_EQ(doc["Events"][11]["Action"], "down");
    EXPECT_EQ(doc["Events"][11]["Type"], 5);
    EXPECT_TRUE(IsZeroShotEvents(doc["Events"], 2));
}

TEST(ShootPreset, TellsPresetFilesFromForeignOnes) {
    for (int n = 0; n < kPresetCount; ++n) {
        EXPECT_TRUE(IsPresetDocument(Shipped(n))) << n;
    }
    Json::Value longer = Shipped(0);
    // The added entry is a copy of the one that opens a shot, so its type would fit a 31st shot
    // and it is the length that makes this document foreign.
    longer["Events"].append(longer["Events"][0]);

    const struct {
        Json::Value doc;
        // A "Type" has to fit its place in the shot, which starts 1, 1, 4, 5, so a 5 in third
        // place is refused, while a null entry is let through. It must be a number with a whole
        // value: 4.0 passes, but 1.5, "1" and true don't. 9223372036854775809 is 2^63 + 1, whose
        // low 32 bits are 1, so a conversion that just cut it down would wrongly accept it.
        bool preset;
    } cases[] = {
        {Parse(R"({"Events":[{"Type":1},null,{"Type":4.0},{"Type":5,"Button":"x"}]})"), true},
        {Parse(R"({"MacroName":"m","Guid":"{1}","Version":64,"Events":[
            {"Action":"down","Type":10,"Button":4,"Delay":"50"},
            {"Action":"up","Type":10,"Button":4,"Delay":"0"}]})"),
         false},
        {Parse(R"({"Device":[{"LightInfo":{}}]})"), false},
        {Parse(R"([{"Type":1}])"), false},
        {Parse(R"({"Events":[]})"), false},
        {Parse(R"({"Events":{"0":{"Type":1}}})"), false},
        {Parse(R"({"Events":[{"Type":1},{"Type":1},{"Type":5}]})"), false},
        {Parse(R"({"Events":[{"Type":"1"}]})"), false},
        {Parse(R"({"Events":[{"Type":true}]})"), false},
        {Parse(R"({"Events":[{"Type":1.5}]})"), false},
        {Parse(R"({"Events":[{"Type":9223372036854775809}]})"), false},
        {Parse(R"({"Events":[{"Type":1e19}]})"), false},
        {Parse(R"({"Events":[{}]})"), false},
        {Parse(R"({"Events":[1]})"), false},
        {longer, false},
    };
    for (const auto& c : cases) {
        // Cut to 200 characters because the longest case holds 181 events.
        SCOPED_TRACE(c.doc.toStyledString().substr(0, 200));
        EXPECT_EQ(IsPresetDocument(c.doc), c.preset);
    }
}

TEST(ShootPreset, ShippedDefaultsAreFourDistinctDownwardPulls) {
    Preset seen[kPresetCount];
    for (int n = 0; n < kPresetCount; ++n) {
        SCOPED_TRACE(n);
        Json::Value doc = Shipped(n);
        EXPECT_EQ(doc["Events"].size(), 180u);
        EXPECT_FALSE(PadPreset(doc)) << "shipped complete";
        seen[n] = ReadPreset(doc);
        for (const Shot& shot : seen[n]) {
            EXPECT_LE(shot.x, 12);
            EXPECT_LE(shot.y, 12);
            EXPECT_GT(shot.delay, 0);
        }
        // Positive y points down the screen, so an end point above zero means a downward pull.
        EXPECT_GT(RecoilPath(seen[n]).back().second, 0) << "ends below where it started";
        // Comparing only with the presets read so far checks each pair once.
        for (int m = 0; m < n; ++m) {
            EXPECT_NE(seen[m], seen[n]) << m;
        }
    }
}

TEST(ShootPreset, RecoilPathAddsUpTheShotsInScreenDirections) {
    Preset preset{};
    preset[0] = {.left = false, .up = false, .x = 2, .y = 3};
    preset[1] = {.left = true, .up = true, .x = 5, .y = 1};
    preset[2] = {.left = false, .up = false, .x = 300, .y = -4};  // clamped: 255, 0

    // The path starts at (0, 0) and adds one point per shot, hence 31 points for 30 shots. Left
    // and up subtract: (2, 3) moves by -5 and -1 to (-3, 2), then by the clamped 255 and 0 to
    // (252, 2). The empty shots after that leave the point where it is.
    const auto path = RecoilPath(preset);
    ASSERT_EQ(path.size(), 31u);
    EXPECT_EQ(path[0], std::make_pair(0, 0));
    EXPECT_EQ(path[1], std::make_pair(2, 3));
    EXPECT_EQ(path[2], std::make_pair(-3, 2));
    EXPECT_EQ(path[3], std::make_pair(252, 2));
    EXPECT_EQ(path[30], std::make_pair(252, 2));
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty preset
// folder and the shipped defaults.
class PresetStoreTest : public ::testing::Test {
  protected:
    std::string PathOf(int n) const { return store_.PresetPath(n).string(); }

    // Has to be declared before store_: members are initialised in this order, and store_ is built
    // from this folder's path.
    TestFolder dir_;
    PresetStore store_{dir_.Path(), kDefaultDir};
};

TEST_F(PresetStoreTest, PathsClampThePresetNumber) {
    EXPECT_EQ(store_.PresetPath(-3).filename(), "ShootData_0.Shoot");
    EXPECT_EQ(store_.PresetPath(9).filename(), "ShootData_3.Shoot");
    EXPECT_EQ(store_.DefaultPath(1).string(), kDefaultDir + "ShootData_1.Shoot");
}

TEST_F(PresetStoreTest, EnsureReplacesBrokenFilesWithTheDefaultAndKeepsGoodOnes) {
    // Makes preset 0 differ from its shipped default, so replacing it needlessly would show in the
    // byte comparison.
    ASSERT_TRUE(store_.SaveShot(0, 3, {.x = 7}));
    const std::string good = ReadBytes(PathOf(0));
    WriteText(PathOf(1), "{\"Events\": [");
    WriteText(PathOf(2), "");
    WriteText(PathOf(3), "[1, 2]");

    store_.EnsurePresets();

    EXPECT_EQ(ReadBytes(PathOf(0)), good);
    for (int n = 1; n < kPresetCount; ++n) {
        EXPECT_EQ(ReadBytes(PathOf(n)), ReadBytes(kDefaultDir + PresetFileName(n))) << n;
    }
    EXPECT_EQ(ReadBytes(PathOf(1) + ".bad"), "{\"Events\": [");
    EXPECT_EQ(ReadBytes(PathOf(3) + ".bad"), "[1, 2]");
    // Four presets and two .bad files. The empty file of preset 2 is replaced without being kept
    // aside.
    EXPECT_EQ(dir_.Files().size(), 6u);
}

TEST_F(PresetStoreTest, ResetWithoutADefaultGivesZeroShots) {
    TestFolder noDefaults;
    // The defaults folder exists but is empty, so Reset finds nothing to copy and has to overwrite
    // the shot saved below with thirty empty ones.
    PresetStore store(dir_.Path(), noDefaults.Path());
    ASSERT_TRUE(store.SaveShot(1, 0, {.x = 5, .y = 5, .delay = 50}));

    ASSERT_TRUE(store.Reset(1));
    EXPECT_EQ(store.LoadPreset(1), Preset{});
    EXPECT_EQ(CJsonFile().Load(PathOf(1))["Events"].size(), 180u);
}

TEST_F(PresetStoreTest, AMissingFileLoadsAsZeroShotsAndIsNotCreated) {
    EXPECT_EQ(store_.LoadPreset(2), Preset{});
    // The 180 events are made in memory only, as the check on the folder after this shows.
    EXPECT_EQ(store_.Load(2)["Events"].size(), 180u);
    EXPECT_TRUE(dir_.Files().empty());
}

TEST_F(PresetStoreTest, SaveShotChangesThatShotAndNothingElse) {
    Json::Value doc = Shipped(2);
    doc["Name"] = "kept";
    // An entry past the 180th that belongs to no shot, to show that saving a shot doesn't trim the
    // array.
    doc["Events"].append(Parse(R"({"Type":9})"));
    ASSERT_TRUE(CJsonFile().Save(PathOf(2), doc));
    const Shot shot{.left = true, .x = 9, .y = 4, .delay = 77};

    ASSERT_TRUE(store_.SaveShot(2, 29, shot));

    const Json::Value saved = CJsonFile().Load(PathOf(2));
    EXPECT_EQ(ReadShot(saved, 29), shot);
    for (int k = 0; k < 6; ++k) {
        // Shot 29 fills entries 6 * 29 = 174 to 179. Taking just these from the saved file lets
        // the next comparison cover all the rest, including "Name" and the extra entry.
        doc["Events"][174 + k] = saved["Events"][174 + k];
    }
    EXPECT_EQ(saved, doc);
    EXPECT_FALSE(store_.SaveShot(2, kShotCount, shot));
    EXPECT_FALSE(store_.SaveShot(2, -1, shot));
}

TEST_F(PresetStoreTest, SaveShotKeepsAnUnusableFileAside) {
    // The first text doesn't parse at all. The second is valid JSON, but its "Events" isn't an
    // array.
    const char* unusable[] = {"not json at all", R"({"Events":"garbled"})"};
    for (const char* text : unusable) {
        SCOPED_TRACE(text);
        WriteText(PathOf(2), text);
        const Shot shot{.y = 6, .delay = 80};

        ASSERT_TRUE(store_.SaveShot(2, 5, shot));

        EXPECT_EQ(ReadBytes(PathOf(2) + ".bad"), text);
        // The other shots must be empty, not taken from the shipped default of this preset.
        Preset expected{};
        expected[5] = shot;
        EXPECT_EQ(store_.LoadPreset(2), expected);
        // Removed so that the next pass can't find the copy left by this one.
        std::remove((PathOf(2) + ".bad").c_str());
    }
}

TEST_F(PresetStoreTest, ImportRefusesWhatIsNotAPresetAndLeavesThePresetAlone) {
    store_.EnsurePresets();
    const std::string before = ReadBytes(PathOf(1));
    const std::string source = dir_ / "source.json";
    using R = PresetStore::ImportResult;
    const struct {
        const char* text;  // nullptr: no file
        // A missing, empty or unparsable source is kUnreadable. JSON that parses but doesn't have
        // the shape of a preset is kForeign.
        R result;
    } cases[] = {
        {nullptr, R::kUnreadable},
        {"", R::kUnreadable},
        {"{\"Events\": [", R::kUnreadable},
        {R"({"MacroName":"m","Events":[{"Action":"down","Type":10,"Button":4,"Delay":"5"}]})",
         R::kForeign},
        {R"([{"Type":1}])", R::kForeign},
        {R"({"Device":[]})", R::kForeign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(missing)");
        std::remove(source.c_str());
        if (c.text != nullptr) {
            WriteText(source, c.text);
        }
        EXPECT_EQ(store_.Import(1, source), c.result);
        // Checked after each case, since a refused import must not have written to the preset even
        // in part.
        EXPECT_EQ(ReadBytes(PathOf(1)), before);
    }
}

TEST_F(PresetStoreTest, ImportPadsThePresetAndKeepsItsMembers) {
    const std::string source = dir_ / "short.Shoot";
    // Holds only the first four events of shot 0, and the clicks lack everything but their type.
    // The values still come out of the two moves, the delay from the text "70".
    WriteText(source, R"({"Name":"mine","Events":[{"Type":1},{"Type":1},
        {"Action":"down","Type":4,"Button":2,"Delay":5},{"Action":"up","Type":5,"Button":8,"Delay":"70"}]})");

    ASSERT_EQ(store_.Import(3, source), PresetStore::ImportResult::kOk);

    const Json::Value doc = CJsonFile().Load(PathOf(3));
    EXPECT_EQ(doc["Name"], "mine");
    EXPECT_EQ(doc["Events"].size(), 180u);
    EXPECT_EQ(ReadShot(doc, 0), (Shot{.left = true, .x = 2, .y = 8, .delay = 70}));
}

TEST_F(PresetStoreTest, AnExportedPresetImportsAsTheSamePreset) {
    ASSERT_TRUE(store_.Reset(0));
    // Makes preset 0 differ from its shipped default, so the comparison can't succeed on default
    // data alone.
    ASSERT_TRUE(store_.SaveShot(0, 10, {.up = true, .x = 1, .y = 11, .delay = 200}));
    const std::string exported = dir_ / "exported.Shoot";

    ASSERT_TRUE(store_.Export(0, exported));
    ASSERT_EQ(store_.Import(3, exported), PresetStore::ImportResult::kOk);

    EXPECT_EQ(store_.LoadPreset(3), store_.LoadPreset(0));
    // Export doesn't create a missing folder; it returns false.
    EXPECT_FALSE(store_.Export(0, dir_.Path() + "no such folder/x.Shoot"));
}

}  // namespace
}  // namespace m640::shoot
