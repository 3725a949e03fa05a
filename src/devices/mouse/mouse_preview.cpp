#include "devices/mouse/mouse_preview.h"

#include <algorithm>
#include <utility>

#include "devices/keyboard/keyboard_lighting_tables.h"
#include "devices/lighting_tables.h"

namespace m640::devices::mouse {

using lighting::Advance;
using lighting::ColourWheel;
using lighting::kWheelSize;
using lighting::LedColours;
using lighting::PackLed;
using lighting::Rgb;
using profiles::EffectStepRecord;

namespace {

constexpr std::array<LedUnit, 7> kMouseColumns = {{
    {{0, 13}, 2},
    {{1, 12}, 2},
    {{2, 11}, 2},
    {{3, 10}, 2},
    {{4, 9}, 2},
    {{5, 8}, 2},
    {{6, 14, 7}, 3},
}};

constexpr std::array<LedUnit, 7> kPadColumns = {{
    {{1, 14}, 2},
    {{2, 13}, 2},
    {{3, 12}, 2},
    {{4, 11}, 2},
    {{5, 10}, 2},
    {{6, 9}, 2},
    {{7, 8}, 2},
}};

// Every pad LED on its own, in index order: the units of the pad's wave and
// LED chase.
constexpr std::array<LedUnit, kPadLedCount> kPadLeds = [] {
    std::array<LedUnit, kPadLedCount> units{};
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = {{static_cast<uint8_t>(i)}, 1};
    }
    return units;
}();

// Neighbouring units of the waves are this many phases apart.
constexpr unsigned kWaveSpacing = 7;
// The headset's wave: LEDs this many phases apart on the level curve (moving
// this many steps a frame) and on the colour wheel.
constexpr unsigned kHeadsetCurveSpacing = 10;
constexpr uint8_t kHeadsetCurveStep = 3;
constexpr unsigned kHeadsetWheelSpacing = 16;
// Each chase unit in multicolour takes the wheel colour this far on.
constexpr uint8_t kChaseColourStep = 12;
// The mouse's level reset re-lights only the first nine places of the row.
constexpr size_t kMouseRelightPlaces = 9;
// The pad's column chase moves its marks over the seven columns and one dark
// place.
constexpr size_t kColumnChasePlaces = 8;
constexpr uint8_t kReactiveStep = 15;
constexpr uint8_t kColourSteps = 9;
// A colourful step's three colours are a third of the wheel apart.
constexpr size_t kStepColours = 3;

void Show(LedColours& leds, const LedUnit& unit, uint32_t record) {
    for (size_t i = 0; i < std::min<size_t>(unit.count, unit.leds.size()); ++i) {
        leds.Set(unit.leds[i], record);
    }
}

uint8_t Scale(unsigned brightness, unsigned level) {
    return static_cast<uint8_t>(brightness * level / 256);
}

// Moves every mark of the first `count` places one place on; the mark that
// leaves one end enters at the other.
void RotatePlaces(std::array<uint8_t, lighting::kRowLength>& row, size_t count,
                  bool towardsHigher) {
    const auto end = row.begin() + static_cast<std::ptrdiff_t>(std::min(count, row.size()));
    if (end - row.begin() < 2) {
        return;
    }
    if (towardsHigher) {
        std::rotate(row.begin(), end - 1, end);
    } else {
        std::rotate(row.begin(), row.begin() + 1, end);
    }
}

}  // namespace

std::span<const LedUnit> MouseColumns() {
    return kMouseColumns;
}

std::span<const LedUnit> PadColumns() {
    return kPadColumns;
}

LightingPreview::LightingPreview(PreviewKind kind, Clock clock, uint32_t seed)
    : kind_(kind), clock_(std::move(clock)), engine_(clock_), random_(seed) {}

void LightingPreview::SetLight(const profiles::LightInfoRecord& light) {
    std::lock_guard<std::mutex> lock(mutex_);
    light_ = light;
    selected_.store(light.selectItem);
}

profiles::LightInfoRecord LightingPreview::Light() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return light_;
}

void LightingPreview::SetSteps(std::vector<EffectStepRecord> steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    steps_ = std::move(steps);
    stepsChanged_ = true;
}

void LightingPreview::Trigger() {
    if (kind_ == PreviewKind::kMouse && selected_.load() == kMouseReactive) {
        triggered_.store(true);
    }
}

bool LightingPreview::IsCustom(uint8_t effect) const {
    if (kind_ == PreviewKind::kMouse) {
        return effect > kMouseOff;
    }
    return effect == 5 || effect > kPadOff;
}

void LightingPreview::ResetEffect() {
    // One mark at place 0: the chases' lit place starts there.
    engine_.ClearLedLevels();
    engine_.Row()[0] = 1;
    engine_.ResetPositions();
    phase_ = 0;
    chaseFrames_ = 0;
    reactiveLevel_.fill(0);
    rising_.fill(false);
    reactiveColour_.fill(0);
    triggered_.store(false);
    player_ = Player{};
    player_.began = clock_();
}

bool LightingPreview::Tick(LedColours& leds) {
    profiles::LightInfoRecord light;
    bool restartPlayer = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        light = light_;
        if (stepsChanged_) {
            playing_ = steps_;
            stepsChanged_ = false;
            restartPlayer = true;
        }
    }
    if (!started_ || light.selectItem != effect_) {
        started_ = true;
        effect_ = light.selectItem;
        ResetEffect();
    } else if (restartPlayer) {
        player_ = Player{};
        player_.began = clock_();
    }

    lighting::LightingParams params;
    params.brightness = light.light;
    params.speed = light.speed;
    params.direction = light.fx;
    params.colourful = light.multiColor;
    params.colour = {light.red, light.green, light.blue};
    params.effect = light.selectItem;
    engine_.SetParams(params);

    if (triggered_.exchange(false) && kind_ == PreviewKind::kMouse && effect_ == kMouseReactive) {
        std::uniform_int_distribution<int> wheel(0, kWheelSize - 1);
        for (size_t i = 0; i < kMouseLedCount; ++i) {
            reactiveLevel_[i] = 255;
            rising_[i] = true;
            reactiveColour_[i] = static_cast<uint8_t>(wheel(random_));
        }
    }

    if (IsCustom(effect_)) {
        return PlayStep(leds);
    }
    if (++counter_ < lighting::TicksOf(light.speed)) {
        return false;
    }
    counter_ = 0;
    Frame f;
    f.effect = effect_;
    f.brightness = lighting::BrightnessOf(light.light);
    f.forward = light.fx != 0;
    f.colourful = light.multiColor != 0;
    f.colour = params.colour;
    Compute(leds, f);
    return true;
}

void LightingPreview::Compute(LedColours& leds, const Frame& f) {
    switch (f.effect) {
        case kMouseRainbow:  // the same numbers on both devices
            engine_.StepRainbow(leds);
            return;
        case kMouseBreathing:
            engine_.StepBreathing(leds);
            return;
        case kMouseStatic:
            engine_.StepStatic(leds);
            return;
        case kMouseFlash:
            engine_.StepFlashColourful(leds);
            return;
        default:
            break;
    }
    if (kind_ == PreviewKind::kMouse) {
        switch (f.effect) {
            case kMouseWave:
                Wave(leds, f, kMouseColumns);
                break;
            case kMouseChase:
                Chase(leds, f,
                      {kMouseColumns, kMouseRelightPlaces, lighting::kRowLength, f.forward, false});
                break;
            case kMouseReactive:
                Reactive(leds, f);
                break;
            case kMouseColourCycle:
                engine_.StepColourCycle(leds);
                break;
            case kMouseFlashCycle:
                engine_.StepFlashCycle(leds);
                break;
            default:
                lighting::SoftwareLighting::StepOff(leds);
                break;
        }
        return;
    }
    switch (f.effect) {
        case kPadWave:
            if (kind_ == PreviewKind::kHeadset) {
                HeadsetWave(leds, f);
            } else {
                Wave(leds, f, kPadLeds);
            }
            break;
        case kPadLedChase:
            Chase(leds, f, {kPadLeds, lighting::kRowLength, lighting::kRowLength, f.forward, true});
            break;
        case kPadColumnChase:
            Chase(leds, f,
                  {kPadColumns, lighting::kRowLength, kColumnChasePlaces, !f.forward, true});
            break;
        default:
            lighting::SoftwareLighting::StepOff(leds);
            break;
    }
}

void LightingPreview::Wave(LedColours& leds, const Frame& f, std::span<const LedUnit> units) {
    if (f.colourful) {
        phase_ = Advance(f.forward, kWheelSize, phase_, 1);
        for (size_t u = 0; u < units.size(); ++u) {
            const Rgb colour = ColourWheel()[(phase_ + 1 + kWaveSpacing * u) % kWheelSize];
            Show(leds, units[u], PackLed(colour, f.brightness));
        }
        return;
    }
    const auto& curve = keyboard::LevelCurve();
    phase_ = Advance(f.forward, static_cast<uint8_t>(curve.size()), phase_, 1);
    for (size_t u = 0; u < units.size(); ++u) {
        const uint8_t level = curve[(phase_ + 1 + kWaveSpacing * u) % curve.size()];
        Show(leds, units[u], PackLed(f.colour, Scale(f.brightness, level)));
    }
}

// The headset's wave runs over its LEDs in index order: ten phases apart,
// three steps a frame, in one colour; sixteen apart, one step a frame, in
// the colour wheel.
void LightingPreview::HeadsetWave(LedColours& leds, const Frame& f) {
    if (f.colourful) {
        phase_ = Advance(f.forward, kWheelSize, phase_, 1);
        for (size_t i = 0; i < kHeadsetLedCount; ++i) {
            const Rgb colour = ColourWheel()[(phase_ + 1 + kHeadsetWheelSpacing * i) % kWheelSize];
            leds.Set(i, PackLed(colour, f.brightness));
        }
        return;
    }
    const auto& curve = keyboard::LevelCurve();
    phase_ = Advance(f.forward, static_cast<uint8_t>(curve.size()), phase_, kHeadsetCurveStep);
    for (size_t i = 0; i < kHeadsetLedCount; ++i) {
        const uint8_t level = curve[(phase_ + kHeadsetCurveSpacing * i) % curve.size()];
        leds.Set(i, PackLed(f.colour, Scale(f.brightness, level)));
    }
}

void LightingPreview::Chase(LedColours& leds, const Frame& f, const ChaseRule& rule) {
    auto& levels = engine_.Levels();
    auto& row = engine_.Row();
    phase_ = Advance(f.forward, kWheelSize, phase_, 1);
    bool move = true;
    if (rule.everySecondFrame) {
        move = ++chaseFrames_ > 1;
        if (move) {
            chaseFrames_ = 0;
        }
    }
    if (move) {
        // Re-light the places the marks stand on, then move the marks on.
        // (SoftwareLighting::ResetLedLevels re-lights by the level, not by
        // the mark, so a chase that starts dark would stay dark.)
        for (size_t place = 0; place < std::min(rule.relightPlaces, row.size()); ++place) {
            if (row[place] != 0) {
                levels[place] = 255;
            }
        }
        if (rule.rotatedPlaces >= row.size()) {
            engine_.RotateRow(rule.towardsHigher ? 1 : 0);
        } else {
            RotatePlaces(row, rule.rotatedPlaces, rule.towardsHigher);
        }
    }
    if (rule.units.empty()) {
        return;
    }
    // While the unit the marks reach last is dark, every unit takes a new
    // colour; while it is lit, each keeps the one it shows.
    const size_t endUnit = f.forward ? 0 : rule.units.size() - 1;
    for (size_t u = 0; u < rule.units.size(); ++u) {
        engine_.FadeLed(u, f.effect);
        Rgb colour = f.colour;
        if (f.colourful) {
            phase_ = static_cast<uint8_t>((phase_ + kChaseColourStep) % kWheelSize);
            colour = levels[endUnit] == 0 ? ColourWheel()[phase_]
                                          : lighting::LedRgb(leds.Get(rule.units[u].leds[0]));
        }
        Show(leds, rule.units[u], PackLed(colour, Scale(f.brightness, levels[u])));
    }
}

void LightingPreview::Reactive(LedColours& leds, const Frame& f) {
    for (size_t i = 0; i < kMouseLedCount; ++i) {
        uint8_t& level = reactiveLevel_[i];
        if (rising_[i]) {
            level = static_cast<uint8_t>(std::min(255, level + kReactiveStep));
            rising_[i] = level < 255;
        } else {
            level = level > kReactiveStep ? static_cast<uint8_t>(level - kReactiveStep) : 0;
        }
        const Rgb colour = f.colourful ? ColourWheel()[reactiveColour_[i] % kWheelSize] : f.colour;
        leds.Set(i, PackLed(colour, Scale(f.brightness, level)));
    }
}

bool LightingPreview::PlayStep(LedColours& leds) {
    if (playing_.empty()) {
        lighting::SoftwareLighting::StepOff(leds);
        return true;
    }
    player_.step %= playing_.size();
    const uint64_t now = clock_();
    if (now < player_.began) {
        player_.began = now;  // a clock that went back restarts the step's time
    }
    // A step moves on once it has shown a frame: one that lasts 0 ms, or less
    // than its speed takes for a frame, still shows one, and the player never
    // goes round the list within one tick.
    if (player_.shown && now - player_.began >= playing_[player_.step].time) {
        const size_t next = (player_.step + 1) % playing_.size();
        player_ = Player{};
        player_.step = next;
        player_.began = now;
    }
    const EffectStepRecord& step = playing_[player_.step];
    if (++player_.counter < lighting::TicksOf(step.speed)) {
        return false;
    }
    player_.counter = 0;
    player_.shown = true;
    ShowStep(leds, step);
    return true;
}

void LightingPreview::ShowStep(LedColours& leds, const EffectStepRecord& step) {
    const bool forward = step.direction != 0;
    const uint8_t brightness = lighting::BrightnessOf(step.brightness);
    // Types 0-2 show one of the step's three colours and take the next each
    // time their phase comes round to 0. A step record carries one colour: a
    // single-colour step shows it three times, a colourful one shows three
    // wheel colours a third apart.
    const auto colour = [&] {
        return step.multiColor != 0
                   ? ColourWheel()[(player_.colour % kStepColours) * (kWheelSize / kStepColours)]
                   : Rgb{step.red, step.green, step.blue};
    };
    const auto nextColourOnWrap = [&] {
        if (player_.phase == 0) {
            player_.colour = static_cast<uint8_t>((player_.colour + 1) % kStepColours);
        }
    };
    switch (step.mode) {
        case kStepBreathing: {
            const auto& curve = lighting::BreathingCurve();
            player_.phase = Advance(forward, lighting::kBreathingSize, player_.phase, 1);
            leds.Fill(PackLed(colour(), Scale(brightness, curve[player_.phase % curve.size()])));
            nextColourOnWrap();
            break;
        }
        case kStepColourSteps:
            // The colour in nine levels, the last at the full brightness.
            player_.phase = Advance(forward, kColourSteps, player_.phase, 1);
            leds.Fill(PackLed(colour(),
                              static_cast<uint8_t>(brightness * (player_.phase % kColourSteps + 1) /
                                                   kColourSteps)));
            nextColourOnWrap();
            break;
        case kStepBlink:
            player_.on = !player_.on;
            player_.phase = player_.on ? 1 : 0;
            leds.Fill(player_.on ? PackLed(colour(), brightness) : 0);
            nextColourOnWrap();
            break;
        case kStepColourCycle:
        case kStepColourWave: {
            player_.phase = Advance(forward, kWheelSize, player_.phase, 1);
            const uint8_t phase = player_.phase % kWheelSize;
            leds.Fill(PackLed(ColourWheel()[phase], brightness));
            if (step.mode == kStepColourWave) {
                // Columns are spaced as in the wave; LEDs outside the columns
                // keep the first column's colour.
                const auto columns = kind_ == PreviewKind::kMouse ? MouseColumns() : PadColumns();
                for (size_t c = 0; c < columns.size(); ++c) {
                    const Rgb wheel = ColourWheel()[(phase + kWaveSpacing * c) % kWheelSize];
                    Show(leds, columns[c], PackLed(wheel, brightness));
                }
            }
            break;
        }
        default:
            lighting::SoftwareLighting::StepOff(leds);
            break;
    }
}

}  // namespace m640::devices::mouse
