/*
 * Checks the colour wheel, brightness, speed and fade tables first, then the engine that plays
 * effects from them, then the LED buffer it draws into. In the effect tests, parameters go into
 * the engine, a Step call draws one picture into the buffer, and the whole buffer is compared with
 * one expected record. Positions persist between Step calls, so the number and order of calls
 * decide each expected value. Time comes from a plain variable, so the flash tests move the clock
 * by hand and never wait.
 */
#include <gtest/gtest.h>

#include "devices/lighting_tables.h"
#include "devices/software_lighting.h"

namespace m640::lighting {
namespace {

TEST(LightingTables, ValuesAndLengths) {
    const auto& wheel = ColourWheel();
    EXPECT_EQ(wheel.size(), 192u);
    struct Entry {
        size_t index;
        Rgb colour;
    };
    // The samples sit at the edges of 32-entry runs: green has climbed to 255 at entry 31, and red
    // starts to fall at 32. Entry 191 is pure red and entry 0 differs from it by only one step of
    // green, so going round shows no jump.
    for (const Entry& e :
         {Entry{0, {255, 1, 0}}, Entry{31, {255, 255, 0}}, Entry{32, {248, 255, 0}},
          Entry{64, {0, 255, 1}}, Entry{96, {0, 248, 255}}, Entry{128, {1, 0, 255}},
          Entry{160, {255, 0, 248}}, Entry{191, {255, 0, 0}}}) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(wheel[e.index], e.colour);
    }
    // Colour table: four fixed colours, the wheel from 44, black elsewhere.
    EXPECT_EQ(ColourTable(0), (Rgb{0, 255, 180}));
    EXPECT_EQ(ColourTable(2), (Rgb{255, 255, 255}));
    EXPECT_EQ(ColourTable(3), (Rgb{255, 0, 0}));
    EXPECT_EQ(ColourTable(44), wheel[0]);
    EXPECT_EQ(ColourTable(44 + 191), wheel[191]);
    EXPECT_EQ(ColourTable(10), Rgb{});
    EXPECT_EQ(ColourTable(44 + 192), Rgb{});

    const auto& curve = BreathingCurve();
    EXPECT_EQ(curve.size(), 128u);
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[18], 27);
    EXPECT_EQ(curve[63], 255);
    EXPECT_EQ(curve[64], 255);
    EXPECT_EQ(curve[127], 0);
    // The curve is a mirror image, 0 at both ends and 255 at 63 and 64, so wrapping from 127 to 0
    // does not make the light jump.
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(curve[i], curve[127 - i]);
    }
    EXPECT_EQ(kBrightness[4], 201);
    EXPECT_EQ(kTicks[4], 7);
    // A brightness past the table gives dark, whereas a speed past it is held at the last entry.
    EXPECT_EQ(BrightnessOf(9), 0);
    // Past the table is the fastest: the keyboard's speed slider goes to 5.
    EXPECT_EQ(TicksOf(5), 7);
    EXPECT_EQ(TicksOf(9), 7);
}

TEST(LightingTables, AdvanceInBothDirections) {
    struct Case {
        bool forward;
        uint8_t limit, position, step, expected;
    };
    // Backwards, a result outside the limit becomes limit minus step: 0 - 16 gives 192 - 16 = 176,
    // and a start of 100 with limit 96 lands on 95.
    const Case cases[] = {
        {true, 128, 0, 1, 1},    {true, 128, 126, 1, 127}, {true, 128, 127, 1, 0},
        {true, 192, 176, 16, 0}, {true, 192, 250, 16, 10},  // 8-bit sum: 266 is 10, below the limit
        {false, 128, 5, 1, 4},   {false, 128, 0, 1, 127},  {false, 192, 0, 16, 176},
        {false, 96, 100, 1, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.forward << " " << int(c.position));
        EXPECT_EQ(Advance(c.forward, c.limit, c.position, c.step), c.expected);
    }
}

TEST(LightingTables, FadeLevelSteps) {
    struct Case {
        uint8_t level;
        uint8_t mode0, mode21, other;
    };
    // Rows come in pairs around the levels where the step size changes. In mode 0, 128 loses 40
    // but 127 loses 30. From 16 down the step is 1, so a fade ends exactly at 0 and cannot wrap
    // below it.
    const Case cases[] = {
        {255, 215, 210, 215}, {144, 104, 99, 104}, {143, 103, 103, 103}, {128, 88, 88, 88},
        {127, 97, 92, 97},    {96, 66, 66, 66},    {95, 65, 70, 65},     {64, 34, 44, 34},
        {63, 48, 53, 53},     {32, 17, 22, 22},    {31, 23, 26, 23},     {17, 9, 12, 9},
        {16, 15, 15, 15},     {1, 0, 0, 0},        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level));
        EXPECT_EQ(FadeLevel(c.level, 0), c.mode0);
        EXPECT_EQ(FadeLevel(c.level, 21), c.mode21);
        EXPECT_EQ(FadeLevel(c.level, 7), c.other);
    }
}

class SoftwareLightingTest : public ::testing::Test {
  protected:
    // Declared before the engine because members are initialised in order and the engine's clock
    // reads this one.
    uint64_t now = 1000;
    SoftwareLighting engine{[this] { return now; }};
    LedColours leds{15};

    void Set(uint8_t brightness, uint8_t speed, uint8_t colourful, Rgb colour) {
        LightingParams p;
        p.brightness = brightness;
        p.speed = speed;
        p.colourful = colourful;
        p.colour = colour;
        engine.SetParams(p);
    }
    // A failed ASSERT leaves only this helper, at the first wrong LED; the calling test carries
    // on.
    void ExpectAll(uint32_t record) {
        for (size_t i = 0; i < leds.size(); ++i) {
            ASSERT_EQ(leds.Get(i), record) << "LED " << i;
        }
    }
};

TEST_F(SoftwareLightingTest, StaticAndOff) {
    Set(3, 0, 0, {10, 20, 30});
    engine.StepStatic(leds);
    ExpectAll(PackLed(10, 20, 30, 153));
    SoftwareLighting::StepOff(leds);
    ExpectAll(0);
}

TEST_F(SoftwareLightingTest, BreathingFollowsTheCurveAndMovesTheColourOnWrap) {
    Set(5, 0, 1, {1, 2, 3});
    for (int i = 0; i < 64; ++i) {
        engine.StepBreathing(leds);
    }
    // Position 64: curve 255, full brightness.
    EXPECT_EQ(engine.Position(), 64);
    // The product is divided by 256, not 255, so even the peak at full brightness gives 254.
    ExpectAll(PackLed(ColourWheel()[0], 255 * 255 / 256));
    for (int i = 0; i < 64; ++i) {
        engine.StepBreathing(leds);
    }
    EXPECT_EQ(engine.Position(), 0);
    // A full pass of 128 steps moves the colour 16 entries along the wheel.
    EXPECT_EQ(engine.Secondary(), 16);
    ExpectAll(PackLed(ColourWheel()[16], 0));
    // Single colour: the fixed colour at half brightness level 2.
    Set(2, 0, 0, {9, 8, 7});
    engine.StepBreathing(leds);
    // 1 * 102 / 256 truncates to 0, yet the record must still carry the fixed colour.
    ExpectAll(PackLed(9, 8, 7, static_cast<uint8_t>(1 * 102 / 256)));
    // The secondary position goes round within the wheel.
    for (int i = 0; i < 128 * 12; ++i) {
        engine.StepBreathing(leds);
        ASSERT_LT(engine.Secondary(), 192);
    }
}

TEST_F(SoftwareLightingTest, ColourCycleStepsThroughTheFourColours) {
    Set(5, 0, 0, {});
    for (int wrap = 1; wrap <= 5; ++wrap) {
        for (int i = 0; i < 128; ++i) {
            engine.StepColourCycle(leds);
        }
        EXPECT_EQ(engine.Secondary(), wrap % 4);
        // Only the colour is compared, since the curve is back at its dark end after each pass.
        EXPECT_EQ(LedRgb(leds.Get(0)), ColourTable(wrap % 4));
    }
}

TEST_F(SoftwareLightingTest, RainbowWalksTheWheel) {
    Set(4, 0, 0, {});
    engine.StepRainbow(leds);
    // The position moves before drawing, so the first picture shows entry 1 and entry 0 appears
    // only after 192 steps.
    ExpectAll(PackLed(ColourWheel()[1], 201));
    for (int i = 0; i < 191; ++i) {
        engine.StepRainbow(leds);
    }
    EXPECT_EQ(engine.Position(), 0);
    ExpectAll(PackLed(ColourWheel()[0], 201));
}

TEST_F(SoftwareLightingTest, FlashTogglesOnTheClock) {
    Set(5, 4, 1, {});  // speed 4: 7 x 200 ms
    engine.StepFlashColourful(leds);
    ExpectAll(0);  // nothing due yet: still off
    // One millisecond short of the 1400 ms period; the next one makes the toggle due.
    now += 1399;
    engine.StepFlashColourful(leds);
    ExpectAll(0);
    now += 1;
    engine.StepFlashColourful(leds);
    EXPECT_TRUE(engine.Toggle());
    ExpectAll(PackLed(ColourWheel()[16], 255));
    now += 1400;
    engine.StepFlashColourful(leds);
    ExpectAll(0);
    // The position moves by 16 at the dark toggle too, not just at the lit one.
    EXPECT_EQ(engine.Position(), 32);

    // The four-colour flash steps 0..3.
    engine.ResetPositions();
    Set(5, 4, 0, {});
    now += 1400;
    engine.StepFlashCycle(leds);
    ExpectAll(PackLed(ColourTable(1), 255));
}

TEST_F(SoftwareLightingTest, LevelsRowAndFades) {
    auto& levels = engine.Levels();
    levels[0] = 200;
    levels[3] = 1;
    levels[9] = 7;
    // Levels that are not zero go back to 255, while a level of 0 stays off.
    engine.ResetLedLevels();
    EXPECT_EQ(levels[0], 255);
    EXPECT_EQ(levels[3], 255);
    EXPECT_EQ(levels[1], 0);
    EXPECT_EQ(levels[9], 7);  // only the first nine
    engine.FadeLed(0, 0);
    EXPECT_EQ(levels[0], 215);
    engine.FadeLed(500, 0);  // out of range: nothing

    auto& row = engine.Row();
    row[0] = 1;
    engine.RotateRow(1);
    EXPECT_EQ(row[1], 1);
    engine.RotateRow(0);
    engine.RotateRow(0);
    // From index 1, two turns back pass 0 and wrap to 22, the last of 23 places.
    EXPECT_EQ(row[22], 1);
    engine.ClearLedLevels();
    EXPECT_EQ(row[22], 0);
    EXPECT_EQ(levels[0], 0);
}

TEST(LedColours, ResizeClearsAndBadIndicesAreHarmless) {
    LedColours leds(4);
    leds.Set(2, 0x11223344);
    leds.Set(4, 1);
    EXPECT_EQ(leds.Get(2), 0x11223344u);
    EXPECT_EQ(leds.Get(4), 0u);
    // Growing also clears: the colour set at index 2 does not survive.
    leds.Resize(6);
    EXPECT_EQ(leds.size(), 6u);
    EXPECT_EQ(leds.Get(2), 0u);
    leds.Resize(0);
    leds.Set(0, 5);
    EXPECT_EQ(leds.Get(0), 0u);
}

}  // namespace
}  // namespace m640::lighting
