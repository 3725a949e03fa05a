// The mouse's buttons found in its key table, and the table written back.
#include "devices/mouse/mouse_keys.h"

#include <gtest/gtest.h>

namespace m640::devices::mouse {
namespace {

void Put(KeyTableImage& table, size_t slot, std::array<uint8_t, 3> triple) {
    std::copy(triple.begin(), triple.end(), table.begin() + slot * kSlotSize);
}

profiles::KeyAssignItem Assign(std::array<uint8_t, 3> current, std::array<uint8_t, 3> def) {
    profiles::KeyAssignItem item;
    item.Current() = {0, current[0], current[1], current[2], 0};
    item.Default() = {0, def[0], def[1], def[2], 0};
    return item;
}

TEST(MouseKeyTable, ButtonsAreFoundByTheirFactoryAssignmentEachInASlotOfItsOwn) {
    KeyTableImage table{};
    table.fill(0xFF);
    const auto& std = StandardButtons();
    // Buttons 0-9 in reverse order in slots 0-9; button 10 is missing; the
    // left button's assignment also sits in slot 12, and the right button's
    // only past the slots the mouse says it has.
    for (size_t b = 0; b < 10; ++b) {
        Put(table, 9 - b, std[b]);
    }
    Put(table, 12, std[0]);
    Put(table, 1, {0, 0, 0});  // the slot of button 8 holds something else
    Put(table, 20, std[8]);
    const ButtonSlots slots = MapButtons(table, 20);
    EXPECT_EQ(slots[0], 9);
    EXPECT_EQ(slots[1], 8);
    EXPECT_EQ(slots[9], 0);
    EXPECT_EQ(slots[8], kNoSlot);  // slot 20 is not one of the 20 slots
    EXPECT_EQ(slots[10], kNoSlot);
    EXPECT_EQ(MapButtons(table, 21)[8], 20);
    // A table whose every slot holds the left button gives it one slot only.
    KeyTableImage same{};
    for (size_t s = 0; s < kMaxSlots; ++s) {
        Put(same, s, std[0]);
    }
    const ButtonSlots one = MapButtons(same, 1000);  // held to the image
    EXPECT_EQ(one[0], 0);
    for (size_t b = 1; b < kButtonCount; ++b) {
        EXPECT_EQ(one[b], kNoSlot);
    }
}

TEST(MouseKeyTable, WrittenWithTheAssignmentsAndTheMacrosTheyUse) {
    KeyTableImage base{};
    base.fill(0x5A);
    ButtonSlots slots;
    slots.fill(kNoSlot);
    slots[0] = 4;
    slots[1] = 0;
    slots[2] = 7;
    slots[3] = 2;
    std::vector<profiles::KeyAssignItem> buttons(kButtonCount, Assign({9, 9, 9}, {1, 1, 1}));
    buttons[0] = Assign({kMacroType, 3, 1}, {0x10, 1, 0});        // macro 3: first used
    buttons[1] = Assign({0x10, 1, 0}, {0x10, 2, 0});              // the primary button, moved
    buttons[2] = Assign({kMacroRepeatType, 3, 5}, {0x10, 4, 0});  // macro 3 again
    buttons[3] = Assign({kMacroType, 8, 0}, {0x10, 0x10, 0});     // no macro 8: back to default
    const KeyTableWrite w = BuildKeyTable(base, slots, buttons, 5);
    EXPECT_EQ(w.macros, (std::vector<int>{3}));
    auto slot = [&](size_t s) {
        return std::array<uint8_t, 3>{w.image[s * 3], w.image[s * 3 + 1], w.image[s * 3 + 2]};
    };
    EXPECT_EQ(slot(4), (std::array<uint8_t, 3>{kMacroType, 0, 1}));
    EXPECT_EQ(slot(0), (std::array<uint8_t, 3>{0x10, 1, 0}));
    EXPECT_EQ(slot(7), (std::array<uint8_t, 3>{kMacroRepeatType, 0, 5}));
    EXPECT_EQ(slot(2), (std::array<uint8_t, 3>{0x10, 0x10, 0}));
    // Slots of no button keep what the mouse had.
    EXPECT_EQ(slot(1), (std::array<uint8_t, 3>{0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(w.image[kKeyTableSize - 1], 0x5A);
}

TEST(MouseKeyTable, TheMouseAlwaysKeepsAPrimaryButton) {
    const auto& std = StandardButtons();
    const std::array<uint8_t, 3> letterA = {0x20, 0x00, 0x04};
    ButtonSlots slots;
    for (size_t b = 0; b < kButtonCount; ++b) {
        slots[b] = static_cast<uint8_t>(b);
    }
    struct Case {
        const char* what;
        std::array<uint8_t, 3> button0, button1;
        std::array<uint8_t, 3> slot0;  // what the image gives button 0
    };
    const Case cases[] = {
        {"left moved to a letter, none left", letterA, std[1], std[0]},
        {"left moved to the right button", letterA, std[0], letterA},
        {"untouched", std[0], std[1], std[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<profiles::KeyAssignItem> buttons;
        for (size_t b = 0; b < kButtonCount; ++b) {
            buttons.push_back(Assign(std[b], std[b]));
        }
        buttons[0] = Assign(c.button0, std[0]);
        buttons[1] = Assign(c.button1, std[1]);
        const KeyTableWrite w = BuildKeyTable(KeyTableImage{}, slots, buttons, 0);
        EXPECT_EQ((std::array<uint8_t, 3>{w.image[0], w.image[1], w.image[2]}), c.slot0);
    }
    // A mouse without button 0 in its table: nothing to give it back to.
    std::vector<profiles::KeyAssignItem> buttons(kButtonCount);
    buttons[0] = Assign(letterA, std[0]);
    std::array<bool, kButtonCount> present{};
    present.fill(true);
    present[0] = false;
    EXPECT_FALSE(KeepPrimaryButton(buttons, present));
    EXPECT_TRUE(KeepPrimaryButton(buttons));
    EXPECT_EQ(buttons[0].Current().code1, 0x01);
}

}  // namespace
}  // namespace m640::devices::mouse
