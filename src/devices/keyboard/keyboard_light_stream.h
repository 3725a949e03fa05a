// The live colour stream of the effects the program drives itself (music
// and screen colour): the LED frame, its packets, and the gate that drops
// packets while another command has the link.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "devices/software_lighting.h"
#include "devlink/frame.h"

namespace m640::devices::keyboard {

// Custom colour slots and stream frames hold 3 bytes per LED in 512 bytes.
inline constexpr size_t kLedFrameSize = 512;
using LedFrame = std::array<uint8_t, kLedFrameSize>;
using KeyToLed = std::array<uint8_t, 170>;

// Whether key LED `led` may be written into a frame of a keyboard with
// `keyCount` keys: a real LED, inside the key count and inside 512 bytes.
bool LedFits(uint8_t led, size_t keyCount);

// The frame as the keyboard shows it: each key's colour scaled by its level
// (channel × level ÷ 256) at 3 × its LED; keys whose LED does not fit stay out.
LedFrame BuildLedFrame(const lighting::LedColours& colours, const KeyToLed& keyToLed,
                       size_t keyCount);

// The stream requests of the first 3 × keyCount frame bytes (at most 512),
// `packetSize` data bytes each (56 on the cable, 24 through the receiver;
// held to 1-56), each at its own offset and sealed.
std::vector<devlink::Frame> StreamPackets(const LedFrame& frame, size_t keyCount,
                                          size_t packetSize);

// Held by whatever runs a command or an upload on the link; a stream packet
// that comes while it is held is dropped, never queued: by the time the
// link is free it would show stale colours.
class StreamGate {
  public:
    class Hold {
      public:
        explicit Hold(StreamGate& gate) : gate_(&gate) { gate_->holders_.fetch_add(1); }
        ~Hold() {
            if (gate_ != nullptr) {
                gate_->holders_.fetch_sub(1);
            }
        }
        Hold(Hold&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;

      private:
        StreamGate* gate_;
    };

    struct Outcome {
        size_t sent = 0;
        size_t dropped = 0;
        bool failed = false;  // a send returned false; the rest was not tried
    };

    [[nodiscard]] Hold HoldForCommand() { return Hold(*this); }
    bool Held() const { return holders_.load() > 0; }

    // Sends each packet through `send` unless the gate is held at that
    // moment, in which case the packet is counted as dropped.
    Outcome TrySend(const std::vector<devlink::Frame>& packets,
                    const std::function<bool(const devlink::Frame&)>& send);

  private:
    std::atomic<int> holders_{0};
};

}  // namespace m640::devices::keyboard
