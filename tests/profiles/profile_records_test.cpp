/*
 * Checks the byte layouts of the light, audio light, key function, key assignment and DPI stage
 * records and of a packed colour. The inputs mostly give neighbouring bytes different values, so a
 * swapped byte or a wrong shift shows up. Where a record can be rebuilt from its bytes, the result
 * is compared with the one it came from.
 */
#include "profiles/profile_records.h"

#include <gtest/gtest.h>

namespace m640::profiles {
namespace {

TEST(ProfileRecords, LightInfoWordsPackTheBytesInOrder) {
    // The lowest byte of a word comes first in the record: 0x44332211 gives selectItem 0x11 and fx
    // 0x44, and the second word carries on with multiColor 0x55.
    const LightInfoRecord r =
        LightInfoRecord::FromWords(0x44332211, 0x88776655, 0xCCBBAA99, 0xFFEEDD);
    EXPECT_EQ(r.selectItem, 0x11);
    EXPECT_EQ(r.fx, 0x44);
    EXPECT_EQ(r.multiColor, 0x55);
    EXPECT_EQ(r.blue, 0x88);
    EXPECT_EQ(r.reserved8, 0x99);
    EXPECT_EQ(r.zzccLedMode, 0xCC);
    EXPECT_EQ(r.customGroup, 0xDD);
    EXPECT_EQ(r.oldLedMode, 0xEE);
    EXPECT_EQ(r.reserved14, 0xFF);
    EXPECT_EQ(r.Words(), (std::array<uint32_t, 4>{0x44332211, 0x88776655, 0xCCBBAA99, 0xFFEEDD}));
    // Word D carries 24 bits only.
    EXPECT_EQ(LightInfoRecord::FromWords(0, 0, 0, 0xAB000000).Words()[3], 0u);
    EXPECT_EQ(LightInfoRecord::FromBytes(r.Bytes()), r);
}

TEST(ProfileRecords, AudioLightWordsAndLastByte) {
    const AudioLightRecord r = AudioLightRecord::FromWords(0x04030201, 0x08070605, 9);
    EXPECT_EQ(r.Bytes(), (std::array<uint8_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(r.audioMode, 1);
    EXPECT_EQ(r.fgBlue, 7);
    EXPECT_EQ(r.colorTypeFlags, 9);
}

TEST(ProfileRecords, KeyCodesPackAsTypeAndTwoCodes) {
    const struct {
        uint64_t packed;
        uint8_t type, code1, code2;
    } cases[] = {
        {0x200029, 0x20, 0x00, 0x29},
        {0xA01B00, 0xA0, 0x1B, 0x00},
        {0xD0A205, 0xD0, 0xA2, 0x05},
        {0x12FFA01B00, 0xA0, 0x1B, 0x00},  // bits above 23 are not part of a key code
    };
    for (const auto& c : cases) {
        // The cast already drops 0x12 from 0x12FFA01B00, so FromPacked itself has to ignore the
        // 0xFF left in bits 24 to 31.
        const KeyFunction f = KeyFunction::FromPacked(7, static_cast<uint32_t>(c.packed));
        EXPECT_EQ(f.keyIndex, 7);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.code1, c.code1);
        EXPECT_EQ(f.code2, c.code2);
        EXPECT_EQ(f.Packed(), c.packed & 0xFFFFFF);
    }
}

TEST(ProfileRecords, KeyAssignItemBytes) {
    KeyAssignItem item;
    // Three functions of six bytes fill the 18 bytes, so Current() starts at byte 6 and Default()
    // at byte 12. The first function is filled too, so the round trip at the end covers it.
    item.functions[0] = {0x0102, 1, 2, 3, 4};
    item.Current() = {0x0105, 0x20, 0x00, 0x29, 0};
    item.Default() = {0x0105, 0xA0, 0x1B, 0x00, 0};
    const std::array<uint8_t, 18> bytes = item.Bytes();
    // The current code sits at bytes 8-10, the default at 14-16.
    EXPECT_EQ(bytes[6], 0x05);
    EXPECT_EQ(bytes[7], 0x01);
    EXPECT_EQ(bytes[8], 0x20);
    EXPECT_EQ(bytes[10], 0x29);
    EXPECT_EQ(bytes[14], 0xA0);
    EXPECT_EQ(bytes[15], 0x1B);
    EXPECT_EQ(KeyAssignItem::FromBytes(bytes), item);
}

TEST(ProfileRecords, DpiStageBytesAreLittleEndian) {
    const DpiStageRecord stage{1, 0, 0x0123, 0x4567, 0xFF, 0x80, 0x01};
    const std::array<uint8_t, 9> bytes = stage.Bytes();
    EXPECT_EQ(bytes, (std::array<uint8_t, 9>{1, 0, 0x23, 0x01, 0x67, 0x45, 0xFF, 0x80, 0x01}));
    EXPECT_EQ(DpiStageRecord::FromBytes(bytes), stage);
}

TEST(ProfileRecords, CustomColourBytesAreRedGreenBlueAlpha) {
    // Red takes the lowest byte and alpha the highest.
    EXPECT_EQ(PackColor(0x11, 0x22, 0x33, 0x44), 0x44332211u);
}

}  // namespace
}  // namespace m640::profiles
