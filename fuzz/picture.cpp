// Pictures imported into a display frame (ReadPicture): decoded by OpenCV,
// converted to colour and scaled to the display, straight or turned.
// Videos are left out: their decoders are slow and start threads.
//
// Input: byte 0 the display (bit 0 turned, bits 1-7 the width 1-128, the
// height half of it), then the picture file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/frame_media.h"
#include "display/screen_frame.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    if (size < 1) {
        return 0;
    }
    const bool turned = (data[0] & 1) != 0;
    const int width = (data[0] >> 1) + 1;
    const int height = width / 2 + 1;
    const std::string path = fuzz::PrivateFolder::Path() + "picture";
    fuzz::WriteFile(path, data + 1, size - 1);
    display::ScreenFrame frame;
    (void)display::ReadPicture(path, width, height, turned, &frame);
    return 0;
}
