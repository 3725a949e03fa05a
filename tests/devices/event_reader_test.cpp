// The event link's reader against the virtual keyboard: codes in order, a
// stop that wakes a waiting read, and the end when the device goes.
#include "devices/event_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "virtual_devices.h"

namespace m640::devices {
namespace {

class EventReaderTest : public testing::VirtualDeviceTest {
  protected:
    void SetUp() override {
        firmware_ = std::make_shared<sim::KeyboardFirmware>();
        Virtual().Plug(sim::kKeyboardNode, sim::kKeyboardCablePid, firmware_, sim::Link::Cable);
        OpenEvents();
    }
    // The keyboard's event collection, as the device object opens it.
    void OpenEvents() {
        ASSERT_TRUE(
            events_
                .OpenLink({testing::VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 3),
                           devlink::LinkKind::kCable, 0})
                .Ok());
    }

    void Inject(uint16_t code) {
        const uint8_t report[] = {0x03, static_cast<uint8_t>(code & 0xFF),
                                  static_cast<uint8_t>(code >> 8)};
        ASSERT_TRUE(Virtual().InjectInputReport(sim::kKeyboardNode, report, sizeof report));
    }
    // Waits until `count` codes arrived (or 10 s went by).
    std::vector<uint16_t> WaitForCodes(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return codes_.size() >= count; });
        return codes_;
    }
    CEventReader::Handler Collect() {
        return [this](uint16_t code) {
            std::lock_guard<std::mutex> lock(mutex_);
            codes_.push_back(code);
            arrived_.notify_all();
        };
    }

    std::shared_ptr<sim::KeyboardFirmware> firmware_;
    devlink::CHidTransport events_{Bus()};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<uint16_t> codes_;
};

TEST_F(EventReaderTest, HandsOnEveryCodeInOrder) {
    CEventReader reader;
    ASSERT_TRUE(reader.Start(events_, Collect()));
    EXPECT_FALSE(reader.Start(events_, Collect()));  // once
    const std::vector<uint16_t> sent = {0x0402, 0x0517, 0x0617, 0x1003, 0x1123};
    for (uint16_t code : sent) {
        Inject(code);
    }
    EXPECT_EQ(WaitForCodes(sent.size()), sent);
    reader.Stop();
    EXPECT_FALSE(reader.Running());
    EXPECT_FALSE(events_.IsConnected());  // stopping closes the link
}

TEST_F(EventReaderTest, StopWakesAReadThatWaitsForAQuietDevice) {
    CEventReader reader;
    ASSERT_TRUE(reader.Start(events_, Collect()));
    // Nothing arrives: the thread waits in its read until the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(reader.Running());
    reader.Stop();  // returns: the read woke
    EXPECT_FALSE(reader.Running());
    reader.Stop();  // twice is nothing
}

TEST_F(EventReaderTest, EndsWhenTheDeviceGoesAndStartsAgainOnANewLink) {
    CEventReader reader;
    ASSERT_TRUE(reader.Start(events_, Collect()));
    Virtual().Unplug(sim::kKeyboardNode);
    for (int i = 0; i < 1000 && reader.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(reader.Running());
    // Back again: a new link, a new thread.
    Virtual().Plug(sim::kKeyboardNode, sim::kKeyboardCablePid, firmware_, sim::Link::Cable);
    OpenEvents();
    ASSERT_TRUE(reader.Start(events_, Collect()));
    Inject(0x0401);
    EXPECT_EQ(WaitForCodes(1), std::vector<uint16_t>{0x0401});
}

}  // namespace
}  // namespace m640::devices
