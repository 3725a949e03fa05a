/*
 * Supplies the fixed data behind the effects: where each key sits, the orders in which keys are
 * visited, the step delays and the brightness curves. One column-by-row matrix is the source for
 * positions, read directly by `KeyAt` and inverted by `PlaceOf`, so a layout change there reaches
 * both. The rings and the snake are separate lists of key indices and have to be changed along
 * with it. Derived tables are built on first use and then shared by reference, so callers can keep
 * the references.
 */
#include "devices/keyboard/keyboard_lighting_tables.h"

#include <algorithm>

#include "devices/lighting_tables.h"

namespace m640::devices::keyboard {

namespace {

// X marks a matrix cell without a key, P fills the unused end of a ring.
constexpr uint8_t X = kNoKey;
constexpr uint8_t P = kNoPlace;

// Each group is one column from top to bottom, so key 0 is at column 2, row 0. Columns 0, 1 and 20
// to 22 hold no keys, which gives moving effects room to enter and leave.
constexpr KeyMatrix kMatrix = {{
    {X, X, X, X, X, X},        {X, X, X, X, X, X},        {0, 21, 42, 63, 84, 105},
    {1, 22, 43, 64, X, 106},   {2, 23, 44, 65, 85, 107},  {3, 24, 45, 66, 86, X},
    {4, 25, 46, 67, 87, X},    {X, 26, 47, 68, 88, X},    {5, 27, 48, 69, 89, 108},
    {6, 28, 49, 70, 90, X},    {7, 29, 50, 71, 91, X},    {8, 30, 51, 72, 92, 109},
    {9, 31, 52, 73, 93, 110},  {10, 32, 53, 74, 94, 112}, {11, 33, 54, X, 95, 113},
    {12, 34, 55, 75, 96, 114}, {56, 38, 59, 76, 97, 115}, {X, 39, 60, 77, 98, 116},
    {X, 40, 61, 78, 99, 117},  {X, 41, 119, X, 118, X},   {X, X, X, X, X, X},
    {X, X, X, X, X, X},        {X, X, X, X, X, X},
}};

// Rings run from the centre, key 51, outwards. They differ in length, so a reader has to skip the
// P entries.
constexpr std::array<std::array<uint8_t, kRingSize>, kRingCount> kRings = {{
    {51, P, P, P, P, P, P, P, P, P, P, P},
    {30, 50, 71, 72, 52, 31, P, P, P, P, P, P},
    {8, 29, 49, 70, 91, 92, 93, 73, 53, 32, P, P},
    {7, 28, 48, 69, 90, 109, 94, 74, 54, 33, 9, P},
    {6, 27, 47, 68, 89, 110, 95, 75, 55, 34, 10, 11},
    {5, 26, 46, 67, 88, 108, 112, 12, P, P, P, P},
    {4, 25, 45, 66, 87, 113, 96, P, P, P, P, P},
    {3, 24, 44, 65, 86, 114, 115, 56, P, P, P, P},
    {2, 23, 43, 64, 85, 107, 97, 76, 59, 38, P, P},
    {1, 22, 42, 63, 84, 106, 116, 98, 77, 60, 39, P},
    {0, 21, 105, 117, 99, 78, 61, 40, P, P, P, P},
    {118, 119, 41, P, P, P, P, P, P, P, P, P},
}};

// The path starts at the top right, runs left along the top, down the left side and back along the
// bottom, then spirals inwards to key 77. Each key of the matrix occurs once.
constexpr std::array<uint8_t, kSnakeKeys> kSnake = {
    56,  12,  11,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0,  21, 42, 63, 84, 105,
    106, 107, 108, 109, 110, 112, 113, 114, 115, 116, 117, 118, 119, 41, 40, 39, 38, 34, 33,
    32,  31,  30,  29,  28,  27,  26,  25,  24,  23,  22,  43,  64,  85, 86, 87, 88, 89, 90,
    91,  92,  93,  94,  95,  96,  97,  98,  99,  78,  61,  60,  59,  55, 54, 53, 52, 51, 50,
    49,  48,  47,  46,  45,  44,  65,  66,  67,  68,  69,  70,  71,  72, 73, 74, 75, 76, 77};

constexpr std::array<uint8_t, 25> kPulseRise = {0,   4,   8,   14,  22,  33,  45,  61,  77,
                                                84,  100, 110, 120, 130, 140, 150, 158, 166,
                                                175, 182, 191, 204, 220, 234, 255};
// The fall starts at 248, so the peak of 255 that ends the rise is not repeated when the two are
// joined.
constexpr std::array<uint8_t, 64> kPulseFall = {
    248, 241, 234, 227, 220, 213, 206, 200, 194, 188, 182, 176, 170, 164, 158, 152,
    146, 140, 134, 129, 124, 119, 114, 109, 104, 99,  94,  89,  85,  81,  77,  73,
    69,  65,  61,  57,  53,  49,  45,  42,  39,  36,  33,  30,  27,  24,  22,  20,
    18,  16,  14,  12,  10,  9,   8,   7,   6,   5,   4,   3,   2,   2,   1,   0};

}  // namespace

const KeyMatrix& Matrix() {
    return kMatrix;
}

// The coordinates are signed so that callers can ask for a neighbour beyond the border, such as
// row -1, and get `kNoKey`. The check has to come before the casts, which would turn -1 into a
// huge index.
uint8_t KeyAt(int column, int row) {
    if (column < 0 || row < 0 || column >= static_cast<int>(kMatrixColumns) ||
        row >= static_cast<int>(kMatrixRows)) {
        return kNoKey;
    }
    return kMatrix[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

KeyPlace PlaceOf(size_t key) {
    // Built once by walking the matrix. A key index that appears in no cell, such as 111, keeps
    // the default place, the same answer as for an index out of range.
    static const std::array<KeyPlace, kKeyIndexCount> places = [] {
        std::array<KeyPlace, kKeyIndexCount> p{};
        for (size_t c = 0; c < kMatrixColumns; ++c) {
            for (size_t r = 0; r < kMatrixRows; ++r) {
                const uint8_t k = kMatrix[c][r];
                if (k < kKeyIndexCount) {
                    p[k] = {static_cast<uint8_t>(c), static_cast<uint8_t>(r)};
                }
            }
        }
        return p;
    }();
    return key < kKeyIndexCount ? places[key] : KeyPlace{};
}

const std::array<std::array<uint8_t, kRingSize>, kRingCount>& Rings() {
    return kRings;
}

const std::array<uint8_t, kKeyIndexCount>& SnakeOrder() {
    static const std::array<uint8_t, kKeyIndexCount> order = [] {
        std::array<uint8_t, kKeyIndexCount> o{};
        // The fill comes first, so the entries behind the path read `kNoPlace` and mark its end.
        o.fill(kNoPlace);
        std::copy(kSnake.begin(), kSnake.end(), o.begin());
        return o;
    }();
    return order;
}

uint8_t SpeedEntry(size_t effect, size_t speed) {
    static constexpr std::array<uint8_t, kSpeedLevels> kCounting = {5, 4, 3, 2, 1};
    static constexpr std::array<uint8_t, kSpeedLevels> kSteady = {4, 4, 4, 4, 4};
    static constexpr std::array<uint8_t, kSpeedLevels> kOrdinary = {8, 5, 3, 1, 0};
    // The keyboard's speed slider has a sixth step the table has no column
    // for: it runs as the fastest level (the empty columns would make the
    // counting effects faster than their fastest).
    speed = std::min<size_t>(speed, kSpeedLevels - 1);
    // Effects 15 and 17 go from 5 down to 1, 16 and 18 ignore the speed, and the rest go from 8 to
    // 0. A smaller entry means a shorter wait: effect 15 at speed 1 gives 4, effect 0 gives 5.
    switch (effect) {
        case 15:
        case 17:
            return kCounting[speed];
        case 16:
        case 18:
            return kSteady[speed];
        default:
            return kOrdinary[speed];
    }
}

const std::array<uint8_t, kPulseSteps>& PulseCurve() {
    static const std::array<uint8_t, kPulseSteps> curve = [] {
        std::array<uint8_t, kPulseSteps> c{};
        std::copy(kPulseRise.begin(), kPulseRise.end(), c.begin());
        // The fall goes right behind the 25 values of the rise, so the peak is at index 24.
        // `kPulseSteps` must have room for both parts, 89 values.
        std::copy(kPulseFall.begin(), kPulseFall.end(), c.begin() + kPulseRise.size());
        return c;
    }();
    return curve;
}

const std::array<uint8_t, kLevelCurveSteps>& LevelCurve() {
    static const std::array<uint8_t, kLevelCurveSteps> curve = [] {
        // The breathing curve reaches 22 at its 17th value and 255 at its 64th.
        constexpr size_t kFrom = 16;
        // Each value is written from both ends, so the curve is symmetrical: it begins and ends at
        // 22 and has its highest value on both sides of the middle. `kFrom + kHalf` must stay
        // within the breathing curve.
        constexpr size_t kHalf = kLevelCurveSteps / 2;
        const auto& breathing = lighting::BreathingCurve();
        std::array<uint8_t, kLevelCurveSteps> c{};
        for (size_t i = 0; i < kHalf; ++i) {
            c[i] = breathing[kFrom + i];
            c[kLevelCurveSteps - 1 - i] = breathing[kFrom + i];
        }
        return c;
    }();
    return curve;
}

}  // namespace m640::devices::keyboard
