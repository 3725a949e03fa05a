#include "lighting/sync_lighting_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace m640::lighting {
namespace {

// Records the colours it is given; the test flips whether it follows.
class FakeFollower : public ISyncFollower {
  public:
    explicit FakeFollower(bool follows) : follows_(follows) {}

    bool FollowsNow() const override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++asked_;
        }
        changed_.notify_all();
        return follows_;
    }
    void TakeColour(uint32_t colour) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            colours_.push_back(colour);
        }
        changed_.notify_all();
    }

    void SetFollows(bool follows) { follows_ = follows; }
    std::vector<uint32_t> Colours() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return colours_;
    }
    // Waits until `done` holds for the colours seen (false when it never does).
    template <typename Condition>
    bool WaitUntil(Condition done) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(colours_); });
    }
    // Waits until the thread has asked whether the follower follows.
    void WaitUntilAsked() const {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return asked_ > 0; });
    }

  private:
    std::atomic<bool> follows_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int asked_ = 0;
    std::vector<uint32_t> colours_;
};

// Owns the thread; keeps plain pointers to the followers it hands over.
class SyncLightingThreadTest : public ::testing::Test {
  protected:
    FakeFollower* Add(bool follows) {
        auto follower = std::make_unique<FakeFollower>(follows);
        FakeFollower* raw = follower.get();
        thread.AddFollower(std::move(follower));
        return raw;
    }

    // A microsecond per tick: the steps come as fast as the machine allows.
    SyncLightingThread thread{0.001};
};

TEST_F(SyncLightingThreadTest, FollowersSeeEachStepAndOthersNothing) {
    FakeFollower* following = Add(true);
    FakeFollower* idle = Add(false);
    SyncSettings s;
    s.effect = SyncEffect::Spectrum;
    s.brightness = 5;
    thread.SetSettings(s);
    thread.Start();
    ASSERT_TRUE(following->WaitUntil([](const auto& c) { return c.size() >= 5; }));
    thread.Stop();
    EXPECT_FALSE(thread.Running());

    // The spectrum moves one wheel entry per step, from the entry after 0.
    const std::vector<uint32_t> seen = following->Colours();
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i], PackLed(ColourWheel()[i + 1], 255));
    }
    EXPECT_TRUE(idle->Colours().empty());
}

TEST_F(SyncLightingThreadTest, NewSettingsReachTheFollowers) {
    FakeFollower* follower = Add(false);
    SyncSettings s;
    s.effect = SyncEffect::Steady;
    s.brightness = 3;
    s.colour = {1, 2, 3};
    thread.SetSettings(s);
    thread.Start();
    // A device that starts following, and settings that change under it.
    follower->SetFollows(true);
    ASSERT_TRUE(follower->WaitUntil([](const auto& c) { return !c.empty(); }));
    EXPECT_EQ(follower->Colours().front(), PackLed(1, 2, 3, 153));
    s.colour = {40, 50, 60};
    thread.SetSettings(s);
    EXPECT_EQ(thread.Settings().colour, (Rgb{40, 50, 60}));
    ASSERT_TRUE(follower->WaitUntil(
        [](const auto& c) { return !c.empty() && c.back() == PackLed(40, 50, 60, 153); }));
}

TEST(SyncLightingThread, StopEndsAStepWaitOfHours) {
    // An hour per tick: unless the wait takes the stop, Stop never returns
    // and the test runs into its time limit.
    SyncLightingThread thread(3'600'000.0);
    auto follower = std::make_unique<FakeFollower>(true);
    FakeFollower* raw = follower.get();
    thread.AddFollower(std::move(follower));
    thread.Start();
    raw->WaitUntilAsked();  // the thread goes on into the step's wait
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    EXPECT_TRUE(raw->Colours().empty());
}

TEST(SyncLightingThread, StopIsSafeWithoutStartAndTwice) {
    SyncLightingThread thread;
    thread.Stop();
    thread.Start();  // a stopped thread stays stopped
    EXPECT_FALSE(thread.Running());
    thread.Stop();
    thread.AddFollower(nullptr);  // refused, not a crash later
}

}  // namespace
}  // namespace m640::lighting
