// The custom effect's stage player and the area lighting: what runs for an
// effect without a step of its own, and the keys with an effect of their own.
#include <algorithm>

#include "devices/keyboard/keyboard_lighting.h"

namespace m640::devices::keyboard {

using lighting::BreathingCurve;
using lighting::PackLed;
using lighting::Rgb;

// ---- custom effect stages ----

void KeyboardLightingEngine::StepStages() {
    const auto& stages = state_.stages;
    // Without stages the keys go dark and the stage timing stays untouched.
    if (stages.empty()) {
        colours_.Fill(0);
        return;
    }
    // The remainder keeps the index inside the current list before it is used to read a stage.
    stage_ %= stages.size();
    // Elapsed ticks become whole milliseconds, rounded down: with a time of 100, six ticks give 93
    // and the stage stays, seven give 109 and it ends. One call moves on by one stage at most. A
    // lone stage follows itself, with its animation started afresh.
    if ((tick_ - stageBegan_) * kTickMicros / 1000 >= stages[stage_].time) {
        stage_ = (stage_ + 1) % stages.size();
        stageBegan_ = tick_;
        stageCounter_ = 0;
        stagePhase_ = 0;
        stageOn_ = false;
    }
    const profiles::EffectStepRecord& st = stages[stage_];
    // Until the count is reached the keys keep their last colours, across a stage change too.
    // Entry 8 draws on every eighth call, while entries 1 and 0 both draw on each call.
    if (++stageCounter_ < SpeedEntry(0, st.speed)) {
        return;
    }
    stageCounter_ = 0;
    const bool forward = st.direction != 0;
    const unsigned b = lighting::BrightnessOf(st.brightness);
    const Rgb colour{st.red, st.green, st.blue};
    const uint8_t phase = static_cast<uint8_t>(stagePhase_);
    switch (st.mode) {
        case 0:  // breathing
            stagePhase_ = PhaseStep(forward, lighting::kBreathingSize, phase, 1);
            // One phase is both curve and wheel position, so a multicolour stage changes hue while
            // it breathes. Brightness 200 at a curve value of 128 gives level 100.
            colours_.Fill(PackLed(st.multiColor != 0 ? Wheel(stagePhase_) : colour,
                                  static_cast<uint8_t>(b * BreathingCurve()[stagePhase_] / 256)));
            break;
        case 1: {  // nine colour steps: the wheel in ninths, or the colour in nine levels
            constexpr uint8_t kSteps = 9;
            stagePhase_ = PhaseStep(forward, kSteps, phase, 1);
            if (st.multiColor != 0) {
                colours_.Fill(PackLed(Wheel(stagePhase_ * lighting::kWheelSize / kSteps),
                                      static_cast<uint8_t>(b)));
            } else {
                // Adding 1 keeps the lowest step from being black: with b = 90, phase 0 gives
                // level 10 and phase 8 gives 90.
                colours_.Fill(
                    PackLed(colour, static_cast<uint8_t>(b * (stagePhase_ + 1) / kSteps)));
            }
            break;
        }
        case 2:  // blink
            // The flag is cleared when a stage takes over, so its first draw is the lit half.
            stageOn_ = !stageOn_;
            colours_.Fill(stageOn_ ? PackLed(colour, static_cast<uint8_t>(b)) : 0);
            break;
        case 4:
        case 5:  // colour cycles: all keys, or a wave over the columns
            stagePhase_ = PhaseStep(forward, lighting::kWheelSize, phase, 1);
            for (size_t key = 0; key < kKeyIndexCount; ++key) {
                const uint8_t column = PlaceOf(key).column;
                // In mode 5 neighbouring columns lie 7 wheel entries apart, so column 3 runs 21
                // ahead of the stage's phase. A key without a matrix place gets no offset.
                const unsigned offset = (st.mode == 5 && column != kNoKey) ? 7u * column : 0;
                Show(key, Wheel(stagePhase_ + offset), b);
            }
            break;
        default:
            colours_.Fill(0);
            break;
    }
}

// ---- area lighting ----

void KeyboardLightingEngine::RunAreas() {
    const uint64_t now = NowMs();
    for (size_t key = 0; key < state_.areas.size(); ++key) {
        const profiles::LightListRecord& a = state_.areas[key];
        // A key without a valid record keeps what the colour list already holds for it.
        if (a.valid == 0) {
            continue;
        }
        const unsigned b = lighting::BrightnessOf(a.brightness);
        const uint8_t speed = std::min<uint8_t>(a.speed, kSpeedLevels - 1);
        auto colour = [&] {
            return a.multiColor != 0 ? Wheel(areaPhase_[key]) : Rgb{a.red, a.green, a.blue};
        };
        auto nextPhase = [&](unsigned step) {
            // Past the end the phase restarts at 0 and drops the remainder. The sum is compared
            // before it is cut to a byte.
            const unsigned p = areaPhase_[key] + step;
            areaPhase_[key] = static_cast<uint8_t>(p >= lighting::kWheelSize ? 0 : p);
        };
        switch (a.mode) {
            case 0: {  // breathing
                // Here `areaLevel_` is a position on the breathing curve, not a brightness. Speed
                // 0 moves it 4 entries a turn and speed 4 moves it 8. The wheel advances only when
                // the curve starts over, so one breath keeps one colour.
                const unsigned level = areaLevel_[key] + speed + 4u;
                if (level >= lighting::kBreathingSize) {
                    areaLevel_[key] = 0;
                    nextPhase(1);
                } else {
                    areaLevel_[key] = static_cast<uint8_t>(level);
                }
                Show(key, colour(), BreathingCurve()[areaLevel_[key]] * b / 256);
                break;
            }
            case 1:  // static
                Show(key, colour(), b);
                break;
            case 2:  // blink
                // The wait is measured in milliseconds, not in turns: a `TicksOf` of 3 would mean
                // 600 ms. The wheel moves on both switches, so two lit periods lie 28 entries
                // apart unless the phase restarts.
                if (now - areaToggled_[key] >= 200u * lighting::TicksOf(speed)) {
                    areaToggled_[key] = now;
                    areaOn_[key] = !areaOn_[key];
                    nextPhase(14);
                }
                // The dark half is written as black, so nothing drawn earlier shows through it.
                Show(key, areaOn_[key] ? colour() : Rgb{}, areaOn_[key] ? b : 0);
                break;
            case 3:  // colour cycle, one wheel entry every few turns
                if (++areaCounter_[key] >= lighting::TicksOf(speed)) {
                    areaCounter_[key] = 0;
                    nextPhase(1);
                }
                Show(key, Wheel(areaPhase_[key]), b);
                break;
            case 4:  // spectrum
                nextPhase(1);
                Show(key, Wheel(areaPhase_[key]), b);
                break;
            default:
                break;
        }
    }
}

}  // namespace m640::devices::keyboard
