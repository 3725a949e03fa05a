// The engine under an injected clock: colours at chosen ticks, worked out by
// hand from the effect rules and the shared lighting tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "devices/keyboard/keyboard_lighting.h"

namespace m640::devices::keyboard {
namespace {

using lighting::PackLed;
using profiles::AudioLightRecord;
using profiles::EffectStepRecord;
using profiles::LightInfoRecord;
using profiles::LightListRecord;

struct Rig {
    uint64_t now = 0;
    KeyboardLightingEngine engine{[this] { return now; }};

    // One Advance per tick, as the thread runs it.
    void RunTo(uint64_t tick) {
        while (now < tick) {
            ++now;
            engine.Advance();
        }
    }
    uint32_t At(size_t key) const { return engine.Colour(key); }
};

LightInfoRecord Light(uint8_t effect, uint8_t brightness, uint8_t speed, uint8_t forward,
                      uint8_t colourful, std::array<uint8_t, 3> rgb = {255, 0, 0}) {
    LightInfoRecord l;
    l.selectItem = effect;
    l.light = brightness;
    l.speed = speed;
    l.fx = forward;
    l.multiColor = colourful;
    l.red = rgb[0];
    l.green = rgb[1];
    l.blue = rgb[2];
    return l;
}

KeyMap Identity() {
    KeyMap m{};
    for (size_t i = 0; i < m.size(); ++i) {
        m[i] = static_cast<uint8_t>(i);
    }
    return m;
}

struct KeyAtTick {
    uint64_t tick;
    size_t key;
    uint32_t colour;
};

void Expect(Rig& rig, const std::vector<KeyAtTick>& cases) {
    for (const KeyAtTick& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << " key " << c.key);
        rig.RunTo(c.tick);
        EXPECT_EQ(rig.At(c.key), c.colour);
    }
}

TEST(KeyboardLighting, BreathingFollowsTheCurveAtTheSpeedTablesPace) {
    struct Case {
        const char* name;
        LightInfoRecord light;
        std::vector<KeyAtTick> expect;
    };
    // Breathing curve: [1] = 1, [19] = 30, [20] = 33, [64] = 255, [0] = 0.
    const std::vector<Case> cases = {
        // Speed 4: table value 0, a step every tick.
        {"every tick",
         Light(2, 5, 4, 1, 0),
         {{1, 0, PackLed(255, 0, 0, 0)},
          {19, 0, PackLed(255, 0, 0, 255 * 30 / 256)},
          {19, 119, PackLed(255, 0, 0, 29)},
          {64, 0, PackLed(255, 0, 0, 254)},
          {128, 0, PackLed(255, 0, 0, 0)}}},
        // Speed 2: table value 3, twenty steps by tick 60, none more by 62.
        {"every third tick",
         Light(2, 3, 2, 1, 0, {0, 10, 200}),
         {{60, 0, PackLed(0, 10, 200, 153 * 33 / 256)}, {62, 0, PackLed(0, 10, 200, 19)}}},
        // Colour cycle: column n takes wheel entry 7n; column 2 is entry 14.
        {"wheel by column", Light(2, 5, 4, 1, 1), {{20, 0, PackLed(255, 65, 0, 32)}, {20, 35, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.Refresh({.light = c.light});
        Expect(rig, c.expect);
    }
}

TEST(KeyboardLighting, ColumnWaveMovesAlongTheColumnsInTheSetDirection) {
    struct Case {
        const char* name;
        LightInfoRecord light;
        std::vector<KeyAtTick> expect;
    };
    // The level curve is the breathing curve from its 17th value: [1] = 24,
    // [3] = 30, [4] = 33, [12] = 61.
    const std::vector<Case> cases = {
        {"forward, one colour",
         Light(9, 5, 4, 1, 0),
         {{1, 0, PackLed(255, 0, 0, 29)},
          {1, 1, PackLed(255, 0, 0, 32)},
          {10, 0, PackLed(255, 0, 0, 255 * 61 / 256)}}},
        // Backwards the phase goes from 0 to 95: column 2 reads entry 1.
        {"backward, one colour", Light(9, 5, 4, 0, 0), {{1, 0, PackLed(255, 0, 0, 23)}}},
        // Wheel: phase 1, two entries per column: key 0 (column 2) entry 5,
        // key 119 (column 19) entry 39.
        {"forward, wheel",
         Light(9, 5, 4, 1, 1),
         {{1, 0, PackLed(255, 14, 0, 255)}, {1, 119, PackLed(158, 255, 0, 255)}}},
        // Effect 10: seven curve steps per column, column 2 reads entry 15
        // (breathing curve [31] = 73).
        {"wide wave", Light(10, 5, 4, 1, 0), {{1, 0, PackLed(255, 0, 0, 255 * 73 / 256)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.Refresh({.light = c.light});
        Expect(rig, c.expect);
    }
}

TEST(KeyboardLighting, CrossRippleSpreadsFromThePressedKeyAndFades) {
    Rig rig;
    // Position p is key p - 1, so the map is really used.
    KeyMap toDevice{};
    toDevice.fill(kNoKey);
    for (size_t key = 0; key + 1 < toDevice.size(); ++key) {
        toDevice[key] = static_cast<uint8_t>(key + 1);
    }
    rig.engine.SetKeyMaps(toDevice, Identity());
    rig.engine.Refresh({.light = Light(6, 5, 4, 1, 0, {0, 0, 255})});
    rig.engine.KeyEvent(52, kKeyPressed);   // key 51, column 11 row 2
    rig.engine.KeyEvent(52, kKeyReleased);  // releases start nothing
    rig.engine.KeyEvent(255, kKeyPressed);  // no key
    rig.engine.KeyEvent(53, 3);             // not an event kind
    // Fade of the fading effects above 143: 40 a step. Unlit keys keep the
    // colour at level 0.
    const uint32_t dark = PackLed(0, 0, 255, 0);
    Expect(rig, {{1, 51, PackLed(0, 0, 255, 254)},
                 {1, 50, dark},
                 {1, 52, dark},
                 {2, 51, PackLed(0, 0, 255, 255 * 215 / 256)},
                 {2, 50, PackLed(0, 0, 255, 254)},
                 {2, 52, PackLed(0, 0, 255, 254)},
                 {2, 30, PackLed(0, 0, 255, 254)},
                 {2, 72, PackLed(0, 0, 255, 254)},
                 {2, 49, dark},
                 {3, 51, PackLed(0, 0, 255, 255 * 175 / 256)},
                 {3, 49, PackLed(0, 0, 255, 254)},
                 {3, 8, PackLed(0, 0, 255, 254)},
                 {3, 92, PackLed(0, 0, 255, 254)}});
}

TEST(KeyboardLighting, KeyEffectsTakeTheirOwnEvents) {
    struct Case {
        const char* name;
        uint8_t effect;
        std::vector<std::pair<uint64_t, uint8_t>> events;  // at tick, kind on key 22
        std::vector<std::pair<uint64_t, uint8_t>> levels;  // level of key 22 at tick
    };
    const std::vector<Case> cases = {
        // Key trail: lit once, then fading, nothing moves on.
        {"key trail", 4, {{0, kKeyPressed}}, {{1, 254}, {2, 255 * 215 / 256}}},
        // Ripple: pressed keys rise by 15, released keys fall by 5.
        {"ripple",
         25,
         {{0, kKeyPressed}, {2, kKeyReleased}},
         {{1, 255 * 15 / 256}, {2, 255 * 30 / 256}, {3, 255 * 25 / 256}}},
        // Sparks: lit at once, released ones fall by 5 from the top.
        {"sparks", 8, {{0, kKeyPressed}, {2, kKeyReleased}}, {{1, 254}, {3, 255 * 250 / 256}}},
        // An effect without a key handler ignores presses.
        {"static", 1, {{0, kKeyPressed}}, {{1, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.SetKeyMaps(Identity(), Identity());
        rig.engine.Refresh({.light = Light(c.effect, 5, 4, 1, 0, {255, 255, 255})});
        size_t next = 0;
        for (const auto& [tick, level] : c.levels) {
            while (next < c.events.size() && c.events[next].first < tick) {
                rig.RunTo(c.events[next].first);
                rig.engine.KeyEvent(22, c.events[next].second);
                ++next;
            }
            rig.RunTo(tick);
            SCOPED_TRACE(tick);
            EXPECT_EQ(lighting::LedBrightness(rig.At(22)), level);
        }
    }
}

TEST(KeyboardLighting, CustomStagesPlayInTurnForTheirDuration) {
    Rig rig;
    EffectStepRecord blink;
    blink.mode = 2;
    blink.brightness = 5;
    blink.speed = 4;
    blink.red = 10;
    blink.green = 20;
    blink.blue = 30;
    blink.time = 100;  // 6.4 ticks
    EffectStepRecord breathe;
    breathe.mode = 0;
    breathe.brightness = 5;
    breathe.speed = 4;
    breathe.direction = 1;
    breathe.green = 255;
    breathe.time = 1000;  // 64 ticks
    rig.engine.Refresh({.light = Light(0, 5, 2, 1, 0), .stages = {blink, breathe}});
    const uint32_t on = PackLed(10, 20, 30, 255);
    Expect(rig, {{1, 0, on},
                 {2, 0, 0},
                 {5, 0, on},
                 {6, 0, 0},
                 // 109 ms at tick 7: the breathing stage, phase 1.
                 {7, 0, PackLed(0, 255, 0, 0)},
                 {8, 0, PackLed(0, 255, 0, 1)},
                 {26, 0, PackLed(0, 255, 0, 255 * 33 / 256)},
                 // 1000 ms after tick 7: the list starts again.
                 {70, 0, PackLed(0, 255, 0, 255 * 255 / 256)},
                 {71, 0, on}});
}

TEST(KeyboardLighting, EffectsWithoutAStepAndNoStagesGoDark) {
    for (uint8_t effect : {0, 28, 31}) {
        SCOPED_TRACE(static_cast<int>(effect));
        Rig rig;
        rig.engine.Refresh({.light = Light(1, 5, 4, 1, 0)});
        rig.RunTo(1);
        ASSERT_EQ(rig.At(0), PackLed(255, 0, 0, 255));
        rig.engine.Refresh({.light = Light(effect, 5, 4, 1, 0)});
        rig.RunTo(2);
        EXPECT_EQ(rig.At(0), 0u);
        EXPECT_EQ(rig.At(119), 0u);
    }
}

TEST(KeyboardLighting, FixedPictureEffects) {
    struct Case {
        const char* name;
        LightInfoRecord light;
        size_t key;
        uint32_t colour;
    };
    LightInfoRecord preset = Light(17, 4, 0, 1, 0);
    preset.zzccLedMode = 2;  // wheel entry 70: (0, 255, U[6] = 18)
    const std::vector<Case> cases = {
        {"static", Light(1, 2, 4, 1, 0, {1, 2, 3}), 0, PackLed(1, 2, 3, 102)},
        // Ring 0 (key 51) takes wheel entry 138: (U[10] = 38, 0, 255).
        {"static rings", Light(1, 5, 4, 1, 1), 51, PackLed(38, 0, 255, 255)},
        // Ring 11 (key 41) takes entry 6: (255, U[6] = 18, 0).
        {"static outer ring", Light(1, 5, 4, 1, 1), 41, PackLed(255, 18, 0, 255)},
        {"preset", preset, 5, PackLed(0, 255, 18, 201)},
        {"off", Light(20, 5, 4, 1, 0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.Refresh({.light = c.light});
        rig.RunTo(8);
        EXPECT_EQ(rig.At(c.key), c.colour);
    }
}

TEST(KeyboardLighting, MovingEffectsAtChosenTicks) {
    struct Case {
        const char* name;
        LightInfoRecord light;
        std::vector<KeyAtTick> expect;
    };
    // Wheel entries: 1 (255, 3, 0), 7 (255, 22, 0), 8 (255, 26, 0), 11
    // (255, 44, 0), 49 (61, 255, 0), 166 (255, 0, 170).
    const std::vector<Case> cases = {
        // Phases spread by 33 (97 from 160 on, in a byte): keys 0, 5, 6 at
        // 0, 165, 6; one step later each is one further.
        {"colour flow",
         Light(15, 5, 4, 1, 0),
         {{1, 0, PackLed(255, 3, 0, 255)},
          {1, 5, PackLed(255, 0, 170, 255)},
          {1, 6, PackLed(255, 22, 0, 255)}}},
        // A step every fourth tick whatever the speed; ring k is 7 entries on.
        {"radial rainbow",
         Light(18, 5, 0, 1, 0),
         {{3, 51, 0}, {4, 51, PackLed(255, 3, 0, 255)}, {4, 30, PackLed(255, 26, 0, 255)}}},
        // Row r is 24 entries on: key 51 sits in row 2.
        {"row wave", Light(14, 5, 4, 1, 0), {{1, 51, PackLed(61, 255, 0, 255)}}},
        // Five entries per snake place: place 0 is key 56, place 2 key 11.
        {"snake flow",
         Light(13, 5, 4, 1, 1),
         {{1, 56, PackLed(255, 3, 0, 255)}, {1, 11, PackLed(255, 44, 0, 255)}}},
        // The next snake place each step at 254, fading by 40 behind.
        {"fill",
         Light(29, 5, 4, 1, 0),
         {{1, 12, PackLed(255, 0, 0, 253)},
          {2, 12, PackLed(255, 0, 0, 255 * 214 / 256)},
          {2, 11, PackLed(255, 0, 0, 253)}}},
        // Key 0 is on diagonal 7 (column 2 - row 0 + 5); lit keys lose 5 a step.
        {"sweep",
         Light(24, 5, 4, 1, 0),
         {{6, 0, PackLed(255, 0, 0, 0)},
          {7, 0, PackLed(255, 0, 0, 255 * 250 / 256)},
          {8, 0, PackLed(255, 0, 0, 255 * 245 / 256)}}},
        // The shared blink: on after 7 × 200 ms, 1406 ms being tick 90.
        {"blink", Light(23, 5, 4, 1, 0), {{89, 0, 0}, {90, 0, PackLed(255, 0, 0, 255)}}},
        // The shared four-colour breathing starts on fixed colour 0.
        {"four-colour breathing",
         Light(26, 5, 4, 1, 0),
         {{20, 0, PackLed(0, 255, 180, 255 * 33 / 256)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.Refresh({.light = c.light});
        Expect(rig, c.expect);
    }
}

TEST(KeyboardLighting, CustomAndScreenColoursShowAtTheBrightnessLevel) {
    Rig rig;
    rig.engine.SetCustomColours({PackLed(9, 8, 7, 0), PackLed(1, 1, 1, 255)});
    rig.engine.Refresh({.light = Light(19, 3, 4, 1, 0)});
    rig.RunTo(1);
    EXPECT_EQ(rig.At(0), PackLed(9, 8, 7, 153));
    EXPECT_EQ(rig.At(1), PackLed(1, 1, 1, 153));
    EXPECT_EQ(rig.At(2), PackLed(0, 0, 0, 153));  // no custom colour: black
    rig.engine.SetScreenColour({40, 50, 60});
    rig.engine.Refresh({.light = Light(22, 1, 4, 1, 0)});
    rig.RunTo(2);
    EXPECT_EQ(rig.At(100), PackLed(40, 50, 60, 51));
}

LightListRecord Area(uint8_t mode, uint8_t brightness, uint8_t speed, uint8_t valid,
                     std::array<uint8_t, 3> rgb = {1, 2, 3}) {
    LightListRecord a;
    a.mode = mode;
    a.brightness = brightness;
    a.speed = speed;
    a.valid = valid;
    a.red = rgb[0];
    a.green = rgb[1];
    a.blue = rgb[2];
    return a;
}

TEST(KeyboardLighting, AreaRecordsGiveTheirKeysAnEffectOfTheirOwn) {
    std::vector<LightListRecord> areas(10);
    areas[5] = Area(1, 3, 0, 1);  // static
    areas[6] = Area(1, 3, 0, 0);  // not enabled: the effect's colour stays
    areas[7] = Area(3, 5, 4, 1);  // colour cycle: a wheel entry per 7 turns
    areas[8] = Area(0, 5, 0, 1);  // breathing: phase + 4 per turn
    areas[9] = Area(2, 5, 4, 1);  // blink every 1400 ms: 89.6 ticks
    Rig rig;
    rig.engine.Refresh({.light = Light(20, 5, 4, 1, 0), .areas = areas});
    Expect(rig, {{1, 5, PackLed(1, 2, 3, 153)},
                 {1, 6, 0},
                 {5, 8, PackLed(1, 2, 3, 33 * 255 / 256)},
                 {6, 7, PackLed(255, 1, 0, 255)},
                 {7, 7, PackLed(255, 3, 0, 255)},
                 {89, 9, 0},
                 {90, 9, PackLed(1, 2, 3, 255)}});
}

// Levels as the audio side hands them over: 32-bit little-endian words.
std::vector<uint8_t> Levels(const std::array<uint32_t, kAudioLevelCount>& levels) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : levels) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    return bytes;
}

AudioLightRecord Music(uint8_t style) {
    AudioLightRecord a;
    a.audioMode = style;
    a.bkBlue = 40;
    a.fgGreen = 255;
    return a;
}

TEST(KeyboardLighting, MusicColumnsRiseWithTheirLevelAndFallFromTheTop) {
    Rig rig;
    rig.engine.Refresh({.light = Light(21, 5, 0, 1, 0), .audio = Music(0)});
    std::array<uint32_t, kAudioLevelCount> levels{};
    levels[11] = 2000;  // t = 100: rows from 100 × 6 ÷ 600 = 1 down are lit
    const auto bytes = Levels(levels);
    rig.engine.SetAudioLevels(bytes.data(), bytes.size());
    const uint32_t bar = PackLed(0, 255, 0, 254);
    const uint32_t background = PackLed(0, 0, 40, 255);
    // Music steps every second tick whatever the speed; column 11 holds keys
    // 8, 30, 51, 72, 92, 109 from the top.
    Expect(rig, {{1, 30, 0},
                 {2, 8, background},
                 {2, 30, bar},
                 {2, 109, bar},
                 {2, 0, background},
                 // The levels were used up: the top of the bar fades (45 above
                 // 143 in the music fade), the keys below it hold.
                 {4, 30, PackLed(0, 255, 0, 255 * 210 / 256)},
                 {4, 51, bar},
                 {6, 30, PackLed(0, 255, 0, 255 * 165 / 256)},
                 {6, 51, bar}});
}

TEST(KeyboardLighting, MusicLevelsAreReadOnlyAsFarAsGivenAndInSixtyFourBits) {
    struct Case {
        const char* name;
        size_t count;
        uint32_t level;
        size_t key;
        bool lit;
    };
    const std::vector<Case> cases = {
        // 44 bytes hold levels 0-10: column 10 (key 29) lights, column 11
        // (key 30) reads silence although the buffer holds more.
        {"within the count", 44, 2000, 29, true},
        {"past the count", 44, 2000, 30, false},
        // The loudest 32-bit level lights the whole column, top row included.
        {"loudest level", 100, 0xFFFFFFFFu, 8, true},
        // × 600 is 2^32 + 104: a 32-bit product would read it as near silence.
        {"a level past 32 bits once scaled", 100, 7158279, 8, true},
        {"a middle level lights the bottom rows only", 100, 1000, 51, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.engine.Refresh({.light = Light(21, 5, 0, 1, 0), .audio = Music(0)});
        std::array<uint32_t, kAudioLevelCount> levels{};
        levels.fill(c.level);
        const auto bytes = Levels(levels);
        rig.engine.SetAudioLevels(bytes.data(), c.count);
        rig.RunTo(2);
        EXPECT_EQ(rig.At(c.key), c.lit ? PackLed(0, 255, 0, 254) : PackLed(0, 0, 40, 255));
    }
}

TEST(KeyboardLighting, MusicRingsLightAsFarAsTheAverageLevelReaches) {
    Rig rig;
    rig.engine.Refresh({.light = Light(21, 5, 0, 1, 0), .audio = Music(3)});
    std::array<uint32_t, kAudioLevelCount> levels{};
    levels.fill(1000);  // s = 300, L = 10: rings 0-9 lit, the phase moves by 10
    const auto bytes = Levels(levels);
    rig.engine.SetAudioLevels(bytes.data(), bytes.size());
    rig.RunTo(2);
    EXPECT_EQ(rig.At(51), PackLed(255, 109, 0, 254));  // ring 0: wheel entry 19
    EXPECT_EQ(rig.At(1), PackLed(0, 194, 255, 254));   // ring 9: wheel entry 100
    EXPECT_EQ(rig.At(0), 0u);                          // ring 10 stays dark
}

TEST(KeyboardLighting, LoudMusicStartsARippleAtTheMiddleKey) {
    Rig rig;
    rig.engine.Refresh({.light = Light(21, 5, 0, 1, 0), .audio = Music(2)});
    std::array<uint32_t, kAudioLevelCount> levels{};
    levels.fill(2000);  // s = 0: each call adds 25; the third passes 71
    const auto bytes = Levels(levels);
    const uint32_t background = PackLed(0, 0, 40, 255);
    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(call);
        rig.engine.SetAudioLevels(bytes.data(), bytes.size());
        rig.RunTo(2 * static_cast<uint64_t>(call));
        EXPECT_EQ(rig.At(51), call < 3 ? background : PackLed(0, 255, 0, 254));
    }
    rig.RunTo(8);
    EXPECT_EQ(rig.At(50), PackLed(0, 255, 0, 254));  // one column further
}

TEST(KeyboardLighting, AClockJumpRunsAtMostTheCatchUpTicks) {
    Rig rig;
    rig.engine.Refresh({.light = Light(3, 5, 4, 1, 0)});
    rig.now = 1000;
    EXPECT_EQ(rig.engine.Advance(), KeyboardLightingEngine::kMaxCatchUp);
    EXPECT_EQ(rig.engine.Advance(), 0u);
    // Sixty-four wheel steps: entry 64 = (0, 255, 1).
    EXPECT_EQ(rig.At(0), PackLed(0, 255, 1, 255));
}

TEST(KeyboardLighting, TheSliderStepPastTheSpeedTableRunsAsTheFastest) {
    for (const size_t effect : {1u, 15u, 16u, 23u}) {
        SCOPED_TRACE(effect);
        EXPECT_EQ(SpeedEntry(effect, 5), SpeedEntry(effect, 4));
    }
}

}  // namespace
}  // namespace m640::devices::keyboard
