/*
 * Checks the rules that decide which parts of the lighting panel are enabled or shown for a device
 * kind and effect, along with the small conversions around them. RulesFor() is compared with
 * written-out tables, first for the sections every kind has and then for those that only the
 * keyboard changes. Other tests cover the clean-up of a typed colour value, the kind for a device
 * number, and the common effect numbers that carry one effect from kind to kind. The calls tested
 * take plain values and each result is checked on its own, so the tests need no setup.
 */
#include "lighting/light_panel_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace m640::lighting {
namespace {

// The kind numbers as the rules take them. 6 is left out and serves below as an unknown kind.
constexpr int kKeyboard = 1, kMouse = 2, kPad = 3, kKind4 = 4, kKind5 = 5, kHeadset = 7;

// Expected sections written out per row: multicolour, colour, palette,
// brightness, speed, direction, same effect.
struct SectionCase {
    int kind;
    int effect;
    const char* expected;  // seven of '1' / '0'
};

// Writes the flags as one string, so a single comparison covers all seven and a failure shows
// which differ. "0111001" means colour, palette, brightness and same effect are on. The order here
// must stay that of the expected strings.
std::string Sections(const LightPanelRules& r) {
    std::string s;
    for (bool b :
         {r.multiColor, r.colour, r.palette, r.brightness, r.speed, r.direction, r.sameEffect}) {
        s += b ? '1' : '0';
    }
    return s;
}

TEST(LightPanelRules, SectionsPerKindAndEffect) {
    // Besides the listed effects, each table is tried with numbers outside it. For the mouse, 10
    // and -1 turn everything off, while kind 5 keeps only its direction flag, as with effect 200.
    const SectionCase cases[] = {
        // mouse; "-" direction keeps its starting state, enabled
        {kMouse, 0, "1111110"},
        {kMouse, 5, "1111110"},
        {kMouse, 1, "0001101"},
        {kMouse, 2, "1111101"},
        {kMouse, 4, "1111101"},
        {kMouse, 6, "1111101"},
        {kMouse, 3, "0111001"},
        {kMouse, 7, "0001100"},
        {kMouse, 8, "0001100"},
        {kMouse, 9, "0000001"},
        {kMouse, 10, "0000000"},
        {kMouse, -1, "0000000"},
        // mouse pad, and the kinds sharing its table
        {kPad, 0, "1111110"},
        {kPad, 1, "0001101"},
        {kPad, 2, "1111101"},
        {kPad, 4, "1111101"},
        {kPad, 3, "0111001"},
        {kPad, 8, "0000001"},
        {kPad, 5, "0000000"},
        {kPad, 9, "0000000"},
        {kHeadset, 3, "0111001"},
        {kHeadset, 8, "0000001"},
        {kHeadset, 6, "0000000"},
        {kKind4, 0, "1111110"},
        {kKind4, 8, "0000001"},
        // kind 5 has no direction section: it stays as it started
        {kKind5, 0, "1111110"},
        {kKind5, 2, "1111110"},
        {kKind5, 3, "1111110"},
        {kKind5, 1, "0111010"},
        {kKind5, 4, "0001110"},
        {kKind5, 5, "0000010"},
        {kKind5, 200, "0000010"},
        // keyboard
        {kKeyboard, 1, "1111001"},
        {kKeyboard, 2, "1111101"},
        {kKeyboard, 23, "1111101"},
        {kKeyboard, 3, "0001101"},
        {kKeyboard, 4, "1111100"},
        {kKeyboard, 8, "1111100"},
        {kKeyboard, 11, "1111100"},
        {kKeyboard, 30, "1111100"},
        {kKeyboard, 9, "1111110"},
        {kKeyboard, 13, "1111110"},
        {kKeyboard, 14, "0001110"},
        {kKeyboard, 15, "0001100"},
        {kKeyboard, 16, "1111000"},
        {kKeyboard, 17, "0001100"},
        {kKeyboard, 18, "0001010"},
        {kKeyboard, 19, "0111000"},
        {kKeyboard, 20, "0000001"},
        {kKeyboard, 21, "1111010"},
        {kKeyboard, 22, "0001000"},
        {kKeyboard, 27, "0001100"},
        {kKeyboard, 29, "1111110"},
        {kKeyboard, 0, "0000000"},
        {kKeyboard, 28, "0000000"},
        {kKeyboard, 31, "0000000"},
        // an unknown kind gets the "other" row
        {6, 0, "0000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " effect " + std::to_string(c.effect));
        const LightPanelRules r = RulesFor(c.kind, c.effect);
        EXPECT_EQ(Sections(r), c.expected);
        // Holds for every case, even for effects and kinds the rules do not know.
        EXPECT_TRUE(r.effectSection);
    }
}

struct KeyboardExtraCase {
    int effect;
    // speedShown is separate from the speed flag tested above: for keyboard effect 22 the flag is
    // off but the section is still shown. In the same way effect 0 keeps the colour layout with
    // colour off.
    bool speedShown, colourLayout, custom, zzcc, audio;
    int tab;
    std::string first, second;
};

TEST(LightPanelRules, KeyboardExtraSectionsAndCaptions) {
    // The usual caption pair, expected also for effects whose direction section is off. The order
    // within a pair matters: effect 14 puts down-to-up first, effect 29 up-to-down.
    const std::string rl = "light_set_right_to_left_text", lr = "light_set_left_to_right_text";
    const KeyboardExtraCase cases[] = {
        {2, true, true, false, false, false, 0, rl, lr},
        {3, true, false, false, false, false, 0, rl, lr},
        {13, true, true, false, false, false, 0, "light_set_clockwise_text",
         "light_set_anticlockwise_text"},
        {24, true, true, false, false, false, 0, "light_set_clockwise_text",
         "light_set_anticlockwise_text"},
        {14, true, false, false, false, false, 0, "light_set_down_to_up_text",
         "light_set_up_to_down_text"},
        {17, false, false, false, true, false, 0, rl, lr},
        {18, true, false, false, false, false, 0, "light_set_outside_to_inside_text",
         "light_set_inside_to_outside_text"},
        {19, false, true, true, false, false, 0, rl, lr},
        {20, true, false, false, false, false, 0, rl, lr},
        {21, false, true, false, false, true, 1, rl, lr},
        {22, true, false, false, false, false, 0, rl, lr},
        {29, true, true, false, false, false, 0, "light_set_up_to_down_text",
         "light_set_down_to_up_text"},
        {0, true, true, false, false, false, 0, rl, lr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("effect " + std::to_string(c.effect));
        const LightPanelRules r = RulesFor(kKeyboard, c.effect);
        EXPECT_EQ(r.speedShown, c.speedShown);
        EXPECT_EQ(r.colourLayout, c.colourLayout);
        EXPECT_EQ(r.customShown, c.custom);
        EXPECT_EQ(r.zzccShown, c.zzcc);
        EXPECT_EQ(r.audioShown, c.audio);
        EXPECT_EQ(r.colourTab, c.tab);
        EXPECT_EQ(r.directionFirst, c.first);
        EXPECT_EQ(r.directionSecond, c.second);
    }
}

TEST(LightPanelRules, OtherKindsKeepTheKeyboardSectionsAtTheirStart) {
    for (int kind : {kMouse, kPad, kKind4, kKind5, kHeadset}) {
        // 0 to 11 takes in the effects these kinds use and some beyond them, so neither a known
        // nor an unknown effect may touch the keyboard's sections.
        for (int effect = 0; effect < 12; ++effect) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " effect " + std::to_string(effect));
            const LightPanelRules r = RulesFor(kind, effect);
            EXPECT_TRUE(r.speedShown);
            EXPECT_TRUE(r.colourLayout);
            EXPECT_FALSE(r.customShown || r.zzccShown || r.audioShown);
            EXPECT_EQ(r.colourTab, 0);
        }
    }
}

TEST(LightPanelRules, ColourEditText) {
    const struct {
        const char* text;
        int value;
        // True exactly where the shown text differs from the typed one, so "007" is rewritten to
        // "7" while "128" is left alone.
        bool rewrite;
        const char* shown;
    } cases[] = {
        {"0", 0, false, "0"},       {"128", 128, false, "128"},
        {"255", 255, false, "255"}, {"256", 255, true, "255"},
        {"300", 255, true, "255"},  {"99999999999999999999", 255, true, "255"},
        {"", 0, true, "0"},         {"-5", 0, true, "0"},
        {"abc", 0, true, "0"},      {"12abc", 0, true, "0"},
        {" 7", 0, true, "0"},       {"007", 7, true, "7"},
        {"+5", 0, true, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const ColourEditValue v = ParseColourEdit(c.text);
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.rewrite, c.rewrite);
        EXPECT_EQ(v.shown, c.shown);
    }
}

TEST(LightPanelRules, CommonEffectNumbersBothWays) {
    const struct {
        int kind;
        // The position is the common number and the value is the kind's own effect: common 2 is 23
        // on the keyboard and 4 on the mouse. An effect must not appear twice in a row, or the way
        // back would be ambiguous.
        int effects[5];
    } tables[] = {
        {kKeyboard, {2, 1, 23, 3, 20}},
        {kMouse, {2, 3, 4, 1, 9}},
        {kPad, {2, 3, 4, 1, 8}},
        {kHeadset, {2, 3, 4, 1, 8}},
    };
    for (const auto& t : tables) {
        for (int common = 0; common < 5; ++common) {
            SCOPED_TRACE("kind " + std::to_string(t.kind) + " common " + std::to_string(common));
            EXPECT_EQ(CommonEffectOf(t.kind, t.effects[common]), common);
            EXPECT_EQ(EffectOfCommon(t.kind, common), t.effects[common]);
        }
        // 5 is the first number past the table and -1 the last before it, so both ends are
        // guarded.
        EXPECT_EQ(EffectOfCommon(t.kind, 5), std::nullopt);
        EXPECT_EQ(EffectOfCommon(t.kind, -1), std::nullopt);
    }
    // Effects outside the table do nothing.
    EXPECT_EQ(CommonEffectOf(kKeyboard, 4), std::nullopt);
    // 8 is common effect 4 for the pad but not for the mouse, which uses 9, so the tables can't be
    // swapped.
    EXPECT_EQ(CommonEffectOf(kMouse, 8), std::nullopt);
    EXPECT_EQ(CommonEffectOf(kPad, 9), std::nullopt);
    EXPECT_EQ(CommonEffectOf(kKind5, 2), std::nullopt);
    // Kinds 4 and 5 have no common table, although kind 4 shares its sections with the pad.
    EXPECT_EQ(EffectOfCommon(kKind4, 0), std::nullopt);
}

TEST(LightPanelRules, SameEffectFromAMouseOnFourGoesToEveryKind) {
    // Mouse effect 4 is common effect 2, which each kind then turns into its own number. The
    // keyboard is the one that differs, with 23.
    const std::optional<int> common = CommonEffectOf(kMouse, 4);
    ASSERT_TRUE(common.has_value());
    EXPECT_EQ(EffectOfCommon(kKeyboard, *common), 23);
    EXPECT_EQ(EffectOfCommon(kMouse, *common), 4);
    EXPECT_EQ(EffectOfCommon(kPad, *common), 4);
    EXPECT_EQ(EffectOfCommon(kHeadset, *common), 4);
}

TEST(LightPanelRules, DeviceNumbersGiveTheirKinds) {
    // Device numbers are not kind numbers: device 0 is kind 1 and device 3 is kind 7. Device 9
    // checks that a number outside 0 to 3 is treated as a mouse.
    const int kinds[][2] = {{0, kKeyboard}, {1, kMouse}, {2, kPad}, {3, kHeadset}, {9, kMouse}};
    for (const auto& k : kinds) {
        SCOPED_TRACE("device " + std::to_string(k[0]));
        EXPECT_EQ(LightPanelKindOfDevice(k[0]), k[1]);
    }
}

}  // namespace
}  // namespace m640::lighting
