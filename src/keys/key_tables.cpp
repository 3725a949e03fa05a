/*
 * Turns three-byte key function codes into text keys and finds master table rows by function, scan
 * code or evdev code. The tables are compile-time constants and no function keeps state, so calls
 * need no order. The small builders fix which byte holds what, so a master row and a panel list
 * entry for the same function compare equal. NameFunction chooses its source by the type byte and
 * falls back on the master table or on a combination of modifier names. Row positions carry
 * meaning: the scan and evdev searches stop at kTypedKeyRows, and the modifier loop reads the
 * first kModifierRows.
 */
#include "keys/key_tables.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <iterator>

namespace m640::keys {
namespace {

// The keyboard hook reports some keys with the E0 prefix; the flag tells
// them from their twins on the number pad (Enter, Num Enter) and on the
// left (Ctrl, Alt).
constexpr bool kE0 = true;
// The flag is half of the search key in FindScanRow: scan code 0x47 is Num 7 with kPlain and Home
// with kE0. A wrong flag in a row makes the press resolve to the twin or to nothing.
constexpr bool kPlain = false;

// The modifier's bit goes into code 1 and code 2 stays 0, which leaves room for a key beside it:
// left Shift alone is {0x20, 0x02, 0x00}, left Shift with A is {0x20, 0x02, 0x04}.
// ModifierCombination reads the bit back from the row's code 1.
constexpr KeyRow Modifier(const char* name, uint16_t vk, uint8_t bit, uint8_t scan, bool ext,
                          uint16_t evdev) {
    // KeyRow is filled by position, so this order must follow its fields. The virtual key and the
    // evdev code are both uint16_t and could be swapped without a compile error.
    return {name, vk, {KF_KEYBOARD, bit, 0}, scan, ext, evdev};
}

// The usage goes into code 2 with no modifier bit in code 1, so A is {0x20, 0x00, 0x04}. Searches
// compare all three bytes, which makes A with a modifier a different function that this row does
// not match.
constexpr KeyRow Key(const char* name, uint16_t vk, uint8_t usage, uint8_t scan, bool ext,
                     uint16_t evdev) {
    return {name, vk, {KF_KEYBOARD, 0, usage}, scan, ext, evdev};
}

// A consumer usage travels low byte first in code 1 and code 2.
constexpr FunctionCode MediaCode(uint16_t usage) {
    // Usage 0x0183 becomes code 1 = 0x83 and code 2 = 0x01; 0x00CD becomes 0xCD and 0x00. Both
    // bytes are needed, since usages such as 0x0223 do not fit in one.
    return {KF_MEDIA, static_cast<uint8_t>(usage & 0xFF), static_cast<uint8_t>(usage >> 8)};
}

// Scan code 0 means that none is recorded. These rows lie beyond kTypedKeyRows, so FindScanRow
// does not meet that 0, and FindEvdevRow does not return them although they carry an evdev code.
constexpr KeyRow Consumer(const char* name, uint16_t vk, uint16_t usage, uint16_t evdev) {
    return {name, vk, MediaCode(usage), 0, false, evdev};
}

// The system code goes into code 1 and code 2 stays 0, the same layout as the entries of kSystem,
// so one FunctionCode matches in both places.
constexpr KeyRow System(const char* name, uint16_t vk, uint8_t code, uint16_t evdev) {
    return {name, vk, {KF_SYSTEM, code, 0}, 0, false, evdev};
}

// Keys the keyboard handles itself: no virtual key, nothing on the input bus.
constexpr KeyRow DeviceKey(const char* name, FunctionCode function) {
    // The zeros mean "none", so such a row can be found by its function or its name but not by a
    // key press.
    return {name, 0, function, 0, false, 0};
}

// Text keys are the language files' ids and the names stored by older files:
// "Browaer", "ForWard", "xiegang" (the backslash key), "<" (the comma key) and
// "wed_stop" are spelled as those files spell them.
// Virtual keys and scan codes are those of the US layout; the evdev codes
// are what the kernel's HID layer makes of each key's usage.
constexpr KeyRow kKeyRows[] = {
    // 0-7: modifiers, code 1 = their HID modifier bit.
    Modifier("keyboard_key_LCtrl", 0xA2, kModLeftCtrl, 0x1D, kPlain, KEY_LEFTCTRL),
    Modifier("keyboard_key_LShift", 0xA0, kModLeftShift, 0x2A, kPlain, KEY_LEFTSHIFT),
    Modifier("keyboard_key_LAlt", 0xA4, kModLeftAlt, 0x38, kPlain, KEY_LEFTALT),
    Modifier("keyboard_key_LWin", 0x5B, kModLeftWin, 0x5B, kE0, KEY_LEFTMETA),
    Modifier("keyboard_key_RCtrl", 0xA3, kModRightCtrl, 0x1D, kE0, KEY_RIGHTCTRL),
    Modifier("keyboard_key_RShift", 0xA1, kModRightShift, 0x36, kE0, KEY_RIGHTSHIFT),
    Modifier("keyboard_key_RAlt", 0xA5, kModRightAlt, 0x38, kE0, KEY_RIGHTALT),
    Modifier("keyboard_key_RWin", 0x5C, kModRightWin, 0x5C, kE0, KEY_RIGHTMETA),
    // 8-33: letters.
    Key("keyboard_key_A", 'A', 0x04, 0x1E, kPlain, KEY_A),
    Key("keyboard_key_B", 'B', 0x05, 0x30, kPlain, KEY_B),
    Key("keyboard_key_C", 'C', 0x06, 0x2E, kPlain, KEY_C),
    Key("keyboard_key_D", 'D', 0x07, 0x20, kPlain, KEY_D),
    Key("keyboard_key_E", 'E', 0x08, 0x12, kPlain, KEY_E),
    Key("keyboard_key_F", 'F', 0x09, 0x21, kPlain, KEY_F),
    Key("keyboard_key_G", 'G', 0x0A, 0x22, kPlain, KEY_G),
    Key("keyboard_key_H", 'H', 0x0B, 0x23, kPlain, KEY_H),
    Key("keyboard_key_I", 'I', 0x0C, 0x17, kPlain, KEY_I),
    Key("keyboard_key_J", 'J', 0x0D, 0x24, kPlain, KEY_J),
    Key("keyboard_key_K", 'K', 0x0E, 0x25, kPlain, KEY_K),
    Key("keyboard_key_L", 'L', 0x0F, 0x26, kPlain, KEY_L),
    Key("keyboard_key_M", 'M', 0x10, 0x32, kPlain, KEY_M),
    Key("keyboard_key_N", 'N', 0x11, 0x31, kPlain, KEY_N),
    Key("keyboard_key_O", 'O', 0x12, 0x18, kPlain, KEY_O),
    Key("keyboard_key_P", 'P', 0x13, 0x19, kPlain, KEY_P),
    Key("keyboard_key_Q", 'Q', 0x14, 0x10, kPlain, KEY_Q),
    Key("keyboard_key_R", 'R', 0x15, 0x13, kPlain, KEY_R),
    Key("keyboard_key_S", 'S', 0x16, 0x1F, kPlain, KEY_S),
    Key("keyboard_key_T", 'T', 0x17, 0x14, kPlain, KEY_T),
    Key("keyboard_key_U", 'U', 0x18, 0x16, kPlain, KEY_U),
    Key("keyboard_key_V", 'V', 0x19, 0x2F, kPlain, KEY_V),
    Key("keyboard_key_W", 'W', 0x1A, 0x11, kPlain, KEY_W),
    Key("keyboard_key_X", 'X', 0x1B, 0x2D, kPlain, KEY_X),
    Key("keyboard_key_Y", 'Y', 0x1C, 0x15, kPlain, KEY_Y),
    Key("keyboard_key_Z", 'Z', 0x1D, 0x2C, kPlain, KEY_Z),
    // 34-43: the digit row.
    Key("keyboard_key_1", '1', 0x1E, 0x02, kPlain, KEY_1),
    Key("keyboard_key_2", '2', 0x1F, 0x03, kPlain, KEY_2),
    Key("keyboard_key_3", '3', 0x20, 0x04, kPlain, KEY_3),
    Key("keyboard_key_4", '4', 0x21, 0x05, kPlain, KEY_4),
    Key("keyboard_key_5", '5', 0x22, 0x06, kPlain, KEY_5),
    Key("keyboard_key_6", '6', 0x23, 0x07, kPlain, KEY_6),
    Key("keyboard_key_7", '7', 0x24, 0x08, kPlain, KEY_7),
    Key("keyboard_key_8", '8', 0x25, 0x09, kPlain, KEY_8),
    Key("keyboard_key_9", '9', 0x26, 0x0A, kPlain, KEY_9),
    Key("keyboard_key_0", '0', 0x27, 0x0B, kPlain, KEY_0),
    // 44-60: editing keys and punctuation.
    Key("keyboard_key_Enter", 0x0D, 0x28, 0x1C, kPlain, KEY_ENTER),
    Key("keyboard_key_Esc", 0x1B, 0x29, 0x01, kPlain, KEY_ESC),
    Key("keyboard_key_BackSpace", 0x08, 0x2A, 0x0E, kPlain, KEY_BACKSPACE),
    Key("keyboard_key_Tab", 0x09, 0x2B, 0x0F, kPlain, KEY_TAB),
    Key("keyboard_key_Space", 0x20, 0x2C, 0x39, kPlain, KEY_SPACE),
    Key("keyboard_key_-", 0xBD, 0x2D, 0x0C, kPlain, KEY_MINUS),
    Key("keyboard_key_=", 0xBB, 0x2E, 0x0D, kPlain, KEY_EQUAL),
    Key("keyboard_key_[", 0xDB, 0x2F, 0x1A, kPlain, KEY_LEFTBRACE),
    Key("keyboard_key_]", 0xDD, 0x30, 0x1B, kPlain, KEY_RIGHTBRACE),
    Key("keyboard_key_xiegang", 0xDC, 0x31, 0x2B, kPlain, KEY_BACKSLASH),
    Key("keyboard_key_;", 0xBA, 0x33, 0x27, kPlain, KEY_SEMICOLON),
    Key("keyboard_key_'", 0xDE, 0x34, 0x28, kPlain, KEY_APOSTROPHE),
    Key("keyboard_key_`", 0xC0, 0x35, 0x29, kPlain, KEY_GRAVE),
    Key("keyboard_key_<", 0xBC, 0x36, 0x33, kPlain, KEY_COMMA),
    Key("keyboard_key_.", 0xBE, 0x37, 0x34, kPlain, KEY_DOT),
    Key("keyboard_key_/", 0xBF, 0x38, 0x35, kPlain, KEY_SLASH),
    Key("keyboard_key_Caplk", 0x14, 0x39, 0x3A, kPlain, KEY_CAPSLOCK),
    // 61-72: function keys.
    Key("keyboard_key_F1", 0x70, 0x3A, 0x3B, kPlain, KEY_F1),
    Key("keyboard_key_F2", 0x71, 0x3B, 0x3C, kPlain, KEY_F2),
    Key("keyboard_key_F3", 0x72, 0x3C, 0x3D, kPlain, KEY_F3),
    Key("keyboard_key_F4", 0x73, 0x3D, 0x3E, kPlain, KEY_F4),
    Key("keyboard_key_F5", 0x74, 0x3E, 0x3F, kPlain, KEY_F5),
    Key("keyboard_key_F6", 0x75, 0x3F, 0x40, kPlain, KEY_F6),
    Key("keyboard_key_F7", 0x76, 0x40, 0x41, kPlain, KEY_F7),
    Key("keyboard_key_F8", 0x77, 0x41, 0x42, kPlain, KEY_F8),
    Key("keyboard_key_F9", 0x78, 0x42, 0x43, kPlain, KEY_F9),
    Key("keyboard_key_F10", 0x79, 0x43, 0x44, kPlain, KEY_F10),
    Key("keyboard_key_F11", 0x7A, 0x44, 0x57, kPlain, KEY_F11),
    Key("keyboard_key_F12", 0x7B, 0x45, 0x58, kPlain, KEY_F12),
    // 73-85: the block above and beside the arrows. Pause comes without
    // the E0 flag and Num Lock with it, both on scan 0x45.
    Key("keyboard_key_Print Scr", 0x2C, 0x46, 0x37, kE0, KEY_SYSRQ),
    Key("keyboard_key_Scroll Lock", 0x91, 0x47, 0x46, kPlain, KEY_SCROLLLOCK),
    Key("keyboard_key_Pause", 0x13, 0x48, 0x45, kPlain, KEY_PAUSE),
    Key("keyboard_key_Insert", 0x2D, 0x49, 0x52, kE0, KEY_INSERT),
    Key("keyboard_key_Home", 0x24, 0x4A, 0x47, kE0, KEY_HOME),
    Key("keyboard_key_Page Up", 0x21, 0x4B, 0x49, kE0, KEY_PAGEUP),
    Key("keyboard_key_Delete", 0x2E, 0x4C, 0x53, kE0, KEY_DELETE),
    Key("keyboard_key_End", 0x23, 0x4D, 0x4F, kE0, KEY_END),
    Key("keyboard_key_Page Down", 0x22, 0x4E, 0x51, kE0, KEY_PAGEDOWN),
    Key("keyboard_key_Right", 0x27, 0x4F, 0x4D, kE0, KEY_RIGHT),
    Key("keyboard_key_Left", 0x25, 0x50, 0x4B, kE0, KEY_LEFT),
    Key("keyboard_key_Down", 0x28, 0x51, 0x50, kE0, KEY_DOWN),
    Key("keyboard_key_Up", 0x26, 0x52, 0x48, kE0, KEY_UP),
    // 86-102: the number pad. Num Enter's virtual key 0x101 is the
    // program's own, so that it differs from Enter.
    Key("keyboard_key_Num Lock", 0x90, 0x53, 0x45, kE0, KEY_NUMLOCK),
    Key("keyboard_key_Num /", 0x6F, 0x54, 0x35, kE0, KEY_KPSLASH),
    Key("keyboard_key_Num *", 0x6A, 0x55, 0x37, kPlain, KEY_KPASTERISK),
    Key("keyboard_key_Num -", 0x6D, 0x56, 0x4A, kPlain, KEY_KPMINUS),
    Key("keyboard_key_Num +", 0x6B, 0x57, 0x4E, kPlain, KEY_KPPLUS),
    Key("keyboard_key_Num Enter", 0x101, 0x58, 0x1C, kE0, KEY_KPENTER),
    Key("keyboard_key_Num 1", 0x61, 0x59, 0x4F, kPlain, KEY_KP1),
    Key("keyboard_key_Num 2", 0x62, 0x5A, 0x50, kPlain, KEY_KP2),
    Key("keyboard_key_Num 3", 0x63, 0x5B, 0x51, kPlain, KEY_KP3),
    Key("keyboard_key_Num 4", 0x64, 0x5C, 0x4B, kPlain, KEY_KP4),
    Key("keyboard_key_Num 5", 0x65, 0x5D, 0x4C, kPlain, KEY_KP5),
    Key("keyboard_key_Num 6", 0x66, 0x5E, 0x4D, kPlain, KEY_KP6),
    Key("keyboard_key_Num 7", 0x67, 0x5F, 0x47, kPlain, KEY_KP7),
    Key("keyboard_key_Num 8", 0x68, 0x60, 0x48, kPlain, KEY_KP8),
    Key("keyboard_key_Num 9", 0x69, 0x61, 0x49, kPlain, KEY_KP9),
    Key("keyboard_key_Num 0", 0x60, 0x62, 0x52, kPlain, KEY_KP0),
    Key("keyboard_key_Decimal", 0x6E, 0x63, 0x53, kPlain, KEY_KPDOT),
    // 103-113: the menu key and the keys of other countries' layouts. The
    // Japanese and Korean keys without a US virtual key carry 0xFF. K42
    // (the ISO key beside Enter) has no scan code of its own, so it stays
    // out of the typed and pressed rows; the kernel reports it as the
    // backslash key.
    Key("keyboard_key_App", 0x5D, 0x65, 0x5D, kE0, KEY_COMPOSE),
    Key("keyboard_key_K45", 0xE2, 0x64, 0x56, kPlain, KEY_102ND),
    Key("keyboard_key_K56", 0xC1, 0x87, 0x73, kPlain, KEY_RO),
    Key("keyboard_key_K14", 0xFF, 0x89, 0x7D, kPlain, KEY_YEN),
    Key("keyboard_key_K107", 0xC2, 0x85, 0x7E, kPlain, KEY_KPCOMMA),
    Key("keyboard_key_K131", 0xEB, 0x8B, 0x7B, kPlain, KEY_MUHENKAN),
    Key("keyboard_key_K132", 0xFF, 0x8A, 0x79, kPlain, KEY_HENKAN),
    Key("keyboard_key_K133", 0xFF, 0x88, 0x70, kPlain, KEY_KATAKANAHIRAGANA),
    Key("keyboard_key_K150", 0xE9, 0x91, 0x71, kPlain, KEY_HANJA),
    Key("keyboard_key_K151", 0xFF, 0x90, 0x72, kPlain, KEY_HANGEUL),
    Key("keyboard_key_K42", 0xBF, 0x32, 0x00, kPlain, KEY_BACKSLASH),
    // 114-131: consumer keys.
    Consumer("keyboard_key_Launch App2", 0xB7, 0x0192, KEY_CALC),
    Consumer("keyboard_key_Browaer Home", 0xAC, 0x0223, KEY_HOMEPAGE),
    Consumer("keyboard_key_Media Play Pause", 0xB3, 0x00CD, KEY_PLAYPAUSE),
    Consumer("keyboard_key_Browser Search", 0xAA, 0x0221, KEY_SEARCH),
    Consumer("keyboard_key_Launch Mail", 0xB4, 0x018A, KEY_MAIL),
    Consumer("keyboard_key_Volume Up", 0xAF, 0x00E9, KEY_VOLUMEUP),
    Consumer("keyboard_key_Volume Mute", 0xAD, 0x00E2, KEY_MUTE),
    Consumer("keyboard_key_Media Stop", 0xB2, 0x00B7, KEY_STOPCD),
    Consumer("keyboard_key_Volume Down", 0xAE, 0x00EA, KEY_VOLUMEDOWN),
    Consumer("keyboard_key_Browser Favorites", 0xAB, 0x022A, KEY_BOOKMARKS),
    Consumer("keyboard_key_Browser ForWard", 0xA7, 0x0225, KEY_FORWARD),
    Consumer("keyboard_key_Browser Back", 0xA6, 0x0224, KEY_BACK),
    Consumer("keyboard_key_Media Prev Track", 0xB1, 0x00B6, KEY_PREVIOUSSONG),
    Consumer("keyboard_key_Media Next Track", 0xB0, 0x00B5, KEY_NEXTSONG),
    Consumer("keyboard_key_Computer", 0xB6, 0x0194, KEY_FILE),
    Consumer("keyboard_key_Browser Refresh", 0xA8, 0x0227, KEY_REFRESH),
    Consumer("wed_stop", 0xA9, 0x0226, KEY_STOP),
    Consumer("keyboard_key_Launch Media Select", 0xB5, 0x0183, KEY_CONFIG),
    // 132-134: system keys; their virtual keys are the program's own.
    System("keyboard_key_Power", 0x103, 0x01, KEY_POWER),
    System("keyboard_key_Sleep", 0x104, 0x02, KEY_SLEEP),
    System("keyboard_key_Wakeup", 0x105, 0x04, KEY_WAKEUP),
    // 135-141: the keyboard's own keys.
    DeviceKey("keyboard_key_M1", {KF_MACRO_KEY, 0xA2, 1}),
    DeviceKey("keyboard_key_M2", {KF_MACRO_KEY, 0xA2, 2}),
    DeviceKey("keyboard_key_M3", {KF_MACRO_KEY, 0xA2, 3}),
    DeviceKey("keyboard_key_M4", {KF_MACRO_KEY, 0xA2, 4}),
    DeviceKey("keyboard_key_M5", {KF_MACRO_KEY, 0xA2, 5}),
    DeviceKey("keyboard_key_FN", {KF_DEVICE, 0x01, 0}),
    DeviceKey("keyboard_key_GM", {KF_DEVICE, 0x1B, 0}),
};
// This checks the number of rows, not their order. kModifierRows and kTypedKeyRows count from the
// top, so a row added among rows 0-112 needs kTypedKeyRows raised as well; otherwise the last
// typed key, K151 in row 112, slips out of the scan and evdev searches.
static_assert(std::size(kKeyRows) == kKeyTableRows);

// Code 1 is a single button bit, and the list order is not the bit order: middle (0x04) stands
// before right (0x02). Entries are matched by equality, so a code with two bits set, such as 0x03,
// has no name.
constexpr NamedFunction kMouseButtons[] = {
    {"mouse_key_left", {KF_MOUSE_BUTTON, 0x01, 0}},
    {"mouse_key_middle", {KF_MOUSE_BUTTON, 0x04, 0}},
    {"mouse_key_right", {KF_MOUSE_BUTTON, 0x02, 0}},
    {"mouse_key_forward", {KF_MOUSE_BUTTON, 0x10, 0}},
    {"mouse_key_back", {KF_MOUSE_BUTTON, 0x08, 0}},
};

// Code 1 counts from 1 here, so a KF_DPI function with code 1 = 0 gets no name.
constexpr NamedFunction kDpi[] = {
    {"mouse_key_DPI_add", {KF_DPI, 1, 0}},
    {"mouse_key_DPI_sub", {KF_DPI, 2, 0}},
    {"mouse_key_DPI_loop", {KF_DPI, 3, 0}},
};

// Goes through MediaCode, as Consumer does, so that a list entry and the master row of the same
// usage hold identical bytes.
constexpr NamedFunction Media(const char* name, uint16_t usage) {
    return {name, MediaCode(usage)};
}

// These usages also have rows in the master table under other text keys. NameFunction searches
// this list first, so usage 0x00E9 is labelled "media_vol_add" and not "keyboard_key_Volume Up".
constexpr NamedFunction kMedia[] = {
    Media("media_text", 0x0183),    Media("media_play", 0x00CD),   Media("media_stop", 0x00B7),
    Media("media_prev", 0x00B6),    Media("media_next", 0x00B5),   Media("media_vol_sub", 0x00EA),
    Media("media_vol_add", 0x00E9), Media("media_mute", 0x00E2),   Media("web_text", 0x0223),
    Media("web_refresh", 0x0227),   Media("wed_stop", 0x0226),     Media("wed_back", 0x0224),
    Media("wed_forward", 0x0225),   Media("wed_favorite", 0x022A), Media("web_search", 0x0221),
    Media("media_mypc", 0x0194),    Media("media_calc", 0x0192),   Media("media_mail", 0x018A),
};

// The codes repeat those of master rows 132-134, and a change to one must be made to the other. As
// with media, the names here take precedence in labels.
constexpr NamedFunction kSystem[] = {
    {"system_power", {KF_SYSTEM, 0x01, 0}},
    {"system_sleep", {KF_SYSTEM, 0x02, 0}},
    {"system_wake_up", {KF_SYSTEM, 0x04, 0}},
};

// Shortcuts are the right Ctrl with a key: the modifier options of the
// panel only give left modifiers, so such a code always comes from this list.
constexpr NamedFunction Shortcut(const char* name, uint8_t usage) {
    return {name, {KF_KEYBOARD, kModRightCtrl, usage}};
}

// NameFunction looks here before it spells out a combination: {0x20, 0x10, 0x06} is labelled
// "custem_copy", while the left Ctrl form {0x20, 0x01, 0x06} becomes the two names for left Ctrl
// and C. The usages are those of the master rows, for instance 0x12 for O in "custem_open".
constexpr NamedFunction kShortcuts[] = {
    Shortcut("custem_open", 0x12),       Shortcut("custem_new", 0x11),
    Shortcut("custem_undo", 0x1D),       Shortcut("custem_save", 0x16),
    Shortcut("custem_copy", 0x06),       Shortcut("custem_cut", 0x1B),
    Shortcut("custem_paste", 0x19),      Shortcut("custem_find", 0x09),
    Shortcut("custem_select_all", 0x04), Shortcut("custem_narrow", 0x2D),
    Shortcut("custem_magnify", 0x2E),
};

// Code 1 counts from 0 while the text keys count from 1: "gun_1_txt" is code 0 and "gun_4_txt" is
// code 3.
constexpr NamedFunction kGuns[] = {
    {"gun_1_txt", {KF_GUN, 0, 0}},
    {"gun_2_txt", {KF_GUN, 1, 0}},
    {"gun_3_txt", {KF_GUN, 2, 0}},
    {"gun_4_txt", {KF_GUN, 3, 0}},
};

// Compares type and both codes and returns the first match. The returned pointer refers to a
// string literal, so it stays valid after the call; nullptr means that the list has no such
// function.
const char* FindInList(std::span<const NamedFunction> list, FunctionCode f) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const NamedFunction& entry) { return entry.function == f; });
    return it == list.end() ? nullptr : it->name;
}

// Wraps one text key as a label. It accepts the nullptr that FindInList returns for a missing
// entry and then gives an empty label, so callers can pass the result straight in.
FunctionLabel Label(const char* textKey) {
    FunctionLabel label;
    // Building a std::string from a null pointer is undefined behaviour, so the test has to come
    // before emplace_back.
    if (textKey != nullptr) {
        label.textKeys.emplace_back(textKey);
    }
    return label;
}

// Modifier bits in row order, then the key: "Left Ctrl" + "Left Shift" + "A".
FunctionLabel ModifierCombination(FunctionCode f) {
    // Stays empty when code 2 is 0, a combination of modifiers alone: {0x20, 0x03, 0x00} gives
    // left Ctrl and left Shift with no key after them.
    std::optional<size_t> keyRow;
    if (f.code2 != 0) {
        // The key is looked up without its modifiers because the master rows of plain keys have
        // code 1 = 0. This happens before any name is added, so an unknown usage can still give up
        // with an empty label.
        keyRow = FindKeyRow({KF_KEYBOARD, 0, f.code2});
        if (!keyRow) {
            return {};  // half a name would say something the key does not do
        }
    }
    FunctionLabel label;
    // Rows 0-7 hold one bit each, from 0x01 to 0x80, so together they cover all of code 1 and no
    // set bit goes unnamed. This relies on the modifiers staying at the top of the table.
    for (size_t row = 0; row < kModifierRows; ++row) {
        if ((f.code1 & kKeyRows[row].function.code1) != 0) {
            label.textKeys.emplace_back(kKeyRows[row].name);
        }
    }
    // The key's name goes last, because the label is joined in vector order.
    if (keyRow) {
        label.textKeys.emplace_back(kKeyRows[*keyRow].name);
    }
    return label;
}

}  // namespace

// The span refers to the constant table itself and stays valid for the whole run. Its length is
// part of the type, so callers can rely on kKeyTableRows rows.
std::span<const KeyRow, kKeyTableRows> KeyTable() {
    return std::span<const KeyRow, kKeyTableRows>(kKeyRows);
}

// This and the list functions after it return views of constant arrays: nothing is copied, and the
// views do not expire.
std::span<const NamedFunction> MouseButtonFunctions() {
    return kMouseButtons;
}
std::span<const NamedFunction> DpiFunctions() {
    return kDpi;
}
std::span<const NamedFunction> MediaFunctions() {
    return kMedia;
}
std::span<const NamedFunction> SystemFunctions() {
    return kSystem;
}
std::span<const NamedFunction> ShortcutFunctions() {
    return kShortcuts;
}
std::span<const NamedFunction> GunFunctions() {
    return kGuns;
}

// Returns the lowest matching row. The limit matters for K42: {0x20, 0x00, 0x32} is found in row
// 113 by default but not when `rows` is kTypedKeyRows.
std::optional<size_t> FindKeyRow(FunctionCode f, size_t rows) {
    // Clamping keeps a limit larger than the table from reading past its end; a limit of 0 finds
    // nothing.
    const size_t end = std::min(rows, kKeyTableRows);
    for (size_t row = 0; row < end; ++row) {
        if (kKeyRows[row].function == f) {
            return row;
        }
    }
    return std::nullopt;
}

// Both values must match: 0x1C gives Enter (row 44) without the flag and Num Enter (row 91) with
// it. Stopping at kTypedKeyRows also keeps scan code 0 from matching the rows that use it for
// "none".
std::optional<size_t> FindScanRow(uint8_t scanCode, bool extended) {
    for (size_t row = 0; row < kTypedKeyRows; ++row) {
        if (kKeyRows[row].scanCode == scanCode && kKeyRows[row].extended == extended) {
            return row;
        }
    }
    return std::nullopt;
}

// Expects the kernel's code, so an X11 key code must first be lowered by kX11KeycodeOffset: X11 38
// is evdev 30, the A key.
std::optional<size_t> FindEvdevRow(uint16_t evdev) {
    // Zero marks a row without an input code, so it must not count as a key.
    if (evdev == 0) {
        return std::nullopt;
    }
    // KEY_BACKSLASH is in row 53 and again in row 113 (K42). The limit leaves out the second, so
    // the code resolves to the backslash key.
    for (size_t row = 0; row < kTypedKeyRows; ++row) {
        if (kKeyRows[row].evdev == evdev) {
            return row;
        }
    }
    return std::nullopt;
}

// An empty label is the answer for a function without a name, not an error. Text keys still need
// translating, while a macro's name arrives in `literal`.
FunctionLabel NameFunction(FunctionCode f, const std::vector<std::string>& macroNames) {
    switch (f.type) {
        case KF_MOUSE_BUTTON:
            return Label(FindInList(kMouseButtons, f));
        // Swing, wheel and fire are named by type alone; their codes 1 and 2 do not affect the
        // label.
        case KF_MOUSE_SWING:
            return Label("keyset_swing_text");
        case KF_MOUSE_WHEEL:
            return Label("keyset_wheel_text");
        case KF_DPI:
            return Label(FindInList(kDpi, f));
        case KF_FIRE:
            return Label("keyset_fire_text");
        case KF_KEYBOARD: {
            // A single key or a single modifier is an exact master row, so it is settled first.
            if (const auto row = FindKeyRow(f)) {
                return Label(kKeyRows[*row].name);
            }
            // This must come before ModifierCombination, which would name the same code as right
            // Ctrl plus a key.
            if (const char* shortcut = FindInList(kShortcuts, f)) {
                return Label(shortcut);
            }
            // With no modifier bit there is nothing to combine, and the row search has already
            // failed to name the usage.
            if (f.code1 == 0) {
                return {};
            }
            return ModifierCombination(f);
        }
        case KF_MEDIA:
        case KF_SYSTEM: {
            // One branch serves both types because they share the search order: the panel's list,
            // then the master table.
            const std::span<const NamedFunction> list =
                f.type == KF_MEDIA ? MediaFunctions() : SystemFunctions();
            const char* listed = FindInList(list, f);
            if (listed != nullptr) {
                return Label(listed);
            }
            const auto row = FindKeyRow(f);
            return row ? Label(kKeyRows[*row].name) : FunctionLabel{};
        }
        case KF_MACRO:
        case KF_MACRO_COUNT: {
            FunctionLabel label;
            // Code 1 is the index into the caller's list. An index at or past its end, for
            // instance 3 with three macros, leaves the label empty instead of reading beyond the
            // vector.
            if (f.code1 < macroNames.size()) {
                label.literal = macroNames[f.code1];
            }
            return label;
        }
        case KF_GUN:
            return Label(FindInList(kGuns, f));
        // Types without a branch of their own are searched in the master table, which is how
        // M1-M5, FN and GM get their names. KF_NONE and unknown types match no row and give an
        // empty label.
        default: {
            const auto row = FindKeyRow(f);
            return row ? Label(kKeyRows[*row].name) : FunctionLabel{};
        }
    }
}

}  // namespace m640::keys
