/*
 * Checks how lighting is kept in step across kinds of device. A device type's mode number is
 * turned into a shared SyncEffect and from there into another type's number, and an engine turns
 * settings into one packed LED value per step. The engine takes its time from a function passed
 * in, here a local variable, so flashing can be moved forward without waiting. Its curve and table
 * positions carry over from one step to the next.
 */
#include "lighting/sync_lighting.h"

#include <gtest/gtest.h>

namespace m640::lighting {
namespace {

TEST(SyncLighting, ModesMapBetweenKinds) {
    struct Case {
        uint16_t type;
        uint32_t mode;
        std::optional<SyncEffect> effect;
    };
    // The same number means different effects by type: mode 1 is steady on type 1 but spectrum on
    // type 2.
    const Case cases[] = {
        {1, 1, SyncEffect::Steady}, {1, 2, SyncEffect::Breathing}, {1, 3, SyncEffect::Spectrum},
        {1, 20, SyncEffect::Off},   {1, 23, SyncEffect::Flashing}, {9, 23, SyncEffect::Flashing},
        {1, 4, std::nullopt},       {2, 1, SyncEffect::Spectrum},  {2, 4, SyncEffect::Flashing},
        {6, 9, SyncEffect::Off},    {2, 8, std::nullopt},          {3, 8, SyncEffect::Off},
        {7, 3, SyncEffect::Steady}, {5, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << "/" << c.mode);
        EXPECT_EQ(SyncEffectOfMode(c.type, c.mode), c.effect);
    }
    // The keyboard's flashing (23) becomes mode 4 on the mouse and the pad.
    const auto effect = SyncEffectOfMode(1, 23);
    ASSERT_TRUE(effect);
    EXPECT_EQ(ModeOfSyncEffect(2, *effect), 4u);
    EXPECT_EQ(ModeOfSyncEffect(3, *effect), 4u);
    EXPECT_EQ(ModeOfSyncEffect(1, SyncEffect::Off), 20u);
    EXPECT_EQ(ModeOfSyncEffect(7, SyncEffect::Off), 8u);
}

TEST(SyncLighting, EffectSteps) {
    uint64_t now = 0;
    SyncLightingEngine engine([&now] { return now; });
    SyncSettings s;
    s.effect = SyncEffect::Steady;
    s.brightness = 3;
    s.colour = {1, 2, 3};
    engine.SetSettings(s);
    // Brightness counts in steps of 51, so 3 gives 153, and 5 further down gives 255.
    EXPECT_EQ(engine.Step(), PackLed(1, 2, 3, 153));

    s.effect = SyncEffect::Spectrum;
    engine.SetSettings(s);
    EXPECT_EQ(engine.Step(), PackLed(ColourWheel()[1], 153));

    // Breathing backwards from 0 wraps to 127; colourful moves the table
    // colour on while the curve position is below 2.
    SyncLightingEngine breath([&now] { return now; });
    s.effect = SyncEffect::Breathing;
    s.direction = 0;
    s.colourful = 1;
    s.brightness = 5;
    breath.SetSettings(s);
    breath.Step();
    EXPECT_EQ(breath.CurvePosition(), 127);
    EXPECT_EQ(breath.TablePosition(), 0);
    for (int i = 0; i < 126; ++i) {
        breath.Step();
    }
    // The 126 steps run from 126 down to 1. Only the last position is below 2, so the table moves
    // on once, by 16.
    EXPECT_EQ(breath.CurvePosition(), 1);
    EXPECT_EQ(breath.TablePosition(), 16);

    // Flashing: speed 4 toggles every 1400 ms, the table moving on by 14.
    SyncLightingEngine flash([&now] { return now; });
    s.effect = SyncEffect::Flashing;
    s.speed = 4;
    flash.SetSettings(s);
    EXPECT_EQ(flash.Step(), 0u);
    now += 1400;
    EXPECT_EQ(flash.Step(), PackLed(ColourWheel()[14], 255));
    now += 1400;
    EXPECT_EQ(flash.Step(), 0u);
    // The table also moves when the light goes dark: two toggles of 14 make 28.
    EXPECT_EQ(flash.TablePosition(), 28);
    EXPECT_EQ(flash.TicksPerStep(), 7);

    s.effect = SyncEffect::Off;
    flash.SetSettings(s);
    EXPECT_EQ(flash.Step(), 0u);
}

}  // namespace
}  // namespace m640::lighting
