// One tick of the keyboard's lighting engine over its 170 keys, with every
// area record enabled, and the stream frame built from the result.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "devices/keyboard/keyboard_light_stream.h"
#include "devices/keyboard/keyboard_lighting.h"

using namespace m640::devices::keyboard;
namespace profiles = m640::profiles;

namespace {

profiles::LightInfoRecord Light(uint8_t effect) {
    profiles::LightInfoRecord l;
    l.selectItem = effect;
    l.light = 5;
    l.speed = 4;  // a step every tick
    l.fx = 1;
    l.multiColor = 1;
    return l;
}

LightingState State(uint8_t effect, uint8_t style) {
    LightingState s;
    s.light = Light(effect);
    s.audio.audioMode = style;
    s.audio.sevenColorFlags = 1;
    s.areas.resize(kKeyIndexCount);
    for (size_t i = 0; i < s.areas.size(); ++i) {
        s.areas[i].mode = static_cast<uint8_t>(i % 5);
        s.areas[i].brightness = 5;
        s.areas[i].multiColor = 1;
        s.areas[i].valid = 1;
    }
    return s;
}

// Music steps every second tick: each iteration runs two ticks with fresh
// levels, the heaviest work the engine has.
void BM_KeyboardMusicTick(benchmark::State& state) {
    uint64_t now = 0;
    KeyboardLightingEngine engine([&now] { return now; });
    engine.Refresh(State(kEffectMusic, static_cast<uint8_t>(state.range(0))));
    std::vector<uint8_t> levels(kAudioBytes);
    for (size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<uint8_t>(i * 37);
    }
    for (auto _ : state) {
        engine.SetAudioLevels(levels.data(), levels.size());
        now += 2;
        benchmark::DoNotOptimize(engine.Advance());
    }
}
BENCHMARK(BM_KeyboardMusicTick)->DenseRange(0, 6);

void BM_KeyboardEffectTick(benchmark::State& state) {
    uint64_t now = 0;
    KeyboardLightingEngine engine([&now] { return now; });
    engine.Refresh(State(static_cast<uint8_t>(state.range(0)), 0));
    for (auto _ : state) {
        ++now;
        benchmark::DoNotOptimize(engine.Advance());
    }
}
// Starlight, the scripted show, the sweep and the per-key pulses.
BENCHMARK(BM_KeyboardEffectTick)->Arg(7)->Arg(11)->Arg(24)->Arg(30);

void BM_KeyboardStreamFrame(benchmark::State& state) {
    uint64_t now = 1;
    KeyboardLightingEngine engine([&now] { return now; });
    KeyMap toLed{};
    for (size_t i = 0; i < toLed.size(); ++i) {
        toLed[i] = static_cast<uint8_t>(i);
    }
    for (auto _ : state) {
        const LedFrame frame = BuildLedFrame(engine.Colours(), toLed, kKeyIndexCount);
        benchmark::DoNotOptimize(StreamPackets(frame, kKeyIndexCount, state.range(0)));
    }
}
BENCHMARK(BM_KeyboardStreamFrame)->Arg(56)->Arg(24);

}  // namespace

BENCHMARK_MAIN();
