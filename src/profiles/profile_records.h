// Decoded records of a profile entry, in the byte layouts the device layer
// consumes (multi-byte fields little-endian).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace m640::profiles {

// Lighting settings, 15 bytes.
struct LightInfoRecord {
    uint8_t selectItem = 0;  // effect number
    uint8_t light = 0;       // brightness
    uint8_t speed = 0;
    uint8_t fx = 0;  // direction / effect variant
    uint8_t multiColor = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t reserved8 = 0;  // bytes 8-10 and 14 belong to the device layer
    uint8_t reserved9 = 0;
    uint8_t reserved10 = 0;
    uint8_t zzccLedMode = 0;  // secondary LED mode
    uint8_t customGroup = 0;  // custom colour group
    uint8_t oldLedMode = 0;   // effect number before the last change
    uint8_t reserved14 = 0;

    // Packed as four words: A = bytes 0-3, B = 4-7, C = 8-11, D = 12-14.
    std::array<uint32_t, 4> Words() const;
    static LightInfoRecord FromWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    std::array<uint8_t, 15> Bytes() const;
    static LightInfoRecord FromBytes(const std::array<uint8_t, 15>& bytes);
    bool operator==(const LightInfoRecord&) const = default;
};

// Music-lighting colours, 9 bytes.
struct AudioLightRecord {
    uint8_t audioMode = 0;
    uint8_t bkRed = 0;
    uint8_t bkGreen = 0;
    uint8_t bkBlue = 0;
    uint8_t fgRed = 0;
    uint8_t fgGreen = 0;
    uint8_t fgBlue = 0;
    uint8_t sevenColorFlags = 0;
    uint8_t colorTypeFlags = 0;

    // Two words (bytes 0-3 and 4-7) and the last byte.
    static AudioLightRecord FromWords(uint32_t low, uint32_t high, uint8_t last);
    std::array<uint8_t, 9> Bytes() const;
    bool operator==(const AudioLightRecord&) const = default;
};

// Per-effect (or per-area) settings, 15 bytes; `valid` is byte 10.
struct LightListRecord {
    uint8_t mode = 0;
    uint8_t brightness = 0;
    uint8_t speed = 0;
    uint8_t direction = 0;
    uint8_t multiColor = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t reserved8 = 0;
    uint8_t reserved9 = 0;
    uint8_t valid = 0;
    uint8_t reserved11 = 0;
    uint8_t reserved12 = 0;
    uint8_t reserved13 = 0;
    uint8_t reserved14 = 0;
    bool operator==(const LightListRecord&) const = default;
};

// One step of a custom lighting effect.
struct EffectStepRecord {
    uint8_t mode = 0;
    uint8_t brightness = 0;
    uint8_t speed = 0;
    uint8_t direction = 0;
    uint8_t multiColor = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint32_t time = 0;  // milliseconds
    uint32_t cycle = 0;
    bool operator==(const EffectStepRecord&) const = default;
};

// One key function: {key index, type, code 1, code 2, spare}, 6 bytes.
struct KeyFunction {
    uint16_t keyIndex = 0;
    uint8_t type = 0;
    uint8_t code1 = 0;
    uint8_t code2 = 0;
    uint8_t spare = 0;

    // The profile's integer form: type << 16 | code1 << 8 | code2.
    uint32_t Packed() const;
    static KeyFunction FromPacked(uint16_t keyIndex, uint32_t packed);
    bool operator==(const KeyFunction&) const = default;
};

// A key's assignment, 18 bytes: function 0 belongs to the key assignment
// layer, 1 is the current and 2 the default assignment.
struct KeyAssignItem {
    std::array<KeyFunction, 3> functions{};

    KeyFunction& Current() { return functions[1]; }
    const KeyFunction& Current() const { return functions[1]; }
    KeyFunction& Default() { return functions[2]; }
    const KeyFunction& Default() const { return functions[2]; }

    std::array<uint8_t, 18> Bytes() const;
    static KeyAssignItem FromBytes(const std::array<uint8_t, 18>& bytes);
    bool operator==(const KeyAssignItem&) const = default;
};

// A mouse sensitivity stage, 9 bytes.
struct DpiStageRecord {
    uint8_t enabled = 0;
    uint8_t separateXY = 0;
    uint16_t dpiX = 0;  // slider steps, not DPI values
    uint16_t dpiY = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    std::array<uint8_t, 9> Bytes() const;
    static DpiStageRecord FromBytes(const std::array<uint8_t, 9>& bytes);
    bool operator==(const DpiStageRecord&) const = default;
};

// A mouse lift-off correction entry.
struct CorrectRecord {
    uint8_t pixThresh = 0;
    uint8_t minSq = 0;
    uint8_t select = 0;
    std::string name;
    bool operator==(const CorrectRecord&) const = default;
};

// Custom light colour: bytes in memory order red, green, blue, alpha.
constexpr uint32_t PackColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

static_assert(sizeof(LightInfoRecord) == 15 && std::is_trivially_copyable_v<LightInfoRecord>);
static_assert(sizeof(AudioLightRecord) == 9 && std::is_trivially_copyable_v<AudioLightRecord>);
static_assert(sizeof(LightListRecord) == 15);

}  // namespace m640::profiles
