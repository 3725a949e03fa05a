// Key functions as profiles and devices give them (type, code 1, code 2):
// named for the device pictures, shown in the key set panel and built back
// from it, with the key's default function and a macro count beside them;
// and the key names and numbers the panel's edits take.
//
// Input: records of seven bytes (function, default function, macro count,
// captured key row) while they last; what is left is typed text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "keys/key_assign.h"
#include "keys/key_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const keys::TextOf textOf = [](const char* key) { return std::string(key); };
    const std::vector<std::string> macroNames{"first", "", "third & more"};
    fuzz::InputReader input(data, size);
    keys::KeyPanelState state;
    const size_t records = input.Byte() % 16;
    for (size_t r = 0; r < records && input.Left() >= 7; ++r) {
        const keys::FunctionCode f{input.Byte(), input.Byte(), input.Byte()};
        const keys::FunctionCode def{input.Byte(), input.Byte(), input.Byte()};
        const uint8_t extra = input.Byte();
        const size_t macroCount = extra & 7;
        (void)keys::NameFunction(f, macroNames);
        (void)keys::FunctionText(f, macroNames, textOf);
        (void)keys::FindKeyRow(f);
        keys::ShowFunction(state, f, def, macroCount, textOf);
        profiles::KeyAssignItem item;
        item.Current() = {static_cast<uint16_t>(r), f.type, f.code1, f.code2, 0};
        item.Default() = {static_cast<uint16_t>(r), def.type, def.code1, def.code2, 0};
        const profiles::KeyFunction built = keys::BuildFunction(state, item, macroCount, textOf);
        (void)keys::CodeOf(built);
        (void)keys::OwnFunction(item);
        (void)keys::CaptureKey(state, extra >> 1, textOf);
    }
    const std::string_view text = input.Rest();
    (void)keys::ReadTypedNumber(text);
    (void)keys::FindTypedKey(text, textOf);
    return 0;
}
