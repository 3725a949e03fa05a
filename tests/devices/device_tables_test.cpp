/*
 * Checks that the device tables agree with one another: the kind that each row of the
 * supported-device table belongs to, the row a receiver slot stands for, and the 1024-byte record
 * that lists the devices. The expected values are literal row numbers, so a reordered table fails
 * here first. The tables are shared by the whole process, and the last test changes the headset's
 * ids in them through SetHeadsetIdentity, so it must put them back to zero for whatever runs after
 * it.
 */
#include "devices/device_tables.h"

#include <gtest/gtest.h>

namespace m640::devices {
namespace {

TEST(DeviceTables, EverySupportedSlotFindsItsKind) {
    const auto& rows = devlink::SupportedDeviceTable();
    struct Expect {
        size_t row;
        DeviceKind kind;
    };
    for (const Expect& e :
         {Expect{0, kKindKeyboard}, Expect{1, kKindKeyboard}, Expect{2, kKindKeyboard},
          Expect{3, kKindKeyboard}, Expect{4, kKindMouse}, Expect{5, kKindMouse},
          Expect{6, kKindMouse}, Expect{7, kKindMouse}, Expect{8, kKindMousePad},
          Expect{9, kKindMousePad}, Expect{10, kKindHeadset}}) {
        SCOPED_TRACE(e.row);
        const auto kind = DeviceKindForSlot(rows[e.row]);
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(*kind, e.kind);
    }
    // A vendor the table does not hold must give no kind at all, not a default one.
    devlink::DeviceIdentity foreign;
    foreign.vendorId = 0x1234;
    EXPECT_FALSE(DeviceKindForSlot(foreign).has_value());
}

TEST(DeviceTables, ReceiverSlotsMapToTheirCablePartner) {
    const auto& rows = devlink::SupportedDeviceTable();
    for (size_t receiver : {2u, 3u, 6u, 7u}) {
        devlink::DeviceIdentity slot = rows[receiver];
        // The slot now differs from its table row by its path, as a plugged device would; the
        // partner must still be found.
        slot.path = "virtual/x";
        EXPECT_TRUE(ObjectIdentityForSlot(slot) == rows[rows[receiver].partnerIndex]);
    }
    // A cable slot keeps its own identity, path included.
    devlink::DeviceIdentity cable = rows[4];
    cable.path = "p";
    EXPECT_EQ(ObjectIdentityForSlot(cable).path, "p");
    EXPECT_EQ(DevicePageTable()[kKindKeyboard].keyCount, 170u);
    EXPECT_EQ(DeviceOptionTable()[kKindMouse].deviceNumber, 1);
}

TEST(DeviceTables, DeviceListRecord) {
    const auto record = BuildDeviceListRecord({2, 3, 0, 2});
    ASSERT_EQ(record.size(), 1024u);
    // Puts four bytes together, lowest first: 0F 32 00 00 gives 0x320F.
    auto word = [&record](size_t i) {
        return record[4 * i] | (record[4 * i + 1] << 8) | (record[4 * i + 2] << 16) |
               (record[4 * i + 3] << 24);
    };
    EXPECT_EQ(word(0), 2);
    EXPECT_EQ(word(1), 3);
    EXPECT_EQ(word(3), 2);
    EXPECT_EQ(word(4), 4);
    // Mouse first: 0x320F, 0x221C, type 2; the headset last with zero ids.
    EXPECT_EQ(word(5), 0x320F);
    EXPECT_EQ(word(6), 0x221C);
    EXPECT_EQ(word(7), 2);
    // Each device takes three words (vendor, product, type) from word 5 on, so the fourth starts
    // at 5 + 3 × 3 = 14 and word 17 is the first one past the list.
    EXPECT_EQ(word(14), 0);
    EXPECT_EQ(word(16), 7);
    EXPECT_EQ(word(17), 0);
}

// Set at start-up, the headset's identity reaches the window's table, the
// slot mapping and the list sent to other programs, all from one setter.
TEST(DeviceTables, TheHeadsetRowsFollowTheHeadsetIdentity) {
    // The destructor resets the ids however the test is left, so a failure here cannot spill into
    // other tests.
    struct Restore {
        ~Restore() { devlink::SetHeadsetIdentity(0, 0); }
    } restore;
    devlink::SetHeadsetIdentity(0x1234, 0x5678);
    const DeviceOptionRow& option = DeviceOptionTable()[kKindHeadset];
    EXPECT_EQ(option.vendorId, 0x1234);
    EXPECT_EQ(option.productId, 0x5678);
    EXPECT_EQ(option.deviceType, devlink::DEVTYPE_HEADSET);
    const devlink::DeviceIdentity& row = devlink::SupportedDeviceTable()[devlink::kHeadsetRow];
    EXPECT_EQ(row.vendorId, 0x1234);
    EXPECT_EQ(row.productId, 0x5678);
    EXPECT_EQ(DeviceKindForSlot(row), kKindHeadset);
    const auto record = BuildDeviceListRecord({2, 3, 0, 2});
    // Word 14 starts at byte 56; 0x1234 is stored there as 34 12.
    EXPECT_EQ(record[4 * 14], 0x34);
    EXPECT_EQ(record[4 * 14 + 1], 0x12);
    EXPECT_EQ(record[4 * 15], 0x78);
    EXPECT_EQ(record[4 * 15 + 1], 0x56);

    // Back to none: the rows say so again.
    devlink::SetHeadsetIdentity(0, 0);
    EXPECT_EQ(DeviceOptionTable()[kKindHeadset].vendorId, 0);
    EXPECT_EQ(DeviceOptionTable()[kKindHeadset].productId, 0);
}

}  // namespace
}  // namespace m640::devices
