// The profile list of a device folder: "ProfileList.ini" and the profile
// files beside it, read, repaired or rebuilt as the profile panel does when
// the device links, then the selection moved and an import tried.
//
// Input: the list file, then any number of further files, each a line with
// its file name followed by its content, separated by InputReader::kMarker.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "profiles/profile_list.h"

namespace {

using namespace m640;

bool UsableName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("profiles");
    fuzz::InputReader input(data, size);
    const uint8_t pick = input.Byte();
    fuzz::WriteFile(folder + profiles::kProfileListName, input.Piece());
    std::string lastFile;
    while (input.Left() > 0) {
        const std::string_view piece = input.Piece();
        const size_t line = piece.find('\n');
        const std::string_view name = piece.substr(0, line);
        if (line != std::string_view::npos && UsableName(name)) {
            lastFile = folder + std::string(name);
            fuzz::WriteFile(lastFile, piece.substr(line + 1));
        }
    }

    profiles::CProfileList list;
    list.SetDeviceKind(pick & 7);
    if (!list.SetPaths(folder, M640_SOURCE_DIR "/data/DefaultData/keyboard.Json")) {
        return 0;
    }
    (void)list.Init();
    (void)list.Names();
    (void)list.CurrentProfilePath();
    const int count = list.CountProfiles();
    for (int i = 0; i < count; ++i) {
        (void)list.GetProfilePathAt(i);
    }
    if (count > 0) {
        (void)list.SelectProfile((pick >> 3) % count, true);
    }
    if (!lastFile.empty()) {
        (void)list.ImportProfile(lastFile);
    }
    return 0;
}
