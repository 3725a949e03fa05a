/*
 * Packs the four fire-key presets into one event block and sends that block to the mouse between a
 * begin and an end command.
 */
#include "devices/mouse/mouse_blocks.h"

namespace m640::devices::mouse {

std::vector<uint8_t> BuildShootBlock(const shoot::PresetStore& store) {
    macros::EventRecords presets;
    for (int n = 0; n < shoot::kPresetCount; ++n) {
        presets.push_back(shoot::PresetEvents(store.Load(n)));
    }
    // Four presets of 180 events always fit.
    return *macros::BuildEventBlock(presets);
}

bool SendShootBlock(devlink::CHidTransport& transport, const std::vector<uint8_t>& block) {
    const bool begun = transport.CmdBegin().Ok();
    // Skipped when the begin failed, while the end below is still sent.
    const bool sent = begun && transport.CmdWriteMacros56(block.data(), block.size()).Ok();
    const bool ended = transport.CmdEnd().Ok();
    return begun && sent && ended;
}

}  // namespace m640::devices::mouse
