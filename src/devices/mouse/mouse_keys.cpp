/*
 * Matches the mouse's buttons to slots of its key table and turns a profile's assignments into an
 * image to write. MapButtons compares a table with the rows of StandardButtons, and the slots it
 * returns tell BuildKeyTable where each assignment goes. BuildKeyTable first runs
 * KeepPrimaryButton on its own copy of the assignments, so the caller's list stays as it was. One
 * button index serves the rows, the slots and the assignments alike.
 */
#include "devices/mouse/mouse_keys.h"

#include <algorithm>

namespace m640::devices::mouse {

const std::array<std::array<uint8_t, kSlotSize>, kButtonCount>& StandardButtons() {
    // Row 0 has to stay the left button: KeepPrimaryButton takes it as the pattern to look for.
    static const std::array<std::array<uint8_t, kSlotSize>, kButtonCount> kButtons = {{
        {0x10, 0x01, 0},
        {0x10, 0x02, 0},
        {0x10, 0x04, 0},
        {0x10, 0x10, 0},
        {0x10, 0x08, 0},
        {0x13, 0x01, 0},
        {0x13, 0x02, 0},
        {0x13, 0x03, 0},
        {0xA0, 0x1B, 0},
        {0x16, 0x90, 1},
        {0x14, 0x78, 2},
    }};
    return kButtons;
}

ButtonSlots MapButtons(const KeyTableImage& table, size_t slotCount) {
    // The last slot, 169, ends at byte 510, so the three-byte compare below stays inside the
    // image. kNoSlot is 170, so it can't be mistaken for a real slot.
    slotCount = std::min(slotCount, kMaxSlots);
    ButtonSlots slots;
    slots.fill(kNoSlot);
    std::array<bool, kMaxSlots> taken{};
    for (size_t b = 0; b < kButtonCount; ++b) {
        const auto& want = StandardButtons()[b];
        for (size_t s = 0; s < slotCount; ++s) {
            if (!taken[s] && std::equal(want.begin(), want.end(), table.begin() + s * kSlotSize)) {
                taken[s] = true;
                slots[b] = static_cast<uint8_t>(s);
                break;
            }
        }
    }
    return slots;
}

bool KeepPrimaryButton(std::vector<profiles::KeyAssignItem>& buttons,
                       const std::array<bool, kButtonCount>& present) {
    const auto& left = StandardButtons()[0];
    auto plays = [&left](const profiles::KeyFunction& f) {
        return f.type == left[0] && f.code1 == left[1] && f.code2 == left[2];
    };
    const size_t count = std::min(buttons.size(), kButtonCount);
    for (size_t b = 0; b < count; ++b) {
        if (present[b] && plays(buttons[b].Current())) {
            return false;
        }
    }
    for (size_t b = 0; b < count; ++b) {
        if (present[b] && plays(buttons[b].Default())) {
            // The copied default brings its own keyIndex, so the current one is saved and put
            // back.
            const uint16_t key = buttons[b].Current().keyIndex;
            buttons[b].Current() = buttons[b].Default();
            buttons[b].Current().keyIndex = key;
            return true;
        }
    }
    return false;
}

bool KeepPrimaryButton(std::vector<profiles::KeyAssignItem>& buttons) {
    std::array<bool, kButtonCount> all;
    all.fill(true);
    return KeepPrimaryButton(buttons, all);
}

KeyTableWrite BuildKeyTable(const KeyTableImage& base, const ButtonSlots& buttonSlots,
                            const std::vector<profiles::KeyAssignItem>& assigned,
                            size_t macroCount) {
    std::array<bool, kButtonCount> present{};
    for (size_t b = 0; b < kButtonCount; ++b) {
        // A button without a slot can't count as the primary one, since its assignment never
        // reaches the image.
        present[b] = buttonSlots[b] != kNoSlot && buttonSlots[b] < kMaxSlots;
    }
    std::vector<profiles::KeyAssignItem> buttons = assigned;
    (void)KeepPrimaryButton(buttons, present);
    KeyTableWrite out;
    out.image = base;
    for (size_t b = 0; b < kButtonCount && b < buttons.size(); ++b) {
        const uint8_t slot = buttonSlots[b];
        if (slot == kNoSlot || slot >= kMaxSlots) {
            continue;
        }
        profiles::KeyFunction f = buttons[b].Current();
        if (f.type == kMacroType || f.type == kMacroRepeatType) {
            if (f.code1 < macroCount) {
                // Macros are numbered by first use: buttons playing macros 7, 3 and 7 get 0, 1 and
                // 0, and the list becomes {7, 3}. The number is taken before push_back, which may
                // invalidate the iterator.
                const auto at = std::find(out.macros.begin(), out.macros.end(), f.code1);
                f.code1 = static_cast<uint8_t>(at - out.macros.begin());
                if (at == out.macros.end()) {
                    out.macros.push_back(buttons[b].Current().code1);
                }
            } else {
                f = buttons[b].Default();
            }
        }
        uint8_t* to = out.image.data() + size_t{slot} * kSlotSize;
        to[0] = f.type;
        to[1] = f.code1;
        to[2] = f.code2;
    }
    return out;
}

}  // namespace m640::devices::mouse
