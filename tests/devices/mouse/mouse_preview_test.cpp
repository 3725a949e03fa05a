// The lighting preview of the mouse and the mouse pad: when frames come, what
// the waves, chases, reactive flash and custom steps show, and that no effect
// number, level or step value takes it out of its tables.
#include "devices/mouse/mouse_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace m640::devices::mouse {
namespace {

using lighting::ColourWheel;
using lighting::LedBrightness;
using lighting::LedColours;
using lighting::LedRgb;
using lighting::PackLed;
using lighting::Rgb;
using profiles::EffectStepRecord;
using profiles::LightInfoRecord;

// The wave's level curve rises over 48 steps and falls back over 48.
constexpr std::array<uint8_t, 48> kCurveRise = {
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};
// The falling half mirrors the rising one, so the peak 255 stands at both 47 and 48 and the low 22
// at both 95 and 0. The index wraps at 96, which lets callers pass a running place without
// reducing it first.
uint8_t Curve(size_t i) {
    i %= 96;
    return i < 48 ? kCurveRise[i] : kCurveRise[95 - i];
}

using Unit = std::vector<size_t>;
// The LEDs of a column must always show the same value. Column 6 has three of them, and Head()
// looks at only the first LED of each unit, so the rest need a check of their own.
const std::vector<Unit> kMouseColumnLeds = {{0, 13}, {1, 12}, {2, 11},   {3, 10},
                                            {4, 9},  {5, 8},  {6, 14, 7}};
// The two LEDs of a pair add up to 15. LED 0 belongs to no column, so the column chase is not
// checked on it.
const std::vector<Unit> kPadColumnLeds = {{1, 14}, {2, 13}, {3, 12}, {4, 11},
                                          {5, 10}, {6, 9},  {7, 8}};
// One LED per unit, so that the pad's wave and LED chase can go through the same loops as effects
// that work by column.
std::vector<Unit> PadLeds() {
    std::vector<Unit> units;
    for (size_t i = 0; i < kPadLedCount; ++i) {
        units.push_back({i});
    }
    return units;
}

// Three different channel values, so that a swapped channel would show in the comparison.
constexpr Rgb kColour{10, 20, 30};
// A chase place just re-lit and faded once, at full brightness: 255 × 215 / 256.
constexpr uint8_t kHeadLevel = 214;

// The defaults give full brightness (level 5 shows as 255) and the fastest speed (4, a frame every
// 7 ticks), in the one fixed colour, so a test names only what it varies.
LightInfoRecord Light(uint8_t effect, uint8_t fx = 1, uint8_t multi = 0, uint8_t level = 5,
                      uint8_t speed = 4) {
    LightInfoRecord r;
    r.selectItem = effect;
    r.light = level;
    r.speed = speed;
    r.fx = fx;
    r.multiColor = multi;
    r.red = kColour.r;
    r.green = kColour.g;
    r.blue = kColour.b;
    return r;
}

class PreviewTest : public ::testing::Test {
  protected:
    // The clock given to the preview reads the fixture's now, so time stands still unless a test
    // moves it, however many ticks pass. Some tests call this again for each case and count on a
    // new preview at its first frame and on LEDs that read 0 after the resize.
    void Make(PreviewKind kind) {
        preview = std::make_unique<LightingPreview>(kind, [this] { return now; });
        leds.Resize(preview->LedCount());
    }
    // Ticks up to the next frame; how many it took (0: none within 100).
    int NextFrame() {
        // The limit of 100 lies well above the slowest speed's 28 ticks, so a preview that stops
        // drawing gives 0 instead of hanging the test.
        for (int i = 1; i <= 100; ++i) {
            if (preview->Tick(leds)) {
                return i;
            }
        }
        return 0;
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on with its own checks.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_NE(NextFrame(), 0);
        }
    }
    // The unit showing a freshly re-lit chase place; -1 for none, -2 for more.
    int Head(const std::vector<Unit>& units) const {
        // A place lit one frame earlier has already faded below kHeadLevel, so an exact match
        // picks out the newest one. Once two units match, the result stays at -2, which no
        // expected value equals.
        int head = -1;
        for (size_t u = 0; u < units.size(); ++u) {
            if (LedBrightness(leds.Get(units[u][0])) == kHeadLevel) {
                head = head == -1 ? static_cast<int>(u) : -2;
            }
        }
        return head;
    }

    uint64_t now = 1000;
    std::unique_ptr<LightingPreview> preview;
    LedColours leds;
};

TEST_F(PreviewTest, AFrameComesEveryThresholdTicksOfTheSpeed) {
    struct Case {
        PreviewKind kind;
        uint8_t speed;
        int ticks;
    };
    // Speeds past 4 are held to 4: speed 200 also needs 7 ticks.
    for (const Case& c : {Case{PreviewKind::kMouse, 0, 28}, Case{PreviewKind::kMouse, 1, 23},
                          Case{PreviewKind::kMouse, 2, 18}, Case{PreviewKind::kMouse, 3, 13},
                          Case{PreviewKind::kMouse, 4, 7}, Case{PreviewKind::kMouse, 200, 7},
                          Case{PreviewKind::kPad, 0, 28}, Case{PreviewKind::kPad, 4, 7}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " speed " << +c.speed);
        Make(c.kind);
        preview->SetLight(Light(kMouseStatic, 1, 0, 5, c.speed));
        for (int i = 1; i < c.ticks; ++i) {
            ASSERT_FALSE(preview->Tick(leds)) << i;
        }
        EXPECT_EQ(leds.Get(0), 0u);  // untouched until the frame
        EXPECT_TRUE(preview->Tick(leds));
        EXPECT_EQ(leds.Get(0), PackLed(kColour, 255));
        // The tick counter starts again after a frame, so the second wait is as long as the first.
        EXPECT_EQ(NextFrame(), c.ticks);
    }
}

TEST_F(PreviewTest, WavesFollowTheLevelCurveOrTheWheelPerUnit) {
    struct Case {
        PreviewKind kind;
        uint8_t fx;
        uint8_t multi;
        uint8_t level;
        int frames;
        int phase;  // after the frames
    };
    // The phase moves by one each frame and wraps at 96 for the level curve but at 192 for the
    // colour wheel. So 100 frames forwards leave 100 - 96 = 4, and one frame backwards in
    // multicolour leaves 191.
    for (const Case& c : {
             Case{PreviewKind::kMouse, 1, 0, 5, 3, 3},
             Case{PreviewKind::kMouse, 0, 0, 3, 2, 94},  // backwards from 0 wraps to 95
             Case{PreviewKind::kMouse, 1, 0, 5, 100, 4},
             Case{PreviewKind::kMouse, 1, 1, 5, 3, 3},
             Case{PreviewKind::kMouse, 0, 1, 4, 1, 191},
             Case{PreviewKind::kPad, 1, 0, 5, 5, 5},
             Case{PreviewKind::kPad, 0, 1, 2, 2, 190},
         }) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " fx " << +c.fx
                                          << " multi " << +c.multi << " frames " << c.frames);
        Make(c.kind);
        // The pad is given the mouse's wave number as well; the test relies on both kinds taking
        // it as their wave.
        preview->SetLight(Light(kMouseWave, c.fx, c.multi, c.level));
        Frames(c.frames);
        const unsigned brightness = lighting::kBrightness[c.level];
        const std::vector<Unit> units =
            c.kind == PreviewKind::kMouse ? kMouseColumnLeds : PadLeds();
        for (size_t u = 0; u < units.size(); ++u) {
            // Neighbouring units are 7 places apart. In the first case, phase 3, unit 0 is at
            // place 4, where the curve is 33 and the brightness 255 × 33 / 256 = 32; unit 6 is at
            // place 46, where the curve is 248 and the brightness 247.
            const size_t place = c.phase + 1 + 7 * u;
            const uint32_t expected = c.multi != 0
                                          ? PackLed(ColourWheel()[place % 192], brightness)
                                          : PackLed(kColour, brightness * Curve(place) / 256);
            for (size_t led : units[u]) {
                EXPECT_EQ(leds.Get(led), expected) << "unit " << u << " LED " << led;
            }
        }
    }
}

TEST_F(PreviewTest, MouseChaseMovesOnePlacePerFrameAlongTheRowAndWraps) {
    constexpr int D = -1;  // the lit place is past the columns
    struct Case {
        uint8_t fx;
        std::vector<int> heads;  // frames 1, 2, ...
    };
    // The row has 23 places for 7 columns, so the mark is out of sight for 16 frames of each
    // round. Forwards it is back at place 0 on frame 24; backwards frame 2 is place 22 and frame
    // 18 is place 6, the first column to light again.
    for (const Case& c : {
             Case{1, {0, 1, 2, 3, 4, 5, 6, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, 0}},
             // Backwards the mark leaves place 0 for place 22 and comes down.
             Case{0, {0, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, 6, 5, 4, 3, 2, 1, 0}},
         }) {
        SCOPED_TRACE(::testing::Message() << "fx " << +c.fx);
        Make(PreviewKind::kMouse);
        preview->SetLight(Light(kMouseChase, c.fx));
        for (size_t frame = 0; frame < c.heads.size(); ++frame) {
            ASSERT_NE(NextFrame(), 0);
            EXPECT_EQ(Head(kMouseColumnLeds), c.heads[frame]) << "frame " << frame + 1;
            for (size_t led : kMouseColumnLeds[6]) {  // every LED of a column alike
                EXPECT_EQ(leds.Get(led), leds.Get(kMouseColumnLeds[6][0]));
            }
        }
    }
    // The lit place fades behind the head, in the fixed colour.
    Make(PreviewKind::kMouse);
    preview->SetLight(Light(kMouseChase, 1));
    Frames(2);
    // The level drops by 40 on each frame, the one that lights the place included: place 0 went
    // from 255 to 215 to 175, which shows as 174, while place 1 has faded only once.
    EXPECT_EQ(leds.Get(0), PackLed(kColour, 255 * 175 / 256));
    EXPECT_EQ(leds.Get(1), PackLed(kColour, kHeadLevel));
}

TEST_F(PreviewTest, MulticolourChaseTakesWheelColoursOnlyWhileTheEndColumnIsDark) {
    // Backwards the end column is column 6, dark on the first frame: every
    // column takes the wheel colour 12 on from the one before.
    Make(PreviewKind::kMouse);
    // White at brightness 0 leaves the columns dark but gives them a colour to keep, so a column
    // that took a wheel colour can be told from one that did not.
    leds.Fill(PackLed(255, 255, 255, 0));
    preview->SetLight(Light(kMouseChase, 0, 1));
    Frames(1);
    for (size_t c = 0; c < kMouseColumnLeds.size(); ++c) {
        SCOPED_TRACE(c);
        // One frame backwards puts the phase at 191, so column 0 shows wheel colour 203 % 192 = 11
        // and column 6 shows 275 % 192 = 83.
        EXPECT_EQ(LedRgb(leds.Get(kMouseColumnLeds[c][0])),
                  ColourWheel()[(191 + 12 * (c + 1)) % 192]);
    }
    EXPECT_EQ(LedBrightness(leds.Get(0)), kHeadLevel);

    // Forwards the end column is column 0, lit at once: the columns keep the
    // colours they show.
    Make(PreviewKind::kMouse);
    leds.Fill(PackLed(255, 255, 255, 0));
    preview->SetLight(Light(kMouseChase, 1, 1));
    Frames(1);
    for (size_t led = 0; led < kMouseLedCount; ++led) {
        EXPECT_EQ(LedRgb(leds.Get(led)), (Rgb{255, 255, 255})) << led;
    }
    EXPECT_EQ(LedBrightness(leds.Get(0)), kHeadLevel);
}

TEST_F(PreviewTest, PadChasesMoveEverySecondFrameOverTheirPlaces) {
    struct Case {
        uint8_t effect;
        uint8_t fx;
        std::vector<Unit> units;
        int places;
        bool towardsHigher;
    };
    // The two chases read fx the opposite way round: 1 moves the LED chase towards higher places,
    // but the column chase towards lower ones.
    for (const Case& c : {
             Case{kPadLedChase, 1, PadLeds(), 23, true},
             Case{kPadLedChase, 0, PadLeds(), 23, false},
             Case{kPadColumnChase, 0, kPadColumnLeds, 8, true},
             Case{kPadColumnChase, 1, kPadColumnLeds, 8, false},
         }) {
        SCOPED_TRACE(::testing::Message() << "effect " << +c.effect << " fx " << +c.fx);
        Make(PreviewKind::kPad);
        preview->SetLight(Light(c.effect, c.fx));
        // This covers places + 2 moves, one full round and the start of the next, so the wrap is
        // seen in both directions.
        for (int frame = 1; frame <= 2 * c.places + 4; ++frame) {
            ASSERT_NE(NextFrame(), 0);
            int expected = -1;
            // On odd frames the mark stays put and the last place lit has faded on, so no unit is
            // at the head level. The first frame is odd and therefore dark.
            if (frame % 2 == 0) {
                // Move m re-lights the place the mark reached after m - 1 moves.
                const int moved = (frame / 2 - 1) % c.places;
                // The outer remainder keeps the start at place 0: with 23 places and no move yet,
                // 23 - 0 would be one past the row. After one move backwards the place is 22.
                const int place = c.towardsHigher ? moved : (c.places - moved) % c.places;
                // Both rows are longer than their units, so the mark also passes places where
                // nothing lights, such as place 7 of the column chase.
                expected = place < static_cast<int>(c.units.size()) ? place : -1;
            }
            EXPECT_EQ(Head(c.units), expected) << "frame " << frame;
        }
    }
}

TEST_F(PreviewTest, ReactiveFlashRisesAndFallsBy15OnlyForTheSelectedEffect) {
    Make(PreviewKind::kMouse);
    preview->SetLight(Light(kMouseStatic));
    preview->Trigger();  // another effect: ignored
    preview->SetLight(Light(kMouseReactive));
    // Had the trigger been kept from the static effect, this first reactive frame would be lit.
    Frames(1);
    for (size_t led = 0; led < kMouseLedCount; ++led) {
        EXPECT_EQ(LedBrightness(leds.Get(led)), 0) << led;
    }

    preview->Trigger();
    for (int frame = 0; frame < 20; ++frame) {
        Frames(1);
        // The first frame shows the full level, 255 × 255 / 256 = 254. Frame 17 reaches 0, and the
        // last two frames check that the level stays there and does not wrap.
        const int level = std::max(0, 255 - 15 * frame);
        for (size_t led = 0; led < kMouseLedCount; ++led) {
            ASSERT_EQ(leds.Get(led), PackLed(kColour, 255 * level / 256))
                << "frame " << frame << " LED " << led;
        }
    }
    // A flash while fading starts again from the top.
    Frames(1);
    preview->Trigger();
    Frames(2);
    // The first of the two frames shows the level 255 and the second 240, which comes out as 239.
    EXPECT_EQ(LedBrightness(leds.Get(3)), 255 * 240 / 256);

    // Multicolour: each LED keeps a wheel colour of its own.
    preview->SetLight(Light(kMouseReactive, 1, 1));
    preview->Trigger();
    Frames(1);
    std::vector<uint32_t> first;
    for (size_t led = 0; led < kMouseLedCount; ++led) {
        first.push_back(leds.Get(led));
        const auto& wheel = ColourWheel();
        // Which wheel colour an LED gets is left open; it only has to be one from the wheel.
        EXPECT_NE(std::find(wheel.begin(), wheel.end(), LedRgb(first.back())), wheel.end());
    }
    Frames(1);
    for (size_t led = 0; led < kMouseLedCount; ++led) {
        // Only the colours are compared, because the brightness has dropped by a step since the
        // first frame.
        EXPECT_EQ(LedRgb(leds.Get(led)), LedRgb(first[led])) << led;
    }

    // The pad has no reactive effect: its effect 6 is the LED chase, which
    // lights nothing on its first frame.
    Make(PreviewKind::kPad);
    preview->SetLight(Light(kPadLedChase));
    preview->Trigger();
    Frames(1);
    for (size_t led = 0; led < kPadLedCount; ++led) {
        EXPECT_EQ(LedBrightness(leds.Get(led)), 0) << led;
    }
}

TEST_F(PreviewTest, AChangeOfEffectRestartsItAndOtherChangesDoNot) {
    Make(PreviewKind::kMouse);
    preview->SetLight(Light(kMouseChase));
    Frames(3);
    ASSERT_EQ(Head(kMouseColumnLeds), 2);
    // The effect number stays the same, so the chase must go on to column 3 and show the new red
    // there, not start again at column 0.
    LightInfoRecord recoloured = Light(kMouseChase);
    recoloured.red = 200;
    preview->SetLight(recoloured);
    Frames(1);
    EXPECT_EQ(Head(kMouseColumnLeds), 3);
    EXPECT_EQ(LedRgb(leds.Get(3)).r, 200);

    // The wave has to come in between: selecting the chase while it is already running would not
    // count as a change.
    preview->SetLight(Light(kMouseWave));
    Frames(1);
    preview->SetLight(Light(kMouseChase));
    Frames(1);
    EXPECT_EQ(Head(kMouseColumnLeds), 0);
    for (size_t c = 1; c < kMouseColumnLeds.size(); ++c) {
        EXPECT_EQ(LedBrightness(leds.Get(kMouseColumnLeds[c][0])), 0) << c;  // levels cleared
    }
}

TEST_F(PreviewTest, CustomEffectsWithoutStepsShowNothing) {
    struct Case {
        PreviewKind kind;
        uint8_t effect;
    };
    for (const Case& c :
         {Case{PreviewKind::kMouse, 10}, Case{PreviewKind::kMouse, 255}, Case{PreviewKind::kPad, 5},
          Case{PreviewKind::kPad, 9}, Case{PreviewKind::kPad, 255}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << +c.effect);
        Make(c.kind);
        // The LEDs start lit, so reading 0 afterwards proves that the frame wrote black and did
        // not just leave them alone.
        leds.Fill(PackLed(kColour, 255));
        preview->SetLight(Light(c.effect));
        // With no steps to play, the very first tick gives a frame; the 7 ticks of speed 4 are not
        // waited for.
        EXPECT_TRUE(preview->Tick(leds));
        for (size_t led = 0; led < leds.size(); ++led) {
            EXPECT_EQ(leds.Get(led), 0u) << led;
        }
    }
}

// The colour 1, 2, 3 differs from kColour, so an LED tells whether the step's colour or the light
// record's was used.
EffectStepRecord Step(uint8_t mode, uint32_t time, uint8_t multi = 0) {
    EffectStepRecord s;
    s.mode = mode;
    s.brightness = 5;
    s.speed = 4;  // a frame every 7 ticks
    s.direction = 1;
    s.multiColor = multi;
    s.red = 1;
    s.green = 2;
    s.blue = 3;
    s.time = time;
    return s;
}

TEST_F(PreviewTest, CustomStepsPlayForTheirDurationAndStartOverAfterTheLast) {
    Make(PreviewKind::kMouse);
    preview->SetLight(Light(kMouseOff + 1));
    preview->SetSteps({Step(kStepBlink, 100), Step(kStepColourCycle, 50)});
    EXPECT_EQ(NextFrame(), 7);
    EXPECT_EQ(leds.Get(0), PackLed(1, 2, 3, 255));  // blink on
    // The step ends once its duration is reached, not after it: at exactly 100 ms the blink gives
    // way. The colour cycle is still playing at 49 ms and over at 50.
    now += 100;
    EXPECT_EQ(NextFrame(), 7);
    EXPECT_EQ(leds.Get(0), PackLed(ColourWheel()[1], 255));
    now += 49;
    Frames(1);
    EXPECT_EQ(leds.Get(0), PackLed(ColourWheel()[2], 255));
    now += 1;
    Frames(1);
    EXPECT_EQ(leds.Get(0), PackLed(1, 2, 3, 255));  // the first step, from its start

    // New steps start at the first.
    preview->SetSteps({Step(kStepColourCycle, 1000)});
    Frames(1);
    // Wheel colour 1 is what a colour cycle shows on its first frame, so the phase was reset along
    // with the step.
    EXPECT_EQ(leds.Get(0), PackLed(ColourWheel()[1], 255));
}

TEST_F(PreviewTest, CustomStepsTakeTheirNextColourWhenTheirPhaseComesRound) {
    Make(PreviewKind::kPad);
    preview->SetLight(Light(kPadOff + 1));
    // The clock stands still here, so the step never runs out and its phase advances by frames
    // alone.
    preview->SetSteps({Step(kStepBlink, 100000, 1)});
    const auto& wheel = ColourWheel();
    // Each lit frame takes a colour 64 places on, with a dark frame between, so the fourth one is
    // at 192 and wraps to wheel colour 0.
    for (const uint32_t expected : {PackLed(wheel[0], 255), 0u, PackLed(wheel[64], 255), 0u,
                                    PackLed(wheel[128], 255), 0u, PackLed(wheel[0], 255)}) {
        Frames(1);
        EXPECT_EQ(leds.Get(0), expected);
    }

    // Nine colour steps, the last at full brightness.
    preview->SetSteps({Step(kStepColourSteps, 100000)});
    for (int frame = 1; frame <= 10; ++frame) {
        Frames(1);
        // The first frame already shows step 2 of 9, 255 × 2 / 9 = 56. Frame 8 reaches 255 and
        // frame 9 falls back to 28.
        EXPECT_EQ(LedBrightness(leds.Get(5)), 255 * (frame % 9 + 1) / 9) << frame;
    }
}

TEST_F(PreviewTest, AbsurdValuesStayInsideTheTables) {
    std::vector<EffectStepRecord> steps;
    for (const uint8_t mode : {0, 1, 2, 3, 4, 5, 6, 255}) {
        EffectStepRecord s;
        s.mode = mode;
        s.brightness = 200;
        s.speed = mode % 2 == 0 ? 0 : 255;
        s.direction = 77;
        s.multiColor = 9;
        s.time = mode % 3 == 0 ? 0 : 0xFFFFFFFF;
        steps.push_back(s);
    }
    steps.push_back(Step(kStepBreathing, 0, 1));
    for (const PreviewKind kind : {PreviewKind::kMouse, PreviewKind::kPad}) {
        // The buffer is resized without asking LedCount(), so drawing must also cope with fewer
        // LEDs than the device has, down to none.
        for (const size_t ledCount : {size_t{0}, size_t{3}, size_t{16}}) {
            // The counter is an int because a uint8_t could never exceed 255 and the loop would
            // not end.
            for (int effect = 0; effect <= 255; ++effect) {
                preview = std::make_unique<LightingPreview>(kind, [this] { return now; });
                leds.Resize(ledCount);
                preview->SetSteps(steps);
                for (const uint8_t light : {uint8_t{200}, uint8_t{5}}) {
                    preview->SetLight(Light(static_cast<uint8_t>(effect), 0xFF, 0xFF, light, 0xFF));
                    for (int tick = 0; tick < 40; ++tick) {
                        preview->Trigger();
                        preview->Tick(leds);
                        // The clock stands still on even ticks and moves 16 ms on odd ones, so the
                        // preview meets both no elapsed time and some.
                        now += tick % 2 == 0 ? 0 : 16;
                    }
                }
            }
        }
    }
    // Steps lasting 0 ms show one frame each.
    Make(PreviewKind::kMouse);
    preview->SetLight(Light(200));
    preview->SetSteps({Step(kStepColourCycle, 0), Step(kStepBlink, 0)});
    // The third frame shows wheel colour 1 again, not 2, because a step starts from its beginning
    // each time its turn comes.
    for (const uint32_t expected :
         {PackLed(ColourWheel()[1], 255), PackLed(1, 2, 3, 255), PackLed(ColourWheel()[1], 255)}) {
        EXPECT_EQ(NextFrame(), 7);
        EXPECT_EQ(leds.Get(0), expected);
    }
}

}  // namespace
}  // namespace m640::devices::mouse
