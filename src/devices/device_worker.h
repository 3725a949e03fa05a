// The thread on which a device's command I/O runs. The window thread hands
// it jobs and goes on; each job copies what it needs, talks to the device and
// hands its result back to whoever shows it. Jobs run one at a time, in the
// order they came, so a sequence of commands is never cut by another.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace m640::devices {

class DeviceWorker {
  public:
    using Job = std::function<void()>;

    DeviceWorker() = default;
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Queues a job; the thread starts with the first one. Ignored once
    // stopped.
    void Post(Job job);
    // Queues a job that replaces a queued, not yet running job of the same
    // `kind` (0 is no kind): a request asked for again before it ran goes
    // once, with the newest values (a settings write while a slider moves).
    void PostLatest(int kind, Job job);

    // Drops what is queued, lets the running job end and joins the thread.
    // The device's links should be closed first, so a job waiting for a
    // reply ends at once. Later posts are ignored.
    void Stop();

    // Waits until nothing is queued or running; false when `timeout` passed
    // first.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // Whether the calling thread is the worker's.
    bool OnWorkerThread() const { return std::this_thread::get_id() == threadId_.load(); }
    // Jobs run since the start.
    uint64_t JobsRun() const;

  private:
    struct Entry {
        int kind = 0;
        Job job;
    };
    void Enqueue(int kind, Job job);
    void Loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    bool running_ = false;  // a job runs now
    bool stop_ = false;
    uint64_t jobsRun_ = 0;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
};

}  // namespace m640::devices
