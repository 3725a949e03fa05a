// The mouse's event blocks: its macro block (command 0x15) and its fire-key
// block (command 0x17) share one layout, little-endian:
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

#include "devlink/hid_transport.h"
#include "macros/macro_event.h"
#include "shoot/shoot_preset.h"

namespace m640::devices::mouse {

inline constexpr uint16_t kEventBlockMagic = 0x55AA;
inline constexpr size_t kEventBlockHeader = 16;

// The block of `records`, or nothing when it would not fit its 16-bit
// lengths and offsets (no record or event is ever cut off).
std::optional<std::vector<uint8_t>> BuildEventBlock(
    const std::vector<std::vector<macros::MacroEvent>>& records);

// The fire-key block of the four presets of `store`, each as its file holds
// it (a missing or broken file counts as thirty still shots).
std::vector<uint8_t> BuildShootBlock(const shoot::PresetStore& store);

// Sends a fire-key block: begin, the block in 56-byte packets (on the cable
// and through the receiver alike), end. The end is sent even after a failed
// write, so the mouse is never left inside a session. True when all three
// went through.
bool SendShootBlock(devlink::CHidTransport& transport, const std::vector<uint8_t>& block);

}  // namespace m640::devices::mouse
