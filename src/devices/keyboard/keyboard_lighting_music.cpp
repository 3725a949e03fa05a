// The music rhythm effect: seven ways of drawing the audio levels.
#include <algorithm>

#include "devices/keyboard/keyboard_lighting.h"

namespace m640::devices::keyboard {

using lighting::Rgb;

namespace {

constexpr uint8_t kLit = 255;
constexpr uint8_t kDim = 10;  // below this a key shows the background

// A level's bar position (s) and the columns' and falling bars' (t); the
// products run in 64 bits, so no level however loud wraps into a quiet one.
int64_t BarS(int64_t v) {
    // The scale is inverted, louder meaning smaller: level 0 gives 600, 1000 gives 300 and 2000
    // gives 0.
    const int64_t s = 600 - v * 600 / 2000;
    return s < 0 ? 500 : s;
}
int64_t BarT(int64_t v) {
    // Silence gives 700, which the callers' `* 6 / 600` turns into row 7, below the last row, so a
    // silent column stays unlit.
    return 700 - v * 600 / 2000;
}

}  // namespace

Rgb KeyboardLightingEngine::BarColour(unsigned wheelPhase) const {
    const auto& a = state_.audio;
    return a.sevenColorFlags != 0 ? Wheel(wheelPhase) : Rgb{a.fgRed, a.fgGreen, a.fgBlue};
}

bool KeyboardLightingEngine::BarStep(size_t key, uint8_t feeder, bool edge, bool lit) {
    // The afterglow drains key by key: a key holds its level until its feeder has dropped below
    // `kDim`. Callers must therefore walk from the feeder's side, so that the feeder's level is
    // already that of this step.
    if (edge || feeder == kNoKey || level_[feeder] < kDim) {
        level_[key] = lighting::FadeLevel(level_[key], kEffectMusic);
    }
    // Lighting comes after fading, so a key the bar reaches ends the step at full level whatever
    // its feeder did.
    if (lit) {
        level_[key] = kLit;
    }
    return lit;
}

void KeyboardLightingEngine::MusicColour(size_t key, bool lit, Rgb bar) {
    const auto& a = state_.audio;
    const unsigned b = Brightness();
    // The background is shown at the plain brightness, not scaled by the key's level. A fading key
    // thus changes from bar colour to background as soon as its level falls below 10.
    if (lit) {
        ShowScaled(key, bar, b, kLit);
    } else if (level_[key] < kDim) {
        Show(key, {a.bkRed, a.bkGreen, a.bkBlue}, b);
    } else {
        ShowScaled(key, bar, b, level_[key]);
    }
}

void KeyboardLightingEngine::StepMusic() {
    switch (state_.audio.audioMode) {
        case 0:
            MusicColumns();
            break;
        case 1:
            MusicCentreBars();
            break;
        case 2:
            MusicRipples();
            break;
        case 3:
            MusicRings();
            break;
        case 4:
            MusicFallingBars();
            break;
        case 5:
            MusicRowBars(false);
            break;
        case 6:
            MusicRowBars(true);
            break;
        default:
            break;
    }
    // Each set of levels is drawn once. If no new levels arrive before the next step, that step
    // draws silence and the bars fade out. An unknown mode draws nothing but still uses up the
    // levels.
    audio_.fill(0);
}

void KeyboardLightingEngine::MusicColumns() {
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    for (int c = 0; c < static_cast<int>(kMatrixColumns); ++c) {
        // Level 1000 gives 400 and so row 4, which lights the two bottom rows.
        const int64_t from = BarT(audio_[static_cast<size_t>(c)]) * 6 / 600;
        for (int r = 0; r < static_cast<int>(kMatrixRows); ++r) {
            const uint8_t key = KeyAt(c, r);
            if (key == kNoKey) {
                continue;
            }
            // The key above is the feeder, so the afterglow goes out from the top down.
            const bool lit = BarStep(key, KeyAt(c, r - 1), r == 0, r >= from);
            MusicColour(key, lit, BarColour(static_cast<unsigned>(phaseA_ + 10 * (c + 1))));
        }
    }
}

void KeyboardLightingEngine::MusicCentreBars() {
    // The start moves on with each step, so the left bars sample changing levels, while the right
    // bars keep to the odd levels 1 to 11.
    audioStart_ = PhaseStep(Forward(), kAudioLevelCount, static_cast<uint8_t>(audioStart_), 1);
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    for (int r = 0; r < static_cast<int>(kMatrixRows); ++r) {
        const int64_t sLeft = BarS(audio_[(audioStart_ + 3 * (r + 1)) % kAudioLevelCount]);
        const int64_t sRight = BarS(audio_[static_cast<size_t>(2 * r + 1)]);
        // Silence gives 14, past the left half. Level 1000 gives 8, only the column next to the
        // centre, and level 2000 gives 2, the first column that holds keys.
        const int64_t leftFrom = (sLeft + 100) * 12 / 600;
        // The mirror image, counted from column 9: silence gives -2 and lights nothing, level 1000
        // gives 4 and lights columns 9 to 13.
        const int64_t rightTo = 12 - (sRight + 100) * 12 / 600;
        // The left bar shrinks from its left end, the right one from its right end.
        for (int c = 0; c < 9; ++c) {
            const uint8_t key = KeyAt(c, r);
            if (key == kNoKey) {
                continue;
            }
            // No edge test is needed here: left of column 0 `KeyAt` returns `kNoKey`, which
            // `BarStep` treats like a dark feeder.
            const bool lit = BarStep(key, KeyAt(c - 1, r), false, c >= leftFrom);
            MusicColour(key, lit, BarColour(static_cast<unsigned>(phaseA_ + 7 * (c + 1))));
        }
        for (int c = static_cast<int>(kMatrixColumns) - 1; c >= 9; --c) {
            const uint8_t key = KeyAt(c, r);
            if (key == kNoKey) {
                continue;
            }
            const bool lit = BarStep(key, KeyAt(c + 1, r), c >= 21, c - 9 <= rightTo);
            MusicColour(key, lit, BarColour(static_cast<unsigned>(phaseA_ + 7 * (c + 1))));
        }
    }
}

void KeyboardLightingEngine::MusicRipples() {
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        // Everything fades first, so keys lit by the bitmaps below start this step at their new
        // level. The phase moves on 9 entries a step, which makes the colour of an afterglow run.
        level_[key] = lighting::FadeLevel(level_[key], kEffectMusic);
        phase_[key] = static_cast<uint8_t>((phase_[key] + 9u) % lighting::kWheelSize);
    }
    // LightBits gives a lit key a random phase: the ripple keeps the moving one.
    const auto phases = phase_;
    LightBits();
    phase_ = phases;
    // The bitmaps move after they have been drawn, so a new ripple is seen at its starting place
    // first.
    MoveBitmaps();
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        // `lit` is false because the level alone decides between bar colour and background here.
        MusicColour(key, false, BarColour(phase_[key]));
    }
}

void KeyboardLightingEngine::MusicRings() {
    int64_t sum = 0;
    for (int64_t v : audio_) {
        sum += BarS(v);
    }
    // The mean bar position is scaled to 0 to 20, where 20 is silence. A mean of 300 gives 10 and
    // lights rings 0 to 9; 8 or less lights all twelve.
    const int64_t l = sum / static_cast<int64_t>(kAudioLevelCount) * 20 / 600;
    // The same value is the wheel step, so the colours turn faster when the music is quieter. The
    // clamp bounds it before it is narrowed to a byte.
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_),
                        static_cast<uint8_t>(std::clamp<int64_t>(l, 0, 20)));
    const unsigned b = Brightness();
    for (size_t k = 0; k < kRingCount; ++k) {
        const bool lit = static_cast<int64_t>(k) < 20 - l;
        for (uint8_t key : Rings()[k]) {
            if (key >= kKeyIndexCount) {
                continue;
            }
            if (lit) {
                level_[key] = kLit;
                // The colour is stored when the key is lit, so its afterglow keeps that hue while
                // the wheel turns on.
                keyColour_[key] = Wheel(static_cast<unsigned>(phaseA_ + 9 * (k + 1)));
            } else {
                level_[key] = lighting::FadeLevel(level_[key], 0);
            }
            ShowScaled(key, keyColour_[key], b, level_[key]);
        }
    }
}

void KeyboardLightingEngine::MusicFallingBars() {
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    const int bottomRow = static_cast<int>(kMatrixRows) - 1;
    for (int c = 0; c < static_cast<int>(kMatrixColumns); ++c) {
        const uint8_t bottom = KeyAt(c, bottomRow);
        // The bottom key decides when a column may light again, so a column without one is left
        // alone.
        if (bottom == kNoKey) {
            continue;
        }
        const size_t column = static_cast<size_t>(c);
        const int64_t from = BarT(audio_[(audioStart_ + column + 1) % kAudioLevelCount]) * 6 / 600;
        bool lights = false;
        for (int r = 0; r <= bottomRow; ++r) {
            // The mark blocks a new bar until the last one has drained out of the bottom key.
            // Without it a steady sound would relight the column at every step and nothing would
            // appear to fall.
            if (columnMark_[column] && level_[bottom] < kDim) {
                columnMark_[column] = false;
            }
            const uint8_t key = KeyAt(c, r);
            if (key == kNoKey) {
                continue;
            }
            const uint8_t above = KeyAt(c, r - 1);
            if (r == 0 || above == kNoKey || level_[above] < 5) {
                level_[key] = lighting::FadeLevel(level_[key], kEffectMusic);
            }
            // A key lit now shows from the next step on.
            MusicColour(key, false, BarColour(phase_[key]));
            if (r >= from && !columnMark_[column]) {
                level_[key] = kLit;
                lights = true;
            }
        }
        // Marked after the walk, so the bar lights from its row to the bottom.
        if (lights) {
            columnMark_[column] = true;
        }
    }
}

void KeyboardLightingEngine::MusicRowBars(bool alternating) {
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    static constexpr std::array<size_t, kMatrixRows> kLeftGroups = {2, 3, 3, 4, 5, 7};
    static constexpr std::array<size_t, kMatrixRows> kAlternatingGroups = {2, 2, 3, 4, 5, 5};
    const auto& sizes = alternating ? kAlternatingGroups : kLeftGroups;
    std::array<int64_t, kMatrixRows> groups{};
    size_t next = 0;
    for (size_t g = 0; g < kMatrixRows; ++g) {
        int64_t sum = 0;
        for (size_t i = 0; i < sizes[g]; ++i) {
            // The groups take consecutive levels, 24 in the first layout and 21 in the second, so
            // `next` stays within the 25 available.
            sum += audio_[next++];
        }
        // The divisor is 3 whatever the group's size, so bigger groups weigh more: seven levels of
        // 300 give 700, two give 200.
        groups[g] = sum / 3;
    }
    const bool wheel = state_.audio.sevenColorFlags != 0;
    for (int r = 0; r < static_cast<int>(kMatrixRows); ++r) {
        const size_t row = static_cast<size_t>(r);
        // Without alternation the order is reversed: the bottom row shows the first group and the
        // top row the last.
        const int64_t s = BarS(groups[alternating ? row : kMatrixRows - 1 - row]);
        unsigned rowPhase = phaseA_;
        auto barOf = [&](size_t key, bool lit, int c) {
            if (!alternating) {
                return BarColour(static_cast<unsigned>(phaseA_ + 3 * (c + 1)));
            }
            // The wheel advances only for keys that show the bar, so background keys take no share
            // of the gradient. `BarStep` must run first, because this test reads the level it has
            // just set.
            if (wheel && UsesBar(key, lit)) {
                rowPhase = (rowPhase + 2) % lighting::kWheelSize;
            }
            return BarColour(rowPhase);
        };
        const bool fromLeft = !alternating || r % 2 == 1;
        if (fromLeft) {
            // Lit up to a column, fading back from the right.
            const int64_t to = alternating ? 23 - s * 23 / 600 : 23 - (s + 100) * 23 / 600;
            for (int c = static_cast<int>(kMatrixColumns) - 1; c >= 0; --c) {
                const uint8_t key = KeyAt(c, r);
                if (key == kNoKey) {
                    continue;
                }
                const bool lit = BarStep(key, KeyAt(c + 1, r), c >= 21, c <= to);
                MusicColour(key, lit, barOf(key, lit, c));
            }
        } else {
            // Lit from a column to the right, fading back from the left.
            const int64_t from = s * 23 / 600;
            for (int c = 0; c < static_cast<int>(kMatrixColumns); ++c) {
                const uint8_t key = KeyAt(c, r);
                if (key == kNoKey) {
                    continue;
                }
                const bool lit = BarStep(key, KeyAt(c - 1, r), c <= 1, c >= from);
                MusicColour(key, lit, barOf(key, lit, c));
            }
        }
    }
}

}  // namespace m640::devices::keyboard
