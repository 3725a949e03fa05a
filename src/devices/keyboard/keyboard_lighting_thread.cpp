/*
 * Runs a worker that steps the lighting engine, compares each key's colour with the last one
 * handed out and passes only the differences to the sink. Start launches the worker, Stop ends it,
 * and SetActive, Nudge and SetTurnPeriod steer it through fields guarded by one mutex. Loop
 * releases that mutex while the engine, the sink and the turn hook run, so these may call the
 * steering methods without deadlock.
 */
#include "devices/keyboard/keyboard_lighting_thread.h"

#include <algorithm>
#include <chrono>

#include "platform/debug_log.h"

namespace m640::devices::keyboard {

uint64_t SteadyTicks() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    return static_cast<uint64_t>(micros) / kTickMicros;
}

KeyboardLightingThread::KeyboardLightingThread(KeyboardLightingEngine& engine, Sink sink,
                                               double tickMs)
    : engine_(engine),
      sink_(std::move(sink)),
      tickMs_(tickMs),
      period_(static_cast<int64_t>(tickMs * 1000.0)) {}

KeyboardLightingThread::~KeyboardLightingThread() {
    Stop();
}

void KeyboardLightingThread::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || stop_) {
        return;
    }
    started_ = true;
    thread_ = std::thread([this] { Loop(); });
}

void KeyboardLightingThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A Stop called from the sink or the hook runs on the worker itself, and a thread cannot join
    // itself; the flag then ends the loop after the turn.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void KeyboardLightingThread::SetActive(bool active) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        active_ = active;
    }
    wake_.notify_all();
}

void KeyboardLightingThread::Nudge() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nudged_ = true;
    }
    wake_.notify_all();
}

void KeyboardLightingThread::SetTurnPeriod(double ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is woken here, so a sleep already under way keeps its old length.
    period_ = std::chrono::microseconds(static_cast<int64_t>(std::max(ms, tickMs_) * 1000.0));
}

void KeyboardLightingThread::Loop() {
    std::vector<uint32_t> shown(kKeyIndexCount, 0);
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        shown[key] = engine_.Colour(key);
    }
    std::vector<KeyColourChange> changes;
    changes.reserve(kKeyIndexCount);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!active_) {
            // A nudge does not end this wait; its flag stays set and makes the first turn after
            // activation immediate.
            wake_.wait(lock, [this] { return stop_ || active_; });
            continue;
        }
        wake_.wait_for(lock, period_, [this] { return stop_ || nudged_; });
        if (stop_) {
            break;
        }
        // Cleared before the turn's work, so a nudge that arrives during the turn still cuts the
        // next sleep short.
        nudged_ = false;
        lock.unlock();
        if (engine_.Advance() > 0) {
            changes.clear();
            for (size_t key = 0; key < kKeyIndexCount; ++key) {
                const uint32_t colour = engine_.Colour(key);
                if (colour != shown[key]) {
                    shown[key] = colour;
                    changes.push_back({static_cast<uint8_t>(key), colour});
                }
            }
            if (!changes.empty() && sink_) {
                sink_(changes);
            }
        }
        if (turnHook_) {
            turnHook_();
        }
        lock.lock();
    }
    debuglog::Write(debuglog::kDevLink, "KB灯光线程设定退出");
}

}  // namespace m640::devices::keyboard
