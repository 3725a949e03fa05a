// The live colour stream: the LED frame, its packets on each link, and the
// gate that drops packets while a command has the link.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devices/keyboard/keyboard_light_stream.h"

namespace m640::devices::keyboard {
namespace {

using devlink::Frame;
using lighting::PackLed;

TEST(KeyboardLightStream, PacketCountsAndLengthsByKeyCountAndLink) {
    struct Case {
        size_t keys;
        size_t packetSize;
        size_t packets;
        size_t lastLength;
    };
    // 170 keys: 510 bytes = 9 × 56 + 6 = 21 × 24 + 6. 104 keys: 312 bytes =
    // 5 × 56 + 32 = 13 × 24.
    for (const Case& c : {Case{170, 56, 10, 6}, Case{170, 24, 22, 6}, Case{104, 56, 6, 32},
                          Case{104, 24, 13, 24}}) {
        SCOPED_TRACE(testing::Message() << c.keys << " keys, " << c.packetSize << " a packet");
        const LedFrame frame{};
        const auto packets = StreamPackets(frame, c.keys, c.packetSize);
        ASSERT_EQ(packets.size(), c.packets);
        for (size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            const Frame& p = packets[i];
            const size_t offset = i * c.packetSize;
            EXPECT_EQ(p[devlink::kFrameCommand], 0x12);
            EXPECT_EQ(p[devlink::kFrameLength],
                      i + 1 == packets.size() ? c.lastLength : c.packetSize);
            EXPECT_EQ(p[devlink::kFrameOffsetLow], offset & 0xFF);
            EXPECT_EQ(p[devlink::kFrameOffsetHigh], offset >> 8);
        }
    }
}

TEST(KeyboardLightStream, AKeyCountPastTheFrameStillEndsAtFiveHundredAndTwelveBytes) {
    const LedFrame frame{};
    EXPECT_EQ(StreamPackets(frame, 255, 56).size(), 10u);  // 512 = 9 × 56 + 8
    EXPECT_EQ(StreamPackets(frame, 0, 56).size(), 0u);
    EXPECT_EQ(StreamPackets(frame, 2, 0).size(), 6u);  // held to one byte a packet
}

TEST(KeyboardLightStream, OnePacketByHand) {
    LedFrame frame{};
    frame[0] = 0xFE;
    // 04, checksum 0x12 + 0x06 + 0xFE = 0x116, command 12, 6 bytes at offset 0.
    const std::string expected =
        "04160112060000"
        "00"
        "fe0000000000" +
        std::string(100, '0');
    const auto packets = StreamPackets(frame, 2, 56);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(devlink::FrameToHex(packets[0].data()), expected);
}

TEST(KeyboardLightStream, AShortLastPacketKeepsTheBytesOfThePacketBefore) {
    LedFrame frame{};
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 7);
    }
    const auto packets = StreamPackets(frame, 170, 56);
    ASSERT_EQ(packets.size(), 10u);
    const Frame& last = packets[9];
    for (size_t i = 0; i < 56; ++i) {
        SCOPED_TRACE(i);
        // Bytes 0-5 are frame bytes 504-509, the rest those of packet 9.
        const size_t source = i < 6 ? 504 + i : 448 + i;
        EXPECT_EQ(last[devlink::kFrameData + i], frame[source]);
    }
    // The checksum covers the stale bytes too: the sum of bytes 3..63, low
    // byte first (summed here, not by the code under test).
    unsigned sum = 0;
    for (size_t i = 3; i < 64; ++i) {
        sum += last[i];
    }
    EXPECT_EQ(last[1], sum & 0xFF);
    EXPECT_EQ(last[2], (sum >> 8) & 0xFF);
}

TEST(KeyboardLightStream, FrameScalesColoursAndSkipsLedsThatDoNotFit) {
    lighting::LedColours colours(170);
    colours.Set(0, PackLed(200, 100, 255, 128));  // LED 2: 100, 50, 127
    colours.Set(1, PackLed(255, 255, 255, 255));  // no LED
    colours.Set(2, PackLed(255, 255, 255, 255));  // LED 104: not below the key count
    colours.Set(3, PackLed(10, 20, 30, 255));     // LED 103: bytes 309-311
    colours.Set(4, PackLed(10, 20, 30, 255));     // LED 200: past the frame
    KeyToLed toLed{};
    toLed.fill(255);
    toLed[0] = 2;
    toLed[2] = 104;
    toLed[3] = 103;
    toLed[4] = 200;
    const LedFrame frame = BuildLedFrame(colours, toLed, 104);
    LedFrame expected{};
    expected[6] = 100;
    expected[7] = 50;
    expected[8] = 127;
    expected[309] = 9;
    expected[310] = 19;
    expected[311] = 29;
    EXPECT_EQ(frame, expected);
}

TEST(KeyboardLightStream, LedsFitInsideTheKeyCountAndTheFrame) {
    struct Case {
        uint8_t led;
        size_t keys;
        bool fits;
    };
    for (const Case& c : {Case{0, 1, true}, Case{169, 170, true}, Case{170, 171, false},
                          Case{104, 104, false}, Case{255, 255, false}}) {
        SCOPED_TRACE(static_cast<int>(c.led));
        EXPECT_EQ(LedFits(c.led, c.keys), c.fits);
    }
}

TEST(KeyboardLightStream, PacketsAreDroppedWhileACommandHoldsTheGate) {
    const auto packets = StreamPackets(LedFrame{}, 170, 24);  // 22 packets
    StreamGate gate;
    size_t sent = 0;
    auto send = [&](const Frame&) {
        ++sent;
        return true;
    };
    auto outcome = gate.TrySend(packets, send);
    EXPECT_EQ(outcome.sent, 22u);
    EXPECT_EQ(outcome.dropped, 0u);

    sent = 0;
    {
        auto hold = gate.HoldForCommand();
        EXPECT_TRUE(gate.Held());
        outcome = gate.TrySend(packets, send);
    }
    EXPECT_FALSE(gate.Held());
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(outcome.dropped, 22u);

    // A command that starts during the stream drops the packets after it.
    std::optional<StreamGate::Hold> upload;
    sent = 0;
    outcome = gate.TrySend(packets, [&](const Frame&) {
        if (++sent == 3) {
            upload.emplace(gate.HoldForCommand());
        }
        return true;
    });
    EXPECT_EQ(outcome.sent, 3u);
    EXPECT_EQ(outcome.dropped, 19u);
    upload.reset();

    // A failed packet ends the frame.
    outcome = gate.TrySend(packets, [](const Frame&) { return false; });
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.sent, 0u);
}

}  // namespace
}  // namespace m640::devices::keyboard
