// The keyboard's fixed lighting tables: the key matrix as the picture lays
// the keys out, the rings around the middle, the snake order, the speed table
// and the effects' own curves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "devices/keyboard/key_index.h"
#include "devices/lighting_tables.h"

namespace m640::devices::keyboard {

// "No key" in the ring and snake tables, which use one past the last index.
inline constexpr uint8_t kNoPlace = 170;

inline constexpr size_t kMatrixColumns = 23;
inline constexpr size_t kMatrixRows = 6;
inline constexpr size_t kRingCount = 12;
inline constexpr size_t kRingSize = 12;
inline constexpr size_t kSnakeKeys = 95;  // places after these hold no key
inline constexpr size_t kPulseSteps = 192;
inline constexpr size_t kLevelCurveSteps = 96;
inline constexpr size_t kEffectCount = 31;  // effect indices 0-30
inline constexpr size_t kSpeedLevels = 5;

using KeyMatrix = std::array<std::array<uint8_t, kMatrixRows>, kMatrixColumns>;

// Column-major: KeyAt(column, row), row 0 the top row.
const KeyMatrix& Matrix();
uint8_t KeyAt(int column, int row);  // kNoKey outside the matrix
struct KeyPlace {
    uint8_t column = kNoKey;
    uint8_t row = kNoKey;
};
// Where key index `key` sits in the matrix; kNoKey twice when it is not there.
KeyPlace PlaceOf(size_t key);
const std::array<std::array<uint8_t, kRingSize>, kRingCount>& Rings();
const std::array<uint8_t, kKeyIndexCount>& SnakeOrder();

// Ticks to count before the next step of effect `effect` at speed level
// `speed`; effects beyond the table use the row every ordinary effect shares.
uint8_t SpeedEntry(size_t effect, size_t speed);

const std::array<uint8_t, kPulseSteps>& PulseCurve();
// The breathing curve from 22 up to 255 and back: the curve of the waves
// that run without the colour wheel.
const std::array<uint8_t, kLevelCurveSteps>& LevelCurve();

// The shared phase rule (lighting::Advance) for the tables' own periods.
inline unsigned PhaseStep(bool forward, size_t period, unsigned phase, unsigned step) {
    return lighting::Advance(forward, static_cast<uint8_t>(period), static_cast<uint8_t>(phase),
                             static_cast<uint8_t>(step));
}

}  // namespace m640::devices::keyboard
