/*
 * Checks the conversions of a single macro event between its forms: the JSON object kept in files,
 * the MacroEvent struct, the four device bytes and the rows of the editor. Most cases put literal
 * input beside a literal result, so the expected values do not depend on the code under test.
 * Malformed members are expected to become defaults or clamped values, and malformed rows to drop
 * out. The mouse table is checked for its pairs of press and release and for names that exist in
 * the language files.
 */
#include "macros/macro_event.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "macros/macro_model.h"

namespace m640::macros {
namespace {

// Reports a parse error through EXPECT, since ASSERT cannot be used in a function that returns a
// value; the caller gets a value in either case.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text;
    return value;
}

// The buffer of 4 fits two digits, the space and the terminator. Removing the last space needs
// Bytes() to be non-empty.
std::string Hex(const DeviceMacroEvent& e) {
    std::string text;
    for (uint8_t b : e.Bytes()) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        text += part;
    }
    text.pop_back();
    return text;
}

TEST(MacroEvent, EncodesEveryKindToHandWrittenBytes) {
    // The bytes are the delay, low byte first, then the kind with 0x80 added for a press, then the
    // button. Delay 300 is 0x012C, giving 2C 01, and kind 10 pressed is 0x0A + 0x80 = 8A. The kind
    // is held to 7F so that it cannot spill into the press bit: 200 pressed gives 7F + 80 = FF.
    const struct {
        const char* event;
        const char* bytes;
    } cases[] = {
        {R"({"Action":"down","Type":10,"Button":4,"Delay":"300"})", "2C 01 8A 04"},
        {R"({"Action":"up","Type":10,"Button":4,"Delay":"0"})", "00 00 0A 04"},
        {R"({"Action":"down","Type":9,"Button":2,"Delay":"50"})", "32 00 89 02"},
        {R"({"Action":"up","Type":9,"Button":128,"Delay":"7"})", "07 00 09 80"},
        {R"({"Action":"down","Type":1,"Button":1,"Delay":"1000"})", "E8 03 81 01"},
        {R"({"Action":"up","Type":1,"Button":16,"Delay":"65535"})", "FF FF 01 10"},
        {R"({"Action":"down","Type":4,"Button":20,"Delay":"10"})", "0A 00 84 14"},
        {R"({"Action":"up","Type":4,"Button":255,"Delay":"256"})", "00 01 04 FF"},
        {R"({"Action":"down","Type":5,"Button":7,"Delay":"1"})", "01 00 85 07"},
        {R"({"Action":"up","Type":5,"Button":7,"Delay":"0"})", "00 00 05 07"},
        {R"({"Action":"down","Type":2,"Button":0,"Delay":"0"})", "00 00 82 00"},
        {R"({"Action":"up","Type":3,"Button":3,"Delay":"2"})", "02 00 03 03"},
        // A number as the delay counts as its decimal text.
        {R"({"Action":"down","Type":10,"Button":4,"Delay":300})", "2C 01 8A 04"},
        {R"({"Action":"down","Type":10,"Button":4,"Delay":" 300ms"})", "2C 01 8A 04"},
        // Only "down" presses.
        {R"({"Action":"Down","Type":10,"Button":4,"Delay":"0"})", "00 00 0A 04"},
        {R"({"Action":1,"Type":10,"Button":4,"Delay":"0"})", "00 00 0A 04"},
        // Out of range: clamped, never wrapped into another value.
        {R"({"Action":"up","Type":10,"Button":4,"Delay":"70000"})", "FF FF 0A 04"},
        {R"({"Action":"up","Type":10,"Button":4,"Delay":"99999999999999999999999"})",
         "FF FF 0A 04"},
        {R"({"Action":"up","Type":10,"Button":4,"Delay":1e30})", "FF FF 0A 04"},
        {R"({"Action":"up","Type":10,"Button":4,"Delay":18446744073709551615})", "FF FF 0A 04"},
        {R"({"Action":"up","Type":10,"Button":4,"Delay":"-5"})", "00 00 0A 04"},
        {R"({"Action":"up","Type":10,"Button":4,"Delay":-5})", "00 00 0A 04"},
        {R"({"Action":"down","Type":4,"Button":300,"Delay":"0"})", "00 00 84 FF"},
        {R"({"Action":"down","Type":4,"Button":-3,"Delay":"0"})", "00 00 84 00"},
        {R"({"Action":"down","Type":200,"Button":4,"Delay":"0"})", "00 00 FF 04"},
        {R"({"Action":"up","Type":128,"Button":4,"Delay":"0"})", "00 00 7F 04"},
        {R"({"Action":"up","Type":10.9,"Button":4.2,"Delay":"0"})", "00 00 0A 04"},
        // Members of the wrong type read as their defaults.
        {R"({"Action":"down","Type":"10","Button":[4],"Delay":true})", "00 00 80 00"},
        {R"({"Action":"down","Type":10,"Button":4,"Delay":{}})", "00 00 8A 04"},
        {R"({})", "00 00 00 00"},
        {R"([1,2,3])", "00 00 00 00"},
        {R"(17)", "00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(Hex(EncodeEvent(Parse(c.event))), c.bytes);
    }
}

TEST(MacroEvent, WritesTheStoredFormAndReadsItBack) {
    const MacroEvent events[] = {
        {true, kKindKey, 4, 300},
        {false, kKindMoveVertical, 255, 65535},
        {false, 0, 0, 0},
    };
    for (const MacroEvent& e : events) {
        const Json::Value object = e.ToJson();
        SCOPED_TRACE(object.toStyledString());
        EXPECT_EQ(object[kEventAction].asString(), e.down ? "down" : "up");
        // asString() would also turn a number into text, so the stored type needs a check of its
        // own.
        ASSERT_TRUE(object[kEventDelay].isString());
        EXPECT_EQ(object[kEventDelay].asString(), std::to_string(e.delay));
        EXPECT_EQ(MacroEvent::FromJson(object), e);
    }
}

TEST(MacroEvent, CallersEventsAreClampedWhenEncoded) {
    // A kind of 0xC1 already has the top bit set. Masking would give 41; clamping gives 7F, and
    // the press bit then comes from down alone.
    MacroEvent e{false, 0xC1, 9, 0};
    EXPECT_EQ(Hex(EncodeEvent(e)), "00 00 7F 09");
    e.down = true;
    EXPECT_EQ(Hex(EncodeEvent(e)), "00 00 FF 09");
}

TEST(MacroEvent, DelayCellsReadAsDecimalNumbers) {
    // Reading skips leading spaces and stops at the first character that does not fit a decimal
    // number, so 12abc is 12 and 0x10 is 0. Values outside the range end at 0 or 65535, even the
    // last one, which does not fit 64 bits.
    const struct {
        const char* text;
        uint16_t delay;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"15", 15},
        {"  42", 42},
        {"+8", 8},
        {"-1", 0},
        {"65535", 65535},
        {"65536", 65535},
        {"12abc", 12},
        {"abc", 0},
        {"0x10", 0},
        {"007", 7},
        {"184467440737095516160", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DelayFromText(c.text), c.delay);
    }
}

TEST(MacroEvent, MouseTableNamesPressAndReleasePairs) {
    const auto table = MouseEventTable();
    // Rows 0-9: five buttons, press then release, one name per pair.
    const uint8_t buttons[] = {0x01, 0x02, 0x04, 0x10, 0x08};
    for (size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const MouseEventRow& row = table[i];
        EXPECT_EQ(row.type, 0x10);
        // i / 2 picks the button of the pair: rows 6 and 7 both use buttons[3], which is 0x10.
        EXPECT_EQ(row.code1, buttons[i / 2]);
        EXPECT_EQ(row.code2, i % 2 == 0 ? 0x81 : 0x01);
        // i - i % 2 is the first row of the pair, so row 7 is compared with row 6.
        EXPECT_STREQ(row.name, table[i - i % 2].name);
        EXPECT_NE(std::string(row.name), "");
    }
    // Rows 10-13: the moves, kind in the low bits, the press flag for left and up.
    const struct {
        uint8_t code2;
        const char* name;
    } moves[] = {{0x84, "mouse_move_to_left_text"},
                 {0x04, "mouse_move_to_right_text"},
                 {0x85, "mouse_move_to_up_text"},
                 {0x05, "mouse_move_to_down_text"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(moves[i].name);
        const MouseEventRow& row = table[10 + i];
        EXPECT_EQ(row.type, 0x15);
        EXPECT_EQ(row.code2, moves[i].code2);
        // Without the press bit the kind remains: 0x84 and 0x04 both give 4.
        EXPECT_EQ(row.message, row.code2 & 0x7F);
        EXPECT_STREQ(row.name, moves[i].name);
    }
    EXPECT_EQ(table[14].message, 0x20A);
    EXPECT_EQ(table[14].type, 0x12);
    EXPECT_STREQ(table[14].name, "");
}

TEST(MacroEvent, MouseTableTextsExistInBothLanguages) {
    for (const char* file : {"en.xml", "zh_CN.xml"}) {
        std::ifstream in(std::string(M640_SOURCE_DIR) + "/data/skin/lang/" + file);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        ASSERT_FALSE(text.empty()) << file;
        for (const MouseEventRow& row : MouseEventTable()) {
            // Rows with an empty name, such as row 14, have no text to look up.
            if (*row.name != '\0') {
                // The closing quote is part of the search, so a longer id that merely begins with
                // the name does not count.
                EXPECT_NE(text.find("id=\"" + std::string(row.name) + "\""), std::string::npos)
                    << file << " " << row.name;
            }
        }
    }
}

TEST(MacroEvent, EditorRowsBecomeContiguousEvents) {
    // The delay cell replaces the delay in the JSON: the first row says 1 there and 300 in its
    // cell, and 300 wins. Dropped rows leave no gap, and the empty text stops the reading, so the
    // valid row after it is absent from the result.
    const std::vector<EventRow> rows = {
        {R"({"Action":"down","Type":10,"Button":4,"Delay":"1"})", "300"},
        {R"({"Action":"down","Type":10,"Butt)", "5"},  // broken: left out
        {R"({"Action":"up","Type":10,"Button":4,"Delay":"1"})", ""},
        {R"([1,2])", "5"},  // not an event object: left out
        {R"({"Action":"down","Type":1,"Button":2,"Delay":"0"})", "70000"},
        {"", "9"},  // ends the list
        {R"({"Action":"down","Type":1,"Button":2,"Delay":"0"})", "1"},
    };
    const std::vector<MacroEvent> expected = {
        {true, 10, 4, 300},
        {false, 10, 4, 0},
        {true, 1, 2, 65535},
    };
    EXPECT_EQ(EventsFromRows(rows), expected);
}

}  // namespace
}  // namespace m640::macros
