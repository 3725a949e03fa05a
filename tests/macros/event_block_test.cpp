// The event block of the keyboard's macros and the mouse's macros and fire
// keys, byte by byte.
#include "macros/event_block.h"

#include <gtest/gtest.h>

namespace m640::macros {
namespace {

TEST(EventBlock, LaysOutHeaderOffsetsAndRecords) {
    const MacroEvent press{true, macros::kKindKey, 0x04, 300};
    const MacroEvent release{false, macros::kKindKey, 0x04, 0};
    const MacroEvent click{true, macros::kKindMouseButton, 1, 10};
    const auto block = BuildEventBlock({{press, release}, {}, {click}});
    ASSERT_TRUE(block);
    // 16 + 2 × 3 offsets + 3 record heads of 4 + 3 events of 4.
    const std::vector<uint8_t> expected = {
        0xAA, 0x55, 46, 0, 3,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,  // header
        22,   0,    34, 0, 38,   0,                                                     // offsets
        2,    0,    0,  0, 0x2C, 0x01, 0x8A, 0x04, 0x00, 0x00, 0x0A, 0x04,  // two key events
        0,    0,    0,  0,                                                  // an empty record
        1,    0,    0,  0, 10,   0,    0x81, 1};                            // a left click
    EXPECT_EQ(*block, expected);

    EXPECT_EQ(BuildEventBlock({})->size(), kEventBlockHeader);
    EXPECT_EQ(EventBlockSize({{press, release}, {}, {click}}), 46u);
    // Past what 16-bit lengths hold: nothing, rather than a cut block.
    EXPECT_FALSE(BuildEventBlock({std::vector<MacroEvent>(16400, click)}));
}

}  // namespace
}  // namespace m640::macros
