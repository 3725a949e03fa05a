#include "devlink/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "devlink/hid_bus.h"

namespace m640::devlink {
namespace {

TEST(Frame, WorkedExamples) {
    const Frame begin = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    EXPECT_EQ(FrameToHex(begin.data()), "0401000100000000" + std::string(112, '0'));

    const uint8_t data[] = {0xFF, 0xFF, 0xFF};
    const Frame write = BuildRequest(kCmdWriteData, 3, 0x0040, data, sizeof data);
    EXPECT_EQ(FrameToHex(write.data()), "0446030603400000ffffff" + std::string(106, '0'));
    EXPECT_EQ(FrameChecksum(write.data()), 0x0346);
}

TEST(Frame, ChecksumCoversBytesThreeToSixtyThreeOnly) {
    Frame f{};
    f[0] = 0x04;
    f[63] = 0x80;
    f[3] = 0x80;
    SealFrame(f.data());
    EXPECT_EQ(f[1], 0x00);
    EXPECT_EQ(f[2], 0x01);
    // The id and the checksum bytes themselves do not count.
    f[0] = 0x77;
    EXPECT_EQ(FrameChecksum(f.data()), 0x0100);
    // Every byte at its largest stays within 16 bits: 61 x 255.
    f.fill(0xFF);
    EXPECT_EQ(FrameChecksum(f.data()), 61 * 255);
}

// Sums worked out by hand from the rule (bytes 3 to 63 added up, low byte
// stored in byte 1, high byte in byte 2), never by the code under test.
TEST(Frame, SealedChecksumBytesWorkedOutByHand) {
    const struct {
        const char* name;
        std::function<void(Frame&)> fill;
        uint8_t low, high;
    } cases[] = {
        // 61 x 0xFF = 15555 = 0x3CC3: both bytes well above a nibble.
        {"every byte 0xFF", [](Frame& f) { f.fill(0xFF); }, 0xC3, 0x3C},
        // 3 + 4 + ... + 63 = 2013 = 0x07DD; bytes 0 to 2 hold 0, 1, 2 and
        // are not counted.
        {"each byte its index",
         [](Frame& f) {
             for (size_t i = 0; i < f.size(); ++i) {
                 f[i] = static_cast<uint8_t>(i);
             }
         },
         0xDD, 0x07},
        // Only the last byte: 0x80. The id and old checksum bytes are ignored.
        {"last byte only",
         [](Frame& f) {
             f[0] = 0x04;
             f[1] = 0xAA;
             f[2] = 0xBB;
             f[63] = 0x80;
         },
         0x80, 0x00},
        // 0x06 + 0x38 + 0x34 + 0x12 + 0xA5 = 0x0129, with 56 x 0x01: 0x0161.
        {"header and data",
         [](Frame& f) {
             f[3] = 0x06;
             f[4] = 0x38;
             f[5] = 0x34;
             f[6] = 0x12;
             f[7] = 0xA5;
             std::fill(f.begin() + 8, f.end(), 0x01);
         },
         0x61, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f{};
        c.fill(f);
        SealFrame(f.data());
        EXPECT_EQ(f[1], c.low);
        EXPECT_EQ(f[2], c.high);
        EXPECT_EQ(FrameChecksum(f.data()), c.low | (c.high << 8));
    }
}

TEST(Frame, OffsetsOfSixteenAndTwentyFourBits) {
    const Frame wide = BuildRequest(kCmdWriteFrames, 56, 0x123456, nullptr, 0, true);
    EXPECT_EQ(wide[5], 0x56);
    EXPECT_EQ(wide[6], 0x34);
    EXPECT_EQ(wide[7], 0x12);
    // Other commands keep byte 7 as the status byte, 0 in requests.
    const Frame narrow = BuildRequest(kCmdReadData, 8, 0x123456, nullptr, 0);
    EXPECT_EQ(narrow[5], 0x56);
    EXPECT_EQ(narrow[6], 0x34);
    EXPECT_EQ(narrow[7], 0x00);
}

TEST(Frame, DataBeyondFiftySixBytesIsNotTaken) {
    uint8_t data[80];
    for (int i = 0; i < 80; ++i) {
        data[i] = static_cast<uint8_t>(i + 1);
    }
    const Frame f = BuildRequest(kCmdWriteData, 56, 0, data, sizeof data);
    EXPECT_EQ(f[8], 1);
    EXPECT_EQ(f[63], 56);
}

TEST(Frame, DumpHasTwoLinesOfEightGroups) {
    const uint8_t data[] = {0xFF, 0xFF, 0xFF};
    const Frame f = BuildRequest(kCmdWriteData, 3, 0x0040, data, sizeof data);
    const std::string zeros = "00000000";
    const std::string line2 = zeros + "   " + zeros + "   " + zeros + "   " + zeros + "  " + zeros +
                              "  " + zeros + "  " + zeros + "  " + zeros;
    EXPECT_EQ(
        FormatFrameDump(f.data()),
        "04460306   03400000   ffffff00   00000000  00000000  00000000  00000000  00000000\n" +
            line2);
}

TEST(PathHelpers, ReadTheIdentityFromThePathText) {
    struct Case {
        const char* path;
        uint16_t vid, pid, mi, col;
    };
    const Case cases[] = {
        {"/dev/hidraw3#vid_320f&pid_511b&mi_01&col04", 0x320F, 0x511B, 1, 4},
        {"/dev/hidraw3#VID_320F&PID_511B&MI_01&COL0A", 0x320F, 0x511B, 1, 10},
        {"virtual/mouse#vid_320f&pid_221d&mi_01&col03", 0x320F, 0x221D, 1, 3},
        // A single-collection interface has no "&col".
        {"/dev/hidraw0#vid_046d&pid_c52b&mi_02", 0x046D, 0xC52B, 2, 0},
        // Not a USB interface: no "&mi_" either.
        {"/dev/hidraw1#vid_0000&pid_0000", 0, 0, 0, 0},
        // The other system's form: the number ends at the first non-digit.
        {R"(\\?\hid#vid_320f&pid_1004&mi_01&col04#7&2b6&0&0003#{4d1e55b2})", 0x320F, 0x1004, 1, 4},
        {"", 0, 0, 0, 0},
        {"/dev/hidraw2#vid_&pid_zz&mi_&col", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ParseVendorId(c.path), c.vid);
        EXPECT_EQ(ParseProductId(c.path), c.pid);
        EXPECT_EQ(ParseInterfaceNumber(c.path), c.mi);
        EXPECT_EQ(ParseCollectionNumber(c.path), c.col);
    }
}

TEST(PathHelpers, InterfacePathsRoundTrip) {
    HidNodeInfo node;
    node.node = "/dev/hidraw7";
    node.vendorId = 0x320F;
    node.productId = 0x511C;
    node.interfaceNumber = 1;
    const std::string path = MakeInterfacePath(node, 4, 4);
    EXPECT_EQ(path, "/dev/hidraw7#vid_320f&pid_511c&mi_01&col04");
    EXPECT_EQ(PathNode(path), "/dev/hidraw7");
    node.interfaceNumber = -1;
    EXPECT_EQ(MakeInterfacePath(node, 1, 1), "/dev/hidraw7#vid_320f&pid_511c");
}

}  // namespace
}  // namespace m640::devlink
