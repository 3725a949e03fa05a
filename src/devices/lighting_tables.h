// Lighting tables shared by every device, the synchronised lighting and the
// keyboard's lighting engine: brightness levels, the 192-entry colour wheel,
// the colour table with its four fixed colours, the breathing curve, the tick
// table, and the position and fade rules built on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace m640::lighting {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr size_t kWheelSize = 192;
inline constexpr size_t kBreathingSize = 128;
inline constexpr size_t kWheelBase = 44;  // colour table entry of wheel entry 0
inline constexpr size_t kFixedColourCount = 4;

// Brightness by level 0-5.
inline constexpr std::array<uint8_t, 6> kBrightness = {0, 51, 102, 153, 201, 255};
// Tick changes per step of a software effect, by speed level 0-4.
inline constexpr std::array<uint8_t, 5> kTicks = {28, 23, 18, 13, 7};

const std::array<Rgb, kWheelSize>& ColourWheel();
const std::array<uint8_t, kBreathingSize>& BreathingCurve();

// The colour table as the software steps index it: 0-3 the fixed colours,
// 44 + n wheel entry n; every other index is black.
Rgb ColourTable(size_t index);

// Brightness of a level, 0 for a level out of range.
uint8_t BrightnessOf(uint8_t level);
// Ticks of a speed level; the slowest for a level out of range.
uint8_t TicksOf(uint8_t speed);

// Position update with 8-bit arithmetic: forward wraps to 0 when the sum
// reaches `limit`; backward gives limit - step when the difference (as an
// 8-bit value) is not below `limit`.
uint8_t Advance(bool forward, uint8_t limit, uint8_t position, uint8_t step);

// One fade step of a level (0 stays 0) in fade mode `mode`.
uint8_t FadeLevel(uint8_t level, int mode);

// LED colour record packed in a 32-bit word: red, green, blue and brightness
// from the low byte up.
constexpr uint32_t PackLed(uint8_t r, uint8_t g, uint8_t b, uint8_t brightness) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) |
           (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(brightness) << 24);
}
constexpr uint32_t PackLed(Rgb c, uint8_t brightness) {
    return PackLed(c.r, c.g, c.b, brightness);
}
constexpr Rgb LedRgb(uint32_t led) {
    return {static_cast<uint8_t>(led), static_cast<uint8_t>(led >> 8),
            static_cast<uint8_t>(led >> 16)};
}
constexpr uint8_t LedBrightness(uint32_t led) {
    return static_cast<uint8_t>(led >> 24);
}

}  // namespace m640::lighting
