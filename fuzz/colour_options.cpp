// "color_option_info.config", the colour window's preset and collected
// colours: read, written back and read again, which must give the same rows.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "profiles/colour_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("colours");
    const std::string path = folder + profiles::kColourOptionsFile;
    fuzz::WriteFile(path, data, size);
    const profiles::ColourOptions options = profiles::LoadColourOptions(path);
    for (const auto& preset : options.presets) {
        if (preset) {
            (void)profiles::ParseColourText(profiles::ColourText(*preset));
        }
    }
    if (profiles::SaveColourOptions(path, options) &&
        profiles::LoadColourOptions(path) != options) {
        std::abort();  // the user's colours would change on the next start
    }
    return 0;
}
