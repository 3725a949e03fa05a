// The engine fed from a profile folder: lighting record, area list and the
// custom effect's stages read through the profile data object.
#include <gtest/gtest.h>

#include <fstream>

#include "../../profiles/test_folder.h"
#include "devices/keyboard/keyboard_lighting.h"

namespace m640::devices::keyboard {
namespace {

using lighting::PackLed;

TEST(KeyboardLightingProfile, StagesAndAreasComeFromTheProfileFolder) {
    profiles::testing::TestFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string profile = folder / "2024_02_01_09_05_03_007.Json";
    std::ofstream(profile) << R"({"Device": [{
        "LightInfo": {"SelectItem": 0, "Light": 5, "Speed": 2, "Fx": 1},
        "LightList": [null, {"LEDREGMode": 1, "LEDBrightness": 2,
                             "red": 7, "green": 8, "blue": 9}]}]})";
    std::ofstream(folder / "tivra_light.config") << R"({"LightInfo": [[{"Guid": "stages"}]]})";
    std::ofstream(folder / "stages.light") << R"({"LEDEffectList": [
        {"LEDREGMode": 2, "LEDBrightness": 5, "LEDSpeed": 4,
         "red": 10, "green": 20, "blue": 30, "Time": 100}]})";

    profiles::CBasicProfiledata data;
    data.SetProfilePath(profile);
    data.SetConfigPath(folder / "tivra_light.config");
    data.LoadProfile(profile);
    const LightingState state = ReadLightingState(data);
    ASSERT_EQ(state.stages.size(), 1u);
    ASSERT_EQ(state.areas.size(), 2u);

    uint64_t now = 0;
    KeyboardLightingEngine engine([&now] { return now; });
    engine.Refresh(state);
    // The one stage blinks every tick; key 1's area record keeps it static at
    // level 2; key 0's record is null and so not enabled.
    const struct {
        uint64_t tick;
        size_t key;
        uint32_t colour;
    } cases[] = {
        {1, 0, PackLed(10, 20, 30, 255)}, {1, 1, PackLed(7, 8, 9, 102)},
        {1, 2, PackLed(10, 20, 30, 255)}, {2, 0, 0},
        {2, 1, PackLed(7, 8, 9, 102)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << " key " << c.key);
        while (now < c.tick) {
            ++now;
            engine.Advance();
        }
        EXPECT_EQ(engine.Colour(c.key), c.colour);
    }
}

}  // namespace
}  // namespace m640::devices::keyboard
