/*
 * Exercises profile loading, repair, typed access and saving against real JSON files in a test
 * folder. The fixture writes a default-data file, points a data object at it and at a profile
 * path, and the tests then load an entry, read or change it through records, and compare the held
 * JSON or the bytes on disk. Setters change the entry held in memory, and a separate save call
 * carries it to the file. Several getters also fill gaps from the default data or with zeros, so
 * the order of load, get, set and save matters in these tests.
 */
#include "profiles/profile_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "profiles/device_profile_data.h"
#include "test_folder.h"

namespace m640::profiles {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TestFolder;
using testing::WriteText;

// Reports bad JSON with EXPECT because ASSERT cannot be used in a function that returns a value. A
// typing slip in a test's literal therefore shows as a failure with the text attached, while the
// test carries on with whatever was parsed.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

// Tests depend on these numbers. The three assignments are 0x200029, 0x20003A and 0xA01B00 in
// hexadecimal, SelectItem is 3, and the stage DPIs rise in tens, so a value padded from here can
// be told apart from one read from a profile. Changing the number of keys or stages breaks the
// size checks further down.
constexpr const char* kDefaultEntry = R"({
    "LightInfo": {"SelectItem": 3, "Light": 5, "Speed": 2, "Fx": 1, "MultiColor": 1,
                  "Red": 255, "Green": 0, "Blue": 10, "ZZCCLedMode": 1, "CustomGroup": 0,
                  "OldLedmode": 3},
    "KeyList": [{"Assignment": 2097193, "DefaultAssignment": 2097193},
                {"Assignment": 2097210, "DefaultAssignment": 2097210},
                {"Assignment": 10492672, "DefaultAssignment": 10492672}],
    "DPIStages": {"StageActive": 1, "StageDPIs": [
        {"StageActive": 1, "StageXY": 0, "StageDPIX": 10, "StageDPIY": 10, "StageColorR": 255,
         "StageColorG": 0, "StageColorB": 0},
        {"StageActive": 1, "StageXY": 0, "StageDPIX": 20, "StageDPIY": 20, "StageColorR": 0,
         "StageColorG": 255, "StageColorB": 0},
        {"StageActive": 1, "StageXY": 0, "StageDPIX": 30, "StageDPIY": 30, "StageColorR": 0,
         "StageColorG": 0, "StageColorB": 255},
        {"StageActive": 1, "StageXY": 0, "StageDPIX": 40, "StageDPIY": 40, "StageColorR": 9,
         "StageColorG": 9, "StageColorB": 0},
        {"StageActive": 0, "StageXY": 0, "StageDPIX": 50, "StageDPIY": 50, "StageColorR": 0,
         "StageColorG": 9, "StageColorB": 9}]}
})";

// A profile folder with a default-data file holding kDefaultEntry.
class ProfileDataTest : public ::testing::Test {
  protected:
    // Runs before each test, so a test that removes or overwrites the default file does not affect
    // the next one. The parsed copy stays in defaults_ for comparison with what a load returns.
    void SetUp() override {
        defaults_ = Json::Value(Json::objectValue);
        defaults_["Device"][0] = Parse(kDefaultEntry);
        WriteFile(defaultPath_, defaults_);
    }

    // ASSERT needs a void function, and a failure here leaves this helper but not the test body
    // that called it. Later checks in that test would then run against whatever file is present.
    void WriteFile(const std::string& path, const Json::Value& value) {
        ASSERT_TRUE(CJsonFile().Save(path, value));
    }
    Json::Value ReadFile(const std::string& path) { return CJsonFile().Load(path); }

    // Sets paths without loading anything, so a test can still place files before it calls
    // LoadProfile. It is a template because the basic, keyboard, mouse and headset classes are all
    // set up the same way.
    template <typename T>
    void Prepare(T& data) {
        data.SetDefaultDataPath(defaultPath_);
        data.SetProfilePath(profilePath_);
        data.SetConfigPath(folder_ / "tivra_light.config");
    }

    // Writes a profile file whose entry 0 is `entry` and loads it.
    template <typename T>
    void LoadEntry(T& data, const std::string& entry) {
        // The entry is wrapped as element 0 of "Device", the place LoadProfile takes it from with
        // the device index at 0. The file is written before the load, which replaces a profile
        // left by an earlier call in the same test.
        Json::Value file;
        file["Device"][0] = Parse(entry);
        WriteFile(profilePath_, file);
        Prepare(data);
        data.LoadProfile(profilePath_);
    }

    // Must stay declared ahead of the two paths: members are initialised in declaration order, and
    // both paths are built from folder_.
    TestFolder folder_;
    const std::string defaultPath_ = folder_ / "keyboard.Json";
    const std::string profilePath_ = folder_ / "2024_02_01_09_05_03_007.Json";
    Json::Value defaults_;
};

// No profile file exists at this point. The load has to return the default entry and also write it
// to disk, so the file is checked separately from the return value.
TEST_F(ProfileDataTest, MissingProfileIsCreatedFromTheDefaults) {
    CBasicProfiledata data;
    Prepare(data);
    EXPECT_EQ(data.LoadProfile(profilePath_), defaults_["Device"][0]);
    EXPECT_EQ(ReadFile(profilePath_)["Device"][0], defaults_["Device"][0]);
    EXPECT_EQ(data.GetLightInfo().selectItem, 3);
}

// The file is a valid object that merely lacks "Device". Repair adds the default entry beside the
// existing members, and since nothing is discarded no ".bad" copy appears.
TEST_F(ProfileDataTest, RepairKeepsNameAndIdentifier) {
    WriteFile(profilePath_, Parse(R"({"profilename": "Mine", "profileUUID": "x"})"));
    CBasicProfiledata data;
    Prepare(data);
    data.LoadProfile(profilePath_);
    const Json::Value file = ReadFile(profilePath_);
    EXPECT_EQ(file["profilename"], "Mine");
    EXPECT_EQ(file["profileUUID"], "x");
    EXPECT_EQ(file["Device"][0], defaults_["Device"][0]);
    EXPECT_FALSE(Exists(profilePath_ + ".bad"));
}

// Separates content that would be lost by rebuilding from content that holds nothing. Broken JSON,
// a wrong root or a wrongly typed device entry is copied to ".bad" byte for byte; an empty file or
// an empty device list is rebuilt without a copy. In each case the load returns the default entry.
TEST_F(ProfileDataTest, DamagedProfilesAreKeptAsideThenRebuilt) {
    const struct {
        const char* name;
        const char* content;
        bool keptAside;
    } cases[] = {
        {"corrupt", "{\"Device\": [{\"LightInfo\": ", true},
        {"array root", "[{\"LightInfo\": {}}]", true},
        {"device not an array", "{\"Device\": \"keyboard\"}", true},
        {"entry not an object", "{\"Device\": [17]}", true},
        {"empty device list", "{\"Device\": []}", false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        // A ".bad" file from the previous case would make the two last cases fail, so it is
        // removed first. Removing a file that is not there is no error for
        // std::filesystem::remove.
        std::filesystem::remove(profilePath_ + ".bad");
        WriteText(profilePath_, c.content);
        CBasicProfiledata data;
        Prepare(data);
        EXPECT_EQ(data.LoadProfile(profilePath_), defaults_["Device"][0]) << c.name;
        EXPECT_EQ(ReadFile(profilePath_)["Device"][0], defaults_["Device"][0]) << c.name;
        EXPECT_EQ(Exists(profilePath_ + ".bad"), c.keptAside) << c.name;
        if (c.keptAside) {
            EXPECT_EQ(ReadBytes(profilePath_ + ".bad"), c.content) << c.name;
        }
    }
}

// The entry has one section with one member, far fewer than the defaults hold. That still counts
// as a usable profile, so loading must not complete it on disk; comparing bytes also catches a
// rewrite that changes just the formatting.
TEST_F(ProfileDataTest, AGoodProfileIsReadWithoutWriting) {
    Json::Value file;
    file["Device"][0] = Parse(R"({"LightInfo": {"SelectItem": 9}})");
    WriteFile(profilePath_, file);
    const std::string before = ReadBytes(profilePath_);
    CBasicProfiledata data;
    Prepare(data);
    data.LoadProfile(profilePath_);
    EXPECT_EQ(data.GetLightInfo().selectItem, 9);
    EXPECT_EQ(ReadBytes(profilePath_), before);
}

// Here the default file itself is damaged in a way that would make an ordinary profile be set
// aside and rebuilt. Loading it as a profile gives null, and saving to its path is refused, so its
// bytes stay as they were and no ".bad" copy is made.
TEST_F(ProfileDataTest, TheDefaultDataFileIsNeverWritten) {
    WriteText(defaultPath_, "{\"Device\": 3}");
    CKeyboardProfiledata data;
    Prepare(data);
    EXPECT_TRUE(data.LoadProfile(defaultPath_).isNull());
    // Gives the null entry some content before the save, so there is changed data at hand when
    // SaveDeviceEntry is refused.
    data.SetLightInfo(LightInfoRecord{});
    EXPECT_FALSE(data.SaveDeviceEntry(data.Profile(), defaultPath_));
    EXPECT_EQ(ReadBytes(defaultPath_), "{\"Device\": 3}");
    EXPECT_FALSE(Exists(defaultPath_ + ".bad"));
}

// With no default file there is nothing to copy or pad from. The created profile then holds a null
// entry, the key list is empty, yet the DPI list still has kDpiStageCount records, so callers may
// index stages without checking the size.
TEST_F(ProfileDataTest, WithoutDefaultsEveryGetterReturnsItsDefault) {
    std::filesystem::remove(defaultPath_);
    CMouseProfiledata data;
    Prepare(data);
    EXPECT_TRUE(data.LoadProfile(profilePath_).isNull());
    EXPECT_TRUE(ReadFile(profilePath_)["Device"][0].isNull());
    EXPECT_EQ(data.GetLightInfo(), LightInfoRecord{});
    EXPECT_TRUE(data.GetKeyList().empty());
    EXPECT_EQ(data.GetDpiStages(), std::vector<DpiStageRecord>(kDpiStageCount));
}

// Saving must replace the one device entry and leave the rest of the file alone, including members
// the classes have no accessor for and a second device entry.
TEST_F(ProfileDataTest, SavingKeepsEveryOtherMember) {
    Json::Value file = Parse(R"({"profilename": "A", "profileUUID": "u", "Other": [1, 2],
                                 "Device": [{"LightInfo": {}}, {"Keep": true}]})");
    WriteFile(profilePath_, file);
    CBasicProfiledata data;
    Prepare(data);
    data.LoadProfile(profilePath_);
    // The first word is split from its lowest byte upwards: 0x01020304 gives SelectItem 4, Light
    // 3, Speed 2 and Fx 1.
    data.SetLightInfo(LightInfoRecord::FromWords(0x01020304, 0, 0, 0));
    ASSERT_TRUE(data.SaveProfile());
    const Json::Value saved = ReadFile(profilePath_);
    EXPECT_EQ(saved["profilename"], "A");
    EXPECT_EQ(saved["Other"], file["Other"]);
    EXPECT_EQ(saved["Device"][1], file["Device"][1]);
    EXPECT_EQ(saved["Device"][0]["LightInfo"]["Fx"], 1);
    EXPECT_EQ(saved["Device"][0]["LightInfo"]["SelectItem"], 4);
}

// A refused index must leave the previous one in force, which is why the getter is checked after
// each attempt. The values cover below zero, one past the limit and far past it.
TEST_F(ProfileDataTest, DeviceIndexOutsideTheLimitIsRefused) {
    CBasicProfiledata data;
    for (int index : {-1, kMaxDeviceIndex + 1, 1000000}) {
        EXPECT_FALSE(data.SetDeviceIndex(index)) << index;
        EXPECT_EQ(data.GetDeviceIndex(), 0);
    }
    EXPECT_TRUE(data.SetDeviceIndex(1));
}

// Every member of the wrong type, at the section level and inside sections,
// and what the list getters make of it: a list that is no array is empty, an
// element that is no object reads as a record of defaults.
struct ForeignEntry {
    const char* text;
    // The first entry's audio section is an array, so the record keeps 0; the second's is an
    // object with unusable members, which is enough to give 1.
    uint8_t audioColourType;  // set to the foreground for any audio object
    // Expected records, one per list element. In the second entry the last element is an object,
    // so it counts as valid although its mode is a string and reads as 0.
    std::vector<LightListRecord> lightList;
    // Number of default records expected from the correction list: an array of two foreign
    // elements keeps its length, while an object in place of the array gives none.
    size_t corrections;
    size_t eqNames;
};
// The first entry gives whole sections the wrong type, the second keeps most sections well formed
// and spoils what is inside them. Numbers given as strings are not converted, so "3" reads as 0,
// and so does a group index of 1e30, which no int can hold.
const ForeignEntry kForeignEntries[] = {
    {R"({"LightInfo": "x", "AudioLightInfo": [1], "LightList": {"a": 1}, "KeyList": "k",
        "SystemStages": 5, "FrameIntervalTime": "100", "CustomLightMode": [],
        "DPIStages": "d", "ReportStages": 1, "CorrectInfo": {"x": 1},
        "SystemSetStages": [], "EQHzValueInfo": "e", "CustomEQNameInfo": 7,
        "CustomEQHzValueInfo": {}})",
     0,
     {},
     0,
     0},
    {R"({"LightInfo": {"SelectItem": "3", "Light": [2], "MultiColor": "yes"},
        "AudioLightInfo": {"AudioMode": {}, "7ColorFlags": "1"},
        "LightList": [1, "x", [], {"LEDREGMode": "2"}],
        "KeyList": [5, {"Assignment": "x"}, {"Assignment": null}],
        "SystemStages": {"Repeat": "1", "DoubleClickTime": [1]},
        "CustomLightMode": {"CustomLightModeGroupIndex": 1e30, "LightColorInfo": ["a", [1]]},
        "DPIStages": {"StageActive": -4, "StageDPIs": ["a", 1, {"StageDPIX": "5"}]},
        "CorrectInfo": [1, {"CorrectName": 5}],
        "SystemSetStages": {"EqType": "13"}, "EQHzValueInfo": [1, "a", [5, {"value": "x"}]],
        "CustomEQNameInfo": [1, {"Name": 2}], "CustomEQHzValueInfo": [{}, [null]]})",
     1,
     {{}, {}, {}, {.valid = 1}},
     2,
     2},
};

// JsonCpp raises an error when a value is indexed or converted as a type it does not hold, so
// getters and setters have to check types first. The three classes load the same entry, and each
// object keeps its own held copy after the shared profile file has been rewritten.
TEST_F(ProfileDataTest, ForeignShapedEntriesReadAsDefaultsAndStayWritable) {
    for (const ForeignEntry& foreign : kForeignEntries) {
        const char* entry = foreign.text;
        CKeyboardProfiledata keyboard;
        CMouseProfiledata mouse;
        CHs6533Profiledata headset;
        LoadEntry(keyboard, entry);
        LoadEntry(mouse, entry);
        LoadEntry(headset, entry);
        EXPECT_NO_THROW({
            EXPECT_EQ(keyboard.GetLightInfo().light, 0);
            EXPECT_EQ(keyboard.GetAudioLightInfo(),
                      AudioLightRecord{.colorTypeFlags = foreign.audioColourType});
            EXPECT_EQ(keyboard.GetLightList(), foreign.lightList);
            EXPECT_TRUE(keyboard.GetEffectSteps().empty());
            EXPECT_EQ(keyboard.GetSystemStages()[0], 0u);
            EXPECT_EQ(keyboard.GetFrameIntervalTime(), 0);
            EXPECT_EQ(keyboard.GetCustomLightGroup(), 0);
            EXPECT_EQ(keyboard.GetCustomLightColors(1, 3), std::vector<uint32_t>(3, 0));
            EXPECT_EQ(mouse.GetDpiStages().size(), kDpiStageCount);
            EXPECT_EQ(mouse.GetActiveStage(), 0);
            EXPECT_EQ(mouse.GetSystemStages(), CMouseProfiledata::SystemStages{});
            EXPECT_EQ(mouse.GetCorrectList(), std::vector<CorrectRecord>(foreign.corrections));
            EXPECT_EQ(headset.GetSystemSetStages()[2], 0);
            EXPECT_EQ(headset.GetEqBands(2), std::vector<int>(kEqBandCount, 0));
            EXPECT_EQ(headset.GetCustomEqNames(), std::vector<std::string>(foreign.eqNames));
            EXPECT_EQ(headset.GetCustomEqBands(1), std::vector<int>(kEqBandCount, 0));
        }) << entry;
        // Key lists fall back to the default data per key.
        const std::vector<KeyAssignItem> keys = keyboard.GetKeyList();
        // Stops the test before the indexing below if keys are missing. Three keys are expected in
        // both cases, whether the list is a string or an array of unusable elements, because each
        // unreadable key is taken from the default data.
        ASSERT_EQ(keys.size(), 3u) << entry;
        EXPECT_EQ(keys[1].Current().Packed(), 2097210u) << entry;
        EXPECT_EQ(keys[2].Default().Packed(), 10492672u) << entry;

        // Setters have to replace a section of the wrong type instead of writing into it. The
        // values are read back after this block to show that the new sections took hold.
        EXPECT_NO_THROW({
            keyboard.SetLightInfo(LightInfoRecord{});
            keyboard.SetAudioLightInfo(AudioLightRecord{});
            keyboard.SetKeyList(keys);
            keyboard.SetSystemStages({1, 2, 3, 4});
            keyboard.SetCustomLightColors({1, 2}, 1);
            keyboard.SetCustomLightGroup(1);
            mouse.SetDpiStages(mouse.GetDpiStages());
            mouse.SetActiveStage(2);
            mouse.SetSystemStages({1, 2, 3});
            headset.SetSystemSetStages({1, 2, 3, 4, 5, 6, 7, 8});
            headset.SetEqBands(3, std::vector<int>(10, 4));
            headset.SetCustomEqNames({"a"});
            headset.SetCustomEqBands(0, std::vector<int>(10, 2));
        }) << entry;
        EXPECT_TRUE(keyboard.SaveProfile());
        EXPECT_EQ(keyboard.GetCustomLightColors(1, 2), (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(mouse.GetActiveStage(), 2);
        EXPECT_EQ(headset.GetEqBands(3), std::vector<int>(10, 4));
    }
}

// Covers an absent section, a full record written and read back, and numbers that do not fit their
// fields.
TEST_F(ProfileDataTest, LightInfoRoundTripAndTruncation) {
    CBasicProfiledata data;
    LoadEntry(data, "{}");
    EXPECT_EQ(data.GetLightInfo(), LightInfoRecord{}) << "absent section gives the fallback";

    // Words are split from the low byte up. The first gives SelectItem 5, Light 2, Speed 4 and Fx
    // 1; the second gives MultiColor 1 and the colour 0x10, 0x20, 0x30. The third fills three
    // reserved bytes and then ZZCCLedMode 7, and the fourth gives CustomGroup 3, OldLedmode 2 and
    // the reserved byte 0xEE.
    const LightInfoRecord written =
        LightInfoRecord::FromWords(0x01040205, 0x30201001, 0x07AABBCC, 0x00EE0203);
    data.SetLightInfo(written);
    const Json::Value& s = data.Profile()["LightInfo"];
    EXPECT_EQ(s["SelectItem"], 5);
    EXPECT_EQ(s["Light"], 2);
    EXPECT_EQ(s["Speed"], 4);
    EXPECT_EQ(s["Fx"], 1);
    EXPECT_EQ(s["Blue"], 0x30);
    EXPECT_EQ(s["ZZCCLedMode"], 7);
    EXPECT_EQ(s["CustomGroup"], 3);
    EXPECT_EQ(s["OldLedmode"], 2);
    // Eleven members means that the four reserved bytes are not written under some key of their
    // own.
    EXPECT_EQ(s.size(), 11u);
    LightInfoRecord expected = written;
    // The reserved bytes were given non-zero values above and have no JSON member, so after a
    // round trip they read as 0 and the expected record must be cleared to match.
    expected.reserved8 = expected.reserved9 = expected.reserved10 = expected.reserved14 = 0;
    EXPECT_EQ(data.GetLightInfo(), expected);

    // Bytes keep the low eight bits: 300 becomes 300 - 256 = 44 and -1 becomes 255. A flag turns
    // any non-zero number such as 7 into 1, and a fraction is cut, so 2.7 reads as 2.
    LoadEntry(data, R"({"LightInfo": {"Light": 300, "Red": -1, "MultiColor": 7, "Fx": 2.7}})");
    const LightInfoRecord read = data.GetLightInfo();
    EXPECT_EQ(read.light, 44);
    EXPECT_EQ(read.red, 255);
    EXPECT_EQ(read.multiColor, 1);
    EXPECT_EQ(read.fx, 2);
}

// The getter overrides ColorTypeFlags with 1 whenever the section is an object, while the setter
// stores the value it is given. A record therefore does not survive a round trip unchanged if that
// field was 0. With no section at all, the plain default record comes back with 0.
TEST_F(ProfileDataTest, AudioLightEditedColourAlwaysReadsAsForeground) {
    CBasicProfiledata data;
    LoadEntry(data, R"({"AudioLightInfo": {"AudioMode": 2, "FgColorB": 9, "7ColorFlags": 5,
                                           "ColorTypeFlags": 0}})");
    const AudioLightRecord r = data.GetAudioLightInfo();
    // Byte order is mode, background red, green, blue, foreground red, green, blue, then the two
    // flags. The 5 stored in 7ColorFlags is reduced to 1, and the last byte is 1 despite the 0 in
    // the file.
    EXPECT_EQ(r.Bytes(), (std::array<uint8_t, 9>{2, 0, 0, 0, 0, 0, 9, 1, 1}));
    data.SetAudioLightInfo(AudioLightRecord::FromWords(0x04030201, 0x08070605, 0));
    EXPECT_EQ(data.Profile()["AudioLightInfo"]["ColorTypeFlags"], 0);
    EXPECT_EQ(data.Profile()["AudioLightInfo"]["BkColorB"], 4);

    LoadEntry(data, "{}");
    EXPECT_EQ(data.GetAudioLightInfo(), AudioLightRecord{});
}

// A null element keeps its place as a default record with valid 0, so positions in the list still
// match positions in the file. Direction is a flag here: the stored 3 reads as 1.
TEST_F(ProfileDataTest, LightListNullElementsAreInvalid) {
    CBasicProfiledata data;
    LoadEntry(data, R"({"LightList": [null, {"LEDREGMode": 2, "LEDDirection": 3, "red": 7}]})");
    const std::vector<LightListRecord> list = data.GetLightList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], LightListRecord{});
    EXPECT_EQ(list[1].valid, 1);
    EXPECT_EQ(list[1].mode, 2);
    EXPECT_EQ(list[1].direction, 1);
    EXPECT_EQ(list[1].red, 7);
}

// Nearly every field has its own value, so two swapped keys would show. The flags are the
// exception, since 5 in LEDMultiColor can only come back as 1.
TEST_F(ProfileDataTest, LightListReadsEveryFieldUnderItsOwnKey) {
    CBasicProfiledata data;
    LoadEntry(data, R"({"LightList": [{"LEDREGMode": 1, "LEDBrightness": 2, "LEDSpeed": 3,
                                       "LEDDirection": 0, "LEDMultiColor": 5, "red": 6,
                                       "green": 7, "blue": 8}]})");
    const std::vector<LightListRecord> list = data.GetLightList();
    ASSERT_EQ(list.size(), 1u);
    LightListRecord expected;
    expected.mode = 1;
    expected.brightness = 2;
    expected.speed = 3;
    expected.direction = 0;
    expected.multiColor = 1;  // a flag
    expected.red = 6;
    expected.green = 7;
    expected.blue = 8;
    expected.valid = 1;
    EXPECT_EQ(list[0], expected);
}

// The profile holds one key and the default data three. Key 0 comes from the profile, 1193046
// being 0x123456 and split into 0x12, 0x34 and 0x56; keys 1 and 2 come from the defaults and carry
// their list position as key index.
TEST_F(ProfileDataTest, ShortKeyListsArePaddedFromTheDefaults) {
    CBasicProfiledata data;
    LoadEntry(data, R"({"KeyList": [{"Assignment": 1193046, "DefaultAssignment": 2097193}]})");
    const std::vector<KeyAssignItem> keys = data.GetKeyList();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].Current(), (KeyFunction{0, 0x12, 0x34, 0x56, 0}));
    EXPECT_EQ(keys[0].Default(), (KeyFunction{0, 0x20, 0x00, 0x29, 0}));
    EXPECT_EQ(keys[2].Current(), (KeyFunction{2, 0xA0, 0x1B, 0x00, 0}));
    EXPECT_EQ(keys[2].Default().keyIndex, 2);
}

// Three items are written over four stored keys. The default assignments and the fourth key must
// survive, so the setter merges into the list and does not replace it.
TEST_F(ProfileDataTest, SetKeyListWritesOnlyCurrentAssignments) {
    CBasicProfiledata data;
    LoadEntry(data, R"({"KeyList": [{"Assignment": 1, "DefaultAssignment": 11},
                                    {"Assignment": 2, "DefaultAssignment": 12},
                                    {"Assignment": 3, "DefaultAssignment": 13},
                                    {"Assignment": 4, "DefaultAssignment": 14}]})");
    std::vector<KeyAssignItem> items(3);
    for (size_t i = 0; i < items.size(); ++i) {
        // The key index 99 is deliberately unlike the position. The checks below find the values
        // at 0 and 2, which shows that the place in the vector decides where an assignment goes.
        items[i].Current() = KeyFunction::FromPacked(99, 0x700100 + static_cast<uint32_t>(i));
    }
    data.SetKeyList(items);
    const Json::Value& list = data.Profile()["KeyList"];
    EXPECT_EQ(list[0]["Assignment"], 0x700100);
    EXPECT_EQ(list[2]["Assignment"], 0x700102);
    EXPECT_EQ(list[2]["DefaultAssignment"], 13);
    EXPECT_EQ(list[3]["Assignment"], 4);
}

// The object holds a second entry beside the current one, with its own load, get, set and save
// calls. Editing the other profile must leave both the current file and the current entry in
// memory untouched.
TEST_F(ProfileDataTest, OtherProfileIsChangedWithoutBecomingCurrent) {
    const std::string otherPath = folder_ / "2024_02_01_09_05_03_008.Json";
    CBasicProfiledata data;
    LoadEntry(data, R"({"KeyList": [{"Assignment": 1}]})");
    const std::string currentBytes = ReadBytes(profilePath_);
    // This file does not exist yet, so its three keys come from the default data.
    data.LoadOtherProfile(otherPath);
    std::vector<KeyAssignItem> keys = data.GetOtherKeyList();
    ASSERT_EQ(keys.size(), 3u);
    keys[0].Current() = KeyFunction::FromPacked(0, 0x200004);
    data.SetOtherKeyList(keys);
    ASSERT_TRUE(data.SaveOtherProfile(otherPath));
    EXPECT_EQ(ReadFile(otherPath)["Device"][0]["KeyList"][0]["Assignment"], 0x200004);
    EXPECT_EQ(ReadBytes(profilePath_), currentBytes);
    EXPECT_EQ(data.GetKeyList()[0].Current().Packed(), 1u);
}

// SelectItem picks an element of the inner list in the configuration, and that element's Guid
// names a ".light" file in the same folder. The cases follow this chain and break it at each link:
// a missing file, an unusable name, broken JSON, no step list, a Guid that is no string, and an
// index past the end.
TEST_F(ProfileDataTest, EffectStepsComeFromTheEffectFileInTheDeviceFolder) {
    const std::string timeName = "2023_11_30_20_15_01_123";
    // As other tools name their effects.
    const std::string braced = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    WriteFile(folder_ / "tivra_light.config",
              Parse(R"({"LightInfo": [[{"Guid": "x"}, {"Guid": ")" + timeName + R"("},
                    {"Guid": "../../etc/passwd"}, {"Guid": ")" +
                    braced + R"("},
                    {"Guid": "no_steps"}, {"Guid": "broken"}, {"Guid": "a.b"},
                    {"Guid": 7}, {"Guid": "/etc/x"}]]})"));
    // The Time of 70000 does not fit in 16 bits, so it would come back changed if the field were
    // narrowed. The trailing string stands for a foreign step, which has to keep its place as a
    // default record.
    const std::string steps = R"({"LEDEffectList": [
                  {"LEDREGMode": 1, "LEDDirection": 1, "LEDBrightness": 4, "LEDSpeed": 3,
                   "LEDMultiColor": 0, "red": 1, "green": 2, "blue": 3, "Time": 70000, "Cyle": 2},
                  "junk"]})";
    WriteFile(folder_ / (timeName + ".light"), Parse(steps));
    WriteFile(folder_ / (braced + ".light"), Parse(steps));
    WriteFile(folder_ / "no_steps.light", Parse(R"({"Other": 1})"));
    std::ofstream(folder_ / "broken.light") << "{ not json";
    const struct {
        int effect;
        size_t steps;
        const char* problem;  // part of the reason given, "" for none
    } cases[] = {
        {0, 0, "x.light is missing"},
        {1, 2, ""},
        {2, 0, "not a usable file name"},
        {3, 2, ""},
        {4, 0, "holds no step list"},
        {5, 0, "is not valid JSON"},
        {6, 0, "not a usable file name"},
        {7, 0, "names no effect file"},
        {8, 0, "not a usable file name"},
        {9, 0, "names no effect file"},  // past the end of the list
    };
    // A new object per case keeps the configuration and problem text of one case out of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        CBasicProfiledata data;
        LoadEntry(data, R"({"LightInfo": {"SelectItem": )" + std::to_string(c.effect) + "}}");
        EXPECT_EQ(data.GetLightInfo().selectItem, c.effect);
        // Loading a profile does not load the light configuration. Until LoadLightConfig has run,
        // the step list is empty and no problem is reported, so an empty list alone does not mean
        // that something failed.
        EXPECT_TRUE(data.GetEffectSteps().empty()) << "no configuration loaded yet";
        EXPECT_EQ(data.EffectStepsProblem(), "");
        data.LoadLightConfig(data.GetConfigPath());
        const std::vector<EffectStepRecord> read = data.GetEffectSteps();
        // Must stop the test on a mismatch, because read[0] and read[1] are indexed next.
        ASSERT_EQ(read.size(), c.steps);
        if (c.steps > 0) {
            // Record order differs from the JSON text: mode, brightness, speed, direction,
            // multicolour flag, red, green, blue, time and repeat count.
            EXPECT_EQ(read[0], (EffectStepRecord{1, 4, 3, 1, 0, 1, 2, 3, 70000, 2}));
            EXPECT_EQ(read[1], EffectStepRecord{});
        }
        // The empty case needs its own comparison, since searching for an empty string succeeds in
        // any message and would hide an unexpected problem.
        if (c.problem[0] == '\0') {
            EXPECT_EQ(data.EffectStepsProblem(), "");
        } else {
            EXPECT_NE(data.EffectStepsProblem().find(c.problem), std::string::npos)
                << data.EffectStepsProblem();
        }
    }
}

// A stem is joined to a folder and an extension, so separators, dots, spaces and non-ASCII bytes
// are refused, while letters, digits, underscores, hyphens and braces pass. The embedded zero byte
// needs an explicit length of 3, or the string would end after its first letter. The length limit
// is inclusive: kMaxFileStem characters pass and one more is refused.
TEST(SafeFileStem, TakesIdentifiersAndRefusesWhatCouldLeaveTheFolder) {
    const struct {
        std::string text;
        bool safe;
    } cases[] = {
        {"2023_11_30_20_15_01_123", true},
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", true},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
        {"x", true},
        {"", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"a.light", false},
        {"a b", false},
        {std::string("a\0b", 3), false},
        {std::string(kMaxFileStem, 'a'), true},
        {std::string(kMaxFileStem + 1, 'a'), false},
        {"\xc3\xa9t\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsSafeFileStem(c.text), c.safe);
    }
}

// Each 32-bit word carries two 16-bit settings, the first in the low half. Repeat 3 and
// RepeatDelay 500 give 3 | 500 << 16, and KeyShake sits alone in the last word.
TEST_F(ProfileDataTest, KeyboardSystemStagesAndFrameInterval) {
    CKeyboardProfiledata data;
    LoadEntry(data, R"({"SystemStages": {"Repeat": 3, "RepeatDelay": 500, "Key6Flag": 1,
                                         "PollingRate": 2, "WFlag": 0, "WinFlag": 1,
                                         "KeyShake": 70000}, "FrameIntervalTime": 120})");
    // KeyShake keeps its low 16 bits, so 70000 reads as 70000 - 65536 = 4464 and does not spill
    // into the upper half.
    EXPECT_EQ(data.GetSystemStages(), (CKeyboardProfiledata::SystemStages{
                                          3 | 500u << 16, 1 | 2u << 16, 1u << 16, 70000 & 0xFFFF}));
    EXPECT_EQ(data.GetFrameIntervalTime(), 120);
    // The upper half of the last word belongs to no setting. It is dropped on writing, so
    // 0xFFFF0007 comes back as 7.
    data.SetSystemStages({0x00020001, 0x00040003, 0x00060005, 0xFFFF0007});
    EXPECT_EQ(data.Profile()["SystemStages"]["RepeatDelay"], 2);
    EXPECT_EQ(data.Profile()["SystemStages"]["WinFlag"], 6);
    EXPECT_EQ(data.GetSystemStages(),
              (CKeyboardProfiledata::SystemStages{0x00020001, 0x00040003, 0x00060005, 7}));
    data.SetFrameIntervalTime(250);
    data.SetDefaultMainPage(2);
    EXPECT_EQ(data.GetFrameIntervalTime(), 250);
    EXPECT_EQ(data.Profile()["Default_Main_page"], 2);
}

// The colour getter is not a pure read: it extends the held group to the requested count with zero
// colours. Colours are packed with red in the lowest byte, so red 1, green 2, blue 3 and alpha 4
// give 0x04030201.
TEST_F(ProfileDataTest, CustomLightColoursFillMissingGroupsWithZeros) {
    CKeyboardProfiledata data;
    LoadEntry(data, R"({"CustomLightMode": {"CustomLightModeGroupIndex": 2, "LightColorInfo": [
        null, [{"Red": 1, "Green": 2, "Blue": 3, "Alpha": 4}, null]]}})");
    EXPECT_EQ(data.GetCustomLightGroup(), 2);
    EXPECT_EQ(data.GetCustomLightColors(1, 3), (std::vector<uint32_t>{0x04030201, 0, 0}));
    // Refers into the held entry, so the checks below see what later calls add to it. Group 1 had
    // two elements and has three after the read above.
    const Json::Value& info = data.Profile()["CustomLightMode"]["LightColorInfo"];
    EXPECT_EQ(info[1].size(), 3u);
    EXPECT_EQ(info[1][2]["Alpha"], 0);
    EXPECT_EQ(data.GetCustomLightColors(0, 2), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(info[0].size(), 2u);

    // Group numbers run from 0 to kCustomLightGroupCount - 1. Both neighbours of that range are
    // refused by the getter and the setters, and the size check below confirms that the list did
    // not grow.
    for (int group : {-1, kCustomLightGroupCount}) {
        EXPECT_EQ(data.GetCustomLightColors(group, 4), std::vector<uint32_t>()) << group;
        EXPECT_FALSE(data.SetCustomLightColors({1}, group)) << group;
        EXPECT_FALSE(data.SetCustomLightGroup(group)) << group;
    }
    EXPECT_EQ(data.GetCustomLightColors(0, -1), std::vector<uint32_t>());
    EXPECT_EQ(info.size(), 2u) << "refused groups write nothing";

    EXPECT_TRUE(data.SetCustomLightColors({0x11223344, 0x55667788}, 3));
    EXPECT_EQ(data.GetCustomLightColors(3, 2), (std::vector<uint32_t>{0x11223344, 0x55667788}));
    EXPECT_EQ(info[3][0]["Red"], 0x44);
}

// Loading a shorter stage list into an object that already holds stages overwrites the leading
// ones and keeps the rest. A fresh object has none to keep, so its gaps are filled from the
// default data.
TEST_F(ProfileDataTest, DpiStagesMergeIntoTheStagesHeld) {
    CMouseProfiledata data;
    LoadEntry(data, R"({"DPIStages": {"StageActive": 4, "StageDPIs": [
        {"StageActive": 1, "StageDPIX": 1}, {"StageActive": 1, "StageDPIX": 2},
        {"StageActive": 1, "StageDPIX": 3}, {"StageActive": 1, "StageDPIX": 4},
        {"StageActive": 1, "StageDPIX": 5, "StageColorB": 6}]}})");
    EXPECT_EQ(data.GetDpiStages()[4].dpiX, 5);
    EXPECT_EQ(data.GetActiveStage(), 4);

    // Same object, second load: three stages arrive while five are held. Stages 0 to 2 take 7, 8
    // and 9, and stages 3 and 4 keep the first load's values. The stored active stage 9 is outside
    // the list and reads as 0.
    LoadEntry(data, R"({"DPIStages": {"StageActive": 9, "StageDPIs": [
        {"StageDPIX": 7}, {"StageDPIX": 8}, {"StageDPIX": 9}]}})");
    const std::vector<DpiStageRecord> merged = data.GetDpiStages();
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged[0].dpiX, 7);
    EXPECT_EQ(merged[2].dpiX, 9);
    EXPECT_EQ(merged[3].dpiX, 4) << "held stages beyond the file's count stay";
    EXPECT_EQ(merged[4].blue, 6);
    EXPECT_EQ(data.GetActiveStage(), 0) << "an active stage out of range reads as 0";

    CMouseProfiledata fresh;
    LoadEntry(fresh, R"({"DPIStages": {"StageDPIs": [{"StageDPIX": 7}]}})");
    const std::vector<DpiStageRecord> padded = fresh.GetDpiStages();
    ASSERT_EQ(padded.size(), 5u);
    EXPECT_EQ(padded[0].dpiX, 7);
    EXPECT_EQ(padded[1].dpiX, 20) << "padded from the default data";
    EXPECT_EQ(padded[4].green, 9);
}

// Starts from an empty entry, so the first read supplies five stages from the defaults to edit.
// Refused active stages must not disturb the stored 1, and a second object rereads the saved file
// to prove that the values reached the disk.
TEST_F(ProfileDataTest, DpiStagesAndActiveStageAreWritten) {
    CMouseProfiledata data;
    LoadEntry(data, "{}");
    std::vector<DpiStageRecord> stages = data.GetDpiStages();
    stages[1] = {1, 1, 300, 400, 1, 2, 3};
    data.SetDpiStages(stages);
    EXPECT_TRUE(data.SetActiveStage(1));
    EXPECT_FALSE(data.SetActiveStage(5));
    EXPECT_FALSE(data.SetActiveStage(-1));
    const Json::Value& s = data.Profile()["DPIStages"];
    EXPECT_EQ(s["StageActive"], 1);
    EXPECT_EQ(s["StageDPIs"][1]["StageDPIY"], 400);
    EXPECT_EQ(s["StageDPIs"][1]["StageColorB"], 3);
    ASSERT_TRUE(data.SaveProfile());
    CMouseProfiledata reread;
    Prepare(reread);
    reread.LoadProfile(profilePath_);
    EXPECT_EQ(reread.GetDpiStages(), stages);
    EXPECT_EQ(reread.GetActiveStage(), 1);
}

// The report rate lives in a section of its own, ReportStages, but travels in the upper half of
// the third word. Without that section the half is 0, so the word is just the 3 from
// WheelScorlllinse; setting 3 | 4 << 16 creates the section with 4.
TEST_F(ProfileDataTest, MouseSystemStagesTakeTheReportRateOnlyWhenPresent) {
    CMouseProfiledata data;
    LoadEntry(data, R"({"SystemStages": {"DoubleClickTime": 500, "MouseSpeed": 10,
                                         "PointerPrecision": 1, "ScorllPage": 0,
                                         "WheelScorlllinse": 3}})");
    EXPECT_EQ(data.GetSystemStages(), (CMouseProfiledata::SystemStages{500 | 10u << 16, 1, 3}));
    data.SetSystemStages({1, 2, 3 | 4u << 16});
    EXPECT_EQ(data.Profile()["ReportStages"]["StageActive"], 4);
    EXPECT_EQ(data.GetSystemStages(), (CMouseProfiledata::SystemStages{1, 2, 3 | 4u << 16}));
}

TEST_F(ProfileDataTest, CorrectListIsRead) {
    CMouseProfiledata data;
    LoadEntry(data, R"({"CorrectInfo": [{"CorrectPixThresh": 1, "CorrectMinSq": 2,
                                         "CorrectSelect": 1, "CorrectName": "glass"}]})");
    EXPECT_EQ(data.GetCorrectList(), (std::vector<CorrectRecord>{{1, 2, 1, "glass"}}));
}

// The sampled types 1, 5 and 12 use the row of the same number, 13 has no row and gives -1, and
// other values fall back to row 1. Callers have to handle -1 before they index with it.
TEST_F(ProfileDataTest, EqualiserRowsByPresetType) {
    const struct {
        int type;
        int row;
    } cases[] = {{0, 1}, {1, 1}, {5, 5}, {12, 12}, {13, -1}, {14, 1}, {20, 1}, {-3, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CHs6533Profiledata::EqRow(c.type), c.row) << c.type;
    }

    CHs6533Profiledata data;
    // Row 1 has two of its ten bands, and the rest read as 0. Types 20 and 0 both land on this
    // row.
    LoadEntry(data, R"({"EQHzValueInfo": [null, [{"value": 7}, {"value": -3}]]})");
    EXPECT_TRUE(data.GetEqBands(13).empty());
    const std::vector<int> row1 = data.GetEqBands(20);
    EXPECT_EQ(row1, (std::vector<int>{7, -3, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(data.GetEqBands(0), row1);
    EXPECT_EQ(data.GetEqBands(4), std::vector<int>(10, 0));
    // Reading type 4 has added the row to the held entry, so the list now runs from 0 to 4. That
    // is why its size is still 5 after the refused write for type 13.
    const Json::Value& row4 = data.Profile()["EQHzValueInfo"][4];
    ASSERT_EQ(row4.size(), 10u) << "a missing row is written as ten zeros";
    EXPECT_EQ(row4[9], Parse(R"({"value": 0})"));

    data.SetEqBands(13, std::vector<int>(10, 5));
    EXPECT_EQ(data.Profile()["EQHzValueInfo"].size(), 5u) << "the custom type has no row";
    data.SetEqBands(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(data.GetEqBands(2), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Names and curves are separate lists and can have different lengths. The second name holds UTF-8
// bytes, which must pass through unchanged.
TEST_F(ProfileDataTest, CustomEqualiserNamesAndCurves) {
    CHs6533Profiledata data;
    LoadEntry(data, "{}");
    data.SetCustomEqNames({"Bass", "Voix \xC3\xA9"});
    EXPECT_EQ(data.GetCustomEqNames(), (std::vector<std::string>{"Bass", "Voix \xC3\xA9"}));
    data.SetCustomEqBands(1, std::vector<int>(10, -2));
    EXPECT_EQ(data.GetCustomEqBands(1), std::vector<int>(10, -2));
    EXPECT_EQ(data.GetCustomEqBands(0), std::vector<int>(10, 0));
    // Out-of-range reads give ten zeros and writes do nothing. The size check afterwards matters
    // most for the huge index, which would otherwise stretch the list far past its two curves.
    for (int index : {-1, kMaxCustomEqCount, 1 << 30}) {
        EXPECT_EQ(data.GetCustomEqBands(index), std::vector<int>(10, 0)) << index;
        data.SetCustomEqBands(index, std::vector<int>(10, 1));
    }
    EXPECT_EQ(data.Profile()["CustomEQHzValueInfo"].size(), 2u);

    data.SetSystemSetStages({1, 2, 13, 1, 1, 57, 0, 30});
    EXPECT_EQ(data.Profile()["SystemSetStages"]["MicInValue"], 57);
    EXPECT_EQ(data.GetSystemSetStages(),
              (CHs6533Profiledata::SystemSetStages{1, 2, 13, 1, 1, 57, 0, 30}));
}

// The files' bytes for each record, written out by hand: a key spelled
// another way, a field under another key or a number of another form shows
// here; the same text read back gives the records that wrote it.
//
// The writer leaves a space after the colon of a member whose value opens on
// the next line; the texts below leave it out and WriterText puts it back.
std::string WriterText(std::string text) {
    // A space goes in before the line break, turning " :" at a line's end into " : ". The position
    // then moves on by 3 to the line break itself, so the search continues behind the part just
    // changed.
    for (size_t at = text.find(" :\n"); at != std::string::npos; at = text.find(" :\n", at)) {
        text.insert(at + 2, " ");
        at += 3;
    }
    return text;
}

// Begins with an empty entry so that the file holds nothing but what the setters wrote. Members
// appear in sorted order because JsonCpp keeps object members sorted by name, whatever order the
// setters are called in.
TEST_F(ProfileDataTest, KeyboardRecordsAreWrittenAsTheFilesSpellThem) {
    // Fields in declaration order; the reserved bytes stay 0.
    const LightInfoRecord light{1, 2, 3, 4, 1, 6, 7, 8, 0, 0, 0, 12, 13, 14, 0};
    const AudioLightRecord audio{2, 21, 22, 23, 24, 25, 26, 1, 0};
    std::vector<KeyAssignItem> keys(2);
    // 0x020029 is 131113 and 0xA01B00 is 10492672, the numbers in the expected text. The stored
    // keys have no DefaultAssignment because the entry started empty and the setter does not add
    // one.
    keys[0].Current() = KeyFunction::FromPacked(0, 0x020029);
    keys[1].Current() = KeyFunction::FromPacked(1, 0xA01B00);
    const CKeyboardProfiledata::SystemStages stages{3 | 500u << 16, 1 | 2u << 16, 1u << 16, 10};
    const std::vector<uint32_t> colours{0x04030201, 0x08070605};

    CKeyboardProfiledata writer;
    LoadEntry(writer, "{}");
    writer.SetLightInfo(light);
    writer.SetAudioLightInfo(audio);
    writer.SetKeyList(keys);
    writer.SetSystemStages(stages);
    writer.SetFrameIntervalTime(120);
    writer.SetDefaultMainPage(2);
    // Writing group 1 into an empty list leaves group 0 as null in the expected text, which keeps
    // the group number equal to the position.
    ASSERT_TRUE(writer.SetCustomLightColors(colours, 1));
    ASSERT_TRUE(writer.SetCustomLightGroup(1));
    ASSERT_TRUE(writer.SaveProfile());
    const std::string golden = WriterText(R"({
   "Device" :
   [
      {
         "AudioLightInfo" :
         {
            "7ColorFlags" : 1,
            "AudioMode" : 2,
            "BkColorB" : 23,
            "BkColorG" : 22,
            "BkColorR" : 21,
            "ColorTypeFlags" : 0,
            "FgColorB" : 26,
            "FgColorG" : 25,
            "FgColorR" : 24
         },
         "CustomLightMode" :
         {
            "CustomLightModeGroupIndex" : 1,
            "LightColorInfo" :
            [
               null,
               [
                  {
                     "Alpha" : 4,
                     "Blue" : 3,
                     "Green" : 2,
                     "Red" : 1
                  },
                  {
                     "Alpha" : 8,
                     "Blue" : 7,
                     "Green" : 6,
                     "Red" : 5
                  }
               ]
            ]
         },
         "Default_Main_page" : 2,
         "FrameIntervalTime" : 120,
         "KeyList" :
         [
            {
               "Assignment" : 131113
            },
            {
               "Assignment" : 10492672
            }
         ],
         "LightInfo" :
         {
            "Blue" : 8,
            "CustomGroup" : 13,
            "Fx" : 4,
            "Green" : 7,
            "Light" : 2,
            "MultiColor" : 1,
            "OldLedmode" : 14,
            "Red" : 6,
            "SelectItem" : 1,
            "Speed" : 3,
            "ZZCCLedMode" : 12
         },
         "SystemStages" :
         {
            "Key6Flag" : 1,
            "KeyShake" : 10,
            "PollingRate" : 2,
            "Repeat" : 3,
            "RepeatDelay" : 500,
            "WFlag" : 0,
            "WinFlag" : 1
         }
      }
   ]
}
)");
    EXPECT_EQ(ReadBytes(profilePath_), golden);

    // Puts the handwritten text in place before reading, so the reading half stands on its own
    // even if the comparison above has failed.
    WriteText(profilePath_, golden);
    CKeyboardProfiledata reader;
    Prepare(reader);
    reader.LoadProfile(profilePath_);
    EXPECT_EQ(reader.GetLightInfo(), light);
    AudioLightRecord audioRead = audio;
    audioRead.colorTypeFlags = 1;  // the edited colour always starts as the foreground
    EXPECT_EQ(reader.GetAudioLightInfo(), audioRead);
    const std::vector<KeyAssignItem> keysRead = reader.GetKeyList();
    // At least two, not exactly two: the default data pads the list with a third key.
    ASSERT_GE(keysRead.size(), 2u);
    EXPECT_EQ(keysRead[0].Current(), keys[0].Current());
    EXPECT_EQ(keysRead[1].Current(), keys[1].Current());
    EXPECT_EQ(reader.GetSystemStages(), stages);
    EXPECT_EQ(reader.GetFrameIntervalTime(), 120);
    EXPECT_EQ(reader.GetCustomLightColors(1, 2), colours);
    EXPECT_EQ(reader.GetCustomLightGroup(), 1);
}

// The scroll settings share a word, as do the pointer settings: 1 | 3 << 16 is PointerPrecision 1
// and ScorllPage 3. The misspelt member names are part of the file format tested here and must
// stay as they are.
TEST_F(ProfileDataTest, MouseRecordsAreWrittenAsTheFilesSpellThem) {
    // Field order is active, XY flag, DPI X, DPI Y, red, green, blue. The second stage has
    // different X and Y values, so a swap of the two would show.
    const std::vector<DpiStageRecord> dpi{{1, 0, 100, 110, 255, 0, 0},
                                          {1, 1, 200, 300, 0, 128, 64}};
    const CMouseProfiledata::SystemStages stages{500 | 10u << 16, 1 | 3u << 16, 3 | 4u << 16};

    CMouseProfiledata writer;
    LoadEntry(writer, "{}");
    writer.SetDpiStages(dpi);
    ASSERT_TRUE(writer.SetActiveStage(1));
    writer.SetSystemStages(stages);
    ASSERT_TRUE(writer.SaveProfile());
    const std::string golden = WriterText(R"({
   "Device" :
   [
      {
         "DPIStages" :
         {
            "StageActive" : 1,
            "StageDPIs" :
            [
               {
                  "StageActive" : 1,
                  "StageColorB" : 0,
                  "StageColorG" : 0,
                  "StageColorR" : 255,
                  "StageDPIX" : 100,
                  "StageDPIY" : 110,
                  "StageXY" : 0
               },
               {
                  "StageActive" : 1,
                  "StageColorB" : 64,
                  "StageColorG" : 128,
                  "StageColorR" : 0,
                  "StageDPIX" : 200,
                  "StageDPIY" : 300,
                  "StageXY" : 1
               }
            ]
         },
         "ReportStages" :
         {
            "StageActive" : 4
         },
         "SystemStages" :
         {
            "DoubleClickTime" : 500,
            "MouseSpeed" : 10,
            "PointerPrecision" : 1,
            "ScorllPage" : 3,
            "WheelScorlllinse" : 3
         }
      }
   ]
}
)");
    EXPECT_EQ(ReadBytes(profilePath_), golden);

    WriteText(profilePath_, golden);
    CMouseProfiledata reader;
    Prepare(reader);
    reader.LoadProfile(profilePath_);
    const std::vector<DpiStageRecord> dpiRead = reader.GetDpiStages();
    // The file has two stages and the defaults fill up the remainder, so only the leading two are
    // compared.
    ASSERT_GE(dpiRead.size(), 2u);
    EXPECT_EQ(dpiRead[0], dpi[0]);
    EXPECT_EQ(dpiRead[1], dpi[1]);
    EXPECT_EQ(reader.GetActiveStage(), 1);
    EXPECT_EQ(reader.GetSystemStages(), stages);
}

// The eight stage values are distinct, which ties each array position to one member: position 2 is
// EqType and position 5 is MicInValue, for example. The bands run from -6 to 3 to show that
// negative values are stored as signed numbers.
TEST_F(ProfileDataTest, HeadsetRecordsAreWrittenAsTheFilesSpellThem) {
    const CHs6533Profiledata::SystemSetStages stages{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> bands{-6, -5, -4, -3, -2, -1, 0, 1, 2, 3};

    CHs6533Profiledata writer;
    LoadEntry(writer, "{}");
    writer.SetSystemSetStages(stages);
    // Type 1 maps to row 1, so row 0 is left as null in the expected text.
    writer.SetEqBands(1, bands);
    writer.SetCustomEqNames({"Bass"});
    ASSERT_TRUE(writer.SaveProfile());
    const std::string golden = WriterText(R"({
   "Device" :
   [
      {
         "CustomEQNameInfo" :
         [
            {
               "Name" : "Bass"
            }
         ],
         "EQHzValueInfo" :
         [
            null,
            [
               {
                  "value" : -6
               },
               {
                  "value" : -5
               },
               {
                  "value" : -4
               },
               {
                  "value" : -3
               },
               {
                  "value" : -2
               },
               {
                  "value" : -1
               },
               {
                  "value" : 0
               },
               {
                  "value" : 1
               },
               {
                  "value" : 2
               },
               {
                  "value" : 3
               }
            ]
         ],
         "SystemSetStages" :
         {
            "CustomEqSeletIndex" : 4,
            "EqType" : 3,
            "MagicEnable" : 1,
            "MagicType" : 2,
            "MicInSelect" : 5,
            "MicInValue" : 6,
            "MicMoniterSelect" : 7,
            "MicMoniterValue" : 8
         }
      }
   ]
}
)");
    EXPECT_EQ(ReadBytes(profilePath_), golden);

    WriteText(profilePath_, golden);
    CHs6533Profiledata reader;
    Prepare(reader);
    reader.LoadProfile(profilePath_);
    EXPECT_EQ(reader.GetSystemSetStages(), stages);
    EXPECT_EQ(reader.GetEqBands(1), bands);
    EXPECT_EQ(reader.GetCustomEqNames(), std::vector<std::string>{"Bass"});
}

}  // namespace
}  // namespace m640::profiles
