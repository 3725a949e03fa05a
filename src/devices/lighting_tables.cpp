/*
 * Supplies the colour and level tables for lighting effects and the small steps that move through
 * them. The colour wheel and the breathing curve are expanded from short ramps on first use and
 * then shared read-only, while a single index space reaches both the fixed colours and the wheel.
 * Stepping a position and fading a level keep no state: the caller passes in the current value and
 * stores the result.
 */
#include "devices/lighting_tables.h"

#include <algorithm>

namespace m640::lighting {

namespace {

// The changing channel of the rising and falling wheel segments.
constexpr std::array<uint8_t, 32> kRise = {1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,
                                           44,  50,  57,  65,  73,  81,  89,  99,  109, 119, 129,
                                           140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
// Starts at 248 and not 255, as kRise starts at 1 and not 0: the preceding segment already ends on
// the extreme, so no colour repeats at a seam. Entry 31 is {255, 255, 0}, entry 32 is {248, 255,
// 0}.
constexpr std::array<uint8_t, 32> kFall = {248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124,
                                           114, 104, 94,  85,  77,  69,  61,  53,  47,  41,  35,
                                           29,  24,  20,  16,  12,  8,   6,   4,   2,   0};

constexpr std::array<uint8_t, 64> kBreathRise = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,  16,  18,  20,
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};

constexpr std::array<Rgb, kFixedColourCount> kFixed = {Rgb{0, 255, 180}, Rgb{0, 255, 0},
                                                       Rgb{255, 255, 255}, Rgb{255, 0, 0}};

std::array<Rgb, kWheelSize> BuildWheel() {
    std::array<Rgb, kWheelSize> w{};
    for (size_t i = 0; i < 32; ++i) {
        w[i] = {255, kRise[i], 0};        // red -> yellow
        w[32 + i] = {kFall[i], 255, 0};   // yellow -> green
        w[64 + i] = {0, 255, kRise[i]};   // green -> cyan
        w[96 + i] = {0, kFall[i], 255};   // cyan -> blue
        w[128 + i] = {kRise[i], 0, 255};  // blue -> magenta
        w[160 + i] = {255, 0, kFall[i]};  // magenta -> red
    }
    return w;
}

}  // namespace

// The local static is built once, even with concurrent first calls, and the reference stays valid
// until program exit.
const std::array<Rgb, kWheelSize>& ColourWheel() {
    static const std::array<Rgb, kWheelSize> wheel = BuildWheel();
    return wheel;
}

const std::array<uint8_t, kBreathingSize>& BreathingCurve() {
    static const std::array<uint8_t, kBreathingSize> curve = [] {
        std::array<uint8_t, kBreathingSize> c{};
        for (size_t i = 0; i < 64; ++i) {
            c[i] = kBreathRise[i];
            // Mirrors the rise, so the peak 255 sits at both 63 and 64, and the curve starts and
            // ends on 0.
            c[127 - i] = kBreathRise[i];
        }
        return c;
    }();
    return curve;
}

// Indices between the fixed colours and the wheel, or past the wheel, give a default Rgb.
Rgb ColourTable(size_t index) {
    if (index < kFixedColourCount) {
        return kFixed[index];
    }
    if (index >= kWheelBase && index < kWheelBase + kWheelSize) {
        return ColourWheel()[index - kWheelBase];
    }
    return {};
}

// A level past the table gives 0, unlike TicksOf, which clamps to the last entry.
uint8_t BrightnessOf(uint8_t level) {
    return level < kBrightness.size() ? kBrightness[level] : 0;
}

uint8_t TicksOf(uint8_t speed) {
    // A speed past the table (the keyboard's slider has a sixth step) is the
    // fastest, not the slowest.
    return kTicks[std::min<size_t>(speed, kTicks.size() - 1)];
}

// Expects position < limit and step no larger than limit or 256 − limit, so that 8-bit wrapping
// cannot pass for a valid position. Overshoot is dropped: with limit 192 and step 5, 190 goes
// forward to 0, not 3.
uint8_t Advance(bool forward, uint8_t limit, uint8_t position, uint8_t step) {
    if (forward) {
        const uint8_t sum = static_cast<uint8_t>(position + step);
        return sum >= limit ? 0 : sum;
    }
    // Going below zero wraps to a high value, which the limit test catches: 2 − 5 becomes 253, so
    // with limit 192 the result is 187.
    const uint8_t diff = static_cast<uint8_t>(position - step);
    return diff >= limit ? static_cast<uint8_t>(limit - step) : diff;
}

uint8_t FadeLevel(uint8_t level, int mode) {
    if (level == 0) {
        return 0;
    }
    struct Band {
        uint8_t low;
        uint8_t step[3];  // mode 0, mode 21, any other mode
    };
    // Must stay sorted from high to low, since the first band whose low is reached wins. Mode 0
    // takes 150 to 110, 80, 50, 35, 20, 12, then down by ones; every step is at least 1, so
    // repeated calls reach 0.
    static constexpr Band kBands[] = {
        {144, {40, 45, 40}}, {128, {40, 40, 40}}, {112, {30, 35, 30}},
        {96, {30, 30, 30}},  {80, {30, 25, 30}},  {64, {30, 20, 30}},
        {32, {15, 10, 10}},  {17, {8, 5, 8}},     {1, {1, 1, 1}},
    };
    const int column = mode == 0 ? 0 : (mode == 21 ? 1 : 2);
    for (const Band& band : kBands) {
        if (level >= band.low) {
            const int step = band.step[column];
            return static_cast<uint8_t>(level > step ? level - step : 0);
        }
    }
    return 0;
}

}  // namespace m640::lighting
