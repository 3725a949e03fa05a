// The lighting thread: started once, hands over only changed keys, sleeps
// while inactive and stops at once. No assertion depends on how fast it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "devices/keyboard/keyboard_lighting_thread.h"

namespace m640::devices::keyboard {
namespace {

struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<KeyColourChange>> batches;

    void Take(const std::vector<KeyColourChange>& changes) {
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(changes);
        arrived.notify_all();
    }
    // Waits for `n` batches; the bound only keeps a broken thread from
    // hanging the suite.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(30),
                                [&] { return batches.size() >= n; });
    }
};

profiles::LightInfoRecord Static(uint8_t red) {
    profiles::LightInfoRecord l;
    l.selectItem = 1;
    l.light = 5;
    l.speed = 4;
    l.red = red;
    return l;
}

TEST(KeyboardLightingThread, HandsOverTheKeysThatChanged) {
    std::atomic<uint64_t> now{0};
    KeyboardLightingEngine engine([&] { return now.load(); });
    engine.Refresh({.light = Static(9)});
    Inbox inbox;
    KeyboardLightingThread thread(
        engine, [&](const auto& c) { inbox.Take(c); }, 1.0);
    thread.Start();
    thread.Start();  // once only
    now = 1;
    ASSERT_TRUE(inbox.WaitFor(1));
    {
        std::lock_guard<std::mutex> lock(inbox.mutex);
        ASSERT_EQ(inbox.batches[0].size(), kKeyIndexCount);
        EXPECT_EQ(inbox.batches[0][5], (KeyColourChange{5, lighting::PackLed(9, 0, 0, 255)}));
    }
    // Same colours at the next tick: nothing to hand over. A new colour:
    // every key again.
    now = 2;
    engine.Refresh({.light = Static(10)});
    now = 3;
    ASSERT_TRUE(inbox.WaitFor(2));
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    std::lock_guard<std::mutex> lock(inbox.mutex);
    for (size_t i = 1; i < inbox.batches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(inbox.batches[i].empty());
        EXPECT_EQ(inbox.batches[i][0].colour, lighting::PackLed(10, 0, 0, 255));
    }
}

TEST(KeyboardLightingThread, ANudgeEndsALongSleep) {
    // A slow pace (a still effect) must not delay a key press: the nudge
    // brings the next turn at once, long before the hour the thread sleeps.
    std::atomic<uint64_t> now{0};
    KeyboardLightingEngine engine([&] { return now.load(); });
    engine.Refresh({.light = Static(9)});
    Inbox inbox;
    KeyboardLightingThread thread(
        engine, [&](const auto& c) { inbox.Take(c); }, 1.0);
    thread.SetTurnPeriod(3600.0 * 1000.0);
    thread.Start();
    now = 1;
    thread.Nudge();
    EXPECT_TRUE(inbox.WaitFor(1));
    thread.Stop();
}

TEST(KeyboardLightingThread, StopsWhileInactiveAndWithoutStart) {
    std::atomic<uint64_t> now{0};
    KeyboardLightingEngine engine([&] { return now.load(); });
    {
        KeyboardLightingThread idle(engine, nullptr);
        idle.Stop();
        idle.Start();  // after Stop: nothing starts
        EXPECT_FALSE(idle.Running());
    }
    KeyboardLightingThread thread(engine, nullptr, 1.0);
    thread.SetActive(false);
    thread.Start();
    EXPECT_TRUE(thread.Running());
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    thread.Stop();
}

}  // namespace
}  // namespace m640::devices::keyboard
