/*
 * Runs the pad's command sequences and translates between its record and the profile's lighting. A
 * read leaves the record in PadState, a write lays the lighting over that copy, and the copy is
 * replaced only once the write has gone through. PadState is therefore the shared link between the
 * sequences, and a failed transfer leaves it as it was.
 */
#include "devices/mousepad/pad_protocol.h"

#include <algorithm>

#include "devices/mouse/command_sequence.h"

namespace m640::devices::mousepad {

namespace {

using devlink::CHidTransport;
using mouse::CommandSequence;

uint8_t Level(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, kPadMaxLevel));
}

// The pad's effects run to 8; anything past is its first.
constexpr uint8_t kLastPadEffect = 8;

}  // namespace

KbResult ReadPadInfo(CHidTransport& transport, PadState& state) {
    CommandSequence seq(transport);
    if (seq.Begin()) {
        // Read into a local first, so a failed read leaves the earlier information block in place.
        devlink::InfoBytes info{};
        if (seq.Step(KbStep::kReadInfo, [&] { return transport.CmdReadInfo(info); })) {
            state.info = info;
        }
    }
    return seq.End();
}

// Begin is not called for these reads, so the outcome comes from Result() and not End(). On
// failure `out.slot` is still the slot last known.
PadModeRead ReadPadMode(CHidTransport& transport, PadState& state) {
    PadModeRead out;
    out.slot = state.activeSlot;
    CommandSequence seq(transport);
    uint8_t slot = 0;
    if (!seq.Step(KbStep::kReadActiveSlot, [&] { return transport.CmdReadData(&slot, 1, 0); })) {
        out.io = seq.Result();
        return out;
    }
    // A slot byte addresses at most 255 × 64 + 49 bytes: inside 16 bits.
    std::array<uint8_t, kPadRecordRead> bytes{};
    // Slot 2 is read at 2 × 64 = 128. Of the 49 bytes read, the first 21 are kept.
    if (seq.Step(KbStep::kReadBlock, [&] {
            return transport.CmdReadData(bytes.data(), bytes.size(),
                                         static_cast<uint16_t>(slot * kPadSlotSize));
        })) {
        PadRecord record{};
        std::copy_n(bytes.begin(), record.size(), record.begin());
        record[0] = slot;
        state.record = record;
        state.activeSlot = slot;
        out.slot = slot;
    }
    out.io = seq.Result();
    return out;
}

profiles::LightInfoRecord DecodePadRecord(const PadRecord& r, const keyboard::EffectList& effects,
                                          profiles::LightInfoRecord light) {
    if (const auto index = effects.IndexOf(r[1])) {
        light.selectItem = *index;
    }
    light.light = Level(r[2]);
    // Byte 2 gives speed 3. Byte 0 would give 5 and is held to 4, and bytes above 5 give 0.
    light.speed = Level(5 - std::min<int>(r[3], 5));
    light.fx = r[4] != 0 ? 1 : 0;
    light.multiColor = r[5] != 0 ? 1 : 0;
    light.red = r[6];
    light.green = r[7];
    light.blue = r[8];
    return light;
}

uint8_t PreviewEffectOf(const PadRecord& record, const keyboard::EffectList& effects) {
    // A code the list lacks is passed on as it stands, so the result is then a pad code and not a
    // list index.
    return effects.IndexOf(record[1]).value_or(record[1]);
}

PadRecord BuildPadRecord(const PadRecord& base, const profiles::LightInfoRecord& light,
                         const keyboard::EffectList& effects) {
    PadRecord r = base;
    const size_t effect = light.selectItem > kLastPadEffect ? 0 : light.selectItem;
    r[1] = effects.CodeOf(effect).value_or(effects.CodeOf(0).value_or(0));
    r[2] = Level(light.light);
    // Clamping first keeps the byte within 1 to 5: speed 4 is sent as 1, speed 0 as 5.
    r[3] = static_cast<uint8_t>(5 - Level(light.speed));
    r[4] = light.fx != 0 ? 1 : 0;
    r[5] = light.multiColor != 0 ? 1 : 0;
    r[6] = light.red;
    r[7] = light.green;
    r[8] = light.blue;
    return r;
}

KbResult WritePadMode(CHidTransport& transport, PadState& state,
                      const profiles::LightInfoRecord& light, const keyboard::EffectList& effects,
                      uint8_t slot) {
    if (!state.record) {
        // A read that succeeds has always filled `state.record`, so the dereference below has a
        // value.
        if (const PadModeRead read = ReadPadMode(transport, state); !read.io.Ok()) {
            return read.io;
        }
    }
    PadRecord record = BuildPadRecord(*state.record, light, effects);
    // The record may come from another slot. Slot 0 begins at address 0, which also names the slot
    // in use, so a leftover 2 written there would name slot 2.
    record[0] = slot;
    CommandSequence seq(transport);
    if (seq.Begin()) {
        (void)seq.Step(KbStep::kWriteBlock, [&] {
            return transport.CmdWriteData(record.data(), record.size(),
                                          static_cast<uint16_t>(slot * kPadSlotSize));
        });
    }
    // End is called even when Begin failed, and its result covers the whole sequence. Only on
    // success does the new record become the base of the next write.
    const KbResult r = seq.End();
    if (r.Ok()) {
        state.record = record;
    }
    return r;
}

}  // namespace m640::devices::mousepad
