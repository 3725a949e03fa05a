// The keyboard's lighting engine: animates the effect the keyboard runs on
// its own, so the picture shows it, and computes the colours of the two
// effects the program streams itself (music and screen colour). It knows no
// windows and no link: the device class feeds it the lighting state, key
// events and audio levels and reads the per-key colour list.
//
// Time comes from an injected tick source counting ticks of 15.625 ms (the
// other platform's coarse tick, in which the effect speeds are defined);
// `Advance` runs every tick that passed since the last call, so the colours
// at a given tick never depend on how often the thread woke.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "devices/keyboard/keyboard_lighting_tables.h"
#include "devices/lighting_tables.h"
#include "devices/software_lighting.h"
#include "profiles/profile_data.h"
#include "profiles/profile_records.h"

namespace m640::devices::keyboard {

// Effect indices the engine treats specially.
enum Effect : uint8_t {
    kEffectStatic = 1,
    kEffectBreathing = 2,
    kEffectColourCycle = 3,
    kEffectKeyTrail = 4,
    kEffectFlowingPulses = 5,
    kEffectCrossRipple = 6,
    kEffectStarlight = 7,
    kEffectSparks = 8,
    kEffectColumnWave = 9,
    kEffectWideColumnWave = 10,
    kEffectShow = 11,
    kEffectCentreRipple = 12,
    kEffectSnakeFlow = 13,
    kEffectRowWave = 14,
    kEffectColourFlow = 15,
    kEffectRunningLight = 16,
    kEffectPresetColour = 17,
    kEffectRadialRainbow = 18,
    kEffectCustomColours = 19,
    kEffectOff = 20,
    kEffectMusic = 21,
    kEffectScreenColour = 22,
    kEffectBlink = 23,
    kEffectSweep = 24,
    kEffectRipple = 25,
    kEffectFourColourBreathing = 26,
    kEffectFourColourBlink = 27,
    kEffectFill = 29,
    kEffectKeyPulses = 30,
};

// Key event kinds of the keyboard's event reports.
enum KeyEventKind : uint8_t { kKeyPressed = 1, kKeyReleased = 2 };

inline constexpr size_t kAudioLevelCount = 25;
inline constexpr size_t kAudioBytes = kAudioLevelCount * 4;
inline constexpr size_t kBitmapCount = 4;

using KeyMap = std::array<uint8_t, kKeyIndexCount>;
// Milliseconds are derived from ticks; the source is monotonic.
using TickSource = std::function<uint64_t()>;

// Everything the engine takes from the profile.
struct LightingState {
    profiles::LightInfoRecord light;
    profiles::AudioLightRecord audio;
    std::vector<profiles::LightListRecord> areas;    // record i for key index i
    std::vector<profiles::EffectStepRecord> stages;  // the custom effect's stages
};

// The lighting state of the profile loaded in `data`, read in the order the
// profile layer expects: lighting record, music record, area list, the light
// configuration file (at data's config path) and the custom effect's stages.
LightingState ReadLightingState(profiles::CBasicProfiledata& data);

// Ticks of 15.625 ms, kept exact in integers.
inline constexpr uint64_t kTickMicros = 15625;

class KeyboardLightingEngine {
  public:
    // `seed` feeds the random colours and sparkles, so tests can repeat them.
    explicit KeyboardLightingEngine(TickSource ticks, uint32_t seed = 1);

    // Key position -> key index maps read from the keyboard (kNoKey where none).
    void SetKeyMaps(const KeyMap& keyToDevice, const KeyMap& keyToLed);
    KeyMap KeyToLed() const;

    // Takes the profile's lighting: when the effect changed (or is the custom
    // colours effect) the buffers are reset and the effect prepared; the area
    // phases are reset and the stage player starts at stage 0.
    void Refresh(const LightingState& state);
    // Per-key custom colours (PackLed records, the level ignored) shown by
    // the custom colours effect; missing keys are black.
    void SetCustomColours(const std::vector<uint32_t>& colours);
    // The screen colour effect shows this colour; the device class captures it.
    void SetScreenColour(lighting::Rgb colour);

    // A key event from the keyboard: position is the keyboard's key
    // position, kind press or release. Unknown positions are ignored.
    void KeyEvent(uint8_t position, uint8_t kind);
    // Music input: `count` bytes of 32-bit little-endian levels; only the
    // bytes given are copied (at most 25 levels), the rest read as silence.
    void SetAudioLevels(const uint8_t* data, size_t count);

    // Runs every tick from the last one handled up to now; returns how many.
    // A clock that jumps far ahead (a suspended machine) costs at most
    // kMaxCatchUp ticks.
    static constexpr uint64_t kMaxCatchUp = 64;
    size_t Advance();
    // One step of the current effect now, regardless of its speed.
    void StepEffect();

    uint8_t EffectIndex() const;
    // The per-key colour list: PackLed(r, g, b, level) per key index.
    const lighting::LedColours& Colours() const { return colours_; }
    uint32_t Colour(size_t key) const { return colours_.Get(key); }

  private:
    void RunTick();
    void StepLocked();
    void ResetBuffers();
    void Prepare();
    void SpreadColourPhases();

    uint64_t NowMs() const;
    uint8_t Brightness() const;
    lighting::Rgb Fixed() const;
    bool Forward() const { return state_.light.fx != 0; }
    bool Colourful() const { return state_.light.multiColor != 0; }
    lighting::Rgb Wheel(unsigned phase) const;
    uint8_t RandomWheel();
    void Show(size_t key, lighting::Rgb colour, unsigned level);
    void ShowScaled(size_t key, lighting::Rgb colour, unsigned brightness, unsigned level);
    void FadeAll(int mode);
    // Every key at brightness × level ÷ 256, in the wheel colour of its
    // phase when `wheel` or the colour cycle is on, else the fixed colour.
    void ShowLevels(bool wheel);

    void LightBits();
    void MoveBitmaps();
    bool BitmapsEmpty() const;
    void SetBitAll(int column, int row);
    void HandlerA(size_t key, uint8_t kind);
    void HandlerB(size_t key, uint8_t kind);
    void HandlerC(size_t key, uint8_t kind);

    void StepStatic();
    void StepBreathing();
    void StepColourCycle();
    void StepKeyTrail(bool spread);
    void StepFlowingPulses();
    void StepStarlight();
    void StepRiseAndFade(bool wheel);
    void StepColumnWave(unsigned wheelOffset, unsigned curveOffset);
    void StepShow();
    void StepCentreRipple();
    void StepSnakeFlow();
    void StepRowWave();
    void StepColourFlow();
    void StepRunningLight();
    void StepPresetColour();
    void StepRadialRainbow();
    void StepCustomColours();
    void StepScreenColour();
    void StepSweep();
    void StepFill();
    void StepKeyPulses();
    void StepShared(void (lighting::SoftwareLighting::*step)(lighting::LedColours&));
    void StepStages();
    void StepMusic();
    void MusicColumns();
    void MusicCentreBars();
    void MusicRipples();
    void MusicRings();
    void MusicFallingBars();
    void MusicRowBars(bool alternating);
    void MusicColour(size_t key, bool lit, lighting::Rgb bar);
    // One key of a music bar: it fades unless the key that feeds it still
    // holds light (`edge`: it has none), and lights when the bar reaches it
    // (`lit`, returned).
    bool BarStep(size_t key, uint8_t feeder, bool edge, bool lit);
    bool UsesBar(size_t key, bool lit) const { return lit || level_[key] >= 10; }
    lighting::Rgb BarColour(unsigned wheelPhase) const;
    void RunAreas();

    TickSource ticks_;
    mutable std::mutex mutex_;
    std::mt19937 random_;
    KeyMap keyToDevice_{};
    KeyMap keyToLed_{};
    LightingState state_;
    bool prepared_ = false;
    std::vector<uint32_t> customColours_;
    lighting::Rgb screen_{};

    uint64_t tick_ = 0;      // the tick being run
    uint64_t lastTick_ = 0;  // the last tick run
    unsigned counter_ = 0;   // ticks since the last step

    lighting::LedColours colours_{kKeyIndexCount};
    // The effects of the shared steps (effects 23, 26, 27) run on this; its
    // clock reads tick_, declared before it.
    lighting::SoftwareLighting shared_;

    std::array<uint8_t, kKeyIndexCount> level_{};
    std::array<uint8_t, kKeyIndexCount> phase_{};
    std::array<uint8_t, kKeyIndexCount> kind_{};
    std::array<lighting::Rgb, kKeyIndexCount> keyColour_{};  // music rings keep theirs
    std::array<std::array<uint8_t, kMatrixColumns>, kBitmapCount> bitmaps_{};
    unsigned phaseA_ = 0;
    unsigned phaseB_ = 0;
    unsigned showPhase_ = 0;
    unsigned stepCount_ = 0;

    // Music.
    std::array<int64_t, kAudioLevelCount> audio_{};
    unsigned audioStart_ = 0;
    int64_t rippleSum_ = 0;
    std::array<bool, kMatrixColumns> columnMark_{};

    // Stage player.
    size_t stage_ = 0;
    uint64_t stageBegan_ = 0;
    unsigned stageCounter_ = 0;
    unsigned stagePhase_ = 0;
    bool stageOn_ = false;

    // Area lighting, per key index.
    std::array<uint8_t, kKeyIndexCount> areaLevel_{};
    std::array<uint8_t, kKeyIndexCount> areaPhase_{};
    std::array<uint8_t, kKeyIndexCount> areaCounter_{};
    std::array<bool, kKeyIndexCount> areaOn_{};
    std::array<uint64_t, kKeyIndexCount> areaToggled_{};
};

}  // namespace m640::devices::keyboard
