// The pad's lighting record against the virtual pad: decoded as the pad
// means it, and written over what was read, never over zeros.
#include "devices/mousepad/pad_protocol.h"

#include <gtest/gtest.h>

#include "devices.h"
#include "virtual_devices.h"

namespace m640::devices::mousepad {
namespace {

using devlink::CHidTransport;

keyboard::EffectList PadEffects() {
    return keyboard::EffectList::Load(M640_SOURCE_DIR "/data/DefaultData/default_light.json", 2);
}

class PadProtocolTest : public m640::testing::VirtualDeviceTest {
  protected:
    std::shared_ptr<sim::MousePadFirmware> Link(CHidTransport& t) {
        auto pad = Plug("mousepad").mousePad;
        EXPECT_TRUE(t.OpenLink(PadLink()).Ok());
        return pad;
    }
};

TEST(PadRecord, BytesBothWays) {
    const keyboard::EffectList effects = PadEffects();
    struct Case {
        uint8_t selectItem, light, speed;
        uint8_t effectByte, speedByte;
    };
    const Case cases[] = {
        {3, 4, 4, 3, 1},    // speed 4 is byte 1
        {8, 0, 0, 8, 5},    // speed 0 is byte 5
        {9, 2, 2, 0, 3},    // an effect past the pad's is its first
        {200, 9, 9, 0, 1},  // levels held to 4
    };
    PadRecord base{};
    for (size_t i = 0; i < base.size(); ++i) {
        base[i] = static_cast<uint8_t>(0xA0 + i);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selectItem);
        profiles::LightInfoRecord light;
        light.selectItem = c.selectItem;
        light.light = c.light;
        light.speed = c.speed;
        light.fx = 1;
        light.multiColor = 1;
        light.red = 1, light.green = 2, light.blue = 3;
        const PadRecord r = BuildPadRecord(base, light, effects);
        EXPECT_EQ(r[1], c.effectByte);
        EXPECT_EQ(r[2], std::min<uint8_t>(c.light, 4));
        EXPECT_EQ(r[3], c.speedByte);
        EXPECT_EQ(r[4], 1);
        EXPECT_EQ(r[5], 1);
        EXPECT_EQ((std::array<uint8_t, 3>{r[6], r[7], r[8]}), (std::array<uint8_t, 3>{1, 2, 3}));
        // The pad's own bytes are as it gave them.
        EXPECT_EQ(r[0], base[0]);
        for (size_t i = 9; i < r.size(); ++i) {
            EXPECT_EQ(r[i], base[i]) << i;
        }
        const profiles::LightInfoRecord back = DecodePadRecord(r, effects, {});
        EXPECT_EQ(back.speed, std::min<uint8_t>(c.speed, 4));
        EXPECT_EQ(back.selectItem, c.selectItem > 8 ? 0 : c.selectItem);
    }
    // A code the list does not hold keeps the profile's effect; the preview
    // plays the pad's code.
    PadRecord foreign{};
    foreign[1] = 0x33;
    foreign[3] = 0;  // read as speed 5: held to 4
    profiles::LightInfoRecord mine;
    mine.selectItem = 2;
    const profiles::LightInfoRecord got = DecodePadRecord(foreign, effects, mine);
    EXPECT_EQ(got.selectItem, 2);
    EXPECT_EQ(got.speed, 4);
    EXPECT_EQ(PreviewEffectOf(foreign, effects), 0x33);
}

TEST_F(PadProtocolTest, AWriteBeforeAnyReadReadsTheSlotFirst) {
    CHidTransport t(Bus());
    auto fw = Link(t);
    {
        std::lock_guard lock(fw->Mutex());
        fw->config[0] = 1;
        for (size_t i = 64 + 9; i < 64 + 21; ++i) {
            fw->config[i] = 0x5A;  // the pad's own bytes of slot 1
        }
        fw->config[9] = 0x6B;  // and of slot 0
    }
    PadState s;
    ASSERT_TRUE(ReadPadInfo(t, s).Ok());
    profiles::LightInfoRecord light;
    light.selectItem = 7;
    light.red = 0x40;
    ASSERT_TRUE(WritePadMode(t, s, light, PadEffects()).Ok());
    std::lock_guard lock(fw->Mutex());
    // Slot 0 gets the lighting over the bytes read from the slot in use.
    EXPECT_EQ(fw->config[0], 0);
    EXPECT_EQ(fw->config[1], 7);
    EXPECT_EQ(fw->config[6], 0x40);
    for (size_t i = 9; i < 21; ++i) {
        EXPECT_EQ(fw->config[i], 0x5A) << i;
    }
    EXPECT_FALSE(fw->sessionOpen);
}

TEST_F(PadProtocolTest, AFailedReadWritesNothing) {
    CHidTransport t(Bus());
    auto fw = Link(t);
    {
        std::lock_guard lock(fw->Mutex());
        fw->faults.dropReplies = 1;
    }
    fw->ClearRequests();
    PadState s;
    EXPECT_FALSE(WritePadMode(t, s, profiles::LightInfoRecord{}, PadEffects()).Ok());
    EXPECT_FALSE(s.record.has_value());
    for (const devlink::Frame& f : fw->Requests()) {
        EXPECT_NE(f[3], devlink::kCmdWriteData);
    }
}

}  // namespace
}  // namespace m640::devices::mousepad
