#include "devlink/hid_channel.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "virtual_devices.h"

namespace m640::devlink {
namespace {

using m640::testing::VirtualDeviceTest;
using m640::testing::VirtualPath;

class ChannelTest : public VirtualDeviceTest {
  protected:
    void SetUp() override { sim::PlugVirtualDevices("keyboard", nullptr); }
    const std::string eventPath = VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 3);
    const std::string commandPath = VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 4);
};

TEST_F(ChannelTest, EnumerationListsEveryCollectionOfTheNode) {
    CHidChannel ch;
    ASSERT_TRUE(ch.Enumerate());
    std::vector<std::string> paths;
    while (const char* p = ch.NextPath()) {
        paths.emplace_back(p);
    }
    EXPECT_EQ(ch.NextPath(), nullptr);
    for (int col = 1; col <= 4; ++col) {
        EXPECT_NE(std::find(paths.begin(), paths.end(),
                            VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, col)),
                  paths.end());
    }
}

TEST_F(ChannelTest, OpenReadsCapabilitiesOfItsCollection) {
    CHidChannel ch;
    ASSERT_TRUE(ch.Open(commandPath, true, true, true, false));
    EXPECT_EQ(ch.Attributes().vendorId, 0x320F);
    EXPECT_EQ(ch.Attributes().productId, 0x511B);
    EXPECT_EQ(ch.Caps().usagePage, 0xFF1C);
    EXPECT_EQ(ch.Caps().usage, 0x92);
    EXPECT_EQ(ch.Caps().inputReportByteLength, 64);
    EXPECT_EQ(ch.Caps().outputReportByteLength, 64);
    EXPECT_EQ(ch.InterfaceNumber(), 1);
    EXPECT_EQ(ch.CollectionNumber(), 4);
    EXPECT_EQ(ch.InputReportBuffer().size(), 64u);

    ASSERT_TRUE(ch.Open(eventPath, true, true, true, false));
    EXPECT_EQ(ch.Caps().usagePage, 0x0C);
    EXPECT_EQ(ch.Caps().usage, 0x01);
    EXPECT_EQ(ch.CollectionNumber(), 3);
}

TEST_F(ChannelTest, PathsThatCannotBeOpened) {
    CHidChannel ch;
    const std::string node = std::string(sim::kVirtualPrefix) + sim::kKeyboardNode;
    const std::string tooLong = commandPath + std::string(kMaxPathLength, 'x');
    for (const std::string& path :
         {node + "#vid_320f&pid_511b&mi_01",        // several collections, none named
          node + "#vid_320f&pid_511b&mi_01&col05",  // no such collection
          std::string("virtual/none#vid_320f&pid_511b&mi_01&col04"), tooLong,
          std::string("/nonexistent/hidraw#vid_1&pid_2")}) {
        SCOPED_TRACE(path.substr(0, 80));
        EXPECT_FALSE(ch.Open(path, true, true, true, false));
        EXPECT_FALSE(ch.IsOpen());
    }
    uint8_t buf[64];
    EXPECT_FALSE(ch.Read(buf, sizeof buf, nullptr, 0));
    EXPECT_FALSE(ch.Write(buf, sizeof buf, nullptr, 0));
}

TEST_F(ChannelTest, EachChannelSeesOnlyItsCollectionsReports) {
    CHidChannel events;
    CHidChannel commands;
    ASSERT_TRUE(events.Open(eventPath, true, true, true, false));
    ASSERT_TRUE(commands.Open(commandPath, true, true, true, false));
    const uint8_t event[] = {0x03, 0x02, 0x04};  // event code 0x0402
    ASSERT_TRUE(
        sim::VirtualHidBus::Instance().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
    // The command channel gets its own reply and never the event report.
    const Frame req = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    ASSERT_TRUE(commands.Write(req.data(), req.size(), nullptr, 1000));
    Frame reply{};
    size_t got = 0;
    ASSERT_TRUE(commands.Read(reply.data(), reply.size(), &got, 5000));
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(reply[0], 0x04);
    EXPECT_EQ(reply[3], kCmdBegin);
    EXPECT_FALSE(commands.Read(reply.data(), reply.size(), &got, 0));
    EXPECT_EQ(got, 0u);

    // The event channel gets the event and no command reply.
    uint8_t report[64] = {};
    ASSERT_TRUE(events.Read(report, sizeof report, &got, 1000));
    ASSERT_EQ(got, 3u);
    auto& items = events.InputDataItems();
    ASSERT_FALSE(items.empty());
    ASSERT_TRUE(events.UnpackInputReport(report, got, items.data(), items.size()));
    EXPECT_TRUE(items[0].isButtonData);
    EXPECT_TRUE(items[0].isDataSet);
    EXPECT_EQ(items[0].usages[0], 0x0402);
    EXPECT_FALSE(events.Read(report, sizeof report, &got, 0));

    // A report of another id leaves the items untouched and succeeds.
    items[0].isDataSet = false;
    const uint8_t other[] = {0x09, 0x01, 0x00};
    EXPECT_TRUE(events.UnpackInputReport(other, sizeof other, items.data(), items.size()));
    EXPECT_FALSE(items[0].isDataSet);
    EXPECT_EQ(items[0].usages[0], 0x0402);
}

TEST_F(ChannelTest, ShortBufferGetsThePrefixOfTheReport) {
    CHidChannel commands;
    ASSERT_TRUE(commands.Open(commandPath, true, true, true, false));
    const Frame req = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    ASSERT_TRUE(commands.Write(req.data(), req.size(), nullptr, 1000));
    uint8_t small[5] = {};
    size_t got = 0;
    ASSERT_TRUE(commands.Read(small, sizeof small, &got, 5000));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(small[3], kCmdBegin);
}

TEST_F(ChannelTest, CloseFromAnotherThreadEndsAnInfiniteRead) {
    CHidChannel ch;
    ASSERT_TRUE(ch.Open(eventPath, true, true, true, false));
    std::promise<bool> started;
    auto reader = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        started.set_value(true);
        return ch.Read(buf, sizeof buf, nullptr, kInfinite);
    });
    started.get_future().wait();
    // Give the reader time to block; the result must be the same either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ch.Close();
    EXPECT_FALSE(reader.get());
    EXPECT_FALSE(ch.IsOpen());
    // The channel opens again and works after the abort.
    ASSERT_TRUE(ch.Reopen());
    const uint8_t event[] = {0x03, 0x10, 0x00};
    sim::VirtualHidBus::Instance().InjectInputReport(sim::kKeyboardNode, event, sizeof event);
    uint8_t buf[64];
    EXPECT_TRUE(ch.Read(buf, sizeof buf, nullptr, 1000));
}

TEST_F(ChannelTest, UnplugEndsAWaitingReadAtOnce) {
    CHidChannel ch;
    ASSERT_TRUE(ch.Open(eventPath, true, true, true, false));
    auto reader = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        return ch.Read(buf, sizeof buf, nullptr, kInfinite);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim::VirtualHidBus::Instance().Unplug(sim::kKeyboardNode);
    EXPECT_FALSE(reader.get());
    uint8_t buf[64] = {0x04};
    EXPECT_FALSE(ch.Write(buf, sizeof buf, nullptr, 1000));
}

TEST(HidrawBackend, MissingNodesAreNeitherOpenedNorPresent) {
    auto backend = MakeHidrawBackend();
    std::vector<HidNodeInfo> nodes;
    EXPECT_TRUE(backend->Enumerate(nodes));
    for (const auto& n : nodes) {
        EXPECT_TRUE(backend->Owns(n.node));
    }
    EXPECT_TRUE(backend->Owns("/dev/hidraw99"));
    EXPECT_FALSE(backend->Owns("virtual/keyboard"));
    HidNodeInfo info;
    EXPECT_EQ(backend->Open("/dev/hidraw-none", true, true, info), nullptr);
    EXPECT_FALSE(backend->Exists("/dev/hidraw-none", 0x320F, 0x511B));
    // Not a character device.
    EXPECT_FALSE(backend->Exists("/dev/null-not-here", 0x320F, 0x511B));
}

}  // namespace
}  // namespace m640::devlink
