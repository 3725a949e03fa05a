/*
 * Works out which settings the light panel offers for an effect, translates between a device's
 * effect numbers and the common numbers shared across devices, and reads a typed colour value.
 * RulesFor picks a table by kind; the table yields a Row, and Apply turns it into LightPanelRules.
 * The keyboard's effects then adjust fields that a Row does not cover. Nothing is stored between
 * calls, and unknown kinds or effects get a fallback or an empty result.
 */
#include "lighting/light_panel_rules.h"

#include <array>

namespace m640::lighting {

namespace {

// One row of the common tables: multicolour, colour, palette, brightness,
// speed, direction (-1 keeps the starting state) and the same-effect button.
struct Row {
    // The numbers are positional and mostly used as flags: {0, 1, 1, 1, 0, 0, 1} means colour,
    // palette, brightness and same-effect on, the rest off. Only direction gives -1 a meaning of
    // its own.
    int8_t multi, colour, palette, brightness, speed, direction, same;
};

constexpr int kKeep = -1;

// Starts from a default LightPanelRules, so whatever a Row does not mention keeps its default.
LightPanelRules Apply(const Row& r) {
    LightPanelRules rules;
    rules.multiColor = r.multi != 0;
    rules.colour = r.colour != 0;
    rules.palette = r.palette != 0;
    rules.brightness = r.brightness != 0;
    rules.speed = r.speed != 0;
    // Without this test, -1 would count as nonzero and switch direction on.
    if (r.direction != kKeep) {
        rules.direction = r.direction != 0;
    }
    rules.sameEffect = r.same != 0;
    return rules;
}

// Direction is 0 here, not kKeep, so the fallback switches it off explicitly.
constexpr Row kOther = {0, 0, 0, 0, 0, 0, 0};

// Effects 0 and 5 differ from 2, 4 and 6 in two columns: they keep the starting direction and have
// no same-effect button.
Row MouseRow(int effect) {
    switch (effect) {
        case 0:
        case 5:
            return {1, 1, 1, 1, 1, kKeep, 0};
        case 1:
            return {0, 0, 0, 1, 1, 0, 1};
        case 2:
        case 4:
        case 6:
            return {1, 1, 1, 1, 1, 0, 1};
        case 3:
            return {0, 1, 1, 1, 0, 0, 1};
        case 7:
        case 8:
            return {0, 0, 0, 1, 1, 0, 0};
        case 9:
            return {0, 0, 0, 0, 0, 0, 1};
        default:
            return kOther;
    }
}

// The mouse pad's table, shared by the headset and kind 4.
Row PadRow(int effect) {
    switch (effect) {
        case 0:
            return {1, 1, 1, 1, 1, kKeep, 0};
        case 1:
            return {0, 0, 0, 1, 1, 0, 1};
        case 2:
        case 4:
            return {1, 1, 1, 1, 1, 0, 1};
        case 3:
            return {0, 1, 1, 1, 0, 0, 1};
        case 8:
            return {0, 0, 0, 0, 0, 0, 1};
        default:
            return kOther;
    }
}

// Kind 5 has no direction section, so direction keeps its starting state.
Row Kind5Row(int effect) {
    switch (effect) {
        case 0:
        case 2:
        case 3:
            return {1, 1, 1, 1, 1, kKeep, 0};
        case 1:
            return {0, 1, 1, 1, 0, kKeep, 0};
        case 4:
            return {0, 0, 0, 1, 1, kKeep, 0};
        default:
            return {0, 0, 0, 0, 0, kKeep, 0};
    }
}

// Each case assigns the whole of `r` from Apply first and adjusts single fields afterwards. The
// order matters: a later assignment would reset captions and the other adjusted fields to their
// defaults.
LightPanelRules KeyboardRules(int effect) {
    LightPanelRules r;
    // Captures `r` by reference, so the captions land in the object that is returned.
    auto captions = [&r](const char* first, const char* second) {
        r.directionFirst = first;
        r.directionSecond = second;
    };
    switch (effect) {
        case 1:
            r = Apply({1, 1, 1, 1, 0, 0, 1});
            break;
        case 2:
        case 23:
            r = Apply({1, 1, 1, 1, 1, 0, 1});
            break;
        case 3:
            r = Apply({0, 0, 0, 1, 1, 0, 1});
            r.colourLayout = false;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 11:
        case 12:
        case 25:
        case 30:
            r = Apply({1, 1, 1, 1, 1, 0, 0});
            break;
        case 9:
        case 10:
            r = Apply({1, 1, 1, 1, 1, kKeep, 0});
            break;
        case 13:
        case 24:
            r = Apply({1, 1, 1, 1, 1, kKeep, 0});
            captions("light_set_clockwise_text", "light_set_anticlockwise_text");
            break;
        // The caption order is the reverse of effect 29's: here "down to up" is first, there it is
        // second.
        case 14:
            r = Apply({0, 0, 0, 1, 1, kKeep, 0});
            r.colourLayout = false;
            captions("light_set_down_to_up_text", "light_set_up_to_down_text");
            break;
        case 15:
        case 26:
            r = Apply({0, 0, 0, 1, 1, 0, 0});
            r.colourLayout = false;
            break;
        case 16:
            r = Apply({1, 1, 1, 1, 0, 0, 0});
            break;
        case 17:
            r = Apply({0, 0, 0, 1, 1, 0, 0});
            r.speedShown = false;
            r.zzccShown = true;
            r.colourLayout = false;
            break;
        // Direction is switched on explicitly here, where the other keyboard cases pass 0 or
        // kKeep.
        case 18:
            r = Apply({0, 0, 0, 1, 0, 1, 0});
            r.colourLayout = false;
            captions("light_set_outside_to_inside_text", "light_set_inside_to_outside_text");
            break;
        case 19:
            r = Apply({0, 1, 1, 1, 0, 0, 0});
            r.speedShown = false;
            r.customShown = true;
            break;
        case 20:
            r = Apply({0, 0, 0, 0, 0, 0, 1});
            r.colourLayout = false;
            break;
        case 21:
            r = Apply({1, 1, 1, 1, 0, kKeep, 0});
            r.speedShown = false;
            r.audioShown = true;
            r.colourTab = 1;
            break;
        case 22:
            r = Apply({0, 0, 0, 1, 0, 0, 0});
            r.colourLayout = false;
            break;
        case 27:
            r = Apply({0, 0, 0, 1, 1, 0, 0});
            break;
        case 29:
            r = Apply({1, 1, 1, 1, 1, kKeep, 0});
            captions("light_set_up_to_down_text", "light_set_down_to_up_text");
            break;
        default:
            r = Apply(kOther);
            break;
    }
    return r;
}

// Effect of each common number 0-4, per kind.
constexpr std::array<int, 5> kKeyboardCommon = {2, 1, 23, 3, 20};
// The index is the common number and the value is this kind's effect. Common number 1 is effect 3
// here but effect 1 on the keyboard, so effect numbers cannot be carried from one kind to another
// directly.
constexpr std::array<int, 5> kMouseCommon = {2, 3, 4, 1, 9};
constexpr std::array<int, 5> kPadCommon = {2, 3, 4, 1, 8};

// Returns nullptr for kinds without common numbers. That includes kind 4, although it shares the
// pad's rules in RulesFor.
const std::array<int, 5>* CommonTable(int kind) {
    switch (static_cast<LightPanelKind>(kind)) {
        case LightPanelKind::kKeyboard:
            return &kKeyboardCommon;
        case LightPanelKind::kMouse:
            return &kMouseCommon;
        case LightPanelKind::kMousePad:
        case LightPanelKind::kHeadset:
            return &kPadCommon;
        default:
            return nullptr;
    }
}

}  // namespace

// Device 1 and any number not listed, negative ones included, count as the mouse.
int LightPanelKindOfDevice(int deviceNumber) {
    switch (deviceNumber) {
        case 0:
            return static_cast<int>(LightPanelKind::kKeyboard);
        case 2:
            return static_cast<int>(LightPanelKind::kMousePad);
        case 3:
            return static_cast<int>(LightPanelKind::kHeadset);
        default:
            return static_cast<int>(LightPanelKind::kMouse);
    }
}

// A kind outside the enumeration matches no case and reaches the final return, which gives the
// rules of kOther.
LightPanelRules RulesFor(int kind, int effect) {
    switch (static_cast<LightPanelKind>(kind)) {
        case LightPanelKind::kKeyboard:
            return KeyboardRules(effect);
        case LightPanelKind::kMouse:
            return Apply(MouseRow(effect));
        case LightPanelKind::kMousePad:
        case LightPanelKind::kKind4:
        case LightPanelKind::kHeadset:
            return Apply(PadRow(effect));
        case LightPanelKind::kKind5:
            return Apply(Kind5Row(effect));
    }
    return Apply(kOther);
}

// Empty text or any character other than a digit gives 0, and numbers above 255 give 255.
// `rewrite` tells whether the text differs from the accepted value: "300" becomes "255" and "007"
// becomes "7", both with rewrite set, while "128" stays as it is.
ColourEditValue ParseColourEdit(std::string_view text) {
    ColourEditValue v;
    bool number = !text.empty();
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            number = false;
            // Once the value has passed 255 it is held at 256, which still counts as too large
            // below: "9999" runs 9, 99, 999, 256 and ends as 255.
            break;
        }
        // Saturates early so that a long run of digits cannot overflow.
        value = value > 255 ? 256 : value * 10 + unsigned(c - '0');
    }
    v.value = number ? static_cast<uint8_t>(value > 255 ? 255 : value) : 0;
    v.shown = std::to_string(v.value);
    v.rewrite = v.shown != text;
    return v;
}

// The inverse of EffectOfCommon: keyboard effect 23 gives 2. An effect outside the kind's table
// gives nullopt.
std::optional<int> CommonEffectOf(int kind, int effect) {
    if (const auto* table = CommonTable(kind)) {
        for (size_t i = 0; i < table->size(); ++i) {
            if ((*table)[i] == effect) {
                return static_cast<int>(i);
            }
        }
    }
    return std::nullopt;
}

std::optional<int> EffectOfCommon(int kind, int common) {
    const auto* table = CommonTable(kind);
    // The null test must come first because the size is read through the pointer. Negative numbers
    // are refused before the cast to size_t would turn them into huge indexes.
    if (table == nullptr || common < 0 || common >= static_cast<int>(table->size())) {
        return std::nullopt;
    }
    return (*table)[static_cast<size_t>(common)];
}

}  // namespace m640::lighting
