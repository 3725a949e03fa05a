/*
 * Translates between device mode codes and the shared effects, and computes the colour of each
 * effect step. The engine keeps a curve position, a colour table position and an on/off state
 * between calls, and effects share the table position, so a new effect continues from where the
 * last one left it. Breathing and Spectrum advance once per Step call, so the caller sets their
 * pace through TicksPerStep, whereas Flashing goes by the clock.
 */
#include "lighting/sync_lighting.h"

#include "devlink/device_identity.h"

namespace m640::lighting {

namespace {

enum class Kind { Keyboard, Mouse, PadOrHeadset, None };

Kind KindOf(uint16_t deviceType) {
    switch (deviceType) {
        case devlink::DEVTYPE_KEYBOARD:
        case devlink::DEVTYPE_KEYBOARD_24G:
            return Kind::Keyboard;
        case devlink::DEVTYPE_MOUSE:
        case devlink::DEVTYPE_MOUSE_24G:
            return Kind::Mouse;
        case devlink::DEVTYPE_MOUSEPAD:
        case devlink::DEVTYPE_HEADSET:
            return Kind::PadOrHeadset;
        default:
            return Kind::None;
    }
}

// Mode codes of the five shared effects, in SyncEffect order.
constexpr uint32_t kKeyboardModes[] = {2, 1, 23, 3, 20};
constexpr uint32_t kMouseModes[] = {2, 3, 4, 1, 9};
// The same code means different effects on different kinds: 1 is Steady on a keyboard but Spectrum
// on a mouse or pad, so a mode is only meaningful with its device type.
constexpr uint32_t kPadModes[] = {2, 3, 4, 1, 8};

const uint32_t* ModesOf(Kind k) {
    switch (k) {
        case Kind::Keyboard:
            return kKeyboardModes;
        case Kind::Mouse:
            return kMouseModes;
        case Kind::PadOrHeadset:
            return kPadModes;
        case Kind::None:
            break;
    }
    return nullptr;
}

}  // namespace

std::optional<SyncEffect> SyncEffectOfMode(uint16_t deviceType, uint32_t mode) {
    const uint32_t* modes = ModesOf(KindOf(deviceType));
    if (modes == nullptr) {
        return std::nullopt;
    }
    for (uint8_t e = 0; e < 5; ++e) {
        if (modes[e] == mode) {
            return static_cast<SyncEffect>(e);
        }
    }
    return std::nullopt;
}

uint32_t ModeOfSyncEffect(uint16_t deviceType, SyncEffect effect) {
    const uint32_t* modes = ModesOf(KindOf(deviceType));
    // An unknown device type gives 0, which is in none of the tables. `effect` indexes the table
    // unchecked and must be one of the five enumerators.
    return modes == nullptr ? 0 : modes[static_cast<uint8_t>(effect)];
}

SyncLightingEngine::SyncLightingEngine(Clock clock) : clock_(std::move(clock)) {
    // Starting from the current time makes the first flash wait a full interval.
    lastToggle_ = clock_();
}

void SyncLightingEngine::SetSettings(const SyncSettings& s) {
    settings_ = s;
}

uint8_t SyncLightingEngine::TicksPerStep() const {
    // A speed index past the table falls back to the slowest step, 28 ticks.
    return settings_.speed < kSyncTicks.size() ? kSyncTicks[settings_.speed] : kSyncTicks[0];
}

uint32_t SyncLightingEngine::Step() {
    const SyncSettings& s = settings_;
    const uint8_t level = BrightnessOf(s.brightness);
    switch (s.effect) {
        case SyncEffect::Breathing: {
            curve_ = Advance(s.direction != 0, kBreathingSize, curve_, 1);
            // The colour changes only at curve positions 0 and 1, not throughout the breath.
            if (s.colourful != 0 && curve_ < 2) {
                table_ = Advance(true, kWheelSize, table_, 16);
            }
            const Rgb colour = s.colourful != 0 ? ColourTable(kWheelBase + table_) : s.colour;
            // The curve scales the brightness in 256ths: a curve value of 128 at level 200 gives
            // 100.
            return PackLed(colour, static_cast<uint8_t>(BreathingCurve()[curve_] * level / 256));
        }
        case SyncEffect::Steady:
            return PackLed(s.colour, level);
        case SyncEffect::Flashing: {
            const uint64_t now = clock_();
            // At speed 2 the light toggles every 18 × 200 = 3600 ms, however often Step is called.
            if (now - lastToggle_ >= static_cast<uint64_t>(TicksPerStep()) * 200) {
                lastToggle_ = now;
                on_ = !on_;
                // Moves on every toggle, dark ones included, so successive lit phases are 28
                // entries apart until the position restarts at 0.
                table_ = static_cast<uint8_t>(table_ + 14);
                if (table_ >= kWheelSize) {
                    table_ = 0;
                }
            }
            if (!on_) {
                return 0;
            }
            return PackLed(s.colourful != 0 ? ColourTable(kWheelBase + table_) : s.colour, level);
        }
        case SyncEffect::Spectrum:
            table_ = Advance(true, kWheelSize, table_, 1);
            return PackLed(ColourTable(kWheelBase + table_), level);
        case SyncEffect::Off:
            break;
    }
    return 0;
}

}  // namespace m640::lighting
