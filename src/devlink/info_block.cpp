/*
 * Turns an information block into name and value pairs by walking the field table of the device
 * kind; a kind without a table gives an empty list.
 */
#include "devlink/info_block.h"

#include <span>

namespace m640::devlink {

namespace {

std::span<const InfoField> FieldsOf(InfoKind kind) {
    switch (kind) {
        case InfoKind::Keyboard:
            return kKeyboardInfoFields;
        case InfoKind::Mouse:
            return kMouseInfoFields;
        case InfoKind::MousePad:
            break;
    }
    return {};
}

}  // namespace

std::vector<std::pair<std::string, unsigned>> NamedInfoFields(const InfoBytes& info,
                                                              InfoKind kind) {
    std::vector<std::pair<std::string, unsigned>> out;
    for (const InfoField& f : FieldsOf(kind)) {
        // Two-byte fields are little-endian: 0x25 followed by 0x33 reads as 0x3325.
        const unsigned value = f.width == 2 ? InfoLe16(info, f.offset) : info[f.offset];
        out.emplace_back(f.name, value);
    }
    return out;
}

}  // namespace m640::devlink
