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
    for (const Expect& e : {Expect{0, kKindKeyboard}, Expect{1, kKindKeyboard},
                            Expect{2, kKindKeyboard}, Expect{3, kKindKeyboard},
                            Expect{4, kKindMouse}, Expect{5, kKindMouse}, Expect{6, kKindMouse},
                            Expect{7, kKindMouse}, Expect{8, kKindMousePad},
                            Expect{9, kKindMousePad}, Expect{10, kKindHeadset}}) {
        SCOPED_TRACE(e.row);
        const auto kind = DeviceKindForSlot(rows[e.row]);
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(*kind, e.kind);
    }
    devlink::DeviceIdentity foreign;
    foreign.vendorId = 0x1234;
    EXPECT_FALSE(DeviceKindForSlot(foreign).has_value());
}

TEST(DeviceTables, ReceiverSlotsMapToTheirCablePartner) {
    const auto& rows = devlink::SupportedDeviceTable();
    for (size_t receiver : {2u, 3u, 6u, 7u}) {
        devlink::DeviceIdentity slot = rows[receiver];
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

}  // namespace
}  // namespace m640::devices
