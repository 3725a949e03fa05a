// The device link on a real kernel's hidraw node: run inside the kernel
// test's virtual machine against a keyboard of m640-usb-gadget, where usbhid,
// hidraw's own ring and real interrupt transfers carry the reports. The
// paths come from the environment; without them every test is skipped.
//   M640_REAL_COMMAND_PATH  the command collection, /dev/hidrawN#...&col04
//   M640_REAL_EVENT_PATH    the consumer collection of the same node (col03)
//   M640_GADGET_CONTROL     the gadget's control socket
//   M640_REAL_LINK          the gadget's name of the link ("keyboard")
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "control_socket.h"
#include "devices.h"
#include "devlink/frame.h"
#include "devlink/hid_channel.h"
#include "devlink/hid_transport.h"
#include "devlink/info_block.h"

namespace m640::devlink {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class RealNode : public ::testing::Test {
  protected:
    void SetUp() override {
        command_ = Env("M640_REAL_COMMAND_PATH");
        events_ = Env("M640_REAL_EVENT_PATH");
        control_ = Env("M640_GADGET_CONTROL");
        link_ = Env("M640_REAL_LINK");
        if (command_.empty() || events_.empty() || control_.empty() || link_.empty()) {
            GTEST_SKIP() << "runs in the kernel test, against a gadget's keyboard";
        }
        ASSERT_TRUE(transport_.OpenLink({command_, LinkKind::kCable, kCablePacketSize}).Ok());
    }

    // The gadget sends `count` key and media-key reports at once.
    void Burst(int count) {
        ASSERT_EQ(
            sim::gadget::SendControlLine(control_, "burst " + link_ + " " + std::to_string(count)),
            "ok");
    }

    void ExpectInfo() {
        InfoBytes info{};
        const CmdResult r = transport_.CmdReadInfo(info);
        ASSERT_TRUE(r.Ok()) << r;
        EXPECT_EQ(info[InfoBlock::kKeyCount], sim::KeyboardFirmware::kKeyCount);
    }

    std::string command_, events_, control_, link_;
    CHidTransport transport_;
};

TEST_F(RealNode, EveryReplyArrivesWhileKeyReportsFlow) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Burst(3);
        ExpectInfo();
    }
}

TEST_F(RealNode, AReplyComesThroughBehindTwoHundredQueuedKeyReports) {
    Burst(200);
    ExpectInfo();
    // Nothing of the command collection was lost meanwhile either.
    EXPECT_EQ(transport_.ActiveChannel()->DroppedInput(), 0u);
}

// A device that stops reading takes a few reports into the buffers of its
// endpoint, then no more: the kernel holds the next write for usbhid's own
// timeout (5 s), whatever O_NONBLOCK says. The channel still ends that write
// in its own time, and the link works again once the device reads.
TEST_F(RealNode, AWriteTheKernelHoldsEndsInTheChannelsOwnTime) {
    ASSERT_EQ(sim::gadget::SendControlLine(control_, "stall " + link_ + " on"), "ok");
    CHidChannel& channel = *transport_.ActiveChannel();
    const Frame request = BuildRequest(kCmdReadInfo, 0x20, 0, nullptr, 0);
    bool timedOut = false;
    for (int i = 0; i < 16 && !timedOut; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        size_t written = 0;
        timedOut = !channel.Write(request.data(), request.size(), &written, kCableWriteTimeout);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (timedOut) {
            EXPECT_EQ(channel.LastError(), ETIMEDOUT);
            // Not a measure of speed: the kernel's own timeout is 5000 ms.
            EXPECT_LT(took.count(), 4000) << "the write waited for the kernel's timeout";
        }
    }
    EXPECT_TRUE(timedOut) << "the stalled device took every write";
    ASSERT_EQ(sim::gadget::SendControlLine(control_, "stall " + link_ + " off"), "ok");
    ExpectInfo();
}

TEST_F(RealNode, TwoChannelsOfOneNodeEachGetTheirOwnReports) {
    CHidChannel events;
    ASSERT_TRUE(events.Open(events_, HidAccess::kRead)) << events.LastError();
    // Background reports come key down, key up, then a media key down and
    // up: the consumer collection gets the media keys, the command
    // collection only its replies.
    Burst(4);
    ExpectInfo();
    uint8_t report[64] = {};
    size_t got = 0;
    bool volumeUp = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!volumeUp && std::chrono::steady_clock::now() < until &&
           events.Read(report, sizeof report, &got, 500)) {
        ASSERT_EQ(report[0], 0x03) << "a report of another collection reached it";
        volumeUp = got >= 3 && report[1] == 0xE9 && report[2] == 0x00;
    }
    EXPECT_TRUE(volumeUp);
    ExpectInfo();
}

}  // namespace
}  // namespace m640::devlink
