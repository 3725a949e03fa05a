// The mouse's key table: which slot each of its eleven buttons has, and the
// image written back with the profile's assignments and the macros they use.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "profiles/profile_records.h"

namespace m640::devices::mouse {

inline constexpr size_t kButtonCount = 11;
inline constexpr size_t kKeyTableSize = 512;
inline constexpr size_t kSlotSize = 3;
inline constexpr size_t kMaxSlots = kKeyTableSize / kSlotSize;  // 170
inline constexpr uint8_t kNoSlot = 0xAA;                        // the button is not on this mouse
inline constexpr uint8_t kMacroType = 0x70;
inline constexpr uint8_t kMacroRepeatType = 0x71;

using KeyTableImage = std::array<uint8_t, kKeyTableSize>;
using ButtonSlots = std::array<uint8_t, kButtonCount>;

// The factory assignment of each button picture key_0 … key_10, by which
// its slot is found in the table the mouse holds.
const std::array<std::array<uint8_t, kSlotSize>, kButtonCount>& StandardButtons();

// The slot of each button among the first `slotCount` slots (held to what
// the image holds): the first slot holding its factory assignment that no
// other button has taken, kNoSlot when there is none.
ButtonSlots MapButtons(const KeyTableImage& table, size_t slotCount);

// The mouse always keeps a primary (left) button: when none of the buttons
// that `present` marks plays it, the first of them whose default plays it
// gets it back (a profile made elsewhere, a default or an imported one, may
// have none). True when `buttons` changed.
bool KeepPrimaryButton(std::vector<profiles::KeyAssignItem>& buttons,
                       const std::array<bool, kButtonCount>& present);
// The same with every button present.
bool KeepPrimaryButton(std::vector<profiles::KeyAssignItem>& buttons);

struct KeyTableWrite {
    KeyTableImage image{};
    // Indices into the macro list of the macros the buttons use, in the
    // order the image numbers them.
    std::vector<int> macros;
};

// The image to write: `base` (the table last read) with each present
// button's current assignment in its slot. A macro assignment is numbered
// by its place among the macros used; one whose macro is not in the list
// (of `macroCount` macros) puts the button back to its default. `buttons`
// holds the assignments in button order; missing ones leave their slots. The
// image always keeps a primary button (KeepPrimaryButton).
KeyTableWrite BuildKeyTable(const KeyTableImage& base, const ButtonSlots& buttonSlots,
                            const std::vector<profiles::KeyAssignItem>& buttons, size_t macroCount);

}  // namespace m640::devices::mouse
