/*
 * Runs one background loop that collects the devices following now, waits one step's time,
 * computes a colour and hands it out. One mutex guards the followers, settings, change count and
 * stop flag; the effect engine lives inside the loop and needs no lock. Stopping is final, because
 * the stop flag is never cleared.
 */
#include "lighting/sync_lighting_thread.h"

#include <chrono>

#include "platform/debug_log.h"

namespace m640::lighting {

SyncLightingThread::SyncLightingThread(double tickMs) : tickMs_(tickMs) {}

SyncLightingThread::~SyncLightingThread() {
    // Destroying a std::thread that is still joinable ends the program, so the loop is joined
    // first.
    Stop();
}

void SyncLightingThread::AddFollower(std::unique_ptr<ISyncFollower> follower) {
    if (follower == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The loop is not woken here; if it is idle, it finds the new follower within about a second.
    followers_.push_back(std::move(follower));
}

void SyncLightingThread::SetSettings(const SyncSettings& settings) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings_ = settings;
        ++settingsChanges_;
    }
    wake_.notify_all();
}

SyncSettings SyncLightingThread::Settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void SyncLightingThread::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return;
        }
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Loop(); });
    }
}

void SyncLightingThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the loop cannot miss it between testing its condition and
        // going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // A follower must not call Stop from its callbacks, as the lighting thread would then join
        // itself.
        thread_.join();
    }
}

void SyncLightingThread::Loop() {
    const auto start = std::chrono::steady_clock::now();
    SyncLightingEngine engine([start] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
    });
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // Followers are never removed, so the pointers stay valid while the
        // colour is handed out without the lock.
        std::vector<ISyncFollower*> following;
        for (const auto& f : followers_) {
            // Called with the mutex held, so FollowsNow must not call back into this object's
            // locking methods.
            if (f->FollowsNow()) {
                following.push_back(f.get());
            }
        }
        if (following.empty()) {
            // Nothing follows: sleep until new settings come, or look again
            // after a second, as a device may start following on its own.
            const uint64_t seen = settingsChanges_;
            // The lock is held from the follower check up to this wait, so a settings change in
            // between cannot go unnoticed.
            wake_.wait_for(lock, std::chrono::seconds(1),
                           [this, seen] { return stop_ || settingsChanges_ != seen; });
            continue;
        }
        engine.SetSettings(settings_);
        const auto wait = std::chrono::microseconds(
            static_cast<int64_t>(engine.TicksPerStep() * tickMs_ * 1000.0));
        // Only Stop cuts this wait short, so frequent settings changes do not speed up the effect.
        // At speed 2 it lasts 18 × 15.625 = 281.25 ms.
        if (wake_.wait_for(lock, wait, [this] { return stop_; })) {
            break;
        }
        const uint32_t colour = engine.Step();
        // Released so that a slow device does not block callers of SetSettings or AddFollower.
        lock.unlock();
        for (ISyncFollower* f : following) {
            f->TakeColour(colour);
        }
        lock.lock();
    }
    debuglog::Write(debuglog::kDevLink, "同步灯光线程设定退出");
}

}  // namespace m640::lighting
