// The mouse pad's lighting record and the sequences that read and write it.
// The pad keeps its lighting in 64-byte slots of its parameter memory, slot
// n at n × 64, and the slot in use in byte 0. The program owns bytes 1-8 of
// a record; the others belong to the pad, so a record is only ever written
// over one read from it (read, change, write).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "devlink/hid_transport.h"
#include "profiles/profile_records.h"

namespace m640::devices::mousepad {

using keyboard::KbResult;
using keyboard::KbStep;

inline constexpr size_t kPadSlotSize = 64;
inline constexpr size_t kPadRecordRead = 49;
inline constexpr size_t kPadRecordSize = 21;  // bytes kept and written
inline constexpr int kPadMaxLevel = 4;
using PadRecord = std::array<uint8_t, kPadRecordSize>;

struct PadState {
    devlink::InfoBytes info{};
    // The record last read; nothing is written before one was.
    std::optional<PadRecord> record;
    uint8_t activeSlot = 0;
};

// Connection: the information block, in a session of its own.
KbResult ReadPadInfo(devlink::CHidTransport& transport, PadState& state);

struct [[nodiscard]] PadModeRead {
    KbResult io;
    uint8_t slot = 0;
};
// The active slot and its record, kept in `state` (byte 0 := the slot).
PadModeRead ReadPadMode(devlink::CHidTransport& transport, PadState& state);

// A record read, decoded over `light`: the effect (an effect code the list
// does not hold leaves the profile's effect, and the preview plays the
// pad's own code), brightness and speed (5 − byte) held to 0-4, direction,
// multicolour flag and colour.
profiles::LightInfoRecord DecodePadRecord(const PadRecord& record,
                                          const keyboard::EffectList& effects,
                                          profiles::LightInfoRecord light);
// The effect number the preview plays for a record.
uint8_t PreviewEffectOf(const PadRecord& record, const keyboard::EffectList& effects);

// `base` (the record last read) with the profile's lighting in bytes 1-8:
// the list's code of the effect (an effect past 8, or one without a code, is
// the list's first), brightness, 5 − speed, direction, multicolour flag and
// colour. The other bytes stay as the pad gave them.
PadRecord BuildPadRecord(const PadRecord& base, const profiles::LightInfoRecord& light,
                         const keyboard::EffectList& effects);

// Writes the lighting into slot `slot`. A pad whose record was never read is
// read first, so its own bytes are never overwritten with zeros.
KbResult WritePadMode(devlink::CHidTransport& transport, PadState& state,
                      const profiles::LightInfoRecord& light, const keyboard::EffectList& effects,
                      uint8_t slot = 0);

}  // namespace m640::devices::mousepad
