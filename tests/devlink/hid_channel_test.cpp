#include "devlink/hid_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "virtual_devices.h"

namespace m640::devlink {
namespace {

using m640::testing::VirtualDeviceTest;
using m640::testing::VirtualPath;

class ChannelTest : public VirtualDeviceTest {
  protected:
    void SetUp() override { devices = Plug("keyboard"); }
    sim::VirtualDeviceSet devices;
    const std::string eventPath = VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 3);
    const std::string commandPath = VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 4);
};

TEST_F(ChannelTest, EnumerationListsEveryCollectionOfTheNode) {
    CHidChannel ch(Bus());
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
    CHidChannel ch(Bus());
    ASSERT_TRUE(ch.Open(commandPath, HidAccess::kReadWrite));
    EXPECT_EQ(ch.Attributes().vendorId, 0x320F);
    EXPECT_EQ(ch.Attributes().productId, 0x511B);
    EXPECT_EQ(ch.Caps().usagePage, 0xFF1C);
    EXPECT_EQ(ch.Caps().usage, 0x92);
    EXPECT_EQ(ch.Caps().inputReportByteLength, 64);
    EXPECT_EQ(ch.Caps().outputReportByteLength, 64);
    EXPECT_EQ(ch.InterfaceNumber(), 1);
    EXPECT_EQ(ch.CollectionNumber(), 4);
    EXPECT_EQ(ch.InputReportBuffer().size(), 64u);

    ASSERT_TRUE(ch.Open(eventPath, HidAccess::kReadWrite));
    EXPECT_EQ(ch.Caps().usagePage, 0x0C);
    EXPECT_EQ(ch.Caps().usage, 0x01);
    EXPECT_EQ(ch.CollectionNumber(), 3);
}

TEST_F(ChannelTest, PathsThatCannotBeOpened) {
    CHidChannel ch(Bus());
    const std::string node = std::string(sim::kVirtualPrefix) + sim::kKeyboardNode;
    const std::string tooLong = commandPath + std::string(kMaxPathLength, 'x');
    for (const std::string& path :
         {node + "#vid_320f&pid_511b&mi_01",        // several collections, none named
          node + "#vid_320f&pid_511b&mi_01&col05",  // no such collection
          std::string("virtual/none#vid_320f&pid_511b&mi_01&col04"), tooLong,
          std::string("/nonexistent/hidraw#vid_1&pid_2")}) {
        SCOPED_TRACE(path.substr(0, 80));
        EXPECT_FALSE(ch.Open(path, HidAccess::kReadWrite));
        EXPECT_FALSE(ch.IsOpen());
    }
    uint8_t buf[64];
    EXPECT_FALSE(ch.Read(buf, sizeof buf, nullptr, 0));
    EXPECT_FALSE(ch.Write(buf, sizeof buf, nullptr, 0));
}

TEST_F(ChannelTest, EachChannelSeesOnlyItsCollectionsReports) {
    CHidChannel events(Bus());
    CHidChannel commands(Bus());
    ASSERT_TRUE(events.Open(eventPath, HidAccess::kReadWrite));
    ASSERT_TRUE(commands.Open(commandPath, HidAccess::kReadWrite));
    const uint8_t event[] = {0x03, 0x02, 0x04};  // event code 0x0402
    ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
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

// The channels of a node's collections share one open file, so a report
// wakes one reading thread; each channel still closes alone, and a channel
// opened again hears nothing its collection got before. Two channels of one
// collection each open a file and each get every report.
TEST_F(ChannelTest, ChannelsOfOneNodeShareItsFile) {
    const int opened = Virtual().OpenCount(sim::kKeyboardNode);
    CHidChannel events(Bus());
    CHidChannel commands(Bus());
    ASSERT_TRUE(events.Open(eventPath, HidAccess::kRead));
    ASSERT_TRUE(commands.Open(commandPath, HidAccess::kReadWrite));
    EXPECT_EQ(Virtual().OpenCount(sim::kKeyboardNode), opened + 2);  // a reader cannot write
    commands.Close();
    events.Close();
    ASSERT_TRUE(commands.Open(commandPath, HidAccess::kReadWrite));
    ASSERT_TRUE(events.Open(eventPath, HidAccess::kRead));
    EXPECT_EQ(Virtual().OpenCount(sim::kKeyboardNode), opened + 3);

    // The command channel closes while both wait: its own wait ends, the
    // event channel's goes on and gets the next event.
    auto waiting = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        size_t got = 0;
        return events.Read(buf, sizeof buf, &got, 5000) && got == 3;
    });
    const Frame req = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    ASSERT_TRUE(commands.Write(req.data(), req.size(), nullptr, 1000));  // its reply unread
    auto commandWait = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        // A reply of kCmdEnd, which is never asked for.
        while (commands.Read(buf, sizeof buf, nullptr, kInfinite)) {
            if (buf[3] == kCmdEnd) {
                return true;
            }
        }
        return false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    commands.Close();
    EXPECT_FALSE(commandWait.get());
    const uint8_t event[] = {0x03, 0x02, 0x04};
    ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
    EXPECT_TRUE(waiting.get());

    ASSERT_TRUE(commands.Open(commandPath, HidAccess::kReadWrite));
    EXPECT_EQ(Virtual().OpenCount(sim::kKeyboardNode), opened + 3);
    ASSERT_TRUE(commands.Write(req.data(), req.size(), nullptr, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the reply, unread
    commands.Close();
    ASSERT_TRUE(commands.Open(commandPath, HidAccess::kReadWrite));
    Frame reply{};
    EXPECT_FALSE(commands.Read(reply.data(), reply.size(), nullptr, 50));
    ASSERT_TRUE(commands.Write(req.data(), req.size(), nullptr, 1000));
    EXPECT_TRUE(commands.Read(reply.data(), reply.size(), nullptr, 5000));

    CHidChannel secondEvents(Bus());
    ASSERT_TRUE(secondEvents.Open(eventPath, HidAccess::kRead));
    EXPECT_EQ(Virtual().OpenCount(sim::kKeyboardNode), opened + 4);
    ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
    uint8_t buf[64];
    EXPECT_TRUE(events.Read(buf, sizeof buf, nullptr, 1000));
    EXPECT_TRUE(secondEvents.Read(buf, sizeof buf, nullptr, 1000));
}

TEST_F(ChannelTest, ShortBufferGetsThePrefixOfTheReport) {
    CHidChannel commands(Bus());
    ASSERT_TRUE(commands.Open(commandPath, HidAccess::kReadWrite));
    const Frame req = BuildRequest(kCmdBegin, 0, 0, nullptr, 0);
    ASSERT_TRUE(commands.Write(req.data(), req.size(), nullptr, 1000));
    uint8_t small[5] = {};
    size_t got = 0;
    ASSERT_TRUE(commands.Read(small, sizeof small, &got, 5000));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(small[3], kCmdBegin);
}

TEST_F(ChannelTest, CloseFromAnotherThreadEndsAnInfiniteRead) {
    CHidChannel ch(Bus());
    ASSERT_TRUE(ch.Open(eventPath, HidAccess::kReadWrite));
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
    Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event);
    uint8_t buf[64];
    EXPECT_TRUE(ch.Read(buf, sizeof buf, nullptr, 1000));
}

TEST_F(ChannelTest, UnplugEndsAWaitingReadAtOnce) {
    CHidChannel ch(Bus());
    ASSERT_TRUE(ch.Open(eventPath, HidAccess::kReadWrite));
    auto reader = std::async(std::launch::async, [&] {
        uint8_t buf[64];
        return ch.Read(buf, sizeof buf, nullptr, kInfinite);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Virtual().Unplug(sim::kKeyboardNode);
    EXPECT_FALSE(reader.get());
    uint8_t buf[64] = {0x04};
    EXPECT_FALSE(ch.Write(buf, sizeof buf, nullptr, 1000));
}

// Every interface of a link is a node of its own, as the kernel makes one
// hidraw node per interface: interface 1 keeps the link's name, interface 0
// (the boot keyboard) is "<link>-if0", with the identity of the same USB
// device, and both go when the link is unplugged.
TEST_F(ChannelTest, EveryInterfaceOfALinkIsANodeThatGoesWithTheLink) {
    const sim::LinkDescription* link = sim::DescribeLink(sim::kKeyboardNode);
    ASSERT_NE(link, nullptr);
    std::vector<HidNodeInfo> nodes;
    ASSERT_TRUE(Virtual().Enumerate(nodes));
    ASSERT_EQ(nodes.size(), link->interfaces.size());
    for (const sim::LinkInterface& i : link->interfaces) {
        const std::string name = i.number == link->commandInterface
                                     ? std::string(sim::kVirtualPrefix) + sim::kKeyboardNode
                                     : sim::InterfaceNodeName(sim::kKeyboardNode, i.number);
        SCOPED_TRACE(name);
        const auto it = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const HidNodeInfo& n) { return n.node == name; });
        ASSERT_NE(it, nodes.end());
        EXPECT_EQ(it->interfaceNumber, i.number);
        EXPECT_EQ(it->descriptor, i.descriptor);
        EXPECT_EQ(it->vendorId, link->vendorId);
        EXPECT_EQ(it->productId, link->productId);
        EXPECT_EQ(it->version, sim::kVirtualVersion);
    }
    HidNodeInfo info;
    HidOpenResult boot =
        Virtual().Open(sim::InterfaceNodeName(sim::kKeyboardNode, 0), HidAccess::kRead, info);
    ASSERT_NE(boot.handle, nullptr);
    EXPECT_EQ(info.interfaceNumber, 0);
    Virtual().Unplug(sim::kKeyboardNode);
    EXPECT_TRUE(Virtual().Nodes().empty());
    uint8_t report[8];
    int error = 0;
    EXPECT_EQ(boot.handle->ReadReport(report, sizeof report, error), -1);
    EXPECT_EQ(error, EIO);
}

// A device that stops taking reports holds a hidraw write for the kernel's
// USB timeout: the channel keeps its own. Its write is reported failed while
// the device still holds it; one behind it is withdrawn when its time is up
// (it never goes out); once the device takes reports again the late write
// goes first, then the next one, and nothing else.
TEST_F(ChannelTest, AStalledDeviceLetsTheChannelKeepItsWriteTimeoutAndRecover) {
    sim::KeyboardFirmware& keyboard = *devices.keyboard;
    keyboard.ClearRequests();
    CHidChannel ch(Bus());
    ASSERT_TRUE(ch.Open(commandPath, HidAccess::kReadWrite));
    const auto request = [](uint8_t sequence) {
        return BuildRequest(kCmdReadShort, 1, sequence, nullptr, 0);
    };
    Virtual().StallWrites(sim::kKeyboardNode, 5000);  // the kernel's USB timeout

    const Frame late = request(1);
    EXPECT_FALSE(ch.Write(late.data(), late.size(), nullptr, 1000));
    EXPECT_EQ(ch.LastError(), ETIMEDOUT);
    EXPECT_EQ(Virtual().StalledWrites(sim::kKeyboardNode), 1) << "the device still holds it";
    const Frame withdrawn = request(2);
    EXPECT_FALSE(ch.Write(withdrawn.data(), withdrawn.size(), nullptr, 20));
    EXPECT_EQ(ch.LastError(), ETIMEDOUT);
    EXPECT_EQ(Virtual().StalledWrites(sim::kKeyboardNode), 1);

    Virtual().ReleaseWrites(sim::kKeyboardNode);
    const Frame next = request(3);
    EXPECT_TRUE(ch.Write(next.data(), next.size(), nullptr, 1000));
    EXPECT_EQ(ch.LastError(), 0);
    const std::vector<Frame> log = keyboard.Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0][5], 1);
    EXPECT_EQ(log[1][5], 3);
}

// A node that has gone away answers as hidraw does: the unread reports
// first, then EIO for a read and ENODEV for a write; the channel delivers
// what was read and then tells ENODEV, its "gone".
TEST_F(ChannelTest, AGoneNodeAnswersReadsWithEioAndTheChannelSaysGone) {
    HidNodeInfo info;
    HidOpenResult file = Virtual().Open(std::string(sim::kVirtualPrefix) + sim::kKeyboardNode,
                                        HidAccess::kReadWrite, info);
    ASSERT_NE(file.handle, nullptr);
    CHidChannel ch(Bus());
    ASSERT_TRUE(ch.Open(eventPath, HidAccess::kRead));
    const uint8_t event[] = {0x03, 0x10, 0x00};
    ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
    Virtual().Unplug(sim::kKeyboardNode);

    uint8_t report[64] = {0x04};
    int error = 0;
    EXPECT_EQ(file.handle->ReadReport(report, sizeof report, error), 3);
    EXPECT_EQ(file.handle->ReadReport(report, sizeof report, error), -1);
    EXPECT_EQ(error, EIO);
    EXPECT_FALSE(file.handle->WriteReport(report, sizeof report, error));
    EXPECT_EQ(error, ENODEV);

    size_t got = 0;
    EXPECT_TRUE(ch.Read(report, sizeof report, &got, 1000));
    EXPECT_EQ(got, 3u);
    EXPECT_FALSE(ch.Read(report, sizeof report, nullptr, kInfinite));
    EXPECT_EQ(ch.LastError(), ENODEV);
}

// The virtual node behaves as a hidraw file does: one ring of 64 reports per
// open file, every collection's reports in it, the newest dropped when full.
TEST_F(ChannelTest, VirtualFilesKeepSixtyFourReportsAndDropTheNewest) {
    HidNodeInfo info;
    HidOpenResult file = Virtual().Open(std::string(sim::kVirtualPrefix) + sim::kKeyboardNode,
                                        HidAccess::kRead, info);
    ASSERT_NE(file.handle, nullptr);
    for (int i = 0; i < 100; ++i) {
        const uint8_t event[] = {0x03, static_cast<uint8_t>(i), 0x00};
        ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
    }
    EXPECT_EQ(Virtual().DroppedReports(sim::kKeyboardNode), 36u);
    uint8_t report[64];
    int error = 0;
    std::vector<int> codes;
    while (file.handle->ReadReport(report, sizeof report, error) > 0) {
        codes.push_back(report[1]);
    }
    ASSERT_EQ(codes.size(), 64u);
    EXPECT_EQ(codes.front(), 0);
    EXPECT_EQ(codes.back(), 63);
    // A file opened for reading cannot send.
    EXPECT_FALSE(file.handle->WriteReport(report, sizeof report, error));
    EXPECT_EQ(error, EBADF);
}

// A channel's own queue keeps the newest reports of its collection and drops
// the oldest, and reports of the node's other collections never fill it.
TEST_F(ChannelTest, ChannelQueueKeepsTheNewestReportsOfItsCollection) {
    CHidChannel events(Bus());
    ASSERT_TRUE(events.Open(eventPath, HidAccess::kRead));
    ASSERT_TRUE(Virtual().SendBackgroundReports(sim::kKeyboardNode, 30));  // keys and media keys
    for (int i = 0; i < 50; ++i) {
        const uint8_t event[] = {0x03, static_cast<uint8_t>(0x80 + i), 0x00};
        ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event));
        // Slower than the reader, as a device is: nothing is lost in the file.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    while (Virtual().MostWaiting(sim::kKeyboardNode) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint8_t report[64];
    size_t got = 0;
    std::vector<int> codes;
    while (events.Read(report, sizeof report, &got, 0)) {
        codes.push_back(report[1]);
    }
    ASSERT_EQ(codes.size(), HidInputReader::kQueueLimit);
    EXPECT_EQ(codes.back(), 0x80 + 49);
    EXPECT_EQ(codes.front(), 0x80 + 50 - static_cast<int>(HidInputReader::kQueueLimit));
    EXPECT_GT(events.DroppedInput(), 0u);
    // What waits can be dropped at once (stale replies before a request).
    const uint8_t event[] = {0x03, 0x01, 0x00};
    Virtual().InjectInputReport(sim::kKeyboardNode, event, sizeof event);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    events.DiscardInput();
    EXPECT_FALSE(events.Read(report, sizeof report, &got, 0));
}

// The device answers one request at a time in the order written, whether
// in the writer's thread (nothing waits before it) or on the bus's worker (a
// request came while another was with the device). Several threads writing
// at once mix both ways: the device must still get every request, each
// writer's in its order, and none may wait for a later write to be answered.
TEST_F(ChannelTest, RequestsOfWritersAtOnceAllReachTheDeviceInTheirOrder) {
    sim::KeyboardFirmware& keyboard = *devices.keyboard;
    keyboard.ClearRequests();
    const auto request = [](int writer, int sequence) {
        // Writer and sequence number in the offset bytes.
        return BuildRequest(kCmdReadShort, 1, static_cast<uint32_t>(sequence | (writer << 8)),
                            nullptr, 0);
    };
    const auto waitForRequests = [&](size_t count) {
        std::vector<Frame> log;
        for (int wait = 0; wait < 500 && (log = keyboard.Requests()).size() < count; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return log;
    };

    // Writer 0's request is with the device (held there) when writer 1
    // writes: that one waits, and is answered once the first is done, with
    // nobody writing any more.
    {
        CHidChannel first(Bus());
        CHidChannel second(Bus());
        ASSERT_TRUE(first.Open(commandPath, HidAccess::kReadWrite));
        ASSERT_TRUE(second.Open(commandPath, HidAccess::kReadWrite));
        std::promise<void> arrived;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> answers{0};
        Virtual().SetAnswerObserver([&] {
            if (answers++ == 0) {
                arrived.set_value();
                released.wait();
            }
        });
        auto held = std::async(std::launch::async, [&] {
            const Frame req = request(0, 0);
            return first.Write(req.data(), req.size(), nullptr, 1000);
        });
        ASSERT_EQ(arrived.get_future().wait_for(std::chrono::seconds(5)),
                  std::future_status::ready);
        const Frame req = request(1, 0);
        ASSERT_TRUE(second.Write(req.data(), req.size(), nullptr, 1000));
        release.set_value();
        EXPECT_TRUE(held.get());
        const std::vector<Frame> log = waitForRequests(2);
        Virtual().SetAnswerObserver(nullptr);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0][6], 0);
        EXPECT_EQ(log[1][6], 1);
        keyboard.ClearRequests();
    }

    // A request still waiting for its time (the bus had a latency) is
    // answered before one written after it without any.
    {
        CHidChannel channel(Bus());
        ASSERT_TRUE(channel.Open(commandPath, HidAccess::kReadWrite));
        Virtual().SetLatency(50);
        const Frame late = request(0, 1);
        ASSERT_TRUE(channel.Write(late.data(), late.size(), nullptr, 1000));
        Virtual().SetLatency(0);
        const Frame next = request(1, 1);
        ASSERT_TRUE(channel.Write(next.data(), next.size(), nullptr, 1000));
        const std::vector<Frame> log = waitForRequests(2);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0][6], 0);
        EXPECT_EQ(log[1][6], 1);
        keyboard.ClearRequests();
    }

    // Many writers at once: both ways mixed at random.
    constexpr int kWriters = 4;
    constexpr int kEach = 150;
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            CHidChannel channel(Bus());
            if (!channel.Open(commandPath, HidAccess::kReadWrite)) {
                ++failed;
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                const Frame req = request(w, i);
                if (!channel.Write(req.data(), req.size(), nullptr, 1000)) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    ASSERT_EQ(failed.load(), 0);
    // The last requests may still wait for the worker, but not for long.
    const size_t total = kWriters * kEach;
    const std::vector<Frame> log = waitForRequests(total);
    ASSERT_EQ(log.size(), total);
    std::vector<int> next(kWriters, 0);
    for (const Frame& f : log) {
        ASSERT_EQ(f[3], kCmdReadShort);
        const int w = f[6];
        ASSERT_LT(w, kWriters);
        EXPECT_EQ(f[5], next[w]) << "writer " << w;
        next[w] = f[5] + 1;
    }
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
    const HidOpenResult none = backend->Open("/dev/hidraw-none", HidAccess::kReadWrite, info);
    EXPECT_EQ(none.handle, nullptr);
    EXPECT_EQ(none.error, ENOENT);
    EXPECT_FALSE(backend->Exists("/dev/hidraw-none", 0x320F, 0x511B));
    // Not a character device.
    EXPECT_FALSE(backend->Exists("/dev/null-not-here", 0x320F, 0x511B));
}

// A descriptor within the kernel's 4096 bytes can promise a value for every
// usage of a page on a one-bit field, many times over: the channel's tables
// hold no more than the reports can carry.
TEST(ChannelCapsTest, TablesAreBoundedByWhatTheReportsHold) {
    std::vector<uint8_t> desc = {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01};
    for (int i = 0; i < 40; ++i) {
        // Usage Minimum 0, Usage Maximum 65535, logical 0..255, two 8-bit values.
        const uint8_t field[] = {0x19, 0x00, 0x2A, 0xFF, 0xFF, 0x15, 0x00, 0x26,
                                 0xFF, 0x00, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02};
        desc.insert(desc.end(), std::begin(field), std::end(field));
    }
    // And an array of the whole button page, counted 255 times.
    const uint8_t array[] = {0x05, 0x09, 0x19, 0x00, 0x2A, 0xFF, 0xFF, 0x15, 0x00,
                             0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0xFF, 0x81, 0x00};
    for (int i = 0; i < 8; ++i) {
        desc.insert(desc.end(), std::begin(array), std::end(array));
    }
    desc.push_back(0xC0);
    ASSERT_LE(desc.size(), 4096u);
    auto bus = sim::VirtualHidBus::Create();
    HidBus hidBus(HidBus::Kernel::kWithoutHidraw);
    hidBus.AddBackend(bus);
    sim::VirtualInterface usb;
    usb.descriptor = desc;
    bus->Plug("hostile", 0x7777, std::make_shared<sim::MousePadFirmware>(), sim::Link::Cable, usb);
    HidNodeInfo info;
    info.node = std::string(sim::kVirtualPrefix) + "hostile";
    info.vendorId = 0x320F;
    info.productId = 0x7777;
    info.interfaceNumber = 1;
    CHidChannel ch(hidBus);
    ASSERT_TRUE(ch.Open(MakeInterfacePath(info, 1, 1), HidAccess::kRead));
    size_t entries = 0;
    for (const HidDataItem& item : ch.InputDataItems()) {
        entries += item.isButtonData ? item.usages.size() : 1;
    }
    EXPECT_LE(entries, static_cast<size_t>(ch.Caps().inputReportByteLength) * 8);
    EXPECT_FALSE(ch.InputDataItems().empty());
}

}  // namespace
}  // namespace m640::devlink
