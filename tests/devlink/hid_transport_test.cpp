#include "devlink/hid_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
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
    for (LinkKind link : {LinkKind::kCable, LinkKind::kReceiver}) {
        SCOPED_TRACE(static_cast<int>(link));
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, link);
        InfoBytes info{};
        ASSERT_EQ(t.CmdBegin(), kResultOk);
        ASSERT_EQ(t.CmdReadInfo(info), kResultOk);
        ASSERT_EQ(t.CmdEnd(), kResultOk);
        EXPECT_EQ(info[InfoBlock::kKeyCount], sim::KeyboardFirmware::kKeyCount);
        EXPECT_EQ(info[InfoBlock::kDisplayWidth], sim::KeyboardFirmware::kDisplayWidth);
        const auto packets = PacketsOf(fw->Requests(), kCmdReadInfo);
        if (link == LinkKind::kCable) {
            EXPECT_EQ(packets, (std::vector<Packet>{{37, 0}}));
        } else {
            EXPECT_EQ(packets, (std::vector<Packet>{{24, 0}, {13, 24}}));
        }
        EXPECT_EQ(fw->sessions, 1);
        Virtual().UnplugAll();
    }
}

// Through the receiver the block comes in two packets: when the second is
// refused, the caller's block is left as it was, not half filled.
TEST_F(TransportTest, AFailedReadInfoLeavesTheCallersBlockAlone) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kReceiver);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.statusOnPacket = 2;
        fw->faults.status = 0xFF;
    }
    InfoBytes info;
    info.fill(0xAB);
    EXPECT_FALSE(t.CmdReadInfo(info).Ok());
    EXPECT_EQ(PacketsOf(fw->Requests(), kCmdReadInfo).size(), 2u);
    for (uint8_t b : info) {
        ASSERT_EQ(b, 0xAB);
    }
    Virtual().UnplugAll();
}

TEST_F(TransportTest, WriteThenReadConfigurationMemoryOnBothLinks) {
    for (LinkKind link : {LinkKind::kCable, LinkKind::kReceiver}) {
        SCOPED_TRACE(static_cast<int>(link));
        CHidTransport t(Bus());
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
        Virtual().UnplugAll();
    }
}

TEST_F(TransportTest, ShortLastPacketKeepsStaleBytesUnderTheChecksum) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kReceiver);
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
    // Worked out by hand: 0x06 + 6 + 24 (header) + 0x58 + ... + 0x5D (543)
    // + 0x46 + ... + 0x57 (1413) = 1992 = 0x07C8.
    EXPECT_EQ(last[1], 0xC8);
    EXPECT_EQ(last[2], 0x07);
    // The device took only the length bytes.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), fw->config.begin()));
    EXPECT_EQ(fw->config[30], 0);
}

TEST_F(TransportTest, NotConnectedSendsNothing) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    t.CloseLink();
    EXPECT_FALSE(t.IsConnected());
    uint8_t buf[512] = {};
    InfoBytes info{};
    EXPECT_EQ(t.CmdBegin(), kResultNoReply);
    EXPECT_EQ(t.CmdReadInfo(info), kResultNoReply);
    EXPECT_EQ(t.CmdWriteData(buf, 10, 0), kResultNoReply);
    EXPECT_EQ(t.CmdStreamLighting(buf, 100), kResultNoReply);
    EXPECT_EQ(t.CmdWriteFrames(buf, 100), kResultNoReply);
    EXPECT_TRUE(fw->Requests().empty());
    // A transfer of nothing succeeds without I/O.
    EXPECT_EQ(t.CmdWriteData(buf, 0, 0), kResultOk);
}

TEST_F(TransportTest, DeviceStatusStopsATransferAtThatPacket) {
    struct Case {
        uint8_t status;
        Result result;
    };
    for (const Case c : {Case{0xFF, kResultStatusFF}, Case{0xFE, kResultStatusFE}}) {
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, LinkKind::kCable);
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
        Virtual().UnplugAll();
    }
}

TEST_F(TransportTest, BadChecksumIsRefusedByTheDevice) {
    CHidTransport t(Bus());
    LinkKeyboard(t, LinkKind::kCable);
    Frame request = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    request[1] ^= 0x01;
    Frame reply{};
    EXPECT_EQ(t.Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr), kResultOk);
    EXPECT_EQ(reply[7], 0xFF);
    EXPECT_EQ(JudgeReply(kResultOk, reply.data()), kResultStatusFF);
}

TEST_F(TransportTest, UnreachableWirelessDevice) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kReceiver);
    EXPECT_TRUE(t.CmdCheckWireless());
    fw->wirelessReachable = false;
    EXPECT_FALSE(t.CmdCheckWireless());
    EXPECT_EQ(t.CmdBegin(), kResultUnreachable);
    InfoBytes info{};
    EXPECT_EQ(t.CmdReadInfo(info), kResultUnreachable);
    // On the cable link no wireless check goes out at all.
    CHidTransport cable(Bus());
    auto fw2 = LinkKeyboard(cable, LinkKind::kCable);
    fw2->ClearRequests();
    EXPECT_TRUE(cable.CmdCheckWireless());
    EXPECT_TRUE(fw2->Requests().empty());
}

// Runs one exchange of `request` and, once the device has it, puts `stray`
// in front of its reply (which the device sends 100 ms late).
CmdResult ExchangeWithStrayFirst(CHidTransport& t, sim::VirtualHidBus& bus, sim::Firmware& fw,
                                 const char* node, const Frame& request, Frame& reply,
                                 const std::vector<uint8_t>& stray) {
    fw.ClearRequests();
    bus.SetLatency(100);
    const uint64_t before = bus.ReportsWritten();
    auto exchange = std::async(std::launch::async, [&] {
        return t.Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
    });
    while (bus.ReportsWritten() == before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bus.InjectInputReport(node, stray.data(), stray.size());
    const CmdResult result = exchange.get();
    bus.SetLatency(0);
    return result;
}

TEST_F(TransportTest, ReplyOfAnotherCommandGetsOneMoreRead) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    auto& bus = Virtual();
    const Frame req = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    Frame reply{};
    // A stray report first: the second read finds the reply.
    const std::vector<uint8_t> stray = {0x04, 0, 0, 0x55, 0, 0, 0, 0};
    EXPECT_EQ(ExchangeWithStrayFirst(t, bus, *fw, sim::kKeyboardNode, req, reply, stray),
              kResultOk);
    EXPECT_EQ(reply[3], kCmdBegin);
    // Two wrong reports: the last read's report is what the caller gets.
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.wrongCommandReplies = 1;
        fw->faults.statusOnPacket = 1;
        fw->faults.status = 0xFE;
    }
    EXPECT_EQ(ExchangeWithStrayFirst(t, bus, *fw, sim::kKeyboardNode, req, reply, stray),
              kResultOk);
    EXPECT_NE(reply[3], kCmdBegin);
    EXPECT_EQ(JudgeReply(kResultOk, reply.data()), kResultStatusFE);

    // 0xAA on the cable is just another command's reply: read again, then
    // the last read counts.
    std::vector<uint8_t> aa(64, 0);
    aa[0] = 0x04;
    aa[3] = kReplyUnreachable;
    EXPECT_EQ(ExchangeWithStrayFirst(t, bus, *fw, sim::kKeyboardNode, req, reply, aa), kResultOk);
    EXPECT_EQ(reply[3], kCmdBegin);
    // On the receiver it means the wireless device is away: no second read.
    CHidTransport r(Bus());
    LinkKeyboard(r, LinkKind::kReceiver);
    EXPECT_EQ(ExchangeWithStrayFirst(r, bus, *fw, sim::kKeyboardReceiverNode, req, reply, aa),
              kResultUnreachable);
}

TEST_F(TransportTest, WriteFailureAndUnplugEndTheTransfer) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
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
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kReceiver);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.dropReplies = 1;
    }
    uint8_t colours[24] = {};
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultNoReply);
    EXPECT_FALSE(t.IsBusy());
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
}

TEST_F(TransportTest, BankAndBlockSizeRules) {
    CHidTransport t(Bus());
    // 170 keys: the keyboard holds as many LED indices as the second table
    // read asks for with the largest block size.
    keyboard_ = std::make_shared<sim::KeyboardFirmware>(170);
    Virtual().Plug(sim::kKeyboardNode, sim::kKeyboardCablePid, keyboard_, sim::Link::Cable);
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    uint8_t table[512] = {};
    EXPECT_EQ(t.CmdWriteKeyTable(table, 1), kResultBadBank);
    EXPECT_TRUE(fw->Requests().empty());
    EXPECT_FALSE(t.SetBlockSize(513));
    EXPECT_EQ(t.BlockSize(), 512);
    ASSERT_EQ(t.CmdReadKeyTable2(table), kResultOk);
    size_t total = 0;
    for (const Packet& p : PacketsOf(fw->Requests(), kCmdReadKeyTable2)) {
        total += p.length;
    }
    EXPECT_EQ(total, 170u);
    EXPECT_EQ(table[7], 162);  // LED index of position 7: the chain runs backwards
    ASSERT_TRUE(t.SetBlockSize(3 * sim::KeyboardFirmware::kKeyCount));
    ASSERT_EQ(t.CmdReadKeyTable(table), kResultOk);
    EXPECT_EQ(table[2], 0x29);            // escape
    EXPECT_EQ(table[3 * 103 + 2], 0x57);  // the numeric pad's plus
}

TEST_F(TransportTest, StreamPacketsAreDroppedWhileAnExchangeRuns) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    uint8_t colours[3 * 120] = {};
    // A command whose reply takes a while is running.
    Virtual().SetLatency(300);
    const uint64_t before = Virtual().ReportsWritten();
    auto begin = std::async(std::launch::async, [&] { return t.CmdBegin(); });
    while (Virtual().ReportsWritten() == before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(t.IsBusy());
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
    EXPECT_TRUE(PacketsOf(fw->Requests(), kCmdStreamLighting).empty());
    EXPECT_EQ(begin.get(), kResultOk);
    Virtual().SetLatency(0);
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
    EXPECT_EQ(PacketsOf(fw->Requests(), kCmdStreamLighting).size(), 7u);  // 360 / 56
}

TEST_F(TransportTest, FrameUploadReportsProgressAndUsesTwentyFourBitOffsets) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    using Notice = std::pair<int, bool>;  // percent, done
    std::vector<Notice> notices;
    const ProgressFn sink = [&](int percent, bool done) { notices.emplace_back(percent, done); };
    uint8_t three[168];
    std::iota(std::begin(three), std::end(three), 0);
    ASSERT_EQ(t.CmdWriteFrames(three, sizeof three, sink), kResultOk);
    EXPECT_EQ(notices, (std::vector<Notice>{{33, false}, {66, false}, {100, false}, {0, true}}));

    // Past 64 KiB the offset's third byte travels in the status byte.
    std::vector<uint8_t> big(70000);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<uint8_t>(i * 7);
    }
    notices.clear();
    fw->ClearRequests();
    ASSERT_EQ(t.CmdWriteFrames(big.data(), big.size(), sink), kResultOk);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), fw->display.begin()));
    const auto packets = PacketsOf(fw->Requests(), kCmdWriteFrames);
    ASSERT_EQ(packets.size(), (big.size() + 55) / 56);
    EXPECT_EQ(packets.back().offset, (packets.size() - 1) * 56);
    EXPECT_EQ(notices.back(), (Notice{0, true}));

    // A failure ends the upload without the final notice.
    notices.clear();
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.statusOnPacket = 2;
    }
    EXPECT_EQ(t.CmdWriteFrames(three, sizeof three, sink), kResultStatusFF);
    EXPECT_EQ(notices, (std::vector<Notice>{{33, false}}));
}

TEST_F(TransportTest, ReceiverRefusesMoreThanTwentyFourDataBytes) {
    CHidTransport t(Bus());
    LinkKeyboard(t, LinkKind::kReceiver);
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
    const auto mouse = Plug("mouse24g").mouse;
    CHidTransport t(Bus());
    DeviceIdentity slot;
    slot.deviceType = DEVTYPE_MOUSE_24G;
    slot.path = testing::VirtualPath(sim::kMouseReceiverNode, sim::kMouseReceiverPid, 4);
    ASSERT_TRUE(t.OpenLink(LinkTargetFor(slot)).Ok());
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
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kReceiver);
    Virtual().SetLatency(1);
    InfoBytes info{};
    EXPECT_EQ(t.CmdReadInfo(info), kResultOk);
    EXPECT_EQ(info[InfoBlock::kMaxFrames], sim::KeyboardFirmware::kMaxFrames);
    uint8_t colours[72] = {};
    EXPECT_EQ(t.CmdStreamLighting(colours, sizeof colours), kResultOk);
    EXPECT_EQ(fw->streamPackets, 3);
}

TEST_F(TransportTest, ShortReadAndBlocks) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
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

// A keyboard's key reports share its node with the command replies, and every
// open file of the node gets all of them. Left unread while the program is
// idle, they would fill the file's ring, and the kernel would drop the next
// reply.
TEST_F(TransportTest, KeyReportsPiledUpWhileIdleDoNotCostTheNextReply) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    ASSERT_EQ(t.CmdBegin(), kResultOk);
    ASSERT_TRUE(Virtual().SendBackgroundReports(sim::kKeyboardNode, 200));
    // The link's reader empties the file as the reports come.
    for (int i = 0; i < 2000 && Virtual().MostWaiting(sim::kKeyboardNode) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Virtual().MostWaiting(sim::kKeyboardNode), 0u);
    InfoBytes info{};
    EXPECT_EQ(t.CmdReadInfo(info), kResultOk);
    EXPECT_EQ(info[InfoBlock::kKeyCount], sim::KeyboardFirmware::kKeyCount);
    // And while the reports keep coming, every reply still arrives.
    Virtual().SetBackgroundTraffic(sim::kKeyboardNode, 1000);
    std::vector<uint8_t> data(512, 0x5A);
    EXPECT_EQ(t.CmdWriteData(data.data(), data.size(), 0x200), kResultOk);
    std::vector<uint8_t> back(512);
    EXPECT_EQ(t.CmdReadData(back.data(), back.size(), 0x200), kResultOk);
    EXPECT_EQ(back, data);
    EXPECT_EQ(t.CmdEnd(), kResultOk);
}

// The device's event link is another open file of the same node: it gets its
// own collection's reports, the command link its replies, whatever else the
// node sends meanwhile.
TEST_F(TransportTest, EventAndCommandLinksOfOneNodeEachGetTheirOwnReports) {
    CHidTransport commands(Bus());
    auto fw = LinkKeyboard(commands, LinkKind::kCable);
    CHidTransport events(Bus());
    ASSERT_TRUE(events
                    .OpenLink({testing::VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 3),
                               LinkKind::kCable, 0})
                    .Ok());
    CHidChannel* channel = events.ActiveChannel();
    ASSERT_NE(channel, nullptr);
    Virtual().SetBackgroundTraffic(sim::kKeyboardNode, 500);
    ASSERT_EQ(commands.CmdBegin(), kResultOk);
    const uint8_t event[] = {0x03, 0x34, 0x12};
    ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
    ASSERT_EQ(commands.CmdEnd(), kResultOk);
    // Media keys of the background traffic and the one sent: all consumer
    // reports, none of them a command reply.
    bool found = false;
    uint8_t report[64];
    size_t got = 0;
    while (!found && channel->Read(report, sizeof report, &got, 1000)) {
        EXPECT_EQ(report[0], 0x03);
        found = got == 3 && report[1] == 0x34 && report[2] == 0x12;
    }
    EXPECT_TRUE(found);
    events.CloseLink();
    EXPECT_EQ(events.ActiveChannel(), nullptr);
    EXPECT_FALSE(channel->Read(report, sizeof report, &got, 0));
}

TEST_F(TransportTest, ALateReplyIsNotTakenByTheNextExchange) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        std::fill_n(fw->config.begin(), 8, 0x11);
        std::fill_n(fw->config.begin() + 0x100, 8, 0x22);
    }
    // The device answers a read of offset 0 only after the exchange gave up.
    Virtual().SetLatency(1300);
    const Frame late = BuildRequest(kCmdReadData, 8, 0, nullptr, 0);
    Frame reply{};
    EXPECT_EQ(t.ExchangeQuick(late.data(), kFrameSize, reply.data(), kFrameSize, nullptr),
              kResultNoReply);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the late reply is in
    Virtual().SetLatency(0);
    // The next read of the same command gets its own bytes, not the late ones.
    uint8_t bytes[8] = {};
    ASSERT_EQ(t.CmdReadData(bytes, sizeof bytes, 0x100), kResultOk);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[7], 0x22);
}

TEST_F(TransportTest, FailedCallsKeepTheirErrno) {
    CHidTransport t(Bus());
    LinkKeyboard(t, LinkKind::kCable);
    Virtual().Unplug(sim::kKeyboardNode);
    const CmdResult gone = t.CmdBegin();
    EXPECT_EQ(gone, kResultWriteFailed);
    EXPECT_EQ(gone.Error(), ENODEV);
    const LinkResult missing = t.OpenLink(KeyboardLink(LinkKind::kCable));
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.NoAccess());
}

TEST_F(TransportTest, SwitchLinkKeepsTheLinkInUseWhenTheOtherCannotBeOpened) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    LinkTarget receiver = KeyboardLink(LinkKind::kReceiver);
    Virtual().SetAccessDenied(sim::kKeyboardReceiverNode, true);
    EXPECT_TRUE(t.SwitchLink(receiver).NoAccess());
    EXPECT_TRUE(t.IsConnected());
    EXPECT_FALSE(t.OnReceiver());
    EXPECT_EQ(t.CmdBegin(), kResultOk);
    Virtual().SetAccessDenied(sim::kKeyboardReceiverNode, false);
    ASSERT_TRUE(t.SwitchLink(receiver).Ok());
    EXPECT_TRUE(t.OnReceiver());
    EXPECT_EQ(t.PacketSize(), kReceiverPacketSize);
    EXPECT_EQ(t.LinkPath(), receiver.path);
}

TEST(LinkTargets, PacketSizePerDeviceAndLink) {
    struct Case {
        uint16_t type;
        LinkKind kind;
        uint8_t packet;
    };
    for (const Case c : {Case{DEVTYPE_KEYBOARD, LinkKind::kCable, 56},
                         Case{DEVTYPE_KEYBOARD_24G, LinkKind::kReceiver, 24},
                         Case{DEVTYPE_MOUSE, LinkKind::kCable, 56},
                         Case{DEVTYPE_MOUSE_24G, LinkKind::kReceiver, 24},
                         Case{DEVTYPE_MOUSEPAD, LinkKind::kCable, 24}}) {
        SCOPED_TRACE(c.type);
        DeviceIdentity slot;
        slot.deviceType = c.type;
        slot.path = "p";
        const LinkTarget target = LinkTargetFor(slot);
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.packetSize, c.packet);
        EXPECT_EQ(target.path, "p");
    }
}

}  // namespace
}  // namespace m640::devlink
