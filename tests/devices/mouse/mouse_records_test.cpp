// The mouse's DPI scales both ways and its mode record byte by byte.
#include "devices/mouse/mouse_records.h"

#include <gtest/gtest.h>

namespace m640::devices::mouse {
namespace {

// Packs the fields that DpiScale::FromInfo reads, two-byte values low byte first: model 0x1234
// gives info[9] = 0x34 and info[10] = 0x12. The remaining bytes stay zero.
devlink::InfoBytes Info(uint16_t model, uint8_t step, uint16_t highest, uint16_t base) {
    devlink::InfoBytes info{};
    info[9] = model & 0xFF;
    info[10] = model >> 8;
    info[11] = step;
    info[12] = highest & 0xFF;
    info[13] = highest >> 8;
    info[14] = base & 0xFF;
    info[15] = base >> 8;
    return info;
}

// A list whose codes differ from the indices (index i has code 0x10 + i).
keyboard::EffectList Effects(int count) {
    Json::Value doc;
    Json::Value mouse(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value e;
        e["LightName"] = "effect";
        e["visible"] = true;
        e["value"] = 0x10 + i;
        mouse.append(e);
    }
    // An empty list takes index 0, so the effects land at index 1, the index FromDocument is given
    // below.
    doc["DefaultLightName"].append(Json::Value(Json::arrayValue));
    doc["DefaultLightName"].append(mouse);
    return keyboard::EffectList::FromDocument(doc, 1);
}

TEST(MouseDpiScale, StepsAndValuesBothWays) {
    // This scale is 100 DPI plus 50 per step, so 620 gives 520 / 50 = 10.4 and rounds down to step
    // 10, which is 600 DPI.
    const auto plain = DpiScale::FromInfo(Info(0x1234, 50, 100, 100));
    // The two-segment model climbs by 100 as far as step 48 (4900) and by 200 after it. So 7350 is
    // 48 + 2450 / 200, rounded down to step 60.
    const auto split = DpiScale::FromInfo(Info(DpiScale::kTwoSegmentModel, 100, 100, 100));
    ASSERT_TRUE(plain && split);
    struct Case {
        const DpiScale& scale;
        int typed;
        int step;
    };
    for (const Case& c : {Case{*plain, 620, 10}, Case{*plain, 600, 10}, Case{*plain, 50, 0},
                          Case{*plain, 0, 0}, Case{*plain, 99999, 100},
                          // Below the second segment's first step: still the first segment.
                          Case{*split, 5000, 48}, Case{*split, 5099, 48}, Case{*split, 5100, 49},
                          Case{*split, 7350, 60}, Case{*split, 1000000, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.scale.modelCode << " " << c.typed);
        EXPECT_EQ(c.scale.StepOf(c.typed), c.step);
        // Rounding goes down, so the result may not exceed what was typed. The exception is a
        // value below the base, which gets step 0 and its higher DPI: 50 typed gives 100.
        EXPECT_LE(c.scale.DpiOf(c.step), std::max(c.typed, c.scale.DpiOf(0)));
    }
    EXPECT_EQ(split->DpiOf(48), 4900);
    EXPECT_EQ(split->DpiOf(49), 5100);
    EXPECT_EQ(plain->DpiOf(500), plain->DpiOf(100));  // held to the highest step
    for (const DpiScale* s : {&*plain, &*split}) {
        for (int v = 0; v <= s->highest; ++v) {
            ASSERT_EQ(s->StepOf(s->DpiOf(v)), v) << s->modelCode;
        }
    }
    // A step of 0 from the device is refused: it would be divided by.
    EXPECT_FALSE(DpiScale::FromInfo(Info(0x1234, 0, 100, 100)));
}

TEST(MouseModeRecord, BuildsTheWrittenBytes) {
    ModeRecordInput in;
    in.light.selectItem = 3;
    in.light.light = 4;
    in.light.speed = 1;
    in.light.fx = 1;
    in.light.multiColor = 0;
    in.light.red = 0x11;
    in.light.green = 0x22;
    in.light.blue = 0x33;
    in.reportRate = 2;
    in.activeStage = 1;
    // Y steps start at 300 so that their high byte is in use, and the last colour byte is the
    // index, so a stage written in the wrong place shows.
    for (size_t i = 0; i < kStageCount; ++i) {
        in.stages[i] = {1,
                        0,
                        static_cast<uint16_t>(10 * (i + 1)),
                        static_cast<uint16_t>(300 + i),
                        0xA0,
                        0xB0,
                        static_cast<uint8_t>(i)};
    }
    in.screenWidth = 1920;
    in.screenHeight = 1080;
    in.corrections = {{5, 6, 0, "off"}, {7, 8, 1, "on"}};
    const auto r = BuildModeRecord(in, Effects(10));
    const std::vector<uint8_t> head(r.begin(), r.begin() + 14);
    // Item 3 goes out as its code 0x13, and speed 1 as 5 - 1 = 4 at offset 3. Offsets 11 and 12
    // carry the report rate and the active stage.
    EXPECT_EQ(head, (std::vector<uint8_t>{0, 0x13, 4, 4, 1, 0, 0x11, 0x22, 0x33, 0, 0, 2, 1, 0}));
    // Stage 4: enabled, XY, X steps 50, Y steps 304, colour.
    const std::vector<uint8_t> stage4(r.begin() + 14 + 36, r.begin() + 14 + 45);
    EXPECT_EQ(stage4, (std::vector<uint8_t>{1, 0, 50, 0, 0x30, 0x01, 0xA0, 0xB0, 4}));
    const std::vector<uint8_t> tail(r.begin() + 59, r.end());
    // After the five stages comes 1, then 1920 (0x0780) and 1080 (0x0438), low byte first. The
    // last two bytes come from the correction whose third field is 1, its second number ahead of
    // its first.
    EXPECT_EQ(tail, (std::vector<uint8_t>{1, 0x80, 0x07, 0x38, 0x04, 8, 7}));

    // An effect past 9, or one the list lacks, goes out as the first effect;
    // out-of-range options are held.
    in.light.selectItem = 12;
    in.reportRate = 9;
    in.activeStage = -3;
    in.corrections.clear();
    const auto held = BuildModeRecord(in, Effects(4));
    EXPECT_EQ(held[1], 0x10);
    EXPECT_EQ(held[11], 4);
    EXPECT_EQ(held[12], 0);
    EXPECT_EQ(held[64], 0);
    // Index 7 is within the limit of 9 but past the four entries of this list, so the first
    // effect's code goes out. An empty list has no first effect and gives 0.
    in.light.selectItem = 7;
    EXPECT_EQ(BuildModeRecord(in, Effects(4))[1], 0x10);
    EXPECT_EQ(BuildModeRecord(in, keyboard::EffectList())[1], 0);
}

TEST(MouseModeRecord, ReadsBackWhatTheMouseCanShow) {
    profiles::LightInfoRecord profile;
    profile.selectItem = 2;
    profile.fx = 1;
    struct Case {
        std::array<uint8_t, 13> bytes;  // offsets 0..12
        uint8_t effect;
        uint8_t light;
        uint8_t speed;
        std::optional<int> stage;
    };
    // Code 0x15 is found at index 5, and speed byte 2 reads back as 5 - 2 = 3. A speed byte of 0
    // would give 5 and is held to 4, while 250 is held to 0.
    for (const Case& c : {
             Case{{0, 0x15, 3, 2, 0, 1, 9, 8, 7, 0, 0, 0, 4}, 5, 3, 3, 4},
             // A code the list lacks keeps the profile's effect; levels and
             // the stage past what the mouse has are held or dropped.
             Case{{0, 0x7F, 200, 0, 0, 5, 9, 8, 7, 0, 0, 0, 9}, 2, 4, 4, std::nullopt},
             Case{{0, 0x10, 0, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
         }) {
        std::array<uint8_t, kModeRecordRead> bytes{};
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin());
        const ModeRecordRead read = ReadModeRecord(bytes, Effects(10), profile);
        SCOPED_TRACE(int(c.bytes[1]));
        EXPECT_EQ(read.light.selectItem, c.effect);
        EXPECT_EQ(read.light.light, c.light);
        EXPECT_EQ(read.light.speed, c.speed);
        EXPECT_EQ(read.light.multiColor, c.bytes[5] != 0 ? 1 : 0);
        EXPECT_EQ(read.light.red, c.bytes[6]);
        EXPECT_EQ(read.light.fx, 1);  // not read back
        EXPECT_EQ(read.activeStage, c.stage);
    }
}

TEST(MouseSyncWord, EachWordAsksForWhatItSays) {
    struct Case {
        uint16_t word;
        SyncRequest request;
    };
    // The last hex digit is the slot and, in words starting with 0x11, the digit before it is the
    // stage: 0x1123 is slot 3, stage 2. In 0x1173 stage 7 is dropped, while slot 3 still counts.
    for (const Case& c : {
             Case{0x0401, {true, false, std::nullopt, std::nullopt}},
             Case{0x0403, {false, true, std::nullopt, std::nullopt}},
             Case{0x1003, {false, false, 3, std::nullopt}},
             Case{0x1123, {false, false, 3, 2}},
             Case{0x1173, {false, false, 3, std::nullopt}},  // no eighth stage
             Case{0x1203, {}},
             Case{0x0400, {}},
             Case{0x0000, {}},
         }) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(DecodeSyncWord(c.word), c.request);
    }
}

}  // namespace
}  // namespace m640::devices::mouse
