/*
 * Turns per-key colours into the byte frame of the LEDs, cuts that frame into sealed requests and
 * passes them through a gate to the sender. Data runs from BuildLedFrame to StreamPackets to
 * TrySend; only the gate keeps state, a holder count that may change between two packets.
 */
#include "devices/keyboard/keyboard_light_stream.h"

#include <algorithm>

namespace m640::devices::keyboard {

bool LedFits(uint8_t led, size_t keyCount) {
    // The last test lets LED 169 through, whose third byte is 509, and stops LED 170, whose third
    // byte would be 512.
    return led != 255 && led < keyCount && 3u * led + 2 < kLedFrameSize;
}

LedFrame BuildLedFrame(const lighting::LedColours& colours, const KeyToLed& keyToLed,
                       size_t keyCount) {
    LedFrame frame{};
    for (size_t key = 0; key < keyToLed.size(); ++key) {
        const uint8_t led = keyToLed[key];
        if (!LedFits(led, keyCount)) {
            continue;
        }
        const uint32_t record = colours.Get(key);
        const lighting::Rgb c = lighting::LedRgb(record);
        const unsigned level = lighting::LedBrightness(record);
        frame[3u * led] = static_cast<uint8_t>(c.r * level / 256);
        frame[3u * led + 1] = static_cast<uint8_t>(c.g * level / 256);
        frame[3u * led + 2] = static_cast<uint8_t>(c.b * level / 256);
    }
    return frame;
}

std::vector<devlink::Frame> StreamPackets(const LedFrame& frame, size_t keyCount,
                                          size_t packetSize) {
    const size_t length = std::min(3 * keyCount, frame.size());
    // The floor of 1 keeps the division and the loop step from being zero. For 104 keys at 56
    // bytes, 312 bytes make five full packets and one of 32.
    const size_t size = std::clamp<size_t>(packetSize, 1, devlink::kFrameMaxData);
    std::vector<devlink::Frame> packets;
    packets.reserve((length + size - 1) / size);
    // Zeroed once, as the transport's own stream does: behind a shorter last
    // packet the request keeps data bytes of the packet before, and the
    // keyboard expects them under the checksum.
    devlink::Frame request{};
    request[0] = devlink::kCommandReportId;
    request[devlink::kFrameCommand] = devlink::kCmdStreamLighting;
    for (size_t offset = 0; offset < length; offset += size) {
        const size_t n = std::min(size, length - offset);
        request[devlink::kFrameLength] = static_cast<uint8_t>(n);
        request[devlink::kFrameOffsetLow] = static_cast<uint8_t>(offset & 0xFF);
        request[devlink::kFrameOffsetHigh] = static_cast<uint8_t>((offset >> 8) & 0xFF);
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(offset), n,
                    request.begin() + devlink::kFrameData);
        // Sealed once header and data are in place; push_back copies the request, so its reuse
        // leaves earlier packets alone.
        devlink::SealFrame(request.data());
        packets.push_back(request);
    }
    return packets;
}

StreamGate::Outcome StreamGate::TrySend(const std::vector<devlink::Frame>& packets,
                                        const std::function<bool(const devlink::Frame&)>& send) {
    Outcome outcome;
    for (const devlink::Frame& packet : packets) {
        // Asked again for each packet, so a command starting midway drops only the packets that
        // meet it. After a failed send the rest count as neither sent nor dropped.
        if (Held()) {
            ++outcome.dropped;
            continue;
        }
        if (!send(packet)) {
            outcome.failed = true;
            break;
        }
        ++outcome.sent;
    }
    return outcome;
}

}  // namespace m640::devices::keyboard
