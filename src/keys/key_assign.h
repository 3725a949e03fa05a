// What the key set panel shows for a function and the function its controls
// describe: the panel's state as plain values (list selections, numbers, the
// typed key name), so both directions are tested without a window. The
// window copies this state to and from its controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "keys/key_tables.h"
#include "profiles/profile_records.h"

namespace m640::keys {

// The panel's categories: the user data of the category list's entries and
// the pages of its function area.
enum KeyCategory : int {
    kCatNone = -1,  // a function the panel cannot edit: the function area is hidden
    kCatDefault = 0,
    kCatMouseButton = 1,
    kCatSwing = 2,
    kCatWheel = 3,
    kCatDpi = 4,
    kCatFire = 5,
    kCatKeyboard = 6,
    kCatMedia = 7,
    kCatSystem = 8,
    kCatMacro = 9,
    kCatGun = 10,
    kCatShortcut = 11,
};
inline constexpr int kCategoryCount = 12;

// Modifier options of the keyboard category: none, then Ctrl, Shift, Alt, Win
// (left and right alike).
inline constexpr int kModifierOptions = 5;
// Macro repeat modes 0-3 are the firmware's; mode 4 plays a given count.
inline constexpr int kMacroModes = 5;
inline constexpr int kMacroModeCount = 4;

// The ranges the numbers of the panel are held to. A typed number outside is
// clamped (and the edit shows the clamped value), never cut to a byte.
struct NumberRange {
    int low;
    int high;
    int Clamp(long long v) const { return v < low ? low : v > high ? high : static_cast<int>(v); }
};
inline constexpr NumberRange kNibbleRange{0, 15};  // swing and wheel delay and speed
inline constexpr NumberRange kSwingCountRange{0, 127};
// A wheel count of 0 would read back as 128 in the second direction.
inline constexpr NumberRange kWheelCountRange{1, 127};
inline constexpr NumberRange kFireIntervalRange{10, 255};
inline constexpr NumberRange kFireCountRange{1, 255};
inline constexpr NumberRange kMacroRepeatRange{1, 255};

// A number typed into an edit: decimal leading digits, anything after them
// ignored, text without leading digits 0. Huge values saturate.
long long ReadTypedNumber(std::string_view text);

struct KeyPanelState {
    int category = kCatDefault;
    // List selections, -1 for none.
    int mouseButton = -1;
    int swingDirection = 0;
    int wheelDirection = 0;
    int dpi = -1;
    int media = -1;
    int system = -1;
    int macro = -1;
    int macroMode = -1;
    int gun = -1;
    int shortcut = -1;
    int modifier = -1;
    // Numbers of the edits.
    int swingCount = 0, swingDelay = 0, swingSpeed = 0;
    int wheelCount = 1, wheelDelay = 0, wheelSpeed = 0;
    int fireInterval = 50, fireCount = 2;
    int macroRepeat = 1;
    bool macroRepeatShown = false;
    // The key name as shown (the interface language's text).
    std::string keyText;

    bool operator==(const KeyPanelState&) const = default;
};

// Turns a text key of the tables into the interface language's text.
using TextOf = std::function<std::string(const char* textKey)>;

FunctionCode CodeOf(const profiles::KeyFunction& f);

// Shows `f`, the function of a key whose default function is `def`, in
// `state`: the category and that category's controls; what other categories
// show stays. A macro index at or beyond `macroCount` selects no macro.
void ShowFunction(KeyPanelState& state, FunctionCode f, FunctionCode def, size_t macroCount,
                  const TextOf& textOf);

// The function the panel describes for `item`: its current function with
// the codes replaced (key index and spare byte kept). A category whose list
// has nothing selected, and a macro category without a valid macro, keep the
// current function. Numbers are clamped in `state` too, so the panel can
// show what was built.
profiles::KeyFunction BuildFunction(KeyPanelState& state, const profiles::KeyAssignItem& item,
                                    size_t macroCount, const TextOf& textOf);

// The row of rows 0-112 whose visible name is exactly `text` and whose type is
// KF_KEYBOARD.
std::optional<size_t> FindTypedKey(std::string_view text, const TextOf& textOf);

// A key pressed while the panel listens (row of the key table, 0-112): a
// modifier selects its option (left and right alike) with no key name; any
// other key keeps the selected modifier (option 0 when none) and becomes the
// key name. Rows that are no keyboard key change nothing (false).
bool CaptureKey(KeyPanelState& state, size_t row, const TextOf& textOf);

// The visible label of a function: the table names through `textOf`, a
// modifier combination joined with "+", a macro by its name.
std::string FunctionText(FunctionCode f, const std::vector<std::string>& macroNames,
                         const TextOf& textOf);

// The key's own function: what the device reports for it, or its default
// when the device has not been read.
FunctionCode OwnFunction(const profiles::KeyAssignItem& item);

}  // namespace m640::keys
