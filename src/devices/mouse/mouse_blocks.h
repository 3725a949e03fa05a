// The mouse's fire-key block (command 0x17), in the layout of its macro
// block (macros/event_block.h), and the sequence that sends it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devlink/hid_transport.h"
#include "macros/event_block.h"
#include "shoot/shoot_preset.h"

namespace m640::devices::mouse {

// The fire-key block of the four presets of `store`, each as its file holds
// it (a missing or broken file counts as thirty still shots).
std::vector<uint8_t> BuildShootBlock(const shoot::PresetStore& store);

// Sends a fire-key block: begin, the block in 56-byte packets (on the cable
// and through the receiver alike), end. The end is sent even after a failed
// write, so the mouse is never left inside a session. True when all three
// went through.
bool SendShootBlock(devlink::CHidTransport& transport, const std::vector<uint8_t>& block);

}  // namespace m640::devices::mouse
