// "default_light.json": the effect list of every device kind (menu entries
// and effect codes), as the keyboard, mouse, mouse pad and headset read it.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/keyboard/keyboard_effect_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using m640::devices::keyboard::EffectList;
    m640::fuzz::SilenceLogs();
    const std::string path = m640::fuzz::PrivateFolder::Path() + "default_light.json";
    m640::fuzz::WriteFile(path, data, size);
    for (int device = 0; device < 4; ++device) {
        const EffectList list = EffectList::Load(path, device);
        (void)list.AreaNames();
        for (size_t i = 0; i <= list.Entries().size(); ++i) {
            (void)list.CodeOf(i);
        }
        for (const uint8_t code : list.Codes()) {
            (void)list.IndexOf(code);
        }
    }
    return 0;
}
