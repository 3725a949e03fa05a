// The synchronised lighting that the program computes for all devices at
// once: its settings, the mapping between each device kind's lighting modes
// and the shared effects, and the effect steps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "devices/lighting_tables.h"

namespace m640::lighting {

enum class SyncEffect : uint8_t { Breathing = 0, Steady = 1, Flashing = 2, Spectrum = 3, Off = 4 };

// Tick counts per step, by speed index 0..4.
inline constexpr std::array<uint8_t, 5> kSyncTicks = {28, 23, 18, 13, 7};

// The shared effect of a device's lighting mode; nothing for a mode that has
// no shared counterpart. `deviceType` is the device type code (receiver
// types count as their device's kind).
std::optional<SyncEffect> SyncEffectOfMode(uint16_t deviceType, uint32_t mode);
// The mode code of a shared effect for a device kind.
uint32_t ModeOfSyncEffect(uint16_t deviceType, SyncEffect effect);

struct SyncSettings {
    SyncEffect effect = SyncEffect::Steady;
    uint8_t brightness = 5;
    uint8_t speed = 2;
    uint8_t direction = 1;
    uint8_t colourful = 0;
    Rgb colour{255, 0, 0};
};

// Runs the shared effect one step at a time; each step gives the packed
// LED colour (PackLed) that every LED of every following device shows.
class SyncLightingEngine {
  public:
    using Clock = std::function<uint64_t()>;  // milliseconds
    explicit SyncLightingEngine(Clock clock);

    void SetSettings(const SyncSettings& s);
    SyncSettings Settings() const { return settings_; }
    // Ticks between two steps at the current speed.
    uint8_t TicksPerStep() const;
    uint32_t Step();

    uint8_t CurvePosition() const { return curve_; }
    uint8_t TablePosition() const { return table_; }

  private:
    Clock clock_;
    SyncSettings settings_;
    uint8_t curve_ = 0;
    uint8_t table_ = 0;
    bool on_ = false;
    uint64_t lastToggle_ = 0;
};

}  // namespace m640::lighting
