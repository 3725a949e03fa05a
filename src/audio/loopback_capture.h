// What the default playback device plays, captured through the PulseAudio
// API (on PipeWire desktops through its PulseAudio service): the monitor
// source of the default sink, as 16-bit signed samples. The capture follows
// the user when they switch the default sink (server events), reconnects
// with growing pauses when the server goes away, and holds nothing once
// stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace m640::audio {

enum class CaptureState {
    kConnecting,  // looking for the server (again, after a pause)
    kCapturing,   // recording from the monitor of the default sink
    kStopped,     // Stop was called
};

class LoopbackCapture {
  public:
    // Captured bytes (16-bit little-endian values, channels interleaved),
    // on the capture thread.
    using PacketFn = std::function<void(std::span<const uint8_t> bytes)>;
    // Changes of state, with the monitor source in use when capturing; on
    // the capture thread.
    using StateFn = std::function<void(CaptureState state, const std::string& source)>;

    LoopbackCapture();
    // Stops.
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // Starts the capture thread and returns at once; the thread connects to
    // the server ($PULSE_SERVER, else the user's) and keeps trying. False
    // when it already runs.
    bool Start(PacketFn packets, StateFn state = {});
    // Ends the capture and joins its thread; nothing is called afterwards.
    // Safe when not running and more than once.
    void Stop();
    bool Running() const;
    // The monitor source captured now, empty when none.
    std::string Source() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace m640::audio
