// The block in which the keyboard and the mouse take their macros (and the
// mouse its fire-key presets), little-endian:
//
//   0   2       0x55AA
//   2   2       total length in bytes
//   4   2       number of records n
//   6   10      reserved, zero
//   16  2 × n   offset of each record from the start of the block
//   …           the records: 2-byte event count c, 2 reserved bytes, then c
//               events of four bytes as the device plays them
//
// so a block is 16 + 6 × n + 4 × (all events) bytes long.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "macros/macro_event.h"

namespace m640::macros {

inline constexpr uint16_t kEventBlockMagic = 0x55AA;
inline constexpr size_t kEventBlockHeader = 16;

using EventRecords = std::vector<std::vector<MacroEvent>>;

// The size the block of `records` has, whether or not it can be built.
size_t EventBlockSize(const EventRecords& records);

// The block, or nothing when it would not fit its 16-bit lengths and
// offsets (no record or event is ever cut off).
std::optional<std::vector<uint8_t>> BuildEventBlock(const EventRecords& records);

}  // namespace m640::macros
