// One macro event: as a macro file stores it (a JSON object), as the program
// holds it, and as the device plays it (four bytes). Also the table of mouse
// events the recorder and the editor's move buttons produce.
#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace m640::macros {

// Event kinds ("Type"). 2 and 3 have no producer here; they are kept as they
// are read and shown as unnamed mouse events.
enum EventKind : uint8_t {
    kKindMouseButton = 1,
    kKindMouseOther2 = 2,
    kKindMouseOther3 = 3,
    kKindMoveHorizontal = 4,  // press moves left, release moves right
    kKindMoveVertical = 5,    // press moves up, release moves down
    kKindModifier = 9,        // "Button" is a HID modifier bit
    kKindKey = 10,            // "Button" is a HID keyboard usage
};

// Limits of the stored values. Values beyond them are clamped when read and
// when encoded: a wrapped delay or distance would play something else.
inline constexpr uint32_t kMaxDelay = 65535;
inline constexpr uint32_t kMaxType = 127;  // bit 7 of the device byte is the press flag
inline constexpr uint32_t kMaxButton = 255;

struct MacroEvent {
    bool down = false;  // "down" presses (or moves left / up); anything else releases
    uint8_t type = 0;
    uint8_t button = 0;  // key, button or distance in pixels
    uint16_t delay = 0;  // milliseconds until the next event
    bool operator==(const MacroEvent&) const = default;

    // A member of the wrong type reads as its default; numbers are clamped.
    static MacroEvent FromJson(const Json::Value& object);
    // {"Action", "Type", "Button", "Delay"}, the delay as decimal text.
    Json::Value ToJson() const;
};

// Member names of an event object and of a macro file, as the files spell them.
inline constexpr const char* kEventAction = "Action";
inline constexpr const char* kEventType = "Type";
inline constexpr const char* kEventButton = "Button";
inline constexpr const char* kEventDelay = "Delay";
inline constexpr const char* kActionDown = "down";
inline constexpr const char* kActionUp = "up";

// A delay as a file or a delay cell holds it: text read as a decimal number
// (leading blanks and a sign allowed, reading stops at the first non-digit),
// or a number. Clamped to 0..kMaxDelay; anything else is 0.
uint16_t DelayFromJson(const Json::Value& value);
uint16_t DelayFromText(std::string_view text);

// The event as the device plays it.
struct DeviceMacroEvent {
    uint8_t delayLow = 0;
    uint8_t delayHigh = 0;
    uint8_t typeAndPress = 0;  // bits 0-6 the kind, bit 7 set for a press
    uint8_t button = 0;

    static constexpr uint8_t kPressFlag = 0x80;
    static constexpr size_t kSize = 4;
    std::array<uint8_t, kSize> Bytes() const { return {delayLow, delayHigh, typeAndPress, button}; }
    bool operator==(const DeviceMacroEvent&) const = default;
};
static_assert(sizeof(DeviceMacroEvent) == DeviceMacroEvent::kSize);

DeviceMacroEvent EncodeEvent(const MacroEvent& event);
// Straight from a stored event object; never fails.
DeviceMacroEvent EncodeEvent(const Json::Value& object);

// One row of the mouse event table: the pointer message that produces it (the
// other platform's mouse message numbers, or the move kind for the four move
// rows), the function it stands for, and the text key that names it.
struct MouseEventRow {
    uint16_t message;
    uint8_t type;      // function type: 0x10 button, 0x15 move, 0x12 wheel
    uint8_t code1;     // button bit
    uint8_t code2;     // bit 7 the press flag, bits 0-6 the event kind
    const char* name;  // empty for the wheel
};
inline constexpr size_t kMouseEventRows = 15;
std::span<const MouseEventRow, kMouseEventRows> MouseEventTable();

}  // namespace m640::macros
