// The spectrum of one window of captured audio: the run-time transform
// against the reference it is held to.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "audio/spectrum.h"

using namespace m640::audio;

namespace {

std::array<int16_t, kWindowValues> NoiseWindow() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::array<int16_t, kWindowValues> window{};
    for (auto& v : window) {
        v = static_cast<int16_t>(value(random));
    }
    return window;
}

void BM_SpectrumCompute(benchmark::State& state) {
    const auto window = NoiseWindow();
    SpectrumAnalyzer analyzer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzer.Compute(window));
    }
}
BENCHMARK(BM_SpectrumCompute);

void BM_SpectrumReference(benchmark::State& state) {
    const auto window = NoiseWindow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReferenceSpectrum(window));
    }
}
BENCHMARK(BM_SpectrumReference);

}  // namespace

BENCHMARK_MAIN();
