// A fire-key preset file ("ShootData_<n>.Shoot"): its shots, the events the
// mouse is given for it and the path drawn from it, read through the preset
// store, imported over another preset and a shot saved into it.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "profiles/json_file.h"
#include "shoot/shoot_preset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("shoot");
    const std::string path = folder + shoot::PresetFileName(0);
    fuzz::WriteFile(path, data, size);

    Json::Value document;
    if (profiles::CJsonFile::Parse(std::string(reinterpret_cast<const char*>(data), size),
                                   &document)) {
        (void)shoot::IsPresetDocument(document);
        const shoot::Preset preset = shoot::ReadPreset(document);
        (void)shoot::RecoilPath(preset);
        (void)shoot::PresetEvents(document);
        Json::Value padded = document;
        (void)shoot::PadPreset(padded);
    }

    shoot::PresetStore store(folder, folder + "defaults");
    const shoot::Preset loaded = store.LoadPreset(0);
    (void)shoot::RecoilPath(loaded);
    (void)store.Import(1, path);
    (void)store.SaveShot(0, 3, loaded[0]);
    return 0;
}
