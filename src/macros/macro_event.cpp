#include "macros/macro_event.h"

#include <algorithm>
#include <cmath>

#include "profiles/json_value.h"

namespace m640::macros {
namespace {

// A JSON number clamped to 0..max; numbers beyond the 64-bit range clamp
// too. Anything but a number (booleans and numeric text included) is 0.
uint32_t ClampedNumber(const Json::Value& value, uint32_t max) {
    if (value.isInt64()) {
        return static_cast<uint32_t>(std::clamp<int64_t>(value.asInt64(), 0, max));
    }
    if (value.isUInt64()) {
        return max;
    }
    if (value.isDouble()) {
        const double d = value.asDouble();
        if (std::isnan(d) || d <= 0) {
            return 0;
        }
        return d >= max ? max : static_cast<uint32_t>(d);
    }
    return 0;
}

}  // namespace

uint16_t DelayFromText(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                                 text[pos] == '\r' || text[pos] == '\v' || text[pos] == '\f')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    uint32_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        // Saturates instead of overflowing: a delay of twenty digits is the longest delay.
        value =
            std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[pos] - '0'), kMaxDelay + 1);
    }
    if (negative) {
        return 0;
    }
    return static_cast<uint16_t>(std::min(value, kMaxDelay));
}

uint16_t DelayFromJson(const Json::Value& value) {
    if (value.isString()) {
        return DelayFromText(value.asString());
    }
    return static_cast<uint16_t>(ClampedNumber(value, kMaxDelay));
}

MacroEvent MacroEvent::FromJson(const Json::Value& object) {
    using profiles::json::Member;
    MacroEvent e;
    const Json::Value& action = Member(object, kEventAction);
    e.down = action.isString() && action.asString() == kActionDown;
    e.type = static_cast<uint8_t>(ClampedNumber(Member(object, kEventType), kMaxType));
    e.button = static_cast<uint8_t>(ClampedNumber(Member(object, kEventButton), kMaxButton));
    e.delay = DelayFromJson(Member(object, kEventDelay));
    return e;
}

Json::Value MacroEvent::ToJson() const {
    Json::Value object(Json::objectValue);
    object[kEventAction] = down ? kActionDown : kActionUp;
    object[kEventType] = static_cast<int>(type);
    object[kEventButton] = static_cast<int>(button);
    object[kEventDelay] = std::to_string(delay);
    return object;
}

DeviceMacroEvent EncodeEvent(const MacroEvent& event) {
    // The fields are already in range when read; a caller's event is clamped
    // here as well, so a kind never spills into the press flag.
    const auto type = static_cast<uint8_t>(std::min<uint32_t>(event.type, kMaxType));
    DeviceMacroEvent d;
    d.delayLow = static_cast<uint8_t>(event.delay & 0xFF);
    d.delayHigh = static_cast<uint8_t>(event.delay >> 8);
    d.typeAndPress = static_cast<uint8_t>(type | (event.down ? DeviceMacroEvent::kPressFlag : 0));
    d.button = event.button;
    return d;
}

DeviceMacroEvent EncodeEvent(const Json::Value& object) {
    return EncodeEvent(MacroEvent::FromJson(object));
}

std::span<const MouseEventRow, kMouseEventRows> MouseEventTable() {
    // The two extra buttons share their messages; the recorder tells them
    // apart by the message's button number.
    static constexpr MouseEventRow kRows[kMouseEventRows] = {
        {0x201, 0x10, 0x01, 0x81, "mouse_key_left"},
        {0x202, 0x10, 0x01, 0x01, "mouse_key_left"},
        {0x204, 0x10, 0x02, 0x81, "mouse_key_right"},
        {0x205, 0x10, 0x02, 0x01, "mouse_key_right"},
        {0x207, 0x10, 0x04, 0x81, "mouse_key_middle"},
        {0x208, 0x10, 0x04, 0x01, "mouse_key_middle"},
        {0x20B, 0x10, 0x10, 0x81, "mouse_key_forward"},
        {0x20C, 0x10, 0x10, 0x01, "mouse_key_forward"},
        {0x20B, 0x10, 0x08, 0x81, "mouse_key_back"},
        {0x20C, 0x10, 0x08, 0x01, "mouse_key_back"},
        {kKindMoveHorizontal, 0x15, 0x00, 0x84, "mouse_move_to_left_text"},
        {kKindMoveHorizontal, 0x15, 0x00, 0x04, "mouse_move_to_right_text"},
        {kKindMoveVertical, 0x15, 0x00, 0x85, "mouse_move_to_up_text"},
        {kKindMoveVertical, 0x15, 0x00, 0x05, "mouse_move_to_down_text"},
        {0x20A, 0x12, 0x00, 0x00, ""},
    };
    return std::span<const MouseEventRow, kMouseEventRows>(kRows);
}

}  // namespace m640::macros
