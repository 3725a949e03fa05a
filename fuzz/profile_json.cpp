// A profile file (".Json") as a device reads it: the keyboard's, the
// mouse's, the headset's or the mouse pad's profile data over the file, each
// record the device layer takes from it, and the profile written back.
//
// Input: byte 0 picks the device (0 keyboard, 1 mouse, 2 headset, 3 mouse
// pad; the rest taken modulo 4), then the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "devices/mouse/mouse_protocol.h"
#include "fuzz_support.h"
#include "profiles/device_profile_data.h"

namespace {

using namespace m640;
using profiles::CBasicProfiledata;

// Reads what every device reads, then the kind's own records.
void ReadCommon(CBasicProfiledata& data, const std::string& path) {
    (void)data.LoadProfile(path);
    (void)data.GetLightInfo();
    (void)data.GetAudioLightInfo();
    (void)data.GetLightList();
    (void)data.GetKeyList();
    (void)data.LoadOtherProfile(path);
    (void)data.GetOtherKeyList();
}

template <class Data>
std::unique_ptr<Data> Prepare(const std::string& folder, const char* defaults, const uint8_t* bytes,
                              size_t size) {
    const std::string path = folder + "profile.Json";
    fuzz::WriteFile(path, bytes, size);
    auto data = std::make_unique<Data>();
    data->SetDefaultDataPath(std::string(M640_SOURCE_DIR "/data/DefaultData/") + defaults);
    data->SetProfilePath(path);
    (void)data->SetDeviceIndex(0);
    ReadCommon(*data, path);
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz::SilenceLogs();
    if (size < 1) {
        return 0;
    }
    const int device = bytes[0] % 4;
    ++bytes;
    --size;
    const std::string folder = fuzz::PrivateFolder::Fresh("profile");

    if (device == 0) {
        auto kb = Prepare<profiles::CKeyboardProfiledata>(folder, "keyboard.Json", bytes, size);
        const auto words = kb->GetSystemStages();
        (void)devices::keyboard::KeyboardOptions::FromWords(words);
        (void)kb->GetFrameIntervalTime();
        const int group = kb->GetCustomLightGroup();
        (void)kb->GetCustomLightColors(group, 170);
        (void)kb->SaveProfile();
    } else if (device == 1) {
        auto mouse = Prepare<profiles::CMouseProfiledata>(folder, "mouse.Json", bytes, size);
        (void)mouse->GetDpiStages();
        (void)mouse->GetActiveStage();
        (void)mouse->GetSystemStages();
        (void)mouse->GetCorrectList();
        (void)devices::mouse::BuildModeRecord(devices::mouse::ModeInputOf(*mouse, 1920, 1080),
                                              devices::keyboard::EffectList::KeyboardDefault());
        (void)mouse->SaveProfile();
    } else if (device == 2) {
        auto headset = Prepare<profiles::CHs6533Profiledata>(folder, "HD.Json", bytes, size);
        (void)headset->GetSystemSetStages();
        for (int type = 0; type <= profiles::kCustomEqType + 1; ++type) {
            (void)headset->GetEqBands(type);
        }
        (void)headset->GetCustomEqNames();
        for (int i = 0; i < profiles::kMaxCustomEqCount; ++i) {
            (void)headset->GetCustomEqBands(i);
        }
        (void)headset->SaveProfile();
    } else {
        auto pad = Prepare<CBasicProfiledata>(folder, "MousePad.Json", bytes, size);
        (void)pad->SaveProfile();
    }
    return 0;
}
