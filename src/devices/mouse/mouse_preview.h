// The lighting preview of the mouse and the mouse pad: the frames their pages
// show on the LED pictures while the device runs its effect on its own. It
// sends nothing to the device and has no thread of its own: the device's
// preview thread calls Tick once per tick (about 15.6 ms) and the page paints
// the colour list.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <span>
#include <vector>

#include "devices/software_lighting.h"
#include "profiles/profile_records.h"

namespace m640::devices::mouse {

// The headset plays the pad's effects on its 13 LEDs, with a wave of its own.
enum class PreviewKind : uint8_t { kMouse, kPad, kHeadset };

inline constexpr size_t kMouseLedCount = 15;
inline constexpr size_t kPadLedCount = 15;  // LED 0 and seven columns of two
inline constexpr size_t kHeadsetLedCount = 13;

// Effect numbers (LightInfo's SelectItem) of the mouse preview. Numbers past
// kMouseOff play the custom step list.
enum MouseEffect : uint8_t {
    kMouseWave = 0,
    kMouseRainbow = 1,
    kMouseBreathing = 2,
    kMouseStatic = 3,
    kMouseFlash = 4,
    kMouseChase = 5,
    kMouseReactive = 6,
    kMouseColourCycle = 7,
    kMouseFlashCycle = 8,
    kMouseOff = 9,
};

// Effect numbers of the pad preview, as the device decodes them from its mode
// record. 5 and every number past kPadOff play the custom step list.
enum PadEffect : uint8_t {
    kPadWave = 0,
    kPadRainbow = 1,
    kPadBreathing = 2,
    kPadStatic = 3,
    kPadFlash = 4,
    kPadLedChase = 6,
    kPadColumnChase = 7,
    kPadOff = 8,
};

// Step types (EffectStepRecord::mode) of a custom effect; other types show
// nothing.
enum StepType : uint8_t {
    kStepBreathing = 0,
    kStepColourSteps = 1,
    kStepBlink = 2,
    kStepColourCycle = 4,
    kStepColourWave = 5,
};

// A group of LEDs that light together: a column of the picture, or one LED.
struct LedUnit {
    std::array<uint8_t, 3> leds{};
    uint8_t count = 0;
};

// The picture's columns, left to right.
std::span<const LedUnit> MouseColumns();
std::span<const LedUnit> PadColumns();  // LED 0 belongs to no column

class LightingPreview {
  public:
    using Clock = lighting::SoftwareLighting::Clock;  // milliseconds, monotonic

    // `clock` times the flashing steps and the custom steps' durations;
    // `seed` feeds the reactive effect's random colours.
    explicit LightingPreview(PreviewKind kind,
                             Clock clock = lighting::SoftwareLighting::SteadyMilliseconds,
                             uint32_t seed = 1);

    PreviewKind Kind() const { return kind_; }
    size_t LedCount() const {
        return kind_ == PreviewKind::kMouse ? kMouseLedCount
               : kind_ == PreviewKind::kPad ? kPadLedCount
                                            : kHeadsetLedCount;
    }

    // From the window thread. A change of effect restarts the effect on the
    // next tick; other changes (colour, brightness, speed) apply to the next
    // frame.
    void SetLight(const profiles::LightInfoRecord& light);
    profiles::LightInfoRecord Light() const;
    // The custom effect's steps; the player starts again at the first step.
    void SetSteps(std::vector<profiles::EffectStepRecord> steps);
    // Lights every LED of the reactive effect (mouse effect 6); ignored while
    // another effect is selected, and by the pad.
    void Trigger();

    // From the preview thread: one tick. Writes a frame into `leds` (sized
    // LedCount(); a shorter list gets the LEDs it has) and returns true when
    // the effect's tick count reached its threshold, else leaves `leds`
    // alone and returns false.
    bool Tick(lighting::LedColours& leds);

  private:
    struct Frame {
        uint8_t effect = 0;
        uint8_t brightness = 0;  // the brightness table's value, not the level
        bool forward = true;
        bool colourful = false;
        lighting::Rgb colour;
    };
    struct ChaseRule {
        std::span<const LedUnit> units;
        size_t relightPlaces = 0;  // row places whose mark re-lights their level
        size_t rotatedPlaces = 0;  // row places the marks travel over
        bool towardsHigher = false;
        bool everySecondFrame = false;
    };
    struct Player {
        size_t step = 0;
        uint64_t began = 0;
        unsigned counter = 0;
        uint8_t phase = 0;
        uint8_t colour = 0;  // which of the step's three colours
        bool on = false;
        bool shown = false;  // the step has shown a frame
    };

    bool IsCustom(uint8_t effect) const;
    void ResetEffect();
    void Compute(lighting::LedColours& leds, const Frame& f);
    void Wave(lighting::LedColours& leds, const Frame& f, std::span<const LedUnit> units);
    void HeadsetWave(lighting::LedColours& leds, const Frame& f);
    void Chase(lighting::LedColours& leds, const Frame& f, const ChaseRule& rule);
    void Reactive(lighting::LedColours& leds, const Frame& f);
    bool PlayStep(lighting::LedColours& leds);
    void ShowStep(lighting::LedColours& leds, const profiles::EffectStepRecord& step);

    const PreviewKind kind_;
    Clock clock_;

    // Set by the window thread.
    mutable std::mutex mutex_;
    profiles::LightInfoRecord light_;
    std::vector<profiles::EffectStepRecord> steps_;
    bool stepsChanged_ = false;
    std::atomic<uint8_t> selected_{0};
    std::atomic<bool> triggered_{false};

    // Effect state: only Tick touches it.
    lighting::SoftwareLighting engine_;
    std::mt19937 random_;
    bool started_ = false;
    uint8_t effect_ = 0;
    unsigned counter_ = 0;
    uint8_t phase_ = 0;
    unsigned chaseFrames_ = 0;
    std::array<uint8_t, kPadLedCount> reactiveLevel_{};
    std::array<bool, kPadLedCount> rising_{};
    std::array<uint8_t, kPadLedCount> reactiveColour_{};
    std::vector<profiles::EffectStepRecord> playing_;
    Player player_;
};

}  // namespace m640::devices::mouse
