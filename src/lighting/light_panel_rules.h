// What the lighting panel enables for a device kind and effect, how it reads
// a typed colour component, and the effect numbers the devices share when
// one effect is put on all of them. No Qt: the panel only copies these
// decisions onto its controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace m640::lighting {

// The panel's device kinds. Kinds 4 and 5 have rules but no device carries
// them yet; they are kept so that a future device can pick one.
enum class LightPanelKind : int {
    kKeyboard = 1,
    kMouse = 2,
    kMousePad = 3,
    kKind4 = 4,
    kKind5 = 5,
    kHeadset = 7,
};

// The state of the panel's sections after an effect is selected. Each field
// holds its starting value where the rule leaves it unchanged, so the result
// can be applied as a whole.
struct LightPanelRules {
    bool effectSection = true;  // "lighteffect_layout": the effect combo is always usable
    bool multiColor = false;    // "deng_7color_check"
    bool colour = false;        // "deng_color_layout"
    bool palette = false;       // "colorpallet_layout"
    bool brightness = false;    // "deng_light_layout"
    bool speed = false;         // "deng_speed_layout"
    bool direction = true;      // "deng_fx_layout"
    bool sameEffect = false;    // "deng_same_mode" shown (when the device may use it)

    // Keyboard only; the other kinds keep these starting values.
    bool speedShown = true;
    bool colourLayout = true;  // "light_color_layout"
    bool customShown = false;  // "lightcustom_layout"
    bool zzccShown = false;    // "light_combo_ZZCCmodeSelectLayout"
    bool audioShown = false;   // "light_combo_AudiomodeSelectLayout"
    int colourTab = 0;         // page of "light_color_tablayout"
    const char* directionFirst = "light_set_right_to_left_text";   // caption of "deng_FXL_check"
    const char* directionSecond = "light_set_left_to_right_text";  // caption of "deng_FXR_check"

    bool operator==(const LightPanelRules&) const = default;
};

// The panel kind of the device numbers the device tables use (keyboard 0,
// mouse 1, mouse pad 2, headset 3); the mouse's kind for any other number.
int LightPanelKindOfDevice(int deviceNumber);

// The rule of `effect` for a panel of `kind`; an effect without a row of its
// own gets the "other" row (only the effect combo), as does an unknown kind.
LightPanelRules RulesFor(int kind, int effect);

// A colour component as typed into one of the three colour edits.
struct ColourEditValue {
    uint8_t value = 0;
    // The edit's text differs from what is stored and must be written back
    // (above 255, empty, negative, not a number, or leading zeros).
    bool rewrite = false;
    std::string shown;  // the text the edit shows afterwards
};

// Reads the text as a decimal integer: above 255 is 255; empty, negative or
// anything that is not a plain number is 0.
ColourEditValue ParseColourEdit(std::string_view text);

// The number 0-4 the devices share for one effect when the same effect goes
// to all of them; none for an effect (or kind) without one.
std::optional<int> CommonEffectOf(int kind, int effect);
// The effect of `kind` for common number `common`; none outside 0-4 or for a
// kind without the table.
std::optional<int> EffectOfCommon(int kind, int common);

}  // namespace m640::lighting
