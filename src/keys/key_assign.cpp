/*
 * Translates between a key's function code (a type and two code bytes) and the state of the key
 * set panel. ShowFunction picks the category from the type and unpacks the bytes into that
 * category's fields; BuildFunction packs them again, starting from the key's current function so
 * that an incomplete choice changes nothing. List categories go through the function tables by
 * index. Key names go through textOf both ways, so a name shown is found again only while textOf
 * gives the same texts.
 */
#include "keys/key_assign.h"

#include <cctype>
#include <span>

#include "profiles/string_util.h"

namespace m640::keys {

namespace {

// The entry of a list whose function equals `f`, -1 when none does.
int IndexOf(std::span<const NamedFunction> list, FunctionCode f) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].function == f) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The function of entry `index`, none for no selection.
std::optional<FunctionCode> EntryOf(std::span<const NamedFunction> list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        return std::nullopt;
    }
    return list[static_cast<size_t>(index)].function;
}

std::string NameOfRow(size_t row, const TextOf& textOf) {
    return textOf(KeyTable()[row].name);
}

// Sorts a keyboard function by code1: 0 is a plain key, values up to kModLeftWin are left
// modifiers with or without a key, and anything higher is looked up in the shortcut list, with -1
// selected when it is not there.
void ShowKeyboardFunction(KeyPanelState& s, FunctionCode f, const TextOf& textOf) {
    const auto table = KeyTable();
    if (f.code1 == 0) {
        s.category = kCatKeyboard;
        if (const auto row = FindKeyRow(f)) {
            s.modifier = 0;
            s.keyText = NameOfRow(*row, textOf);
        } else {
            s.modifier = -1;
            s.keyText.clear();
        }
        return;
    }
    if (f.code1 <= kModLeftWin) {
        s.category = kCatKeyboard;
        // One left modifier selects its option; a combination shows none.
        s.modifier = 0;
        for (size_t r = 0; r < 4; ++r) {
            if (table[r].function.code1 == f.code1) {
                s.modifier = static_cast<int>(r) + 1;
            }
        }
        s.keyText.clear();
        // Searches plain keys by code2 alone, since code1 holds the modifiers here; the name stays
        // empty when no row matches.
        for (size_t r = kModifierRows; r < table.size(); ++r) {
            const FunctionCode& k = table[r].function;
            if (k.type == KF_KEYBOARD && k.code1 == 0 && k.code2 == f.code2) {
                s.keyText = NameOfRow(r, textOf);
                break;
            }
        }
        return;
    }
    s.category = kCatShortcut;
    s.shortcut = IndexOf(ShortcutFunctions(), f);
}

}  // namespace

long long ReadTypedNumber(std::string_view text) {
    size_t i = 0;
    // The cast matters: isspace and isdigit are undefined for negative char values.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // The limit is tested before multiplying, so v reaches at most 9,999,999,999,999 and cannot
    // overflow. Further digits set it back to the limit, which is still far above the panel's
    // ranges, so Clamp gives their high end.
    constexpr long long kSaturated = 1'000'000'000'000LL;
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v >= kSaturated ? kSaturated : v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

FunctionCode CodeOf(const profiles::KeyFunction& f) {
    return {f.type, f.code1, f.code2};
}

FunctionCode OwnFunction(const profiles::KeyAssignItem& item) {
    const FunctionCode factory = CodeOf(item.functions[0]);
    return factory == FunctionCode{} ? CodeOf(item.Default()) : factory;
}

void ShowFunction(KeyPanelState& s, FunctionCode f, FunctionCode def, size_t macroCount,
                  const TextOf& textOf) {
    // Tested before the type, so a key whose default is a keyboard or mouse function shows the
    // default category rather than that function's own page.
    if (f == def) {
        s.category = kCatDefault;
        return;
    }
    switch (f.type) {
        case KF_NONE:
            s.category = kCatDefault;
            break;
        case KF_MOUSE_BUTTON:
            s.category = kCatMouseButton;
            s.mouseButton = IndexOf(MouseButtonFunctions(), f);
            break;
        case KF_MOUSE_SWING:
            s.category = kCatSwing;
            // Delay is the high four bits and speed the low four: 0x3A is delay 3, speed 10.
            s.swingDelay = f.code1 >> 4;
            s.swingSpeed = f.code1 & 0x0F;
            // Bit 7 is the direction and the rest the count: 0x85 is direction 1, count 5.
            s.swingDirection = (f.code2 & 0x80) != 0 ? 1 : 0;
            s.swingCount = f.code2 & 0x7F;
            break;
        case KF_MOUSE_WHEEL:
            s.category = kCatWheel;
            s.wheelDelay = f.code1 >> 4;
            s.wheelSpeed = f.code1 & 0x0F;
            // The second direction stores the count negated.
            s.wheelDirection = (f.code2 & 0x80) != 0 ? 1 : 0;
            // 0xFB has bit 7 set and 123 below it, so the count is 128 - 123 = 5.
            s.wheelCount = s.wheelDirection == 1 ? 128 - (f.code2 & 0x7F) : f.code2;
            break;
        case KF_DPI:
            s.category = kCatDpi;
            s.dpi = IndexOf(DpiFunctions(), f);
            break;
        case KF_FIRE:
            s.category = kCatFire;
            s.fireInterval = f.code1;
            s.fireCount = f.code2;
            break;
        case KF_KEYBOARD:
            ShowKeyboardFunction(s, f, textOf);
            break;
        case KF_MEDIA:
            s.category = kCatMedia;
            s.media = IndexOf(MediaFunctions(), f);
            break;
        case KF_SYSTEM:
            s.category = kCatSystem;
            s.system = IndexOf(SystemFunctions(), f);
            break;
        case KF_MACRO:
            s.category = kCatMacro;
            if (f.code1 >= macroCount) {
                s.macro = -1;
                s.macroMode = -1;
            } else {
                s.macro = f.code1;
                // A mode byte of 4 or more selects nothing here, because option 4 stands for the
                // separate type KF_MACRO_COUNT.
                s.macroMode = f.code2 < kMacroModeCount ? f.code2 : -1;
            }
            s.macroRepeatShown = false;
            break;
        case KF_MACRO_COUNT:
            s.category = kCatMacro;
            s.macro = f.code1 < macroCount ? f.code1 : -1;
            s.macroMode = kMacroModeCount;
            s.macroRepeat = f.code2;
            s.macroRepeatShown = true;
            break;
        case KF_GUN:
            s.category = kCatGun;
            s.gun = IndexOf(GunFunctions(), f);
            break;
        case KF_SHORTCUT:
            s.category = kCatShortcut;
            // With no entry selected, BuildFunction leaves the key's current function alone.
            s.shortcut = -1;
            break;
        default:
            s.category = kCatNone;
            break;
    }
}

std::optional<size_t> FindTypedKey(std::string_view text, const TextOf& textOf) {
    const auto table = KeyTable();
    for (size_t r = 0; r < kTypedKeyRows; ++r) {
        // Exact and case-sensitive, so callers trim first; where two rows show the same name, the
        // lower row wins.
        if (table[r].function.type == KF_KEYBOARD && textOf(table[r].name) == text) {
            return r;
        }
    }
    return std::nullopt;
}

profiles::KeyFunction BuildFunction(KeyPanelState& s, const profiles::KeyAssignItem& item,
                                    size_t macroCount, const TextOf& textOf) {
    profiles::KeyFunction out = item.Current();
    auto set = [&out](FunctionCode c) {
        out.type = c.type;
        out.code1 = c.code1;
        out.code2 = c.code2;
    };
    // An empty optional, from a list with no valid selection, leaves `out` as Current() gave it.
    auto setEntry = [&set](std::optional<FunctionCode> c) {
        if (c) {
            set(*c);
        }
    };
    switch (s.category) {
        case kCatNone:
            break;  // nothing the panel can edit
        case kCatMouseButton:
            setEntry(EntryOf(MouseButtonFunctions(), s.mouseButton));
            break;
        case kCatSwing: {
            // Clamped in the state first, so the panel and the code agree and the byte casts below
            // lose nothing: a typed count of 300 becomes 127, where a bare cast would give 44.
            s.swingDelay = kNibbleRange.Clamp(s.swingDelay);
            s.swingSpeed = kNibbleRange.Clamp(s.swingSpeed);
            s.swingCount = kSwingCountRange.Clamp(s.swingCount);
            const auto count = static_cast<uint8_t>(s.swingCount);
            set({KF_MOUSE_SWING, static_cast<uint8_t>(s.swingDelay << 4 | s.swingSpeed),
                 static_cast<uint8_t>(s.swingDirection == 1 ? count | 0x80 : count)});
            break;
        }
        case kCatWheel: {
            s.wheelDelay = kNibbleRange.Clamp(s.wheelDelay);
            s.wheelSpeed = kNibbleRange.Clamp(s.wheelSpeed);
            s.wheelCount = kWheelCountRange.Clamp(s.wheelCount);
            // In the second direction 5 is stored as (128 - 5) | 0x80 = 0xFB, which is -5 as a
            // signed byte and what ShowFunction turns back into 5.
            const int count = s.wheelCount;
            set({KF_MOUSE_WHEEL, static_cast<uint8_t>(s.wheelDelay << 4 | s.wheelSpeed),
                 static_cast<uint8_t>(s.wheelDirection == 1 ? (128 - count) | 0x80 : count)});
            break;
        }
        case kCatDpi:
            setEntry(EntryOf(DpiFunctions(), s.dpi));
            break;
        case kCatFire:
            s.fireInterval = kFireIntervalRange.Clamp(s.fireInterval);
            s.fireCount = kFireCountRange.Clamp(s.fireCount);
            set({KF_FIRE, static_cast<uint8_t>(s.fireInterval), static_cast<uint8_t>(s.fireCount)});
            break;
        case kCatKeyboard: {
            const int option = s.modifier < kModifierOptions ? s.modifier : 0;
            // Options 1 to 4 become single bits 1, 2, 4 and 8; none (0) and no selection (-1) both
            // give 0.
            const auto code1 = static_cast<uint8_t>(option <= 0 ? 0 : 1 << (option - 1));
            uint8_t code2 = out.code2;
            const std::string_view name = profiles::Trim(s.keyText);
            // No key beside the modifier: option 1 with empty text gives code1 1 and code2 0.
            // "null" matches in any case, unlike the key names.
            if (name.empty() || profiles::EqualsIgnoreCase(name, "null")) {
                code2 = 0;
            } else if (const auto row = FindTypedKey(name, textOf)) {
                code2 = KeyTable()[*row].function.code2;
            }
            set({KF_KEYBOARD, code1, code2});
            break;
        }
        case kCatMedia:
            setEntry(EntryOf(MediaFunctions(), s.media));
            break;
        case kCatSystem:
            setEntry(EntryOf(SystemFunctions(), s.system));
            break;
        case kCatMacro:
            if (s.macro < 0 || static_cast<size_t>(s.macro) >= macroCount) {
                break;  // no macro chosen: the key keeps its function
            }
            // A given count needs its own type, as code2 then carries the count; for KF_MACRO the
            // same byte carries the mode.
            if (s.macroMode == kMacroModeCount) {
                s.macroRepeat = kMacroRepeatRange.Clamp(s.macroRepeat);
                set({KF_MACRO_COUNT, static_cast<uint8_t>(s.macro),
                     static_cast<uint8_t>(s.macroRepeat)});
            } else {
                // No mode selected (-1) is stored as mode 0.
                const int mode =
                    s.macroMode >= 0 && s.macroMode < kMacroModeCount ? s.macroMode : 0;
                set({KF_MACRO, static_cast<uint8_t>(s.macro), static_cast<uint8_t>(mode)});
            }
            break;
        case kCatGun:
            setEntry(EntryOf(GunFunctions(), s.gun));
            break;
        case kCatShortcut:
            setEntry(EntryOf(ShortcutFunctions(), s.shortcut));
            break;
        default:  // the default category, and any category this panel does not know
            set(CodeOf(item.Default()));
            break;
    }
    return out;
}

bool CaptureKey(KeyPanelState& s, size_t row, const TextOf& textOf) {
    // The row is checked first, which keeps the table lookup after it in range.
    if (row >= kTypedKeyRows || KeyTable()[row].function.type != KF_KEYBOARD) {
        return false;
    }
    s.category = kCatKeyboard;
    if (row < kModifierRows) {
        // Left and right modifiers share the four options.
        const size_t n = row + 1;
        // Rows 0 to 3 give n = 1 to 4 and so options 1 to 4. From row 4 the division adds the 1
        // that the remainder lost: row 5 has n = 6, giving 1 + 1 = 2, the same option as row 1.
        s.modifier = static_cast<int>(n % kModifierOptions + n / kModifierOptions);
        s.keyText.clear();
        return true;
    }
    // ShowFunction leaves -1 for a key it cannot find; a captured key needs a real option.
    if (s.modifier < 0) {
        s.modifier = 0;
    }
    s.keyText = NameOfRow(row, textOf);
    return true;
}

std::string FunctionText(FunctionCode f, const std::vector<std::string>& macroNames,
                         const TextOf& textOf) {
    const FunctionLabel label = NameFunction(f, macroNames);
    if (!label.literal.empty()) {
        return label.literal;
    }
    std::string text;
    for (const std::string& key : label.textKeys) {
        // The separator depends on the text so far, so a single name gets no "+" and two names
        // give the form "Ctrl+C".
        if (!text.empty()) {
            text += '+';
        }
        text += textOf(key.c_str());
    }
    return text;
}

}  // namespace m640::keys
