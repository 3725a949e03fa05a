// The key set panel's two directions without a window: what the panel shows
// for a function, and the function its controls build.
#include "keys/key_assign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace m640::keys {
namespace {

using profiles::KeyAssignItem;
using profiles::KeyFunction;

// Text keys stand for their own visible text.
std::string Same(const char* key) {
    return key;
}

KeyAssignItem Item(FunctionCode current, FunctionCode def = {KF_KEYBOARD, 0, 0x04}) {
    KeyAssignItem item;
    item.Current() = {7, current.type, current.code1, current.code2, 0x5A};
    item.Default() = {7, def.type, def.code1, def.code2, 0};
    return item;
}

FunctionCode Build(KeyPanelState& s, FunctionCode current = {}, size_t macros = 3) {
    const KeyFunction f = BuildFunction(s, Item(current), macros, Same);
    EXPECT_EQ(f.keyIndex, 7);  // the key and its spare byte stay
    EXPECT_EQ(f.spare, 0x5A);
    return CodeOf(f);
}

KeyPanelState Shown(FunctionCode f, size_t macros = 3, FunctionCode def = {KF_KEYBOARD, 0, 0x04}) {
    KeyPanelState s;
    ShowFunction(s, f, def, macros, Same);
    return s;
}

TEST(KeyAssign, EveryFunctionTheTablesNameShowsAndBuildsBackToItself) {
    std::vector<std::pair<FunctionCode, int>> cases;
    for (const auto& [list, category] : {std::pair{MouseButtonFunctions(), kCatMouseButton},
                                         {DpiFunctions(), kCatDpi},
                                         {MediaFunctions(), kCatMedia},
                                         {SystemFunctions(), kCatSystem},
                                         {ShortcutFunctions(), kCatShortcut},
                                         {GunFunctions(), kCatGun}}) {
        for (const NamedFunction& f : list) {
            cases.push_back({f.function, category});
        }
    }
    for (size_t r = 0; r < kTypedKeyRows; ++r) {
        // The right-hand modifiers alone read as the shortcut group: the
        // panel offers each modifier once, as its left key.
        if (KeyTable()[r].function.type == KF_KEYBOARD &&
            KeyTable()[r].function.code1 <= kModLeftWin) {
            cases.push_back({KeyTable()[r].function, kCatKeyboard});
        }
    }
    cases.push_back({{KF_KEYBOARD, kModLeftCtrl, 0x04}, kCatKeyboard});       // Ctrl+A
    cases.push_back({{KF_KEYBOARD, kModLeftShift | 0, 0x3A}, kCatKeyboard});  // Shift+F1
    cases.push_back({{KF_KEYBOARD, kModLeftWin, 0}, kCatKeyboard});           // Win alone
    cases.push_back({{KF_MOUSE_SWING, 0x32, 0x85}, kCatSwing});
    cases.push_back({{KF_MOUSE_SWING, 0xF0, 0x05}, kCatSwing});
    cases.push_back({{KF_MOUSE_WHEEL, 0x32, 0xFB}, kCatWheel});
    cases.push_back({{KF_MOUSE_WHEEL, 0x0F, 0x7F}, kCatWheel});
    cases.push_back({{KF_FIRE, 10, 3}, kCatFire});
    cases.push_back({{KF_MACRO, 2, 3}, kCatMacro});
    cases.push_back({{KF_MACRO_COUNT, 0, 200}, kCatMacro});
    for (const auto& [f, category] : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(f.type) << " " << int(f.code1) << " " << int(f.code2));
        KeyPanelState s = Shown(f, 3, {0xA0, 0x01, 0});
        EXPECT_EQ(s.category, category);
        EXPECT_EQ(Build(s), f);
    }
}

TEST(KeyAssign, ShowsWhatTheMouseFamiliesAndEdgeCasesExpect) {
    // A key showing its own default is the default category, whatever its type.
    EXPECT_EQ(Shown({KF_KEYBOARD, 0, 0x04}).category, kCatDefault);
    EXPECT_EQ(Shown({KF_NONE, 0, 0}).category, kCatDefault);
    // Right Ctrl + Z is the "undo" shortcut; 0xB0 the shortcut category alone.
    KeyPanelState undo = Shown({KF_KEYBOARD, kModRightCtrl, 0x1D});
    EXPECT_EQ(undo.category, kCatShortcut);
    EXPECT_STREQ(ShortcutFunctions()[static_cast<size_t>(undo.shortcut)].name, "custem_undo");
    KeyPanelState group = Shown({KF_SHORTCUT, 1, 2});
    EXPECT_EQ(group.category, kCatShortcut);
    EXPECT_EQ(group.shortcut, -1);
    // Device functions the panel cannot edit hide the function area.
    EXPECT_EQ(Shown({KF_DEVICE, 0x1B, 0}).category, kCatNone);
    EXPECT_EQ(Shown({0x16, 0x90, 0x01}).category, kCatNone);
    // The wheel's second direction stores the count negated.
    KeyPanelState wheel = Shown({KF_MOUSE_WHEEL, 0x32, 0xFB});
    EXPECT_EQ(wheel.wheelCount, 5);
    EXPECT_EQ(wheel.wheelDirection, 1);
    EXPECT_EQ(wheel.wheelDelay, 3);
    EXPECT_EQ(wheel.wheelSpeed, 2);
    // A combination of modifiers shows no single option but keeps its key.
    KeyPanelState both = Shown({KF_KEYBOARD, kModLeftCtrl | kModLeftAlt, 0x04});
    EXPECT_EQ(both.modifier, 0);
    EXPECT_EQ(both.keyText, "keyboard_key_A");
}

TEST(KeyAssign, MacroIndicesAreCheckedAgainstTheListLength) {
    // Index 2 of two macros does not exist: no macro is selected (the
    // off-by-one would have shown a third entry that is not there).
    KeyPanelState gone = Shown({KF_MACRO, 2, 1}, 2);
    EXPECT_EQ(gone.category, kCatMacro);
    EXPECT_EQ(gone.macro, -1);
    EXPECT_EQ(gone.macroMode, -1);
    KeyPanelState counted = Shown({KF_MACRO_COUNT, 2, 9}, 2);
    EXPECT_EQ(counted.macro, -1);
    EXPECT_TRUE(counted.macroRepeatShown);
    // Building without a macro, or with no macros at all, keeps the key's function.
    const FunctionCode media{KF_MEDIA, 0xCD, 0x00};
    EXPECT_EQ(Build(gone, media, 2), media);
    KeyPanelState chosen = Shown({KF_MACRO, 1, 0}, 2);
    EXPECT_EQ(Build(chosen, media, 0), media);
    EXPECT_EQ(Build(chosen, media, 2), (FunctionCode{KF_MACRO, 1, 0}));
}

TEST(KeyAssign, BuildsTheWorkedExamples) {
    KeyPanelState s;
    s.category = kCatSwing;
    s.swingCount = 5, s.swingDelay = 3, s.swingSpeed = 2, s.swingDirection = 1;
    EXPECT_EQ(Build(s), (FunctionCode{0x11, 0x32, 0x85}));
    s.category = kCatWheel;
    s.wheelCount = 5, s.wheelDelay = 3, s.wheelSpeed = 2, s.wheelDirection = 1;
    EXPECT_EQ(Build(s), (FunctionCode{0x12, 0x32, 0xFB}));
    s.category = kCatFire;
    s.fireInterval = 4, s.fireCount = 3;
    EXPECT_EQ(Build(s), (FunctionCode{0x14, 10, 3}));
    EXPECT_EQ(s.fireInterval, 10);  // the edit then reads "10"
    s.category = kCatKeyboard;
    s.modifier = 1, s.keyText = "keyboard_key_A";
    EXPECT_EQ(Build(s), (FunctionCode{0x20, 0x01, 0x04}));
    s.modifier = 4, s.keyText.clear();
    EXPECT_EQ(Build(s), (FunctionCode{0x20, 0x08, 0x00}));
    s.modifier = 0, s.keyText = "NULL";
    EXPECT_EQ(Build(s), (FunctionCode{0x20, 0x00, 0x00}));
    // A name no key has keeps the key code the key had.
    s.keyText = "no such key";
    EXPECT_EQ(Build(s, {KF_KEYBOARD, 0, 0x2C}), (FunctionCode{0x20, 0x00, 0x2C}));
    s.category = kCatDefault;
    EXPECT_EQ(Build(s, {KF_MEDIA, 0xCD, 0}), (FunctionCode{KF_KEYBOARD, 0, 0x04}));
    s.category = 40;  // a category the panel does not know builds the default too
    EXPECT_EQ(Build(s, {KF_MEDIA, 0xCD, 0}), (FunctionCode{KF_KEYBOARD, 0, 0x04}));
}

TEST(KeyAssign, NumbersOutOfRangeAreClampedNotCutToAByte) {
    struct Case {
        const char* what;
        int KeyPanelState::*field;
        int category;
        int typed;
        int held;
    } const cases[] = {
        {"swing delay", &KeyPanelState::swingDelay, kCatSwing, 99, 15},
        {"swing speed", &KeyPanelState::swingSpeed, kCatSwing, -4, 0},
        {"swing count", &KeyPanelState::swingCount, kCatSwing, 300, 127},
        {"wheel count", &KeyPanelState::wheelCount, kCatWheel, 0, 1},
        {"wheel count high", &KeyPanelState::wheelCount, kCatWheel, 256, 127},
        {"wheel delay", &KeyPanelState::wheelDelay, kCatWheel, 16, 15},
        {"fire interval", &KeyPanelState::fireInterval, kCatFire, 1000, 255},
        {"fire count", &KeyPanelState::fireCount, kCatFire, 0, 1},
        {"fire count high", &KeyPanelState::fireCount, kCatFire, 256, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyPanelState s;
        s.category = c.category;
        s.*c.field = c.typed;
        Build(s);
        EXPECT_EQ(s.*c.field, c.held);
        // What was built shows again as what the panel now holds.
        KeyPanelState again = Shown(Build(s), 3, {0xA0, 1, 0});
        EXPECT_EQ(again.*c.field, c.held);
    }
    KeyPanelState repeat = Shown({KF_MACRO_COUNT, 0, 1});
    repeat.macroRepeat = 4000;
    EXPECT_EQ(Build(repeat), (FunctionCode{KF_MACRO_COUNT, 0, 255}));
    repeat.macroRepeat = 0;
    EXPECT_EQ(Build(repeat), (FunctionCode{KF_MACRO_COUNT, 0, 1}));
}

TEST(KeyAssign, TypedNumbersReadTheirLeadingDigits) {
    const std::pair<const char*, long long> cases[] = {
        {"42", 42},   {" 7ms", 7}, {"abc", 0},  {"", 0},
        {"-3", -3},   {"+5", 5},   {"0009", 9}, {"99999999999999999999", 1'000'000'000'000},
        {"12 34", 12}};
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadTypedNumber(text), value);
    }
}

TEST(KeyAssign, CapturedModifiersMapLeftAndRightToTheSameOption) {
    // Rows 0-7: left Ctrl, Shift, Alt, Win, right Ctrl, Shift, Alt, Win.
    const int options[] = {1, 2, 3, 4, 1, 2, 3, 4};
    for (size_t r = 0; r < kModifierRows; ++r) {
        SCOPED_TRACE(r);
        KeyPanelState s;
        s.keyText = "keyboard_key_B";
        ASSERT_TRUE(CaptureKey(s, r, Same));
        EXPECT_EQ(s.modifier, options[r]);
        EXPECT_EQ(s.keyText, "");
    }
    // A key keeps the modifier chosen before it, or takes "none".
    KeyPanelState s;
    s.modifier = 2;
    ASSERT_TRUE(CaptureKey(s, *FindKeyRow({KF_KEYBOARD, 0, 0x04}), Same));
    EXPECT_EQ(s.modifier, 2);
    EXPECT_EQ(s.keyText, "keyboard_key_A");
    EXPECT_EQ(Build(s), (FunctionCode{KF_KEYBOARD, kModLeftShift, 0x04}));
    KeyPanelState fresh;
    ASSERT_TRUE(CaptureKey(fresh, *FindKeyRow({KF_KEYBOARD, 0, 0x29}), Same));
    EXPECT_EQ(fresh.modifier, 0);
    // Rows beyond the typed keys are not keyboard keys.
    EXPECT_FALSE(CaptureKey(fresh, kTypedKeyRows, Same));
    EXPECT_FALSE(CaptureKey(fresh, kKeyTableRows + 5, Same));
}

TEST(KeyAssign, FunctionTextJoinsModifiersAndNamesMacros) {
    EXPECT_EQ(FunctionText({KF_KEYBOARD, 0, 0x04}, {}, Same), "keyboard_key_A");
    EXPECT_EQ(FunctionText({KF_MACRO, 1, 0}, {"one", "two"}, Same), "two");
    EXPECT_EQ(FunctionText({KF_MACRO, 2, 0}, {"one", "two"}, Same), "");
    const std::string combo = FunctionText({KF_KEYBOARD, kModLeftCtrl, 0x04}, {}, Same);
    EXPECT_NE(combo.find("keyboard_key_LCtrl"), std::string::npos);
    EXPECT_NE(combo.find('+'), std::string::npos);
}

}  // namespace
}  // namespace m640::keys
