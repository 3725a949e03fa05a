/*
 * Converts the in-memory records to and from the byte arrays and integer words in which they are
 * stored or passed on. Records made up of single bytes are copied whole, while those with 16-bit
 * fields are written field by field through Word and PutWord, which fixes the byte order whatever
 * the host uses. Each pair of conversions has to keep the same offsets, or values will not survive
 * a round trip.
 */
#include "profiles/profile_records.h"

#include <cstring>

namespace m640::profiles {
namespace {

// The lowest byte comes first: 02 01 gives 0x0102. The count may be at most 4, as a larger shift
// would exceed the word.
uint32_t Word(const uint8_t* p, size_t count) {
    uint32_t w = 0;
    for (size_t i = 0; i < count; ++i) {
        w |= uint32_t{p[i]} << (8 * i);
    }
    return w;
}

void PutWord(uint8_t* p, size_t count, uint32_t w) {
    for (size_t i = 0; i < count; ++i) {
        p[i] = static_cast<uint8_t>(w >> (8 * i));
    }
}

}  // namespace

// A plain copy works because the record is trivially copyable and exactly 15 bytes long, which the
// header asserts.
std::array<uint8_t, 15> LightInfoRecord::Bytes() const {
    std::array<uint8_t, 15> bytes{};
    std::memcpy(bytes.data(), this, bytes.size());
    return bytes;
}

LightInfoRecord LightInfoRecord::FromBytes(const std::array<uint8_t, 15>& bytes) {
    LightInfoRecord r;
    std::memcpy(&r, bytes.data(), bytes.size());
    return r;
}

// The last word holds just three bytes, so its top byte is zero.
std::array<uint32_t, 4> LightInfoRecord::Words() const {
    const std::array<uint8_t, 15> b = Bytes();
    return {Word(&b[0], 4), Word(&b[4], 4), Word(&b[8], 4), Word(&b[12], 3)};
}

LightInfoRecord LightInfoRecord::FromWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    std::array<uint8_t, 15> bytes{};
    PutWord(&bytes[0], 4, a);
    PutWord(&bytes[4], 4, b);
    PutWord(&bytes[8], 4, c);
    // Only three bytes remain, so the top byte of d is dropped.
    PutWord(&bytes[12], 3, d);
    return FromBytes(bytes);
}

AudioLightRecord AudioLightRecord::FromWords(uint32_t low, uint32_t high, uint8_t last) {
    std::array<uint8_t, 9> bytes{};
    PutWord(&bytes[0], 4, low);
    PutWord(&bytes[4], 4, high);
    bytes[8] = last;
    AudioLightRecord r;
    std::memcpy(&r, bytes.data(), bytes.size());
    return r;
}

std::array<uint8_t, 9> AudioLightRecord::Bytes() const {
    std::array<uint8_t, 9> bytes{};
    std::memcpy(bytes.data(), this, bytes.size());
    return bytes;
}

// Type 1 with codes 2 and 3 gives 0x010203. The key index and the spare byte are not part of the
// value.
uint32_t KeyFunction::Packed() const {
    return uint32_t{type} << 16 | uint32_t{code1} << 8 | uint32_t{code2};
}

// The key index has to be supplied separately; bits above 23 are ignored and the spare byte stays
// 0.
KeyFunction KeyFunction::FromPacked(uint16_t keyIndex, uint32_t packed) {
    KeyFunction f;
    f.keyIndex = keyIndex;
    f.type = static_cast<uint8_t>(packed >> 16);
    f.code1 = static_cast<uint8_t>(packed >> 8);
    f.code2 = static_cast<uint8_t>(packed);
    return f;
}

std::array<uint8_t, 18> KeyAssignItem::Bytes() const {
    std::array<uint8_t, 18> bytes{};
    for (size_t i = 0; i < functions.size(); ++i) {
        // Each function takes six bytes, so the default assignment, number 2, starts at byte 12.
        uint8_t* p = &bytes[6 * i];
        const KeyFunction& f = functions[i];
        PutWord(p, 2, f.keyIndex);
        p[2] = f.type;
        p[3] = f.code1;
        p[4] = f.code2;
        p[5] = f.spare;
    }
    return bytes;
}

KeyAssignItem KeyAssignItem::FromBytes(const std::array<uint8_t, 18>& bytes) {
    KeyAssignItem item;
    for (size_t i = 0; i < item.functions.size(); ++i) {
        const uint8_t* p = &bytes[6 * i];
        item.functions[i] = {static_cast<uint16_t>(Word(p, 2)), p[2], p[3], p[4], p[5]};
    }
    return item;
}

std::array<uint8_t, 9> DpiStageRecord::Bytes() const {
    // The four zeros hold the place of the two 16-bit values filled in below.
    std::array<uint8_t, 9> b{enabled, separateXY, 0, 0, 0, 0, red, green, blue};
    PutWord(&b[2], 2, dpiX);
    PutWord(&b[4], 2, dpiY);
    return b;
}

DpiStageRecord DpiStageRecord::FromBytes(const std::array<uint8_t, 9>& b) {
    return {b[0],
            b[1],
            static_cast<uint16_t>(Word(&b[2], 2)),
            static_cast<uint16_t>(Word(&b[4], 2)),
            b[6],
            b[7],
            b[8]};
}

}  // namespace m640::profiles
