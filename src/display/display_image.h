// What the keyboard's display takes: W × H RGB565 pixels a frame, high byte
// first, each frame padded with 0xFF to whole 32768-byte pages, frames back
// to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/screen_frame.h"

namespace m640::display {

uint16_t Rgb565(Rgb colour);

// The upload image of the frames (each the size of the first).
std::vector<uint8_t> BuildUploadImage(const std::vector<ScreenFrame>& frames);

// The image as text: every byte two lowercase hex digits, no separators.
std::string UploadImageText(const std::vector<uint8_t>& image);

}  // namespace m640::display
