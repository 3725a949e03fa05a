// The lighting a keyboard profile carries: its lighting records, the light
// configuration file and the custom effect's ".light" file it names, read in
// the order the lighting engine reads them (ReadLightingState).
//
// Input: the profile file, the light configuration and the effect file,
// separated by InputReader::kMarker. The effect file is written as
// "fuzz-effect.light", so a configuration whose custom effect has the Guid
// "fuzz-effect" reaches it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/keyboard/keyboard_lighting.h"
#include "fuzz_support.h"
#include "profiles/device_profile_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("light");
    fuzz::InputReader input(data, size);
    const std::string profile = folder + "profile.Json";
    const std::string config = folder + "LightConfig.json";
    fuzz::WriteFile(profile, input.Piece());
    fuzz::WriteFile(config, input.Piece());
    fuzz::WriteFile(folder + "fuzz-effect.light", input.Rest());

    profiles::CKeyboardProfiledata profileData;
    profileData.SetDefaultDataPath(M640_SOURCE_DIR "/data/DefaultData/keyboard.Json");
    profileData.SetProfilePath(profile);
    profileData.SetConfigPath(config);
    (void)profileData.LoadProfile(profile);
    (void)devices::keyboard::ReadLightingState(profileData);
    (void)profileData.EffectStepsProblem();
    return 0;
}
