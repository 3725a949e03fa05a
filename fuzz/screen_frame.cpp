// "ScreenFrame.json", the keyboard display's frames, read by the streaming
// reader, turned into the upload image, written back and read again: what
// was read must come back the same.
//
// Input: bytes 0-1 the display's width and height (0-32 each), then the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/display_image.h"
#include "display/frame_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    if (size < 2) {
        return 0;
    }
    const int width = data[0] % 33;
    const int height = data[1] % 33;
    const std::string folder = fuzz::PrivateFolder::Fresh("screen");
    fuzz::WriteFile(folder + display::kFrameFileName, data + 2, size - 2);

    const display::LoadedFrames loaded = display::LoadScreenFrames(folder, width, height);
    (void)display::UploadImageText(display::BuildUploadImage(loaded.frames));
    if (loaded.status != display::FrameLoad::kLoaded) {
        return 0;
    }
    const std::string again = fuzz::PrivateFolder::Fresh("screen-again");
    if (display::SaveScreenFrames(again, loaded.frames)) {
        const display::LoadedFrames back = display::LoadScreenFrames(again, width, height);
        if (back.status != display::FrameLoad::kLoaded || back.frames != loaded.frames) {
            std::abort();  // the frames the user had would change on the next start
        }
    }
    return 0;
}
