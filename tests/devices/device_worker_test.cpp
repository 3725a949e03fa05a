// The worker that runs a device's command I/O: jobs in order, a repeated
// request queued once with its newest values, and a stop that drops what
// waits.
#include "devices/device_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace m640::devices {
namespace {

using namespace std::chrono_literals;

// Holds the worker in its first job until released, so what is posted
// meanwhile waits in the queue.
class Gate {
  public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

TEST(DeviceWorker, RunsJobsInOrderOffTheCallingThreadAndLatestRequestsOnce) {
    DeviceWorker worker;
    Gate gate;
    std::vector<int> ran;  // written by the worker only
    std::atomic<bool> offCaller{true};
    const auto caller = std::this_thread::get_id();
    worker.Post([&] {
        offCaller = std::this_thread::get_id() != caller && worker.OnWorkerThread();
        gate.Wait();
    });
    gate.WaitEntered();
    worker.Post([&] { ran.push_back(1); });
    worker.PostLatest(7, [&] { ran.push_back(70); });
    worker.Post([&] { ran.push_back(2); });
    worker.PostLatest(7, [&] { ran.push_back(71); });  // replaces 70 in its place
    worker.PostLatest(8, [&] { ran.push_back(80); });
    EXPECT_FALSE(worker.WaitIdle(0ms));
    gate.Open();
    ASSERT_TRUE(worker.WaitIdle(10s));
    EXPECT_EQ(ran, (std::vector<int>{1, 71, 2, 80}));
    EXPECT_TRUE(offCaller);
    EXPECT_FALSE(worker.OnWorkerThread());
    EXPECT_EQ(worker.JobsRun(), 5u);

    // Once it ran, the same kind queues anew.
    worker.PostLatest(7, [&] { ran.push_back(72); });
    ASSERT_TRUE(worker.WaitIdle(10s));
    EXPECT_EQ(ran.back(), 72);
}

TEST(DeviceWorker, StopLetsTheRunningJobEndAndDropsTheRest) {
    DeviceWorker worker;
    Gate gate;
    std::atomic<int> ran{0};
    worker.Post([&] {
        gate.Wait();
        ++ran;
    });
    gate.WaitEntered();
    worker.Post([&] { ran += 10; });
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        gate.Open();
    });
    worker.Stop();
    opener.join();
    EXPECT_EQ(ran.load(), 1);
    worker.Post([&] { ran += 100; });  // ignored once stopped
    EXPECT_TRUE(worker.WaitIdle(0ms));
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace m640::devices
