// The keyboard's key index space: the device picture, the key list, the key
// maps and the lighting engine all count keys this way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace m640::devices::keyboard {

inline constexpr size_t kKeyIndexCount = 170;
// "No key" in the key maps (no position, no LED) and in the key matrix.
inline constexpr uint8_t kNoKey = 255;

}  // namespace m640::devices::keyboard
