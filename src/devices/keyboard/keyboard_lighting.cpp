/*
 * Computes the keyboard's software lighting effects, one colour record per key. Advance turns
 * elapsed time into ticks, RunTick decides whether the chosen effect is due, and a Step method
 * then moves its state and writes colours_. Refresh installs new settings and, when the effect
 * changes, has Prepare seed the shared arrays level_, phase_, kind_ and bitmaps_, whose meaning
 * depends on the effect. Key presses, sound levels and the screen colour come in from outside and
 * change the state that later steps read. The public methods take mutex_, and the private ones
 * count on it being held.
 */
#include "devices/keyboard/keyboard_lighting.h"

#include <algorithm>
#include <cstring>

namespace m640::devices::keyboard {

using lighting::BreathingCurve;
using lighting::FadeLevel;
using lighting::PackLed;
using lighting::Rgb;

namespace {

// The scripted show's opening: the keys lit by each of its 20 steps.
const std::array<std::vector<uint8_t>, 20>& ShowRows() {
    // A key listed twice in one step, such as 30 in {74, 30, 30, 92, 48}, only has its random
    // colour drawn a second time.
    static const std::array<std::vector<uint8_t>, 20> rows = {{
        {0, 118},
        {1, 117},
        {2, 116},
        {3, 115, 21, 118},
        {4, 114, 22, 99},
        {5, 113, 23, 98},
        {6, 112, 24, 97, 42, 119},
        {7, 110, 25, 96, 43, 78},
        {8, 109, 26, 95, 44, 77},
        {9, 92, 27, 45, 76},
        {33, 71, 28, 94, 46},
        {54, 50, 29, 93, 47, 75},
        {74, 30, 30, 92, 48},
        {94, 31, 31, 71, 49, 74},
        {93, 32, 52, 50, 50, 73},
        {92, 33, 72, 30, 51, 72},
        {71, 54, 71, 31, 52, 71},
        {50, 74, 50, 52, 53},
        {30, 94, 72},
        {31},
    }};
    return rows;
}

// The show runs 31 steps over these 16 pairs, so they are played once in full and then again
// without the last one.
constexpr std::array<std::array<uint8_t, 2>, 16> kShowPairs = {{{30, 94},
                                                                {31, 93},
                                                                {32, 92},
                                                                {33, 71},
                                                                {54, 50},
                                                                {74, 30},
                                                                {94, 31},
                                                                {93, 32},
                                                                {92, 33},
                                                                {71, 54},
                                                                {50, 74},
                                                                {51, 73},
                                                                {52, 72},
                                                                {53, 51},
                                                                {73, 52},
                                                                {72, 53}}};

// The phases follow each other in this order and then start over; StepShow handles kShowWait in
// its default branch.
enum ShowPhase : unsigned { kShowRows, kShowPairsPhase, kShowPress, kShowSpread, kShowWait };

// The sweep's lines: 28 diagonals of the matrix, then 24 empty lines as a
// pause before the next sweep (52 in all).
constexpr unsigned kSweepLines = 52;
constexpr unsigned kSweepDiagonals = kMatrixColumns + kMatrixRows - 1;

constexpr uint8_t kStarDraws = 6;
constexpr unsigned kStarChoices = 112;
constexpr uint8_t kRowBitMask = 0x7F;  // rows 0-5 and the seed row below them
constexpr uint8_t kLit = 255;

}  // namespace

// Starting at the current tick makes the first Advance play only the time since construction.
// Without a tick source the time stays at 0 and Advance runs nothing. The shared effects get their
// time from NowMs of this object, so they follow the tick being played.
KeyboardLightingEngine::KeyboardLightingEngine(TickSource ticks, uint32_t seed)
    : ticks_(std::move(ticks)),
      random_(seed),
      tick_(ticks_ ? ticks_() : 0),
      lastTick_(tick_),
      shared_([this] { return NowMs(); }) {
    // Until SetKeyMaps is called no key has a device position, so KeyEvent finds no key and
    // ignores the event.
    keyToDevice_.fill(kNoKey);
    keyToLed_.fill(kNoKey);
}

void KeyboardLightingEngine::SetKeyMaps(const KeyMap& keyToDevice, const KeyMap& keyToLed) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyToDevice_ = keyToDevice;
    keyToLed_ = keyToLed;
}

KeyMap KeyboardLightingEngine::KeyToLed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyToLed_;
}

uint8_t KeyboardLightingEngine::EffectIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.light.selectItem;
}

// Installs new settings. A change of brightness, speed, direction or colour alone leaves the
// effect's animation where it is; area and stage progress starts over on every call.
void KeyboardLightingEngine::Refresh(const LightingState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t effect = state.light.selectItem;
    // Worked out before state_ is overwritten, because it compares with the effect that was
    // running. Custom colours are prepared again each time, even when the effect stays the same.
    const bool changed =
        !prepared_ || effect != state_.light.selectItem || effect == kEffectCustomColours;
    state_ = state;
    state_.areas.resize(std::min(state_.areas.size(), kKeyIndexCount));
    lighting::LightingParams params;
    params.brightness = state_.light.light;
    params.speed = state_.light.speed;
    params.direction = state_.light.fx;
    params.colourful = state_.light.multiColor;
    params.colour = Fixed();
    params.effect = effect;
    shared_.SetParams(params);
    if (changed) {
        Prepare();
        prepared_ = true;
    }
    areaLevel_.fill(0);
    areaPhase_.fill(0);
    areaCounter_.fill(0);
    areaOn_.fill(false);
    // Area times are kept in milliseconds, while stageBegan_ below is a tick number; the two must
    // not be mixed.
    areaToggled_.fill(NowMs());
    if (effect == kEffectSweep) {
        kind_.fill(0);
    }
    stage_ = 0;
    stageBegan_ = tick_;
    stageCounter_ = 0;
    stagePhase_ = 0;
    stageOn_ = false;
}

// Only stores the records; they show at the next step of the custom colour effect. The list may be
// shorter than the key count.
void KeyboardLightingEngine::SetCustomColours(const std::vector<uint32_t>& colours) {
    std::lock_guard<std::mutex> lock(mutex_);
    customColours_ = colours;
}

void KeyboardLightingEngine::SetScreenColour(Rgb colour) {
    std::lock_guard<std::mutex> lock(mutex_);
    screen_ = colour;
}

// Translates a device position back into a key index by searching keyToDevice_, taking the first
// match. Only four effects react to keys; for the others the event has no effect.
void KeyboardLightingEngine::KeyEvent(uint8_t position, uint8_t kind) {
    // Unmapped entries of keyToDevice_ hold kNoKey, so without this test the search would match
    // the first unmapped key.
    if (position == kNoKey || (kind != kKeyPressed && kind != kKeyReleased)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(keyToDevice_.begin(), keyToDevice_.end(), position);
    if (it == keyToDevice_.end()) {
        return;
    }
    const size_t key = static_cast<size_t>(it - keyToDevice_.begin());
    switch (state_.light.selectItem) {
        case kEffectKeyTrail:
        case kEffectCrossRipple:
            HandlerA(key, kind);
            break;
        case kEffectSparks:
            HandlerB(key, kind);
            break;
        case kEffectRipple:
            HandlerC(key, kind);
            break;
        default:
            break;
    }
}

// Stores the levels for any effect, each read as four bytes with the lowest first; null or short
// input leaves the remaining levels at zero. In music mode 2 they are used up here instead, to
// trigger ripples.
void KeyboardLightingEngine::SetAudioLevels(const uint8_t* data, size_t count) {
    // Levels come from a spectrum of the playing sound: only the bytes the
    // caller has are read, and the sums run in 64 bits so that no level,
    // however loud, wraps into a quiet one.
    std::array<uint8_t, kAudioBytes> bytes{};
    if (data != nullptr) {
        std::memcpy(bytes.data(), data, std::min({count, size_t{500}, kAudioBytes}));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < kAudioLevelCount; ++i) {
        const uint32_t v = static_cast<uint32_t>(bytes[4 * i]) |
                           (static_cast<uint32_t>(bytes[4 * i + 1]) << 8) |
                           (static_cast<uint32_t>(bytes[4 * i + 2]) << 16) |
                           (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
        audio_[i] = v;
    }
    if (state_.light.selectItem != kEffectMusic || state_.audio.audioMode != 2) {
        return;
    }
    int64_t sum = 0;
    for (int64_t& v : audio_) {
        // With every level at 1000, t is 300, the average is 300 and 25 - 12 = 13 is added to
        // rippleSum_. The sixth such call reaches 78, passes the threshold of 71 and starts a
        // ripple. Silence averages 600 and adds nothing.
        const int64_t t = v * 600 / 2000;
        sum += t > 600 ? 500 : 600 - t;
        v = 0;
    }
    const int64_t average = sum / static_cast<int64_t>(kAudioLevelCount);
    rippleSum_ += 25 - average * 25 / 600;
    if (rippleSum_ >= 71) {
        rippleSum_ = 0;
        // Acts as a press of key 51: its place is set in the bitmaps, and the sum starts again
        // from zero.
        HandlerA(51, kKeyPressed);
    }
}

// Plays each tick since the last call and returns how many ran. The clock is read before the lock
// is taken, so a caller that waited may find its ticks already played; it then gets 0.
size_t KeyboardLightingEngine::Advance() {
    const uint64_t now = ticks_ ? ticks_() : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (now <= lastTick_) {
        return 0;
    }
    // After a long pause only the newest kMaxCatchUp ticks are played. A gap of kMaxCatchUp + 50
    // loses its oldest 50, which bounds the time spent under the lock.
    if (now - lastTick_ > kMaxCatchUp) {
        lastTick_ = now - kMaxCatchUp;
    }
    size_t ran = 0;
    while (lastTick_ < now) {
        // tick_ moves along with each replayed tick, so NowMs gives the steps that tick's own time
        // and not the end of the gap.
        tick_ = ++lastTick_;
        RunTick();
        ++ran;
    }
    return ran;
}

// Runs one step at once, whatever the speed setting; the tick counter and the areas are left as
// they are.
void KeyboardLightingEngine::StepEffect() {
    std::lock_guard<std::mutex> lock(mutex_);
    StepLocked();
}

void KeyboardLightingEngine::RunTick() {
    const uint8_t effect = state_.light.selectItem;
    // Counts the ticks since the last step. Music steps on every second tick, stage effects on
    // each tick, and the others once the count reaches their speed entry.
    ++counter_;
    switch (effect) {
        case kEffectMusic:
            if (counter_ > 1) {
                StepMusic();
                counter_ = 0;
            }
            break;
        case 0:
        case 28:
            StepStages();
            break;
        default:
            if (effect > kEffectKeyPulses) {
                // The test is >= because Refresh can shorten the interval while the count is
                // running; with an equality test a count already past the new entry would not
                // match.
                StepStages();
            } else if (counter_ >= SpeedEntry(effect, state_.light.speed)) {
                StepLocked();
                counter_ = 0;
            }
            break;
    }
    RunAreas();
}

// Runs one step of the chosen effect with mutex_ already held, since RunTick and StepEffect both
// come here. Several effects share a step method and differ only in its arguments, so a change to
// StepKeyTrail, StepRiseAndFade or StepColumnWave touches two effects.
void KeyboardLightingEngine::StepLocked() {
    switch (state_.light.selectItem) {
        case kEffectStatic:
            StepStatic();
            break;
        case kEffectBreathing:
            StepBreathing();
            break;
        case kEffectColourCycle:
            StepColourCycle();
            break;
        case kEffectKeyTrail:
            StepKeyTrail(false);
            break;
        case kEffectFlowingPulses:
            StepFlowingPulses();
            break;
        case kEffectCrossRipple:
            StepKeyTrail(true);
            break;
        case kEffectStarlight:
            StepStarlight();
            break;
        case kEffectSparks:
            StepRiseAndFade(true);
            break;
        case kEffectColumnWave:
            StepColumnWave(2, 1);
            break;
        case kEffectWideColumnWave:
            StepColumnWave(7, 7);
            break;
        case kEffectShow:
            StepShow();
            break;
        case kEffectCentreRipple:
            StepCentreRipple();
            break;
        case kEffectSnakeFlow:
            StepSnakeFlow();
            break;
        case kEffectRowWave:
            StepRowWave();
            break;
        case kEffectColourFlow:
            StepColourFlow();
            break;
        case kEffectRunningLight:
            StepRunningLight();
            break;
        case kEffectPresetColour:
            StepPresetColour();
            break;
        case kEffectRadialRainbow:
            StepRadialRainbow();
            break;
        case kEffectCustomColours:
            StepCustomColours();
            break;
        case kEffectOff:
            colours_.Fill(0);
            break;
        case kEffectMusic:
            StepMusic();
            break;
        case kEffectScreenColour:
            StepScreenColour();
            break;
        case kEffectBlink:
            StepShared(&lighting::SoftwareLighting::StepFlashColourful);
            break;
        case kEffectSweep:
            StepSweep();
            break;
        case kEffectRipple:
            StepRiseAndFade(false);
            break;
        case kEffectFourColourBreathing:
            StepShared(&lighting::SoftwareLighting::StepColourCycle);
            break;
        case kEffectFourColourBlink:
            StepShared(&lighting::SoftwareLighting::StepFlashCycle);
            break;
        case kEffectFill:
            StepFill();
            break;
        case kEffectKeyPulses:
            StepKeyPulses();
            break;
        default:
            StepStages();
            break;
    }
}

// ---- buffers and preparation ----

void KeyboardLightingEngine::ResetBuffers() {
    // The arrays are shared between effects: a level_ left behind as a curve position would be
    // read by the next effect as a brightness. Clearing counter_ also makes a new effect wait its
    // full interval before its first step.
    for (auto& bitmap : bitmaps_) {
        bitmap.fill(0);
    }
    level_.fill(0);
    phase_.fill(0);
    kind_.fill(0);
    keyColour_.fill({});
    phaseA_ = 0;
    phaseB_ = 0;
    showPhase_ = kShowRows;
    stepCount_ = 0;
    counter_ = 0;
    audio_.fill(0);
    audioStart_ = 0;
    rippleSum_ = 0;
    columnMark_.fill(false);
    shared_.ResetPositions();
    colours_.Fill(0);
}

void KeyboardLightingEngine::SpreadColourPhases() {
    // Neighbouring keys far apart on the wheel; the sum runs in a byte.
    uint8_t sum = 0;
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        phase_[key] = static_cast<uint8_t>(sum % lighting::kWheelSize);
        // The sums begin 0, 33, 66, 99, 132, 165; there the larger step applies, and 165 + 97 =
        // 262 wraps to 6. The wrap is part of the pattern, so a wider type would change the
        // colours.
        sum = static_cast<uint8_t>(sum + ((sum >= 160 && sum <= 222) ? 97 : 33));
    }
}

// Sets up the start state an effect's step method relies on. It must follow a change of state_,
// because it reads the new effect and its direction.
void KeyboardLightingEngine::Prepare() {
    ResetBuffers();
    switch (state_.light.selectItem) {
        case kEffectFlowingPulses: {
            const auto& snake = SnakeOrder();
            for (size_t p = 0; p < kSnakeKeys; ++p) {
                // Here level_ is a position in the pulse curve, not a brightness. Neighbours along
                // the snake start 4 positions apart, and StepFlowingPulses moves by 2, so each key
                // runs two steps ahead of the one before it, up to the wrap.
                level_[snake[p]] = static_cast<uint8_t>((p * 4) % kPulseSteps);
            }
            for (size_t key = 0; key < kKeyIndexCount; ++key) {
                if (PlaceOf(key).column != kNoKey) {
                    phase_[key] = static_cast<uint8_t>(7 * PlaceOf(key).column);
                }
            }
            break;
        }
        case kEffectCentreRipple:
            for (auto& bitmap : bitmaps_) {
                // Row 6 lies below the matrix, so the seed lights no key itself. Only the upward
                // bitmap carries it into row 5; the downward one loses it at the first move.
                bitmap[9] = 1u << 6;
            }
            SpreadColourPhases();
            break;
        case kEffectRunningLight:
            for (auto& bitmap : bitmaps_) {
                // All four bitmaps get the same spot in row 0 and StepRunningLight moves them
                // alike, so they act as one light.
                bitmap[Forward() ? 1 : kMatrixColumns - 1] = 1;
            }
            SpreadColourPhases();
            break;
        case kEffectKeyPulses:
            for (size_t key = 0; key < kKeyIndexCount; ++key) {
                const KeyPlace p = PlaceOf(key);
                if (p.column != kNoKey) {
                    // Also a pulse curve position: the key to the right starts 8 steps ahead and
                    // the key below 16 steps ahead, which makes the pulse run diagonally.
                    level_[key] = static_cast<uint8_t>((8 * p.column + 16 * p.row) % kPulseSteps);
                    phase_[key] = static_cast<uint8_t>(7 * p.column);
                }
            }
            break;
        default:
            SpreadColourPhases();
            break;
    }
}

// ---- helpers ----

uint64_t KeyboardLightingEngine::NowMs() const {
    // Multiplying before dividing keeps ticks that are not whole milliseconds; the cut-off
    // fraction does not add up, since each result comes from the full tick count.
    return tick_ * kTickMicros / 1000;
}

uint8_t KeyboardLightingEngine::Brightness() const {
    return lighting::BrightnessOf(state_.light.light);
}

Rgb KeyboardLightingEngine::Fixed() const {
    return {state_.light.red, state_.light.green, state_.light.blue};
}

// Reduces the phase itself, so callers may pass sums that run past the end of the wheel.
Rgb KeyboardLightingEngine::Wheel(unsigned phase) const {
    return lighting::ColourWheel()[phase % lighting::kWheelSize];
}

uint8_t KeyboardLightingEngine::RandomWheel() {
    return static_cast<uint8_t>(random_() % lighting::kWheelSize);
}

// Stores the level beside the colour and leaves the colour unscaled; BuildLedFrame multiplies the
// two later. Scaling the colour here as well would dim it twice.
void KeyboardLightingEngine::Show(size_t key, Rgb colour, unsigned level) {
    colours_.Set(key, PackLed(colour, static_cast<uint8_t>(std::min(level, 255u))));
}

// Both factors go up to 255 and the division is by 256, so full brightness at full level gives 255
// × 255 / 256 = 254.
void KeyboardLightingEngine::ShowScaled(size_t key, Rgb colour, unsigned brightness,
                                        unsigned level) {
    Show(key, colour, brightness * level / 256);
}

// Takes every key one step down; the mode is the effect index, so effects can fade in their own
// way. Callers fade before they light keys, so new keys show at full level in that step.
void KeyboardLightingEngine::FadeAll(int mode) {
    for (uint8_t& level : level_) {
        level = lighting::FadeLevel(level, mode);
    }
}

// Shows level_ as brightness and phase_ as wheel position, so it fits only effects that use the
// arrays that way. Passing true for wheel overrides a single-colour setting.
void KeyboardLightingEngine::ShowLevels(bool wheel) {
    const bool useWheel = wheel || Colourful();
    const unsigned b = Brightness();
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        ShowScaled(key, useWheel ? Wheel(phase_[key]) : Fixed(), b, level_[key]);
    }
}

// ---- column bitmaps ----

void KeyboardLightingEngine::SetBitAll(int column, int row) {
    // Row 6 is allowed although the matrix ends at row 5, because the centre ripple starts there.
    if (column < 0 || row < 0 || column >= static_cast<int>(kMatrixColumns) || row > 6) {
        return;
    }
    for (auto& bitmap : bitmaps_) {
        bitmap[static_cast<size_t>(column)] |= static_cast<uint8_t>(1u << row);
    }
}

// Lights the keys under the set bits of all four bitmaps; bits in row 6 are not looked at.
void KeyboardLightingEngine::LightBits() {
    for (const auto& bitmap : bitmaps_) {
        for (size_t c = 0; c < kMatrixColumns; ++c) {
            for (size_t r = 0; r < kMatrixRows; ++r) {
                if ((bitmap[c] >> r) & 1u) {
                    const uint8_t key = Matrix()[c][r];
                    // A key already at full level is passed over, so one found in several bitmaps
                    // draws its random colour once. The range test leaves out matrix cells without
                    // a key.
                    if (key < kKeyIndexCount && level_[key] != kLit) {
                        level_[key] = kLit;
                        phase_[key] = RandomWheel();
                    }
                }
            }
        }
    }
}

void KeyboardLightingEngine::MoveBitmaps() {
    // One light each way: left, right, up and down.
    auto& left = bitmaps_[0];
    // Rotating carries the edge column to the other side, and the line after clears it there, so a
    // light leaves the matrix instead of coming back. BitmapsEmpty relies on this to become true.
    std::rotate(left.begin(), left.begin() + 1, left.end());
    left.back() = 0;
    auto& right = bitmaps_[1];
    std::rotate(right.rbegin(), right.rbegin() + 1, right.rend());
    right.front() = 0;
    for (uint8_t& column : bitmaps_[2]) {
        // Bit 0 is the top row, so shifting right moves a light up. From row 3, 0x08 goes to 0x04,
        // 0x02, 0x01 and then out.
        column = static_cast<uint8_t>(column >> 1);
    }
    for (uint8_t& column : bitmaps_[3]) {
        // The mask drops bit 7, so a light going down passes through row 6 unseen and is gone one
        // move later.
        column = static_cast<uint8_t>((column << 1) & kRowBitMask);
    }
}

bool KeyboardLightingEngine::BitmapsEmpty() const {
    for (const auto& bitmap : bitmaps_) {
        for (uint8_t column : bitmap) {
            if (column != 0) {
                return false;
            }
        }
    }
    return true;
}

// Marks the place of a pressed key in all four bitmaps; nothing is lit until a step calls
// LightBits. Releases and keys without a place are ignored.
void KeyboardLightingEngine::HandlerA(size_t key, uint8_t kind) {
    if (kind != kKeyPressed || key >= kKeyIndexCount) {
        return;
    }
    const KeyPlace p = PlaceOf(key);
    if (p.column != kNoKey) {
        SetBitAll(p.column, p.row);
    }
}

// Press and release both bring the key to full level in a new colour. The stored kind then tells
// StepRiseAndFade to hold it or to let it fade.
void KeyboardLightingEngine::HandlerB(size_t key, uint8_t kind) {
    kind_[key] = kind;
    level_[key] = kLit;
    phase_[key] = RandomWheel();
}

// Unlike HandlerB this leaves level_ alone, so a press rises from the current level and a release
// keeps the colour while it fades.
void KeyboardLightingEngine::HandlerC(size_t key, uint8_t kind) {
    kind_[key] = kind;
    if (kind == kKeyPressed) {
        phase_[key] = RandomWheel();
    }
}

// ---- the effects ----

void KeyboardLightingEngine::StepStatic() {
    const uint8_t b = Brightness();
    // Keys that belong to no ring keep this fixed colour in colourful mode too.
    colours_.Fill(PackLed(Fixed(), b));
    if (!Colourful()) {
        return;
    }
    for (size_t k = 0; k < kRingCount; ++k) {
        for (uint8_t key : Rings()[k]) {
            if (key < kKeyIndexCount) {
                // Ring 0 takes wheel entry 138, ring 1 entry 126, and ring 11 entry 6. A
                // thirteenth ring would go below zero and wrap to a huge unsigned number.
                Show(key, Wheel(static_cast<unsigned>(138 - 12 * k)), b);
            }
        }
    }
}

void KeyboardLightingEngine::StepBreathing() {
    // One level is computed for the whole keyboard; only the colour differs by column, which is
    // why the keys are walked through the matrix.
    phaseA_ = phaseA_ + 1 >= lighting::kBreathingSize ? 0 : phaseA_ + 1;
    const unsigned level = Brightness() * BreathingCurve()[phaseA_] / 256;
    for (size_t c = 0; c < kMatrixColumns; ++c) {
        const Rgb colour = Colourful() ? Wheel(static_cast<unsigned>(7 * c)) : Fixed();
        for (uint8_t key : Matrix()[c]) {
            if (key < kKeyIndexCount) {
                Show(key, colour, level);
            }
        }
    }
}

void KeyboardLightingEngine::StepColourCycle() {
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    colours_.Fill(PackLed(Wheel(phaseA_), Brightness()));
}

// Keys are lit before the bitmaps move, so the pressed key itself shows first and its cross
// follows. Without spread the bitmaps are emptied, so a press lights its key once and then only
// fades.
void KeyboardLightingEngine::StepKeyTrail(bool spread) {
    FadeAll(state_.light.selectItem);
    LightBits();
    if (spread) {
        MoveBitmaps();
    } else {
        for (auto& bitmap : bitmaps_) {
            bitmap.fill(0);
        }
    }
    ShowLevels(false);
}

void KeyboardLightingEngine::StepFlowingPulses() {
    const unsigned b = Brightness();
    for (size_t p = 0; p < kSnakeKeys; ++p) {
        const uint8_t key = SnakeOrder()[p];
        // Moves on along the pulse curve; at its end the key starts over in a new random colour.
        // The column colours set by Prepare last only until that first wrap.
        unsigned pulse = level_[key] + 2u;
        if (pulse >= kPulseSteps) {
            pulse = 0;
            phase_[key] = RandomWheel();
        }
        level_[key] = static_cast<uint8_t>(pulse);
        ShowScaled(key, Colourful() ? Wheel(phase_[key]) : Fixed(), b, PulseCurve()[pulse]);
    }
}

void KeyboardLightingEngine::StepStarlight() {
    FadeAll(kEffectStarlight);
    for (uint8_t draw = 0; draw < kStarDraws; ++draw) {
        // Positions 0-110 once each and position 0 a second time.
        const unsigned choice = random_() % kStarChoices;
        // There are 112 choices for 111 places: choice 111 falls back to place 0, which is
        // therefore drawn twice as often as the others.
        const size_t place = choice < kStarChoices - 1 ? choice : 0;
        const uint8_t key = SnakeOrder()[place];
        if (key < kKeyIndexCount) {
            level_[key] = kLit;
            phase_[key] = RandomWheel();
        }
    }
    ShowLevels(false);
}

void KeyboardLightingEngine::StepRiseAndFade(bool wheel) {
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        if (kind_[key] == kKeyPressed) {
            // A press climbs from 0 to 255 in 17 steps, and a release needs 51 steps back. The
            // sums run in int, so 250 + 15 is held at 255 instead of wrapping to 9. Keys of
            // another kind keep their level.
            level_[key] = static_cast<uint8_t>(std::min(255, level_[key] + 15));
        } else if (kind_[key] == kKeyReleased) {
            level_[key] = static_cast<uint8_t>(std::max(0, level_[key] - 5));
        }
    }
    ShowLevels(wheel);
}

// In colourful mode the colour travels at constant brightness; otherwise the fixed colour stays
// and its brightness travels. The offsets set how far apart neighbouring columns are on the wheel
// or the curve.
void KeyboardLightingEngine::StepColumnWave(unsigned wheelOffset, unsigned curveOffset) {
    const unsigned b = Brightness();
    const bool wheel = Colourful();
    const uint8_t period = wheel ? lighting::kWheelSize : kLevelCurveSteps;
    phaseA_ = PhaseStep(Forward(), period, static_cast<uint8_t>(phaseA_), 1);
    for (size_t c = 0; c < kMatrixColumns; ++c) {
        for (uint8_t key : Matrix()[c]) {
            if (key >= kKeyIndexCount) {
                continue;
            }
            if (wheel) {
                Show(key, Wheel(static_cast<unsigned>(phaseA_ + wheelOffset * c)), b);
            } else {
                ShowScaled(key, Fixed(), b,
                           LevelCurve()[(phaseA_ + curveOffset * c) % kLevelCurveSteps]);
            }
        }
    }
}

void KeyboardLightingEngine::StepShow() {
    FadeAll(kEffectShow);
    auto light = [this](uint8_t key) {
        if (key < kKeyIndexCount) {
            level_[key] = kLit;
            phase_[key] = RandomWheel();
        }
    };
    switch (showPhase_) {
        case kShowRows:
            for (uint8_t key : ShowRows()[phaseB_ % ShowRows().size()]) {
                light(key);
            }
            if (++phaseB_ >= ShowRows().size()) {
                phaseB_ = 0;
                showPhase_ = kShowPairsPhase;
            }
            break;
        case kShowPairsPhase:
            // Step 30 is the last and plays pair 14, {73, 52}. Key 52 is therefore among the last
            // keys lit, and the phase waits for it to go dark before the cross starts from there.
            if (phaseB_ < 31) {
                for (uint8_t key : kShowPairs[phaseB_ % kShowPairs.size()]) {
                    light(key);
                }
                ++phaseB_;
            } else if (level_[52] == 0) {
                phaseB_ = 0;
                showPhase_ = kShowPress;
            }
            break;
        case kShowPress:
            // A phase of its own, so the cross is seeded once; the next phase would otherwise get
            // a new light at every step.
            HandlerA(52, kKeyPressed);
            showPhase_ = kShowSpread;
            break;
        case kShowSpread:
            LightBits();
            MoveBitmaps();
            // The cross from key 52 never reaches key 105 in this matrix: an
            // empty cross ends the phase as well.
            if (level_[105] != 0 || BitmapsEmpty()) {
                showPhase_ = kShowWait;
            }
            break;
        default:
            if (level_[105] == 0) {
                // Drops lights that may still be moving if the spread ended on key 105, so they do
                // not reach the next round.
                for (auto& bitmap : bitmaps_) {
                    bitmap.fill(0);
                }
                phaseB_ = 0;
                showPhase_ = kShowRows;
            }
            break;
    }
    ShowLevels(false);
}

void KeyboardLightingEngine::StepCentreRipple() {
    FadeAll(kEffectCentreRipple);
    // Fading runs on every step but the light moves only on every third. The right-moving bitmap
    // is the last to empty: from column 9 of 23 it leaves on move 14, so a new ripple is seeded
    // after 42 steps.
    if (++stepCount_ % 3 == 0) {
        LightBits();
        MoveBitmaps();
        if (BitmapsEmpty()) {
            SetBitAll(9, 6);
        }
    }
    ShowLevels(false);
}

void KeyboardLightingEngine::StepSnakeFlow() {
    const unsigned b = Brightness();
    const bool wheel = Colourful();
    const uint8_t period = wheel ? lighting::kWheelSize : kLevelCurveSteps;
    phaseA_ = PhaseStep(Forward(), period, static_cast<uint8_t>(phaseA_), 1);
    for (size_t p = 0; p < kSnakeKeys; ++p) {
        const uint8_t key = SnakeOrder()[p];
        // Each place along the snake is 5 positions further on the wheel or the curve; both uses
        // reduce the sum to their own length.
        const unsigned at = static_cast<unsigned>(phaseA_ + 5 * p);
        if (wheel) {
            Show(key, Wheel(at), b);
        } else {
            ShowScaled(key, Fixed(), b, LevelCurve()[at % kLevelCurveSteps]);
        }
    }
}

void KeyboardLightingEngine::StepRowWave() {
    const unsigned b = Brightness();
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    for (size_t c = 0; c < kMatrixColumns; ++c) {
        for (size_t r = 0; r < kMatrixRows; ++r) {
            const uint8_t key = Matrix()[c][r];
            if (key < kKeyIndexCount) {
                // Colour depends on the row alone, 24 wheel entries per row, so row 5 is 120 ahead
                // of row 0. The colourful setting is not consulted.
                Show(key, Wheel(static_cast<unsigned>(phaseA_ + 24 * r)), b);
            }
        }
    }
}

void KeyboardLightingEngine::StepColourFlow() {
    const unsigned b = Brightness();
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        // Every key advances by one and wraps at the same size, so the spacing given by
        // SpreadColourPhases is kept.
        phase_[key] = phase_[key] + 1u >= lighting::kWheelSize ? 0 : phase_[key] + 1;
        Show(key, Wheel(phase_[key]), b);
    }
}

void KeyboardLightingEngine::StepRunningLight() {
    FadeAll(kEffectRunningLight);
    LightBits();
    // The spot runs along each row and on to the next one.
    const bool forward = Forward();
    for (auto& bitmap : bitmaps_) {
        // The moved bits go into a fresh array; written in place, a bit moved forward would be met
        // again in the next column and run through the row in one step.
        std::array<uint8_t, kMatrixColumns> next{};
        for (size_t c = 0; c < kMatrixColumns; ++c) {
            for (unsigned r = 0; r < kMatrixRows; ++r) {
                if (!((bitmap[c] >> r) & 1u)) {
                    continue;
                }
                size_t nc = c;
                unsigned nr = r;
                if (forward) {
                    // Past the last column the spot continues in column 0 one row down, and row 5
                    // leads back to row 0. Running backwards it also goes one row down,
                    // re-entering at the last column.
                    if (++nc == kMatrixColumns) {
                        nc = 0;
                        nr = (r + 1) % kMatrixRows;
                    }
                } else if (nc-- == 0) {
                    nc = kMatrixColumns - 1;
                    nr = (r + 1) % kMatrixRows;
                }
                next[nc] |= static_cast<uint8_t>(1u << nr);
            }
        }
        bitmap = next;
    }
    ShowLevels(false);
}

void KeyboardLightingEngine::StepPresetColour() {
    unsigned entry = 174;
    switch (state_.light.zzccLedMode) {
        case 1:
            entry = 25;
            break;
        case 2:
            entry = 70;
            break;
        case 3:
            entry = 95;
            break;
        default:
            break;
    }
    colours_.Fill(PackLed(Wheel(entry), Brightness()));
}

void KeyboardLightingEngine::StepRadialRainbow() {
    const unsigned b = Brightness();
    phaseA_ = PhaseStep(Forward(), lighting::kWheelSize, static_cast<uint8_t>(phaseA_), 1);
    for (size_t k = 0; k < kRingCount; ++k) {
        for (uint8_t key : Rings()[k]) {
            if (key < kKeyIndexCount) {
                // Rings are 7 wheel entries apart, and moving phaseA_ makes the colours travel
                // between them.
                Show(key, Wheel(static_cast<unsigned>(phaseA_ + 7 * k)), b);
            }
        }
    }
}

void KeyboardLightingEngine::StepCustomColours() {
    const unsigned b = Brightness();
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        // A key beyond the end of the list is black. Only the record's colour is used; its
        // brightness comes from the settings.
        const uint32_t record = key < customColours_.size() ? customColours_[key] : 0;
        Show(key, lighting::LedRgb(record), b);
    }
}

void KeyboardLightingEngine::StepScreenColour() {
    colours_.Fill(PackLed(screen_, Brightness()));
}

// Hands colours_ to a step of the shared lighting, which works with the parameters given in
// Refresh and keeps its own positions; ResetBuffers resets those.
void KeyboardLightingEngine::StepShared(
    void (lighting::SoftwareLighting::*step)(lighting::LedColours&)) {
    (shared_.*step)(colours_);
}

void KeyboardLightingEngine::StepSweep() {
    phaseA_ = PhaseStep(Forward(), kSweepLines, static_cast<uint8_t>(phaseA_), 1);
    if (phaseA_ < kSweepDiagonals) {
        for (size_t r = 0; r < kMatrixRows; ++r) {
            const int c =
                static_cast<int>(phaseA_) - static_cast<int>(kMatrixRows - 1) + static_cast<int>(r);
            const uint8_t key = KeyAt(c, static_cast<int>(r));
            if (key < kKeyIndexCount) {
                level_[key] = kLit;
                phase_[key] = 0;
            }
        }
    }
    const unsigned b = Brightness();
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        // A key just lit is already lowered here, so it first shows level 250 and wheel phase 3.
        // In colourful mode the level is not shown; there only the phase changes the key.
        level_[key] = static_cast<uint8_t>(std::max(0, level_[key] - 5));
        phase_[key] = static_cast<uint8_t>(std::min(255, phase_[key] + 3));
        if (Colourful()) {
            // Past the wheel's end the key holds its last colour.
            Show(key, Wheel(std::min<unsigned>(phase_[key], lighting::kWheelSize - 1)), b);
        } else {
            ShowScaled(key, Fixed(), b, level_[key]);
        }
    }
}

void KeyboardLightingEngine::StepFill() {
    FadeAll(kEffectFill);
    phaseA_ = PhaseStep(Forward(), kSnakeKeys, static_cast<uint8_t>(phaseA_), 1);
    // One key of the snake is lit per step after the fade, so the keys behind it form a fading
    // tail.
    level_[SnakeOrder()[phaseA_]] = 254;
    ShowLevels(false);
}

// Keeps a curve position in level_, as StepFlowingPulses does, but moves by 1 and takes the wheel
// even in single-colour mode. Keys without a place in the matrix are skipped and stay dark.
void KeyboardLightingEngine::StepKeyPulses() {
    const unsigned b = Brightness();
    for (size_t key = 0; key < kKeyIndexCount; ++key) {
        if (PlaceOf(key).column == kNoKey) {
            continue;
        }
        unsigned pulse = level_[key] + 1u;
        if (pulse >= kPulseSteps) {
            pulse = 0;
            phase_[key] = RandomWheel();
        }
        level_[key] = static_cast<uint8_t>(pulse);
        ShowScaled(key, Wheel(phase_[key]), b, PulseCurve()[pulse]);
    }
}

// ---- reading the profile ----

LightingState ReadLightingState(profiles::CBasicProfiledata& data) {
    // Gathers what Refresh needs in one copy. The order matters: the stages are fetched only after
    // LoadLightConfig has run on the same data object, which is why data is not const.
    LightingState state;
    state.light = data.GetLightInfo();
    state.audio = data.GetAudioLightInfo();
    state.areas = data.GetLightList();
    data.LoadLightConfig(data.GetConfigPath());
    state.stages = data.GetEffectSteps();
    return state;
}

}  // namespace m640::devices::keyboard
