#include "devices/mouse/mouse_blocks.h"

#include <limits>

namespace m640::devices::mouse {

namespace {

void Put16(std::vector<uint8_t>& block, size_t at, size_t value) {
    block[at] = static_cast<uint8_t>(value & 0xFF);
    block[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

std::optional<std::vector<uint8_t>> BuildEventBlock(
    const std::vector<std::vector<macros::MacroEvent>>& records) {
    constexpr size_t kMax = std::numeric_limits<uint16_t>::max();
    size_t total = kEventBlockHeader + 2 * records.size();
    for (const auto& r : records) {
        if (r.size() > kMax) {
            return std::nullopt;
        }
        total += 4 + macros::DeviceMacroEvent::kSize * r.size();
    }
    if (records.size() > kMax || total > kMax) {
        return std::nullopt;
    }
    std::vector<uint8_t> block(total, 0);
    Put16(block, 0, kEventBlockMagic);
    Put16(block, 2, total);
    Put16(block, 4, records.size());
    size_t at = kEventBlockHeader + 2 * records.size();
    for (size_t n = 0; n < records.size(); ++n) {
        Put16(block, kEventBlockHeader + 2 * n, at);
        Put16(block, at, records[n].size());
        at += 4;
        for (const macros::MacroEvent& e : records[n]) {
            const auto bytes = macros::EncodeEvent(e).Bytes();
            std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<ptrdiff_t>(at));
            at += bytes.size();
        }
    }
    return block;
}

std::vector<uint8_t> BuildShootBlock(const shoot::PresetStore& store) {
    std::vector<std::vector<macros::MacroEvent>> presets;
    for (int n = 0; n < shoot::kPresetCount; ++n) {
        presets.push_back(shoot::PresetEvents(store.Load(n)));
    }
    // Four presets of 180 events always fit.
    return *BuildEventBlock(presets);
}

bool SendShootBlock(devlink::CHidTransport& transport, const std::vector<uint8_t>& block) {
    const bool begun = transport.CmdBegin().Ok();
    const bool sent = begun && transport.CmdWriteMacros56(block.data(), block.size()).Ok();
    const bool ended = transport.CmdEnd().Ok();
    return begun && sent && ended;
}

}  // namespace m640::devices::mouse
