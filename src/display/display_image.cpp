/*
 * Converts frames to RGB565 and lays them out in one buffer, which can then be written as hex
 * text. The first frame sets the width, height and padded size for all the others.
 */
#include "display/display_image.h"

#include "devlink/info_block.h"

namespace m640::display {

uint16_t Rgb565(Rgb colour) {
    // The low bits of each channel are dropped to leave 5, 6 and 5: red 255, green 128, blue 0
    // gives 0xF800 | 0x0400 = 0xFC00.
    return static_cast<uint16_t>(((colour.red >> 3) << 11) | ((colour.green >> 2) << 5) |
                                 (colour.blue >> 3));
}

std::vector<uint8_t> BuildUploadImage(const std::vector<ScreenFrame>& frames) {
    if (frames.empty()) {
        return {};
    }
    const int width = frames.front().Width();
    const int height = frames.front().Height();
    const size_t frameBytes =
        devlink::DisplayFrameBytes(static_cast<size_t>(width), static_cast<size_t>(height));
    // Filled with the padding first; each frame then covers its pixels.
    std::vector<uint8_t> image(frameBytes * frames.size(), 0xFF);
    uint8_t* out = image.data();
    for (const ScreenFrame& frame : frames) {
        uint8_t* p = out;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // At() gives a frame of another size the first's shape: cells
                // it lacks read as its background.
                const uint16_t pixel = Rgb565(frame.At(x, y).colour);
                *p++ = static_cast<uint8_t>(pixel >> 8);
                *p++ = static_cast<uint8_t>(pixel & 0xFF);
            }
        }
        // Steps by the padded size, not by the pixels written: 240 × 135 takes 64800 bytes of
        // 65536, leaving 736 bytes of 0xFF.
        out += frameBytes;
    }
    return image;
}

std::string UploadImageText(const std::vector<uint8_t>& image) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(image.size() * 2, '0');
    for (size_t i = 0; i < image.size(); ++i) {
        // The high digit comes first, so 0x3C becomes "3c".
        text[2 * i] = kDigits[image[i] >> 4];
        text[2 * i + 1] = kDigits[image[i] & 0x0F];
    }
    return text;
}

}  // namespace m640::display
