// The mouse's DPI scale and its mode record, as the mouse reads and writes
// them: plain values in, bytes out, and back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "devices/keyboard/keyboard_effect_list.h"
#include "devlink/info_block.h"
#include "profiles/profile_records.h"

namespace m640::devices::mouse {

inline constexpr size_t kStageCount = 5;
inline constexpr size_t kModeRecordWritten = 66;  // bytes written of a 128-byte slot
inline constexpr size_t kModeRecordRead = 71;     // bytes read of it
inline constexpr size_t kModeSlotSize = 128;
inline constexpr int kReportRates = 5;
// Brightness and speed levels of the mouse's lighting (0 to 4).
inline constexpr int kMaxLevel = 4;

// Slider steps and DPI values. A step v shows as step × v + base; with the
// two-segment model the steps past 48 add 200 DPI each.
struct DpiScale {
    static constexpr uint16_t kTwoSegmentModel = 0x3325;
    static constexpr int kFirstSegmentSteps = 48;
    static constexpr int kSecondSegmentDpi = 200;

    uint16_t modelCode = 0;
    uint8_t step = 0;      // DPI per step of the first segment
    uint16_t highest = 0;  // highest slider step
    uint16_t base = 0;     // DPI at step 0

    // Bytes 9-10 (model), 11 (step), 12-13 (highest step), 14-15 (base) of
    // the information block. None for a step of 0: such a scale shows every
    // step as the same DPI and cannot be inverted.
    static std::optional<DpiScale> FromInfo(const devlink::InfoBytes& info);

    // The DPI of a step (held to 0..highest).
    int DpiOf(int step) const;
    // The largest step whose DPI is at most `dpi`, held to 0..highest: a
    // typed value below the scale is its first step, above it its last.
    int StepOf(int dpi) const;
};

// What the mode record is built from: the profile's lighting, stages and
// pointer settings, the device's effect list and the screen.
struct ModeRecordInput {
    profiles::LightInfoRecord light;
    int reportRate = 0;   // report-rate option 0..4
    int activeStage = 0;  // 0..4
    std::array<profiles::DpiStageRecord, kStageCount> stages{};
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
    std::vector<profiles::CorrectRecord> corrections;
};

// The 66 bytes written to slot 0. The effect byte is the list's code of the
// profile's effect; an effect past 9, or one the list has no code for, is
// sent as the list's first effect (or 0 without a list).
std::array<uint8_t, kModeRecordWritten> BuildModeRecord(const ModeRecordInput& input,
                                                        const keyboard::EffectList& effects);

// What a read mode record says, put over `light`: the effect (only one the
// list knows; otherwise the profile's stays), brightness, speed (5 − byte),
// multicolour flag and colour, each held to what the mouse can show; and
// the active stage (none when the byte is no stage).
struct ModeRecordRead {
    profiles::LightInfoRecord light;
    std::optional<int> activeStage;
};
ModeRecordRead ReadModeRecord(const std::array<uint8_t, kModeRecordRead>& bytes,
                              const keyboard::EffectList& effects, profiles::LightInfoRecord light);

// What one word of the mouse's event interface asks for: 0x0401 a new read
// of the mode record; 0x0403 a flash of every light of the reactive effect;
// 0x10xy the active slot y; 0x11xy the active slot y and stage x (a stage
// past the fifth is not taken). Anything else asks for nothing.
struct SyncRequest {
    bool reread = false;
    bool triggerReactive = false;
    std::optional<int> slot;
    std::optional<int> stage;
    bool operator==(const SyncRequest&) const = default;
};
SyncRequest DecodeSyncWord(uint16_t word);

}  // namespace m640::devices::mouse
