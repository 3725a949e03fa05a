/*
 * Pins the key table and the function lists to values written out here, then checks that the
 * lookups by function, scan code and evdev code lead back to the same rows. The row number ties
 * these parts together: each lookup returns one, and the block tests rely on fixed row limits such
 * as 114, 132 and 135. The naming test turns function codes into text ids or macro names. The last
 * tests gather those ids, read the language files from the source tree and look each id up there.
 * No state passes between tests, so they can run in any order.
 */
#include "keys/key_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace m640::keys {
namespace {

// Turns a function code into text such as "20/10/1D", so that a failed comparison prints the three
// bytes in hex. Three byte values need eight characters and the terminator, well within the
// buffer.
std::string Describe(FunctionCode f) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", f.type, f.code1, f.code2);
    return text;
}

// The rows that tell most: each block's first and last, the keys whose
// scan code or virtual key is not the plain US one, and the keys of other
// countries' layouts. Values written out by hand, not taken from the table.
struct GoldenRow {
    // Index into KeyTable(), so a row inserted or moved in the table fails the checks for the rows
    // after it.
    size_t row;
    const char* name;
    // Wider than a byte because some rows hold values above 0xFF, such as 0x101 for Num Enter.
    uint16_t virtualKey;
    FunctionCode function;
    uint8_t scanCode;
    // Part of the scan code's identity: 0x1C without it is Enter, with it Num Enter.
    bool extended;
    uint16_t evdev;
};

// Row numbers can't be computed from the function code. A has code 0x04 in row 8, an offset of 4,
// but "<" has 0x36 in row 57, an offset of 3, because 0x32 sits apart in row 113. Rows 103 and 104
// even run against code order, 0x65 before 0x64. Virtual keys do not identify a row either: 0xFF
// stands in several.
const GoldenRow kGoldenRows[] = {
    {0, "keyboard_key_LCtrl", 0xA2, {0x20, 0x01, 0x00}, 0x1D, false, 29},
    {3, "keyboard_key_LWin", 0x5B, {0x20, 0x08, 0x00}, 0x5B, true, 125},
    {5, "keyboard_key_RShift", 0xA1, {0x20, 0x20, 0x00}, 0x36, true, 54},
    {6, "keyboard_key_RAlt", 0xA5, {0x20, 0x40, 0x00}, 0x38, true, 100},
    {7, "keyboard_key_RWin", 0x5C, {0x20, 0x80, 0x00}, 0x5C, true, 126},
    {8, "keyboard_key_A", 0x41, {0x20, 0x00, 0x04}, 0x1E, false, 30},
    {33, "keyboard_key_Z", 0x5A, {0x20, 0x00, 0x1D}, 0x2C, false, 44},
    {43, "keyboard_key_0", 0x30, {0x20, 0x00, 0x27}, 0x0B, false, 11},
    {44, "keyboard_key_Enter", 0x0D, {0x20, 0x00, 0x28}, 0x1C, false, 28},
    {53, "keyboard_key_xiegang", 0xDC, {0x20, 0x00, 0x31}, 0x2B, false, 43},
    {57, "keyboard_key_<", 0xBC, {0x20, 0x00, 0x36}, 0x33, false, 51},
    {60, "keyboard_key_Caplk", 0x14, {0x20, 0x00, 0x39}, 0x3A, false, 58},
    {71, "keyboard_key_F11", 0x7A, {0x20, 0x00, 0x44}, 0x57, false, 87},
    {73, "keyboard_key_Print Scr", 0x2C, {0x20, 0x00, 0x46}, 0x37, true, 99},
    {75, "keyboard_key_Pause", 0x13, {0x20, 0x00, 0x48}, 0x45, false, 119},
    {85, "keyboard_key_Up", 0x26, {0x20, 0x00, 0x52}, 0x48, true, 103},
    {86, "keyboard_key_Num Lock", 0x90, {0x20, 0x00, 0x53}, 0x45, true, 69},
    {87, "keyboard_key_Num /", 0x6F, {0x20, 0x00, 0x54}, 0x35, true, 98},
    {91, "keyboard_key_Num Enter", 0x101, {0x20, 0x00, 0x58}, 0x1C, true, 96},
    {101, "keyboard_key_Num 0", 0x60, {0x20, 0x00, 0x62}, 0x52, false, 82},
    {102, "keyboard_key_Decimal", 0x6E, {0x20, 0x00, 0x63}, 0x53, false, 83},
    {103, "keyboard_key_App", 0x5D, {0x20, 0x00, 0x65}, 0x5D, true, 127},
    {104, "keyboard_key_K45", 0xE2, {0x20, 0x00, 0x64}, 0x56, false, 86},
    {105, "keyboard_key_K56", 0xC1, {0x20, 0x00, 0x87}, 0x73, false, 89},
    {106, "keyboard_key_K14", 0xFF, {0x20, 0x00, 0x89}, 0x7D, false, 124},
    {107, "keyboard_key_K107", 0xC2, {0x20, 0x00, 0x85}, 0x7E, false, 121},
    {108, "keyboard_key_K131", 0xEB, {0x20, 0x00, 0x8B}, 0x7B, false, 94},
    {109, "keyboard_key_K132", 0xFF, {0x20, 0x00, 0x8A}, 0x79, false, 92},
    {110, "keyboard_key_K133", 0xFF, {0x20, 0x00, 0x88}, 0x70, false, 93},
    {111, "keyboard_key_K150", 0xE9, {0x20, 0x00, 0x91}, 0x71, false, 123},
    {112, "keyboard_key_K151", 0xFF, {0x20, 0x00, 0x90}, 0x72, false, 122},
    {113, "keyboard_key_K42", 0xBF, {0x20, 0x00, 0x32}, 0x00, false, 43},
    {114, "keyboard_key_Launch App2", 0xB7, {0x30, 0x92, 0x01}, 0, false, 140},
    {115, "keyboard_key_Browaer Home", 0xAC, {0x30, 0x23, 0x02}, 0, false, 172},
    {116, "keyboard_key_Media Play Pause", 0xB3, {0x30, 0xCD, 0x00}, 0, false, 164},
    {124, "keyboard_key_Browser ForWard", 0xA7, {0x30, 0x25, 0x02}, 0, false, 159},
    {128, "keyboard_key_Computer", 0xB6, {0x30, 0x94, 0x01}, 0, false, 144},
    {130, "wed_stop", 0xA9, {0x30, 0x26, 0x02}, 0, false, 128},
    {131, "keyboard_key_Launch Media Select", 0xB5, {0x30, 0x83, 0x01}, 0, false, 171},
    {132, "keyboard_key_Power", 0x103, {0x40, 0x01, 0x00}, 0, false, 116},
    {134, "keyboard_key_Wakeup", 0x105, {0x40, 0x04, 0x00}, 0, false, 143},
    {135, "keyboard_key_M1", 0, {0xD0, 0xA2, 0x01}, 0, false, 0},
    {139, "keyboard_key_M5", 0, {0xD0, 0xA2, 0x05}, 0, false, 0},
    {140, "keyboard_key_FN", 0, {0xA0, 0x01, 0x00}, 0, false, 0},
    {141, "keyboard_key_GM", 0, {0xA0, 0x1B, 0x00}, 0, false, 0},
};

TEST(KeyTable, TellingRowsAreAsWrittenOutByHand) {
    const auto table = KeyTable();
    for (const GoldenRow& golden : kGoldenRows) {
        SCOPED_TRACE(golden.name);
        const KeyRow& row = table[golden.row];
        EXPECT_STREQ(row.name, golden.name);
        EXPECT_EQ(row.virtualKey, golden.virtualKey);
        // Compared as text, so a mismatch shows all three bytes at once.
        EXPECT_EQ(Describe(row.function), Describe(golden.function));
        EXPECT_EQ(row.scanCode, golden.scanCode);
        EXPECT_EQ(row.extended, golden.extended);
        EXPECT_EQ(row.evdev, golden.evdev);
    }
}

// Each block has one function type and shape; the evdev codes end where
// the keys the computer sees end.
TEST(KeyTable, EveryBlockHasItsFunctionShape) {
    // The literal limits below are the block borders: keyboard keys end before row 114, media keys
    // before 132 and system keys before 135. Adding a row to a block moves each later border, here
    // and in the other tests that use 114.
    const auto table = KeyTable();
    for (size_t r = 0; r < kKeyTableRows; ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r << " " << table[r].name);
        const FunctionCode f = table[r].function;
        if (r < kModifierRows) {
            EXPECT_EQ(f.type, KF_KEYBOARD);
            // Each modifier row owns one bit, given by its row number: row 5, right Shift, has 1
            // << 5 = 0x20. This lets one code1 byte hold several modifiers.
            EXPECT_EQ(f.code1, 1u << r);
            EXPECT_EQ(f.code2, 0);
        } else if (r < 114) {
            EXPECT_EQ(f.type, KF_KEYBOARD);
            EXPECT_EQ(f.code1, 0);
            EXPECT_NE(f.code2, 0);
        } else if (r < 132) {
            EXPECT_EQ(f.type, KF_MEDIA);
        } else if (r < 135) {
            EXPECT_EQ(f.type, KF_SYSTEM);
        } else {
            EXPECT_TRUE(f.type == KF_MACRO_KEY || f.type == KF_DEVICE);
        }
        // Both sides are truth values, so this checks two things: rows below 135 have an evdev
        // code, and later rows have 0.
        EXPECT_EQ(table[r].evdev != 0, r < 135);
        // Row 112 has scan code 0x72 and row 113, K42, has 0, so this holds only when
        // kTypedKeyRows is 113.
        EXPECT_EQ(table[r].scanCode != 0, r < kTypedKeyRows);
    }
}

TEST(KeyTable, EveryRowIsFoundBackByItsFunction) {
    const auto table = KeyTable();
    for (size_t r = 0; r < kKeyTableRows; ++r) {
        SCOPED_TRACE(table[r].name);
        // Also proves that function codes are unique: if two rows shared one, the lookup could
        // return only one of them and the check for the other would fail.
        EXPECT_EQ(FindKeyRow(table[r].function), r);
    }
    // The typed rows stop before K42, which shares its evdev code with the
    // backslash key.
    EXPECT_EQ(FindKeyRow({KF_KEYBOARD, 0, 0x32}), 113u);
    // The second argument limits the search to the rows before it. K42 is row 113, just past the
    // typed rows, so the same code that was found above now gives nothing.
    EXPECT_EQ(FindKeyRow({KF_KEYBOARD, 0, 0x32}, kTypedKeyRows), std::nullopt);
    EXPECT_EQ(FindKeyRow({KF_KEYBOARD, 0, 0xE0}), std::nullopt);
    // A limit of 0 searches no rows, so even the code of the A key is not found.
    EXPECT_EQ(FindKeyRow({KF_KEYBOARD, 0, 0x04}, 0), std::nullopt);
}

TEST(KeyTable, ScanCodesOfThePressedKeysAreUniqueAndFoundBack) {
    const auto table = KeyTable();
    // The key is the pair, not the scan code alone, since codes such as 0x45 and 0x37 occur both
    // with and without the extended flag.
    std::set<std::pair<int, bool>> seen;
    for (size_t r = 0; r < kTypedKeyRows; ++r) {
        SCOPED_TRACE(table[r].name);
        // insert() reports false in second when the pair is already there, which is how a
        // duplicate shows up.
        EXPECT_TRUE(seen.insert({table[r].scanCode, table[r].extended}).second);
        EXPECT_EQ(FindScanRow(table[r].scanCode, table[r].extended), r);
    }
    // The first six cases are three codes that change key with the flag: 0x45 is Pause in row 75
    // and, extended, Num Lock in row 86. The last three must find nothing. 0x36 belongs to right
    // Shift only with the flag set, and 0x00 must not match the rows from 113 on, which hold 0
    // because they have no scan code.
    const struct {
        uint8_t scan;
        bool extended;
        std::optional<size_t> row;
    } cases[] = {
        {0x45, false, 75},
        {0x45, true, 86},
        {0x1C, false, 44},
        {0x1C, true, 91},
        {0x37, true, 73},
        {0x37, false, 88},
        {0x36, true, 5},
        {0x36, false, std::nullopt},
        {0x00, false, std::nullopt},
        {0x7F, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.scan) << (c.extended ? " E0" : ""));
        EXPECT_EQ(FindScanRow(c.scan, c.extended), c.row);
    }
}

TEST(KeyTable, EvdevCodesOfThePressedKeysAreUniqueAndFoundBack) {
    const auto table = KeyTable();
    std::set<uint16_t> seen;
    // Uniqueness holds only for the typed rows. Going one row further would fail, because K42 in
    // row 113 repeats evdev code 43 of row 53.
    for (size_t r = 0; r < kTypedKeyRows; ++r) {
        SCOPED_TRACE(table[r].name);
        EXPECT_TRUE(seen.insert(table[r].evdev).second);
        EXPECT_EQ(FindEvdevRow(table[r].evdev), r);
    }
    // Rows from 135 on hold 0 for no evdev code, so 0 must not be taken for a key.
    EXPECT_EQ(FindEvdevRow(0), std::nullopt);
    EXPECT_EQ(FindEvdevRow(164), std::nullopt);  // play/pause is no typed key
}

// X11 key codes of the standard evdev keymap (as xev prints them) are the
// evdev codes moved up by 8.
TEST(KeyTable, X11KeycodesNameTheirKeys) {
    const struct {
        unsigned x11;
        const char* name;
    } cases[] = {
        {38, "keyboard_key_A"},          {36, "keyboard_key_Enter"},
        {104, "keyboard_key_Num Enter"}, {127, "keyboard_key_Pause"},
        {77, "keyboard_key_Num Lock"},   {107, "keyboard_key_Print Scr"},
        {135, "keyboard_key_App"},       {105, "keyboard_key_RCtrl"},
        {133, "keyboard_key_LWin"},      {94, "keyboard_key_K45"},
        {97, "keyboard_key_K56"},        {132, "keyboard_key_K14"},
        {51, "keyboard_key_xiegang"},    {90, "keyboard_key_Num 0"},
        {111, "keyboard_key_Up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For A, 38 - 8 = 30, which is the evdev code in row 8. Both conversions, the offset and
        // the lookup, have to be right for the name to match.
        const auto row = FindEvdevRow(static_cast<uint16_t>(c.x11 - kX11KeycodeOffset));
        // A fatal check, because the next line dereferences the result. It also ends the test, so
        // later cases are not tried.
        ASSERT_TRUE(row.has_value());
        EXPECT_STREQ(KeyTable()[*row].name, c.name);
    }
}

TEST(KeyLists, HoldTheirEntriesInListOrder) {
    const struct {
        const char* list;
        // A span only views its entries, so the list functions must hand out storage that lives on
        // after the call; the loop below reads it later.
        std::span<const NamedFunction> entries;
        size_t count;
        size_t index;
        const char* name;
        FunctionCode function;
    } cases[] = {
        {"mouse", MouseButtonFunctions(), 5, 0, "mouse_key_left", {0x10, 0x01, 0}},
        {"mouse", MouseButtonFunctions(), 5, 1, "mouse_key_middle", {0x10, 0x04, 0}},
        {"mouse", MouseButtonFunctions(), 5, 4, "mouse_key_back", {0x10, 0x08, 0}},
        {"dpi", DpiFunctions(), 3, 2, "mouse_key_DPI_loop", {0x13, 3, 0}},
        {"media", MediaFunctions(), 18, 0, "media_text", {0x30, 0x83, 0x01}},
        {"media", MediaFunctions(), 18, 8, "web_text", {0x30, 0x23, 0x02}},
        {"media", MediaFunctions(), 18, 10, "wed_stop", {0x30, 0x26, 0x02}},
        {"media", MediaFunctions(), 18, 17, "media_mail", {0x30, 0x8A, 0x01}},
        {"system", SystemFunctions(), 3, 2, "system_wake_up", {0x40, 0x04, 0}},
        {"shortcut", ShortcutFunctions(), 11, 0, "custem_open", {0x20, 0x10, 0x12}},
        {"shortcut", ShortcutFunctions(), 11, 2, "custem_undo", {0x20, 0x10, 0x1D}},
        {"shortcut", ShortcutFunctions(), 11, 10, "custem_magnify", {0x20, 0x10, 0x2E}},
        {"gun", GunFunctions(), 4, 3, "gun_4_txt", {0x72, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << " " << c.index);
        // Fatal, so that the index below is used only once the list is known to have the expected
        // length.
        ASSERT_EQ(c.entries.size(), c.count);
        EXPECT_STREQ(c.entries[c.index].name, c.name);
        EXPECT_EQ(Describe(c.entries[c.index].function), Describe(c.function));
    }
    // Every media entry is a consumer key of the master table, every
    // shortcut a right Ctrl with a typed key.
    for (const NamedFunction& entry : MediaFunctions()) {
        SCOPED_TRACE(entry.name);
        const auto row = FindKeyRow(entry.function);
        ASSERT_TRUE(row.has_value());
        // Row 114 is the first one after the keyboard block, so a lower row would mean the entry
        // had matched an ordinary key.
        EXPECT_GE(*row, 114u);
    }
    for (const NamedFunction& entry : ShortcutFunctions()) {
        SCOPED_TRACE(entry.name);
        // Drops the modifier byte and looks up the key alone: undo is 20/10/1D, so 20/00/1D is
        // searched and gives Z in row 33. Only the presence of a row counts, not its number.
        EXPECT_TRUE(FindKeyRow({KF_KEYBOARD, 0, entry.function.code2}, kTypedKeyRows));
    }
}

TEST(NameFunction, NamesEveryKindOfFunction) {
    using Keys = std::vector<std::string>;
    // Macro functions refer to this list by position in code1: 70/01/02 gives "Combo" and 71/00/05
    // gives "Reload". Position 2 is past the end and gives an empty label.
    const std::vector<std::string> macros = {"Reload", "Combo"};
    // Modifiers are named from the lowest bit up, then the key: 0x83 is 0x01, 0x02 and 0x80, so
    // left Ctrl, left Shift and right Win come before Space. An exact shortcut entry wins over
    // this, so 20/10/1D is "custem_undo", while 20/10/1E is spelled out as two keys. An unknown
    // key empties the whole label, modifiers included. Media functions take the name from the
    // media list, not the one from the key table.
    const struct {
        FunctionCode function;
        Keys textKeys;
        // Macro names are shown as they are and have no text id, so they travel here and not among
        // the text keys.
        std::string literal;
    } cases[] = {
        {{0x20, 0x00, 0x04}, {"keyboard_key_A"}, ""},
        {{0x20, 0x00, 0x32}, {"keyboard_key_K42"}, ""},
        {{0x20, 0x01, 0x00}, {"keyboard_key_LCtrl"}, ""},
        {{0x20, 0x05, 0x00}, {"keyboard_key_LCtrl", "keyboard_key_LAlt"}, ""},
        {{0x20, 0x01, 0x04}, {"keyboard_key_LCtrl", "keyboard_key_A"}, ""},
        {{0x20, 0x83, 0x2C},
         {"keyboard_key_LCtrl", "keyboard_key_LShift", "keyboard_key_RWin", "keyboard_key_Space"},
         ""},
        {{0x20, 0x02, 0x32}, {"keyboard_key_LShift", "keyboard_key_K42"}, ""},
        {{0x20, 0x10, 0x1D}, {"custem_undo"}, ""},
        {{0x20, 0x10, 0x1E}, {"keyboard_key_RCtrl", "keyboard_key_1"}, ""},
        {{0x20, 0x01, 0xF0}, {}, ""},
        {{0x20, 0x00, 0xF0}, {}, ""},
        {{0x10, 0x04, 0x00}, {"mouse_key_middle"}, ""},
        {{0x10, 0x03, 0x00}, {}, ""},
        {{0x11, 0x32, 0x85}, {"keyset_swing_text"}, ""},
        {{0x12, 0x32, 0xFB}, {"keyset_wheel_text"}, ""},
        {{0x13, 0x01, 0x00}, {"mouse_key_DPI_add"}, ""},
        {{0x14, 0x0A, 0x03}, {"keyset_fire_text"}, ""},
        {{0x30, 0xCD, 0x00}, {"media_play"}, ""},
        {{0x30, 0x26, 0x02}, {"wed_stop"}, ""},
        {{0x30, 0x00, 0x03}, {}, ""},
        {{0x40, 0x02, 0x00}, {"system_sleep"}, ""},
        {{0x70, 0x01, 0x02}, {}, "Combo"},
        {{0x71, 0x00, 0x05}, {}, "Reload"},
        {{0x70, 0x02, 0x00}, {}, ""},
        {{0x72, 0x03, 0x00}, {"gun_4_txt"}, ""},
        {{0x72, 0x04, 0x00}, {}, ""},
        {{0xD0, 0xA2, 0x03}, {"keyboard_key_M3"}, ""},
        {{0xA0, 0x1B, 0x00}, {"keyboard_key_GM"}, ""},
        {{0xA0, 0x00, 0x00}, {}, ""},
        {{0xB0, 0x00, 0x00}, {}, ""},
        {{0x00, 0x00, 0x00}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.function));
        const FunctionLabel label = NameFunction(c.function, macros);
        EXPECT_EQ(label.textKeys, c.textKeys);
        EXPECT_EQ(label.literal, c.literal);
        EXPECT_EQ(label.Empty(), c.textKeys.empty() && c.literal.empty());
    }
    // With no macros at all, position 0 is already out of range and must give an empty label.
    EXPECT_TRUE(NameFunction({KF_MACRO, 0, 0}, {}).Empty());
}

// The language files as the toolkit reads them: one <Text id="...">text</Text>
// per line, with the five XML entities.
std::string Unescape(const std::string& text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, plain] : kEntities) {
            // Near the end of the text compare() sees only the characters that are left, so a
            // cut-off entity does not match and is copied unchanged.
            if (text.compare(i, std::strlen(entity), entity) == 0) {
                out += plain;
                i += std::strlen(entity);
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

struct LanguageFile {
    std::map<std::string, std::string> texts;
    // Ids met again after their first use; texts keeps the first text, since emplace() does not
    // overwrite.
    std::vector<std::string> duplicates;
    size_t unread = 0;  // <Text lines the pattern did not understand
};

LanguageFile ReadLanguageFile(const std::string& name) {
    LanguageFile file;
    std::ifstream in(std::string(M640_SOURCE_DIR) + "/data/skin/lang/" + name);
    // ASSERT macros can't be used in a function that returns a value. If the file does not open,
    // the loop reads nothing and the caller gets an empty result.
    EXPECT_TRUE(in) << name;
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find("<Text id=\"");
        if (open == std::string::npos) {
            continue;
        }
        // 10 is the length of the opening pattern. For <Text id="a">b</Text> the id starts at 10,
        // idEnd is 11 and close is 14, so the text starts at 13 and has length 14 - 11 - 2 = 1.
        const size_t idStart = open + 10;
        const size_t idEnd = line.find("\">", idStart);
        const size_t close = line.rfind("</Text>");
        // These checks must come before the substr() calls, whose lengths would wrap round if a
        // mark were absent or the closing tag came first. A text that runs over several lines ends
        // up here too.
        if (idEnd == std::string::npos || close == std::string::npos || close < idEnd) {
            ++file.unread;
            continue;
        }
        const std::string id = Unescape(line.substr(idStart, idEnd - idStart));
        const std::string text = Unescape(line.substr(idEnd + 2, close - idEnd - 2));
        if (!file.texts.emplace(id, text).second) {
            file.duplicates.push_back(id);
        }
    }
    return file;
}

// Every text key the tables, the panel and the key set messages use.
std::vector<std::string> UsedTextKeys() {
    // The same id may be added twice, as "wed_stop" is by the table and the media list. That does
    // no harm, since each entry is only looked up.
    std::vector<std::string> keys;
    for (const KeyRow& row : KeyTable()) {
        keys.emplace_back(row.name);
    }
    for (auto list : {MouseButtonFunctions(), DpiFunctions(), MediaFunctions(), SystemFunctions(),
                      ShortcutFunctions(), GunFunctions()}) {
        for (const NamedFunction& entry : list) {
            keys.emplace_back(entry.name);
        }
    }
    // These types have no list of their own, so their ids are taken from NameFunction. It names
    // them by type, whatever the other two bytes hold.
    for (const FunctionCode f :
         {FunctionCode{KF_MOUSE_SWING, 0, 0}, FunctionCode{KF_MOUSE_WHEEL, 0, 0},
          FunctionCode{KF_FIRE, 10, 1}}) {
        for (const std::string& key : NameFunction(f, {}).textKeys) {
            keys.push_back(key);
        }
    }
    for (const char* direction : {"left", "right", "up", "down"}) {
        keys.push_back(std::string("mouse_move_to_") + direction + "_text");
    }
    for (int n = 0; n <= 11; ++n) {
        keys.push_back("keyset_cat_" + std::to_string(n));
    }
    for (int n = 0; n <= 4; ++n) {
        keys.push_back("keyset_macro_mode_" + std::to_string(n));
        keys.push_back("keyset_mod_" + std::to_string(n));
    }
    // Ids that no table supplies. A new one has to be added here by hand, or the language test
    // won't look for it.
    for (const char* key : {"Key_Set",
                            "keyset_swing_dir_0",
                            "keyset_swing_dir_1",
                            "keyset_wheel_dir_0",
                            "keyset_wheel_dir_1",
                            "keyset_btn_default",
                            "keyset_btn_cancel",
                            "keyset_btn_apply",
                            "keyset_btn_prosave",
                            "keyset_label_count",
                            "keyset_label_delay",
                            "keyset_label_speed",
                            "keyset_label_interval",
                            "keyset_label_clicks",
                            "keyset_label_key",
                            "keyset_hint",
                            "message_text_2",
                            "message_text_4",
                            "message_text_16",
                            "message_text_17",
                            "message_text_32"}) {
        keys.emplace_back(key);
    }
    return keys;
}

const char* const kLanguageFiles[] = {"en.xml", "zh_CN.xml"};

TEST(KeyTexts, EveryTextKeyHasATextInBothLanguages) {
    const std::vector<std::string> used = UsedTextKeys();
    for (const char* name : kLanguageFiles) {
        SCOPED_TRACE(name);
        const LanguageFile file = ReadLanguageFile(name);
        EXPECT_EQ(file.unread, 0u);
        // Compared with an empty list rather than by size, so a failure prints the repeated ids.
        EXPECT_EQ(file.duplicates, std::vector<std::string>{});
        for (const std::string& key : used) {
            SCOPED_TRACE(key);
            const auto it = file.texts.find(key);
            // Fatal because the next line reads the entry. The first id without a text therefore
            // ends the test, including the check of the other language.
            ASSERT_NE(it, file.texts.end());
            EXPECT_FALSE(it->second.empty());
        }
        // The download message is a format for the number of actions too many.
        EXPECT_NE(file.texts.at("message_text_16").find("%d"), std::string::npos);
    }
}

// A typed key name is matched against these texts exactly, and "Null" in
// any case means no key: each name must stand for one key only.
TEST(KeyTexts, VisibleNamesOfTheTypedKeysAreUniqueInEachLanguage) {
    const auto table = KeyTable();
    for (const char* name : kLanguageFiles) {
        SCOPED_TRACE(name);
        const LanguageFile file = ReadLanguageFile(name);
        // Maps each visible text to the key that claimed it first.
        std::map<std::string, std::string> owner;
        for (size_t r = 0; r < kTypedKeyRows; ++r) {
            SCOPED_TRACE(table[r].name);
            const auto it = file.texts.find(table[r].name);
            ASSERT_NE(it, file.texts.end());
            std::string lower = it->second;
            // The lambda takes unsigned char because tolower() is undefined for negative values,
            // and bytes of non-ASCII text can be negative as plain char.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char ch) { return std::tolower(ch); });
            EXPECT_NE(lower, "null");
            // Uses the text as written, not the lower-case copy, because names are matched
            // exactly. On a clash emplace() returns the earlier entry, so the message can name
            // both keys.
            const auto [previous, inserted] = owner.emplace(it->second, table[r].name);
            EXPECT_TRUE(inserted) << '"' << it->second << "\" also names " << previous->second;
        }
    }
}

}  // namespace
}  // namespace m640::keys
