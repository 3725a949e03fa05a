// The keyboard's lighting thread: runs the engine once per tick and hands
// the keys whose colour changed to a sink (the device class repaints those
// keys and, for the streamed effects, sends the frame).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/keyboard/keyboard_lighting.h"

namespace m640::devices::keyboard {

// Ticks of 15.625 ms of the steady clock: the engine's tick source outside tests.
uint64_t SteadyTicks();

struct KeyColourChange {
    uint8_t key = 0;
    uint32_t colour = 0;  // PackLed record
    bool operator==(const KeyColourChange&) const = default;
};

class KeyboardLightingThread {
  public:
    // Called on the lighting thread with the keys that changed since the last
    // call; never with an empty list.
    using Sink = std::function<void(const std::vector<KeyColourChange>&)>;

    // The engine must outlive the thread. `tickMs` is how long the thread
    // sleeps between turns; the engine's own tick source decides what runs.
    KeyboardLightingThread(KeyboardLightingEngine& engine, Sink sink, double tickMs = 15.625);
    ~KeyboardLightingThread();
    KeyboardLightingThread(const KeyboardLightingThread&) = delete;
    KeyboardLightingThread& operator=(const KeyboardLightingThread&) = delete;

    // Called on the lighting thread at the end of every turn, after the
    // sink; set before Start. The device streams its colours from here.
    void SetTurnHook(std::function<void()> hook) { turnHook_ = std::move(hook); }

    // Starts the thread once: later calls, and calls after Stop, do nothing.
    void Start();
    // Wakes the thread, ends it and joins it. Safe to call again.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // While inactive (no command link, or the device follows the synchronised
    // lighting) the thread sleeps until it is activated or stopped.
    void SetActive(bool active);
    // How long the thread sleeps between turns from now on (the engine
    // catches up the ticks that passed, so a longer turn only shows fewer
    // frames); at least one tick.
    void SetTurnPeriod(double ms);
    // Ends the current sleep: the next turn comes at once (a key press for a
    // reactive effect, new settings).
    void Nudge();

  private:
    void Loop();

    KeyboardLightingEngine& engine_;
    Sink sink_;
    std::function<void()> turnHook_;
    const double tickMs_;
    std::chrono::microseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool nudged_ = false;
    bool started_ = false;
    bool active_ = true;
    std::thread thread_;
};

}  // namespace m640::devices::keyboard
