// The key function codes and the tables that name them: the master key
// table (every key the program can show, assign or record), the lists the
// key set panel offers per category, and the name of any function for the
// labels on the device pictures. Names are text keys of the language files;
// the window layer turns them into the interface language's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace m640::keys {

// Function types (the first of a function's three bytes).
enum FunctionType : uint8_t {
    KF_NONE = 0x00,
    KF_MOUSE_BUTTON = 0x10,
    KF_MOUSE_SWING = 0x11,
    KF_MOUSE_WHEEL = 0x12,
    KF_DPI = 0x13,
    KF_FIRE = 0x14,
    KF_KEYBOARD = 0x20,
    KF_MEDIA = 0x30,
    KF_SYSTEM = 0x40,
    KF_MACRO = 0x70,
    KF_MACRO_COUNT = 0x71,
    KF_GUN = 0x72,
    // Produced only by the devices' own tables, never by the panel.
    KF_DEVICE = 0xA0,     // FN, game mode, the mouse's "disabled"
    KF_SHORTCUT = 0xB0,   // shown as the shortcut category without a selection
    KF_MACRO_KEY = 0xD0,  // the keyboard's M1..M5
};

// HID modifier bits of code 1 of a KF_KEYBOARD function.
inline constexpr uint8_t kModLeftCtrl = 0x01, kModLeftShift = 0x02, kModLeftAlt = 0x04,
                         kModLeftWin = 0x08, kModRightCtrl = 0x10, kModRightShift = 0x20,
                         kModRightAlt = 0x40, kModRightWin = 0x80;

// Type, code 1, code 2: what a profile stores as type << 16 | code1 << 8 | code2.
struct FunctionCode {
    uint8_t type = 0;
    uint8_t code1 = 0;
    uint8_t code2 = 0;
    bool operator==(const FunctionCode&) const = default;
};

// One row of the master key table.
struct KeyRow {
    const char* name;     // text key, "keyboard_key_A"
    uint16_t virtualKey;  // the other platform's virtual-key code, kept for the files that use it
    FunctionCode function;
    uint8_t scanCode;  // set-1 scan code with which a keyboard hook reports the key (rows < 113)
    bool extended;     // the scan code's extended (E0) flag
    uint16_t evdev;    // Linux input code (linux/input-event-codes.h); 0 when the key has none
};

inline constexpr size_t kKeyTableRows = 142;
// Rows matched against a typed key name or a pressed key: modifiers and keys.
inline constexpr size_t kTypedKeyRows = 113;
// Modifier rows 0-7 in the order left Ctrl, Shift, Alt, Win, right Ctrl, Shift, Alt, Win.
inline constexpr size_t kModifierRows = 8;
// X11 key codes are the evdev codes moved up by 8.
inline constexpr unsigned kX11KeycodeOffset = 8;

std::span<const KeyRow, kKeyTableRows> KeyTable();

// A named entry of one of the panel's lists.
struct NamedFunction {
    const char* name;  // text key
    FunctionCode function;
};

// The panel's lists, in their list order.
std::span<const NamedFunction> MouseButtonFunctions();  // KF_MOUSE_BUTTON, 5
std::span<const NamedFunction> DpiFunctions();          // KF_DPI, 3
std::span<const NamedFunction> MediaFunctions();        // KF_MEDIA, 18
std::span<const NamedFunction> SystemFunctions();       // KF_SYSTEM, 3
std::span<const NamedFunction> ShortcutFunctions();     // KF_KEYBOARD with right Ctrl, 11
std::span<const NamedFunction> GunFunctions();          // KF_GUN, 4

// The row among the first `rows` rows whose function equals `f`.
std::optional<size_t> FindKeyRow(FunctionCode f, size_t rows = kKeyTableRows);
// The row of rows 0-112 reported with this scan code and extended flag.
std::optional<size_t> FindScanRow(uint8_t scanCode, bool extended);
// The row of rows 0-112 of this evdev code (X11 key code - 8).
std::optional<size_t> FindEvdevRow(uint16_t evdev);

// The text keys that name a function on the device pictures: one key for a
// plain key, a list's entry or a device key; a modifier combination gives
// its modifiers' names then the key's, to be joined with "+". A macro
// names itself: `macroNames[index]` is returned as it is (it is the user's
// text, not a text key). Empty for a function no table names (and for a
// macro index beyond the list).
struct FunctionLabel {
    std::vector<std::string> textKeys;  // translate each, join with "+"
    std::string literal;                // shown as it is (a macro's name)
    bool Empty() const { return textKeys.empty() && literal.empty(); }
};
FunctionLabel NameFunction(FunctionCode f, const std::vector<std::string>& macroNames);

}  // namespace m640::keys
