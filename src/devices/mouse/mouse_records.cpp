/*
 * Converts between the mouse's bytes and plain values, with no I/O and nothing kept between calls.
 * Lighting, stages and pointer settings are packed into the record to write, while a record read
 * back yields only lighting and the active stage. Bad input is not reported: levels and slider
 * steps are clamped, and an unknown effect or stage falls back to a default or the caller's value.
 */
#include "devices/mouse/mouse_records.h"

#include <algorithm>

namespace m640::devices::mouse {

namespace {

constexpr size_t kStageOffset = 14;
constexpr size_t kStageSize = 9;
constexpr int kMaxListedEffect = 9;

// Low byte first: 0x25 followed by 0x33 reads as 0x3325.
uint16_t Little16(const devlink::InfoBytes& info, size_t at) {
    return static_cast<uint16_t>(info[at] | info[at + 1] << 8);
}

void Put16(uint8_t* at, unsigned value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

uint8_t Level(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, kMaxLevel));
}

}  // namespace

std::optional<DpiScale> DpiScale::FromInfo(const devlink::InfoBytes& info) {
    DpiScale s;
    s.modelCode = Little16(info, 9);
    s.step = info[11];
    s.highest = Little16(info, 12);
    s.base = Little16(info, 14);
    if (s.step == 0) {
        return std::nullopt;
    }
    return s;
}

int DpiScale::DpiOf(int v) const {
    v = std::clamp(v, 0, static_cast<int>(highest));
    if (modelCode == kTwoSegmentModel && v > kFirstSegmentSteps) {
        // With step 50 and base 50, v = 50 gives 50 × 48 + 2 × 200 + 50 = 2850.
        return step * kFirstSegmentSteps + (v - kFirstSegmentSteps) * kSecondSegmentDpi + base;
    }
    return step * v + base;
}

int DpiScale::StepOf(int dpi) const {
    if (step == 0 || dpi <= base) {
        return 0;
    }
    const int first = (dpi - base) / step;
    if (modelCode != kTwoSegmentModel || first <= kFirstSegmentSteps) {
        return std::min(first, static_cast<int>(highest));
    }
    // `first` took the whole range as first segment, so past 48 the count restarts at that
    // segment's end. With step 50 and base 50, 2850 DPI gives first = 56, then (2850 − 2450) / 200
    // = 2, hence step 50.
    const int past = (dpi - DpiOf(kFirstSegmentSteps)) / kSecondSegmentDpi;
    return std::min(kFirstSegmentSteps + past, static_cast<int>(highest));
}

std::array<uint8_t, kModeRecordWritten> BuildModeRecord(const ModeRecordInput& in,
                                                        const keyboard::EffectList& effects) {
    std::array<uint8_t, kModeRecordWritten> r{};
    const profiles::LightInfoRecord& l = in.light;
    const size_t index = l.selectItem > kMaxListedEffect ? 0 : l.selectItem;
    r[1] = effects.CodeOf(index).value_or(effects.CodeOf(0).value_or(0));
    r[2] = Level(l.light);
    r[3] = static_cast<uint8_t>(5 - std::min<int>(l.speed, 5));
    // Speed travels inverted: 4 goes out as 1 and 0 as 5. The cap keeps the difference from going
    // below zero.
    r[4] = l.fx;
    r[5] = l.multiColor;
    r[6] = l.red;
    r[7] = l.green;
    r[8] = l.blue;
    r[11] = static_cast<uint8_t>(std::clamp(in.reportRate, 0, kReportRates - 1));
    r[12] = static_cast<uint8_t>(std::clamp(in.activeStage, 0, static_cast<int>(kStageCount) - 1));
    for (size_t i = 0; i < kStageCount; ++i) {
        // Stage i starts at 14 + 9 × i, so the fifth starts at 50 and its nine bytes end at 58,
        // just before byte 59.
        const auto bytes = in.stages[i].Bytes();
        std::copy(bytes.begin(), bytes.end(), r.begin() + kStageOffset + kStageSize * i);
    }
    r[59] = 1;
    Put16(&r[60], in.screenWidth);
    Put16(&r[62], in.screenHeight);
    // The first selected correction wins; with none selected, bytes 64 and 65 stay 0.
    const auto chosen =
        std::find_if(in.corrections.begin(), in.corrections.end(),
                     [](const profiles::CorrectRecord& c) { return c.select != 0; });
    if (chosen != in.corrections.end()) {
        r[64] = chosen->minSq;
        r[65] = chosen->pixThresh;
    }
    return r;
}

// Fields not set here, `fx` among them, keep the values `light` came in with.
ModeRecordRead ReadModeRecord(const std::array<uint8_t, kModeRecordRead>& b,
                              const keyboard::EffectList& effects,
                              profiles::LightInfoRecord light) {
    ModeRecordRead out;
    if (const auto index = effects.IndexOf(b[1])) {
        light.selectItem = *index;
    }
    light.light = Level(b[2]);
    light.speed = Level(5 - std::min<int>(b[3], 5));
    light.multiColor = b[5] != 0 ? 1 : 0;
    light.red = b[6];
    light.green = b[7];
    light.blue = b[8];
    out.light = light;
    if (b[12] < kStageCount) {
        out.activeStage = b[12];
    }
    return out;
}

SyncRequest DecodeSyncWord(uint16_t word) {
    SyncRequest r;
    if (word == 0x0401) {
        r.reread = true;
    } else if (word == 0x0403) {
        r.triggerReactive = true;
    } else if (word > 0x0401) {
        // For 0x1132 the high byte is 0x11, the slot 2 and the stage 3; 0x1172 still gives slot 2
        // but no stage.
        const int high = word >> 8;
        if (high == 0x10 || high == 0x11) {
            r.slot = word & 0x0F;
        }
        if (high == 0x11 && ((word >> 4) & 0x0F) < static_cast<int>(kStageCount)) {
            r.stage = (word >> 4) & 0x0F;
        }
    }
    return r;
}

}  // namespace m640::devices::mouse
