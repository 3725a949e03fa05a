// The software lighting effects that the program animates itself: on the
// device pictures, for devices that take their colours from the program, and
// for the synchronised lighting of all devices.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "devices/lighting_tables.h"

namespace m640::lighting {

// LED colour records (PackLed) of one device. Each record is one atomic word,
// so a reader on another thread never sees half of a colour.
class LedColours {
  public:
    explicit LedColours(size_t count = 0);
    // Resizes and clears; not to be called while another thread uses the array.
    void Resize(size_t count);
    size_t size() const { return count_; }
    // Out-of-range indices are ignored (Set) or read as 0 (Get).
    void Set(size_t index, uint32_t record);
    uint32_t Get(size_t index) const;
    void Fill(uint32_t record);

  private:
    std::unique_ptr<std::atomic<uint32_t>[]> records_;
    size_t count_ = 0;
};

// Parameters of the software effect, set by the page and read by the
// lighting thread.
struct LightingParams {
    uint8_t brightness = 5;  // level 0-5
    uint8_t speed = 2;       // level 0-4
    uint8_t direction = 1;   // 1 forward
    uint8_t colourful = 0;
    Rgb colour{255, 0, 0};
    uint8_t effect = 0;  // the device's effect code
    uint32_t mode = 0;   // the packed mode word of the device
    bool operator==(const LightingParams&) const = default;
};

inline constexpr size_t kLevelCount = 170;
inline constexpr size_t kRowLength = 23;

class SoftwareLighting {
  public:
    using Clock = std::function<uint64_t()>;  // milliseconds, monotonic
    static uint64_t SteadyMilliseconds();

    explicit SoftwareLighting(Clock clock = SteadyMilliseconds);

    void SetParams(const LightingParams& params);
    LightingParams Params() const;
    void SetColour(Rgb colour);

    // One step of an effect, writing every LED of `leds`.
    void StepBreathing(LedColours& leds);
    void StepColourCycle(LedColours& leds);
    void StepStatic(LedColours& leds);
    void StepRainbow(LedColours& leds);
    void StepFlashColourful(LedColours& leds);
    void StepFlashCycle(LedColours& leds);
    static void StepOff(LedColours& leds);

    // Restarts the effect from its first position.
    void ResetPositions();

    // Per-LED levels of the fade effects, and the row of the row rotation.
    void FadeLed(size_t index, int mode);
    void ResetLedLevels();
    void RotateRow(int direction);
    void ClearLedLevels();
    std::array<uint8_t, kLevelCount>& Levels() { return levels_; }
    std::array<uint8_t, kRowLength>& Row() { return row_; }

    uint8_t Position() const { return position_; }
    uint8_t Secondary() const { return secondary_; }
    bool Toggle() const { return toggle_; }

  private:
    void Breathe(LedColours& leds, bool fourColours);
    void Flash(LedColours& leds, bool fourColours);

    Clock clock_;
    // Brightness, speed, direction, colourful flag and the colour, packed.
    std::atomic<uint64_t> packed_;
    std::atomic<uint32_t> mode_{0};

    // Effect state: only the lighting thread steps it.
    uint8_t position_ = 0;
    uint8_t secondary_ = 0;
    bool toggle_ = false;
    uint64_t lastToggle_ = 0;
    std::array<uint8_t, kLevelCount> levels_{};
    std::array<uint8_t, kRowLength> row_{};
};

}  // namespace m640::lighting
