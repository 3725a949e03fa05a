// The thread of the synchronised lighting: every few ticks it takes one step
// of the shared effect and hands the colour to each device that follows it.
// Devices come in through ISyncFollower, so the thread knows nothing of pages
// or links and runs in tests without a window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lighting/sync_lighting.h"

namespace m640::lighting {

// The lighting threads count ticks of the other platform's clock, which moves
// in steps of about 15.6 ms: effect speeds are defined in those ticks, so
// counting them keeps the intended speeds.
inline constexpr double kTickMs = 15.625;

// A device as the synchronised lighting sees it. Both calls come from the
// lighting thread.
class ISyncFollower {
  public:
    virtual ~ISyncFollower() = default;
    // Whether the device shows the shared effect now (linked and following).
    virtual bool FollowsNow() const = 0;
    // Shows the packed colour (PackLed) on every LED of the device.
    virtual void TakeColour(uint32_t colour) = 0;
};

class SyncLightingThread {
  public:
    // `tickMs` stays the program's tick outside tests.
    explicit SyncLightingThread(double tickMs = kTickMs);
    ~SyncLightingThread();
    SyncLightingThread(const SyncLightingThread&) = delete;
    SyncLightingThread& operator=(const SyncLightingThread&) = delete;

    // The thread keeps the follower until it is destroyed; followers may come
    // while it runs.
    void AddFollower(std::unique_ptr<ISyncFollower> follower);
    // Taken for the next step; a thread that waits for a follower wakes to
    // look again.
    void SetSettings(const SyncSettings& settings);
    SyncSettings Settings() const;

    // Does nothing when the thread runs already, or after Stop.
    void Start();
    // Ends the thread and waits for it; a wait in progress ends at once.
    // Safe to call again and without Start.
    void Stop();
    bool Running() const { return thread_.joinable(); }

  private:
    void Loop();

    const double tickMs_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    SyncSettings settings_;
    std::vector<std::unique_ptr<ISyncFollower>> followers_;
    uint64_t settingsChanges_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace m640::lighting
