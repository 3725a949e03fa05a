/*
 * Animates whole-device lighting effects in software and keeps the resulting LED records in an
 * array of atomic words. Each step call reads a snapshot of the parameters, moves the shared
 * effect position and fills the array with one colour. Breathing and rainbow move once per call,
 * so the caller's rate sets their pace, while flashing is timed by the clock. Parameters may
 * change from another thread because they travel in atomics; positions, levels and row have no
 * such protection and belong to the thread that steps.
 */
#include "devices/software_lighting.h"

#include <algorithm>
#include <chrono>

namespace m640::lighting {

LedColours::LedColours(size_t count) {
    Resize(count);
}

// A count of 0 leaves no array at all, and the count of 0 then keeps Set, Get and Fill off the
// null pointer. The count is stored before Fill, which loops up to it.
void LedColours::Resize(size_t count) {
    records_ = count > 0 ? std::make_unique<std::atomic<uint32_t>[]>(count) : nullptr;
    count_ = count;
    Fill(0);
}

void LedColours::Set(size_t index, uint32_t record) {
    if (index < count_) {
        // Relaxed order is enough because each record stands alone. A reader may meet old and new
        // LEDs side by side during a Fill, but no half-written record.
        records_[index].store(record, std::memory_order_relaxed);
    }
}

uint32_t LedColours::Get(size_t index) const {
    return index < count_ ? records_[index].load(std::memory_order_relaxed) : 0;
}

void LedColours::Fill(uint32_t record) {
    for (size_t i = 0; i < count_; ++i) {
        records_[i].store(record, std::memory_order_relaxed);
    }
}

namespace {

// One byte per field, brightness lowest and effect highest. The default parameters (brightness 5,
// speed 2, direction 1, red 255) give 0x000000FF00010205. All 64 bits are taken, so the mode word
// needs its own atomic.
uint64_t Pack(const LightingParams& p) {
    return static_cast<uint64_t>(p.brightness) | (static_cast<uint64_t>(p.speed) << 8) |
           (static_cast<uint64_t>(p.direction) << 16) | (static_cast<uint64_t>(p.colourful) << 24) |
           (static_cast<uint64_t>(p.colour.r) << 32) | (static_cast<uint64_t>(p.colour.g) << 40) |
           (static_cast<uint64_t>(p.colour.b) << 48) | (static_cast<uint64_t>(p.effect) << 56);
}

LightingParams Unpack(uint64_t v, uint32_t mode) {
    LightingParams p;
    p.brightness = static_cast<uint8_t>(v);
    p.speed = static_cast<uint8_t>(v >> 8);
    p.direction = static_cast<uint8_t>(v >> 16);
    p.colourful = static_cast<uint8_t>(v >> 24);
    p.colour = {static_cast<uint8_t>(v >> 32), static_cast<uint8_t>(v >> 40),
                static_cast<uint8_t>(v >> 48)};
    p.effect = static_cast<uint8_t>(v >> 56);
    p.mode = mode;
    return p;
}

constexpr uint8_t kSecondaryStep = 16;

}  // namespace

// The steady clock does not go back, which the unsigned subtraction in Flash depends on.
uint64_t SoftwareLighting::SteadyMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The clock must be callable, as it is read here already: the first flash is timed from
// construction.
SoftwareLighting::SoftwareLighting(Clock clock)
    : clock_(std::move(clock)), packed_(Pack(LightingParams{})) {
    lastToggle_ = clock_();
}

void SoftwareLighting::SetParams(const LightingParams& params) {
    packed_.store(Pack(params));
    mode_.store(params.mode);
}

LightingParams SoftwareLighting::Params() const {
    return Unpack(packed_.load(), mode_.load());
}

// Reads, changes and writes back the whole packed word, so it counts on the parameters having a
// single writing thread.
void SoftwareLighting::SetColour(Rgb colour) {
    LightingParams p = Params();
    p.colour = colour;
    packed_.store(Pack(p));
}

// Flashing starts again in its dark phase and waits a full interval before it lights. Levels and
// row stay as they are; ClearLedLevels empties those.
void SoftwareLighting::ResetPositions() {
    position_ = 0;
    secondary_ = 0;
    toggle_ = false;
    lastToggle_ = clock_();
}

// The position walks the brightness curve, and the colour index moves only when the position is
// back at 0, so a breath keeps its colour to the end.
void SoftwareLighting::Breathe(LedColours& leds, bool fourColours) {
    const LightingParams p = Params();
    position_ = Advance(true, kBreathingSize, position_, 1);
    if (position_ == 0) {
        if (fourColours) {
            secondary_ = static_cast<uint8_t>((secondary_ + 1) % kFixedColourCount);
        } else {
            secondary_ = static_cast<uint8_t>(secondary_ + kSecondaryStep);
            if (secondary_ >= kWheelSize) {
                secondary_ = 0;
            }
        }
    }
    Rgb colour = p.colour;
    if (fourColours) {
        // The remainder is needed because both breathing effects share this index: the wheel
        // variant may have left it at 16 or more.
        colour = ColourTable(secondary_ % kFixedColourCount);
    } else if (p.colourful != 0) {
        colour = ColourTable(kWheelBase + secondary_);
    }
    // Dividing by 256 keeps the product of two byte-sized factors within a byte: a curve value of
    // 128 at brightness 200 gives 100.
    const uint8_t level =
        static_cast<uint8_t>(BreathingCurve()[position_] * BrightnessOf(p.brightness) / 256);
    leds.Fill(PackLed(colour, level));
}

void SoftwareLighting::StepBreathing(LedColours& leds) {
    Breathe(leds, false);
}

void SoftwareLighting::StepColourCycle(LedColours& leds) {
    Breathe(leds, true);
}

void SoftwareLighting::StepStatic(LedColours& leds) {
    const LightingParams p = Params();
    leds.Fill(PackLed(p.colour, BrightnessOf(p.brightness)));
}

void SoftwareLighting::StepRainbow(LedColours& leds) {
    const LightingParams p = Params();
    position_ = Advance(true, kWheelSize, position_, 1);
    leds.Fill(PackLed(ColourTable(kWheelBase + position_), BrightnessOf(p.brightness)));
}

void SoftwareLighting::Flash(LedColours& leds, bool fourColours) {
    const LightingParams p = Params();
    const uint64_t now = clock_();
    // With a tick value of 3 the state flips after 600 ms, however often the method is called in
    // between.
    if (now - lastToggle_ >= static_cast<uint64_t>(TicksOf(p.speed)) * 200) {
        // Timing restarts from now, so a late call makes one long phase instead of several quick
        // flips to catch up.
        lastToggle_ = now;
        toggle_ = !toggle_;
        if (fourColours) {
            position_ = static_cast<uint8_t>((position_ + 1) % kFixedColourCount);
        } else {
            position_ = static_cast<uint8_t>(position_ + kSecondaryStep);
            if (position_ >= kWheelSize) {
                position_ = 0;
            }
        }
    }
    if (!toggle_) {
        leds.Fill(0);
        return;
    }
    Rgb colour = p.colour;
    if (fourColours) {
        colour = ColourTable(position_ % kFixedColourCount);
    } else if (p.colourful != 0) {
        colour = ColourTable(kWheelBase + position_);
    }
    leds.Fill(PackLed(colour, BrightnessOf(p.brightness)));
}

void SoftwareLighting::StepFlashColourful(LedColours& leds) {
    Flash(leds, false);
}

void SoftwareLighting::StepFlashCycle(LedColours& leds) {
    Flash(leds, true);
}

void SoftwareLighting::StepOff(LedColours& leds) {
    leds.Fill(0);
}

void SoftwareLighting::FadeLed(size_t index, int mode) {
    if (index < levels_.size()) {
        levels_[index] = FadeLevel(levels_[index], mode);
    }
}

// Only the first 9 levels are touched. A level above 0 goes back to full, while a dark one stays
// dark.
void SoftwareLighting::ResetLedLevels() {
    for (size_t i = 0; i < 9; ++i) {
        if (levels_[i] != 0) {
            levels_[i] = 255;
        }
    }
}

// Direction 0 moves values towards the front, any other towards the back, and the end value wraps
// round: 1, 2, 3 becomes 2, 3, 1 or 3, 1, 2.
void SoftwareLighting::RotateRow(int direction) {
    if (direction == 0) {
        std::rotate(row_.begin(), row_.begin() + 1, row_.end());
    } else {
        std::rotate(row_.rbegin(), row_.rbegin() + 1, row_.rend());
    }
}

void SoftwareLighting::ClearLedLevels() {
    levels_.fill(0);
    row_.fill(0);
}

}  // namespace m640::lighting
