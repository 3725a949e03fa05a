// "AudioFile.json", the user's music colour styles: read (the shipped
// template taking the place of a user copy without styles), saved and read
// again, which must give the same styles.
//
// Input: the user copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "lighting/music_styles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("music");
    const std::string path = folder + "AudioFile.json";
    fuzz::WriteFile(path, data, size);
    const lighting::MusicStyles styles =
        lighting::LoadMusicStyles(path, M640_SOURCE_DIR "/data/DefaultData/AudioFile.json");
    if (lighting::SaveMusicStyles(path, styles) &&
        lighting::LoadMusicStyles(path, folder + "no-template.json") != styles) {
        std::abort();  // the user's styles would change on the next start
    }
    return 0;
}
