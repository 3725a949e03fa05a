#include "devlink/hid_transport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "virtual_devices.h"

namespace m640::devlink {
namespace {

using m640::testing::VirtualDeviceTest;

// Length and offset of every request of one command in a request log.
struct Packet {
    uint8_t length;
    uint32_t offset;
    bool operator==(const Packet&) const = default;
};
std::vector<Packet> PacketsOf(const std::vector<Frame>& log, uint8_t command) {
    std::vector<Packet> out;
    for (const Frame& f : log) {
        if (f[3] == command) {
            out.push_back({f[4], static_cast<uint32_t>(f[5] | (f[6] << 8) | (f[7] << 16))});
        }
    }
    return out;
}

class TransportTest : public VirtualDeviceTest {};

TEST_F(TransportTest, ReadInfoIsChunkedByTheLinkChunkSize) {
    for (int link : {kLinkCable, kLinkReceiver}) {
        SCOPED_TRACE(link);
        CHidTransport t;
        auto fw = LinkKeyboard(t, link);
        uint8_t info[37] = {};
        ASSERT_EQ(t.CmdBegin(), kResultOk);
        ASSERT_EQ(t.CmdReadInfo(info), kResultOk);
        ASSERT_EQ(t.CmdEnd(), kResultOk);
        EXPECT_EQ(info[5], sim::KeyboardFirmware::kKeyCount);
        EXPECT_EQ(info[31], sim::KeyboardFirmware::kDisplayWidth);
        const auto packets = PacketsOf(fw->Requests(), kCmdReadInfo);
        if (link == kLinkCable) {
            EXPECT_EQ(packets, (std::vector<Packet>{{37, 0}}));
        } else {
            EXPECT_EQ(packets, (std::vector<Packet>{{24, 0}, {13, 24}}));
        }
        EXPECT_EQ(fw->sessions, 1);
        sim::VirtualHidBus::Instance().UnplugAll();
    }
}

TEST_F(TransportTest, WriteThenReadConfigurationMemoryOnBothLinks) {
    for (int link : {kLinkCable, kLinkReceiver}) {
        SCOPED_TRACE(link);
        CHidTransport t;
        auto fw = LinkKeyboard(t, link);
        std::vector<uint8_t> data(130);
        std::iota(data.begin(), data.end(), 1);
        ASSERT_EQ(t.CmdBegin(), kResultOk);
        ASSERT_EQ(t.CmdWriteData(data.data(), data.size(), 0x0100), kResultOk);
        ASSERT_EQ(t.CmdEnd(), kResultOk);
        std::vector<uint8_t> back(130, 0);
        ASSERT_EQ(t.CmdReadData(back.data(), back.size(), 0x0100), kResultOk);
        EXPECT_EQ(back, data);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), fw->config.begin() + 0x100));
        sim::VirtualHidBus::Instance().UnplugAll();
    }
}

TEST_F(TransportTest, ShortLastPacketKeepsStaleBytesUnderTheChecksum) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkReceiver);
    std::vector<uint8_t> data(30);
    std::iota(data.begin(), data.end(), 0x40);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    fw->ClearRequests();
    ASSERT_EQ(t.CmdWriteData(data.data(), data.size(), 0), kResultOk);
    const auto log = fw->Requests();
    ASSERT_EQ(log.size(), 2u);
    const Frame& last = log[1];
    EXPECT_EQ(last[4], 6);
    EXPECT_EQ(last[5], 24);
    // Bytes 8..13 are the last six source bytes; 14..31 still hold the
    // first packet's bytes 6..23.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(last[8 + i], data[24 + i]);
    }
    for (int i = 6; i < 24; ++i) {
        EXPECT_EQ(last[8 + i], data[i]);
    }
    EXPECT_EQ(FrameChecksum(last.data()), last[1] | (last[2] << 8));
    // The device took only the length bytes.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), fw->config.begin()));
    EXPECT_EQ(fw->config[30], 0);
}

TEST_F(TransportTest, NotConnectedSendsNothing) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkCable);
    t.connected = 0;
    uint8_t buf[512] = {};
    EXPECT_EQ(t.CmdBegin(), kResultNoReply);
    EXPECT_EQ(t.CmdReadInfo(buf), kResultNoReply);
    EXPECT_EQ(t.CmdWriteData(buf, 10, 0), kResultNoReply);
    EXPECT_EQ(t.CmdStreamLighting(buf, 100), kResultNoReply);
    EXPECT_EQ(t.CmdWriteFrames(buf, 100, nullptr), kResultNoReply);
    EXPECT_TRUE(fw->Requests().empty());
    // A transfer of nothing succeeds without I/O.
    EXPECT_EQ(t.CmdWriteData(buf, 0, 0), kResultOk);
}

TEST_F(TransportTest, DeviceStatusStopsATransferAtThatPacket) {
    struct Case {
        uint8_t status;
        int result;
    };
    for (const Case c : {Case{0xFF, kResultStatusFF}, Case{0xFE, kResultStatusFE}}) {
        CHidTransport t;
        auto fw = LinkKeyboard(t, kLinkCable);
        ASSERT_EQ(t.CmdBegin(), kResultOk);
        {
            std::lock_guard<std::mutex> lock(fw->Mutex());
            fw->faults.statusOnPacket = 2;
            fw->faults.status = c.status;
        }
        std::vector<uint8_t> data(200, 0x5A);
        EXPECT_EQ(t.CmdWriteData(data.data(), data.size(), 0), c.result);
        // Four packets were needed; the second was refused and nothing followed.
        EXPECT_EQ(PacketsOf(fw->Requests(), kCmdWriteData).size(), 2u);
        sim::VirtualHidBus::Instance().UnplugAll();
    }
}

TEST_F(TransportTest, BadChecksumIsRefusedByTheDevice) {
    CHidTransport t;
    LinkKeyboard(t, kLinkCable);
    Frame request = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    request[1] ^= 0x01;
    Frame reply{};
    EXPECT_EQ(t.Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr), kResultOk);
    EXPECT_EQ(reply[7], 0xFF);
    EXPECT_EQ(JudgeReply(kResultOk, reply.data()), kResultStatusFF);
}

TEST_F(TransportTest, UnreachableWirelessDevice) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkReceiver);
    EXPECT_TRUE(t.CmdCheckWireless());
    fw->wirelessReachable = false;
    EXPECT_FALSE(t.CmdCheckWireless());
    EXPECT_EQ(t.CmdBegin(), kResultUnreachable);
    uint8_t info[37];
    EXPECT_EQ(t.CmdReadInfo(info), kResultUnreachable);
    // On the cable link no wireless check goes out at all.
    CHidTransport cable;
    auto fw2 = LinkKeyboard(cable, kLinkCable);
    fw2->ClearRequests();
    EXPECT_TRUE(cable.CmdCheckWireless());
    EXPECT_TRUE(fw2->Requests().empty());
}

TEST_F(TransportTest, ReplyOfAnotherCommandGetsOneMoreRead) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkCable);
    auto& bus = sim::VirtualHidBus::Instance();
    const Frame req = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    Frame reply{};
    // A stray report first: the second read finds the reply.
    const uint8_t stray[] = {0x04, 0, 0, 0x55, 0, 0, 0, 0};
    bus.InjectInputReport(sim::kKeyboardNode, stray, sizeof stray);
    EXPECT_EQ(t.Exchange(req.data(), kFrameSize, reply.data(), kFrameSize, nullptr), kResultOk);
    EXPECT_EQ(reply[3], kCmdBegin);
    // Two wrong reports: the last read's report is what the caller gets.
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.wrongCommandReplies = 1;
        fw->faults.statusOnPacket = 1;
        fw->faults.status = 0xFE;
    }
    bus.InjectInputReport(sim::kKeyboardNode, stray, sizeof stray);
    EXPECT_EQ(t.Exchange(req.data(), kFrameSize, reply.data(), kFrameSize, nullptr), kResultOk);
    EXPECT_NE(reply[3], kCmdBegin);
    EXPECT_EQ(JudgeReply(kResultOk, reply.data()), kResultStatusFE);

    // 0xAA on the cable is just another command's reply: read again, then
    // the last read counts.
    uint8_t aa[64] = {0x04, 0, 0, kReplyUnreachable};
    bus.InjectInputReport(sim::kKeyboardNode, aa, sizeof aa);
    EXPECT_EQ(t.Exchange(req.data(), kFrameSize, reply.data(), kFrameSize, nullptr), kResultOk);
    EXPECT_EQ(reply[3], kCmdBegin);
    // On the receiver it means the wireless device is away: no second read.
    CHidTransport r;
    LinkKeyboard(r, kLinkReceiver);
    bus.InjectInputReport(sim::kKeyboardReceiverNode, aa, sizeof aa);
    EXPECT_EQ(r.Exchange(req.data(), kFrameSize, reply.data(), kFrameSize, nullptr),
              kResultUnreachable);
}

TEST_F(TransportTest, WriteFailureAndUnplugEndTheTransfer) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkCable);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.failWrites = 1;
    }
    EXPECT_EQ(t.CmdBegin(), kResultWriteFailed);
    EXPECT_EQ(t.CmdBegin(), kResultOk);
    // Unplugged after two answered packets: the third read ends at once
    // with no reply instead of waiting out its timeout.
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.unplugAfterPackets = 2;
    }
    std::vector<uint8_t> data(500, 1);
    EXPECT_EQ(t.CmdWriteData(data.data(), data.size(), 0), kResultNoReply);
    EXPECT_EQ(t.CmdBegin(), kResultWriteFailed);
}

TEST_F(TransportTest, LostReplyEndsWithNoReplyAfterTheQuickTimeout) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkReceiver);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.dropReplies = 1;
    }
    uint8_t colours[24] = {};
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultNoReply);
    EXPECT_EQ(t.busy.load(), 0);
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
}

TEST_F(TransportTest, BankAndBlockSizeRules) {
    CHidTransport t;
    // 170 keys: the keyboard holds as many LED indices as the second table
    // read asks for with the largest block size.
    keyboard_ = std::make_shared<sim::KeyboardFirmware>(170);
    sim::VirtualHidBus::Instance().Plug(sim::kKeyboardNode, sim::kKeyboardCablePid, keyboard_,
                                        sim::Link::Cable);
    auto fw = LinkKeyboard(t, kLinkCable);
    uint8_t table[512] = {};
    EXPECT_EQ(t.CmdWriteKeyTable(table, 1), kResultBadBank);
    EXPECT_TRUE(fw->Requests().empty());
    EXPECT_FALSE(t.SetBlockSize(513));
    EXPECT_EQ(t.blockSize.load(), 512);
    ASSERT_EQ(t.CmdReadKeyTable2(table), kResultOk);
    size_t total = 0;
    for (const Packet& p : PacketsOf(fw->Requests(), kCmdReadKeyTable2)) {
        total += p.length;
    }
    EXPECT_EQ(total, 170u);
    EXPECT_EQ(table[7], 7);  // LED index of key 7
    ASSERT_TRUE(t.SetBlockSize(3 * sim::KeyboardFirmware::kKeyCount));
    ASSERT_EQ(t.CmdReadKeyTable(table), kResultOk);
    EXPECT_EQ(table[2], 0x04);
    EXPECT_EQ(table[3 * 103 + 2], 0x04 + 103);
}

TEST_F(TransportTest, StreamPacketsAreDroppedWhileAnExchangeRuns) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkCable);
    uint8_t colours[3 * 120] = {};
    t.busy = 1;
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
    EXPECT_TRUE(fw->Requests().empty());
    t.busy = 0;
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
    EXPECT_EQ(PacketsOf(fw->Requests(), kCmdStreamLighting).size(), 7u);  // 360 / 56
}

TEST_F(TransportTest, FrameUploadReportsProgressAndUsesTwentyFourBitOffsets) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkCable);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    std::vector<std::pair<uintptr_t, intptr_t>> notices;
    const ProgressSink sink = [&](uint32_t message, uintptr_t w, intptr_t l) {
        EXPECT_EQ(message, WM_FRAME_PROGRESS);
        notices.emplace_back(w, l);
    };
    uint8_t three[168];
    std::iota(std::begin(three), std::end(three), 0);
    ASSERT_EQ(t.CmdWriteFrames(three, sizeof three, &sink), kResultOk);
    EXPECT_EQ(notices,
              (std::vector<std::pair<uintptr_t, intptr_t>>{{0, 33}, {0, 66}, {0, 100}, {1, 0}}));

    // Past 64 KiB the offset's third byte travels in the status byte.
    std::vector<uint8_t> big(70000);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<uint8_t>(i * 7);
    }
    notices.clear();
    fw->ClearRequests();
    ASSERT_EQ(t.CmdWriteFrames(big.data(), big.size(), &sink), kResultOk);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), fw->display.begin()));
    const auto packets = PacketsOf(fw->Requests(), kCmdWriteFrames);
    ASSERT_EQ(packets.size(), (big.size() + 55) / 56);
    EXPECT_EQ(packets.back().offset, (packets.size() - 1) * 56);
    EXPECT_EQ(notices.back(), (std::pair<uintptr_t, intptr_t>{1, 0}));

    // A failure ends the upload without the final notice.
    notices.clear();
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.statusOnPacket = 2;
    }
    EXPECT_EQ(t.CmdWriteFrames(three, sizeof three, &sink), kResultStatusFF);
    EXPECT_EQ(notices, (std::vector<std::pair<uintptr_t, intptr_t>>{{0, 33}}));
}

TEST_F(TransportTest, ReceiverRefusesMoreThanTwentyFourDataBytes) {
    CHidTransport t;
    LinkKeyboard(t, kLinkReceiver);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    uint8_t data[56] = {};
    // The transport's own packets fit; one of 56 data bytes does not.
    EXPECT_EQ(t.CmdWriteMacros(data, sizeof data), kResultOk);
    const Frame wide = BuildRequest(kCmdWriteMacros, 56, 0, data, sizeof data);
    Frame reply{};
    EXPECT_EQ(t.Exchange(wide.data(), kFrameSize, reply.data(), kFrameSize, nullptr), kResultOk);
    EXPECT_EQ(JudgeReply(kResultOk, reply.data()), kResultStatusFF);
}

TEST_F(TransportTest, ShootBlockGoesInFiftySixBytePacketsThroughTheReceiver) {
    const auto mouse = sim::PlugVirtualDevices("mouse24g", nullptr).mouse;
    CHidTransport t;
    ASSERT_TRUE(t.receiverChannel.Open(
        testing::VirtualPath(sim::kMouseReceiverNode, sim::kMouseReceiverPid, 4), true, true, true,
        false));
    t.SetLinkType(kLinkReceiver);
    t.connected = 1;
    std::vector<uint8_t> block(130);
    std::iota(block.begin(), block.end(), 1);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    ASSERT_EQ(t.CmdWriteMacros56(block.data(), block.size()), kResultOk);
    ASSERT_EQ(t.CmdEnd(), kResultOk);
    EXPECT_EQ(PacketsOf(mouse->Requests(), kCmdWriteMacros56),
              (std::vector<Packet>{{56, 0}, {56, 56}, {18, 112}}));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), mouse->shoot.begin()));
}

TEST_F(TransportTest, RepliesThatTakeTimeStillArrive) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkReceiver);
    sim::VirtualHidBus::Instance().SetLatency(1);
    uint8_t info[37] = {};
    EXPECT_EQ(t.CmdReadInfo(info), kResultOk);
    EXPECT_EQ(info[35], sim::KeyboardFirmware::kMaxFrames);
    uint8_t colours[72] = {};
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
    EXPECT_EQ(fw->streamPackets, 3);
}

TEST_F(TransportTest, ShortReadAndBlocks) {
    CHidTransport t;
    auto fw = LinkKeyboard(t, kLinkCable);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        for (int i = 0; i < 6; ++i) {
            fw->shortStatus[i] = static_cast<uint8_t>(0xA0 + i);
        }
    }
    uint8_t status[6] = {};
    ASSERT_EQ(t.CmdReadShort(status, 6, 0), kResultOk);
    EXPECT_EQ(status[5], 0xA5);
    std::vector<uint8_t> colours(512);
    std::iota(colours.begin(), colours.end(), 0);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    ASSERT_EQ(t.CmdWriteBlock(colours.data(), colours.size(), 3, 512), kResultOk);
    std::vector<uint8_t> back(512);
    ASSERT_EQ(t.CmdReadBlock(back.data(), back.size(), 3, 512), kResultOk);
    EXPECT_EQ(back, colours);
    EXPECT_EQ(fw->blocks[3 * 512 + 1], 1);
}

}  // namespace
}  // namespace m640::devlink
