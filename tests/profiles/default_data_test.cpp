// The shipped default data: every file loads through the data model and holds
// every member that the model and the device layers read.
#include <gtest/gtest.h>

#include "profiles/device_profile_data.h"
#include "profiles/json_value.h"
#include "test_folder.h"

namespace m640::profiles {
namespace {

using testing::TestFolder;

// File names are appended without a separator, so the build's definition has to end in a slash.
const std::string kDataDir = M640_DEFAULT_DATA_DIR;

// Reads one shipped file and reports a bad status under its name. EXPECT is used because a
// function that returns a value cannot contain a gtest ASSERT; on failure the caller still
// receives whatever Load gave.
Json::Value LoadShipped(const std::string& name) {
    // Starts as a failure, so a Load that left the status untouched would not pass.
    JsonFileStatus status = JsonFileStatus::kMissing;
    Json::Value value = CJsonFile().Load(kDataDir + name, &status);
    EXPECT_EQ(status, JsonFileStatus::kOk) << name;
    return value;
}

// Integers are tested by value: JsonCpp may hold a number as intValue or uintValue, and isInt
// accepts both as long as the number fits an int. Other types must match exactly.
bool HasType(const Json::Value& value, Json::ValueType type) {
    return type == Json::intValue ? value.isInt() : value.type() == type;
}

// Members of "Device"[0] per file, with the type each must have; members of
// objects are listed as "Section.Member".
struct MemberCheck {
    std::string path;
    Json::ValueType type;
};

// Splits at the first dot only, so a path has at most two levels: "SystemStages.Repeat" looks up
// "SystemStages", then "Repeat" in it. An absent section or member ends as null, which fails the
// type check and does not stop the test. The result is a reference, so entry has to outlive it.
const Json::Value& At(const Json::Value& entry, const std::string& path) {
    const size_t dot = path.find('.');
    if (dot == std::string::npos) {
        return json::Member(entry, path.c_str());
    }
    return json::Member(json::Member(entry, path.substr(0, dot).c_str()),
                        path.substr(dot + 1).c_str());
}

// The members demanded of all four device files. MousePad.Json adds none of its own, so this list
// is its whole check.
std::vector<MemberCheck> CommonMembers() {
    std::vector<MemberCheck> checks = {{"LightList", Json::arrayValue},
                                       {"KeyList", Json::arrayValue}};
    for (const char* m : {"SelectItem", "Light", "Speed", "Fx", "MultiColor", "Red", "Green",
                          "Blue", "ZZCCLedMode", "CustomGroup", "OldLedmode"}) {
        checks.push_back({std::string("LightInfo.") + m, Json::intValue});
    }
    for (const char* m : {"AudioMode", "BkColorR", "BkColorG", "BkColorB", "FgColorR", "FgColorG",
                          "FgColorB", "7ColorFlags", "ColorTypeFlags"}) {
        checks.push_back({std::string("AudioLightInfo.") + m, Json::intValue});
    }
    return checks;
}

TEST(DefaultData, EveryDeviceFileHoldsTheMembersItsReadersNeed) {
    const struct {
        const char* file;
        std::vector<MemberCheck> members;
    } cases[] = {
        {"keyboard.Json",
         {{"SystemStages.Repeat", Json::intValue},
          {"SystemStages.RepeatDelay", Json::intValue},
          {"SystemStages.Key6Flag", Json::intValue},
          {"SystemStages.PollingRate", Json::intValue},
          {"SystemStages.WFlag", Json::intValue},
          {"SystemStages.WinFlag", Json::intValue},
          {"SystemStages.KeyShake", Json::intValue},
          {"FrameIntervalTime", Json::intValue},
          {"CustomLightMode.CustomLightModeGroupIndex", Json::intValue},
          {"CustomLightMode.LightColorInfo", Json::arrayValue}}},
        {"mouse.Json",
         {{"DPIStages.StageActive", Json::intValue},
          {"DPIStages.StageDPIs", Json::arrayValue},
          {"SystemStages.DoubleClickTime", Json::intValue},
          {"SystemStages.MouseSpeed", Json::intValue},
          {"SystemStages.PointerPrecision", Json::intValue},
          {"SystemStages.ScorllPage", Json::intValue},
          {"SystemStages.WheelScorlllinse", Json::intValue},
          {"ReportStages.StageActive", Json::intValue},
          {"CorrectInfo", Json::arrayValue}}},
        {"MousePad.Json", {}},
        {"HD.Json",
         {{"SystemSetStages.MagicEnable", Json::intValue},
          {"SystemSetStages.MagicType", Json::intValue},
          {"SystemSetStages.EqType", Json::intValue},
          {"SystemSetStages.CustomEqSeletIndex", Json::intValue},
          {"SystemSetStages.MicInSelect", Json::intValue},
          {"SystemSetStages.MicInValue", Json::intValue},
          {"SystemSetStages.MicMoniterSelect", Json::intValue},
          {"SystemSetStages.MicMoniterValue", Json::intValue},
          {"EQHzValueInfo", Json::arrayValue},
          {"CustomEQNameInfo", Json::arrayValue},
          {"CustomEQHzValueInfo", Json::arrayValue}}},
    };
    for (const auto& c : cases) {
        // Has to be a copy. LoadShipped returns a temporary document that is gone after this
        // statement, and a reference into it would dangle.
        const Json::Value entry = json::Element(json::Member(LoadShipped(c.file), "Device"), 0);
        // Without the entry every member check would fail, so the test stops here; the member
        // checks use EXPECT so that one run names all the gaps.
        ASSERT_TRUE(entry.isObject()) << c.file;
        std::vector<MemberCheck> members = CommonMembers();
        members.insert(members.end(), c.members.begin(), c.members.end());
        for (const MemberCheck& m : members) {
            EXPECT_TRUE(HasType(At(entry, m.path), m.type)) << c.file << ": " << m.path;
        }
    }
}

// Loads a shipped file the way a new profile gets its data: the profile path lies in an empty
// temporary folder, so the content can only come from the default file.
class ShippedProfileTest : public ::testing::Test {
  protected:
    template <typename T>
    void Load(T& data, const std::string& defaultName) {
        // Must be set before LoadProfile, which finds no profile file and depends on the default
        // path.
        data.SetDefaultDataPath(kDataDir + defaultName + ".Json");
        const std::string path = folder_ / "2024_01_01_00_00_00_000.Json";
        data.SetProfilePath(path);
        // A gtest ASSERT returns from the function it stands in, so this helper has to return
        // void, and a failure here does not end the calling test.
        ASSERT_TRUE(data.LoadProfile(path).isObject()) << defaultName;
    }
    TestFolder folder_;
};

TEST_F(ShippedProfileTest, KeyboardHasTheReferenceKeyTable) {
    CKeyboardProfiledata data;
    Load(data, "keyboard");
    const std::vector<KeyAssignItem> keys = data.GetKeyList();
    ASSERT_EQ(keys.size(), 170u);
    // Samples of the 170 keys, with the first (0) and the last (169) among them.
    const struct {
        size_t key;
        uint32_t code;
    } cases[] = {{0, 0x200029},   {16, 0xA01B00},  {17, 0xA02400},  {18, 0x200000},
                 {84, 0x200200},  {104, 0x200000}, {110, 0xA00100}, {120, 0xD0A201},
                 {125, 0x208000}, {126, 0x200000}, {169, 0x200000}};
    // Nothing has been reassigned yet, so the current and the default assignment must carry the
    // same code, and each key must know its own position.
    for (const auto& c : cases) {
        EXPECT_EQ(keys[c.key].Current().Packed(), c.code) << c.key;
        EXPECT_EQ(keys[c.key].Default().Packed(), c.code) << c.key;
        EXPECT_EQ(keys[c.key].Current().keyIndex, c.key);
    }
    EXPECT_LE(data.GetLightInfo().light, 5);
    EXPECT_LE(data.GetLightInfo().speed, 4);
    EXPECT_EQ(data.GetFrameIntervalTime(), 100);
    EXPECT_EQ(data.GetCustomLightColors(0, 170).size(), 170u);
}

TEST_F(ShippedProfileTest, MouseHasElevenButtonsAndFiveStages) {
    CMouseProfiledata data;
    Load(data, "mouse");
    const std::vector<KeyAssignItem> keys = data.GetKeyList();
    // The position in this array is the button's index, so order matters as much as the codes.
    const uint32_t buttons[] = {0x100100, 0x100200, 0x100400, 0x101000, 0x100800, 0x130100,
                                0x130200, 0x130300, 0xA01B00, 0x169001, 0x147802};
    ASSERT_EQ(keys.size(), std::size(buttons));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].Default().Packed(), buttons[i]) << i;
    }
    const std::vector<DpiStageRecord> stages = data.GetDpiStages();
    ASSERT_EQ(stages.size(), kDpiStageCount);
    // The length of the getter's result does not prove that the file itself holds every stage, so
    // the raw array is counted as well.
    EXPECT_EQ(json::Size(data.Profile()["DPIStages"]["StageDPIs"]), kDpiStageCount);
    for (const DpiStageRecord& s : stages) {
        EXPECT_EQ(s.enabled, 1);
        EXPECT_GT(s.dpiX, 0);
    }
    EXPECT_LT(data.GetActiveStage(), 5);
    // Only the upper 16 bits of this element are the index: 0x00030000 >> 16 = 3.
    EXPECT_LE(data.GetSystemStages()[2] >> 16, 4u) << "report rate index 0 to 4";
    EXPECT_FALSE(data.GetCorrectList().empty());
}

TEST_F(ShippedProfileTest, HeadsetHasTheTwelvePresetRows) {
    CHs6533Profiledata data;
    Load(data, "HD");
    // Ten bands per row. Types count from 1 and rows from 0, so type 12 is compared with
    // presets[11].
    const std::vector<int> presets[] = {
        {7, 11, 2, -3, -1, 4, 9, 12, 9, 5},   {7, 11, 6, -3, -11, -1, 6, 13, 6, 13},
        {10, 4, 0, -3, -4, -3, -2, -1, 0, 0}, {2, 1, -2, -3, -5, -7, 0, 4, 9, 8},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},       {7, 14, -13, -6, -1, 8, 13, 7, 2, 6},
        {14, 10, 4, 0, -4, -3, -1, 1, 2, 3},  {2, 1, -2, -3, -5, -1, 7, 11, 15, 13},
        {8, 2, -4, -8, 1, 3, 8, 11, 14, 16},  {-3, 4, 10, 0, -11, 3, 9, 13, 6, 0},
        {18, 14, 8, 2, -3, -6, -1, 2, 5, 6},  {2, 1, -2, -4, -8, 4, 12, 16, 18, 15},
    };
    // A copy of the state before the GetEqBands calls; a reference to the live document would
    // compare it with itself after the loop.
    const Json::Value before = data.Profile();
    for (int type = 1; type <= 12; ++type) {
        EXPECT_EQ(data.GetEqBands(type), presets[type - 1]) << type;
    }
    EXPECT_EQ(data.Profile(), before) << "every row is present, nothing was filled in";
    const CHs6533Profiledata::SystemSetStages stages = data.GetSystemSetStages();
    EXPECT_GE(stages[2], 1);
    // The selection may be 13, one more than the twelve types compared above.
    EXPECT_LE(stages[2], 13);
}

TEST_F(ShippedProfileTest, MousePadLoads) {
    CBasicProfiledata data;
    Load(data, "MousePad");
    EXPECT_LE(data.GetLightInfo().selectItem, 8);
    // The KeyList array has to exist, as the member check demands, but it holds no keys.
    EXPECT_TRUE(data.GetKeyList().empty());
}

TEST(DefaultData, EffectListsOfAllFourDevices) {
    const Json::Value lists = LoadShipped("default_light.json");
    const Json::Value& names = json::Member(lists, "DefaultLightName");
    // Keyboard 0, mouse 1, mouse pad 2, headset 3: entries the engines and
    // mode records index.
    const size_t counts[] = {31, 10, 9, 9};
    // Must end the test on a mismatch: the loop runs up to names.size() and uses the same index
    // for counts, so a fifth list would read past that array.
    ASSERT_EQ(json::Size(names), std::size(counts));
    for (Json::ArrayIndex d = 0; d < names.size(); ++d) {
        ASSERT_EQ(json::Size(names[d]), counts[d]) << d;
        for (const Json::Value& effect : names[d]) {
            EXPECT_TRUE(effect["LightName"].isString()) << d;
            EXPECT_TRUE(effect["visible"].isBool()) << d;
            EXPECT_TRUE(effect["value"].isInt()) << d;
        }
    }
    // The keyboard's effect codes are its effect indices (codes 0x15 and 0x16
    // are the streamed effects).
    EXPECT_EQ(names[0][21]["value"], 0x15);
    EXPECT_EQ(names[0][22]["value"], 0x16);
    const Json::Value& areas = json::Member(lists, "AreaLightName");
    ASSERT_EQ(json::Size(areas), 4u);
    // An empty list would let the loop below pass without checking anything. The other three lists
    // are only counted.
    ASSERT_GT(json::Size(areas[0]), 0u);
    for (const Json::Value& area : areas[0]) {
        EXPECT_TRUE(area["LightName"].isString());
    }
}

}  // namespace
}  // namespace m640::profiles
