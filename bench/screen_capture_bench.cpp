// One sample of the screen-colour effect: the average of the centre square,
// as the lighting timer takes it every 20 ms (cable) or 50 ms (receiver).
// Needs an X display; run it under Xvfb for figures that do not depend on
// the desktop:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/m640_screen_bench
// "pct_core_20ms" and "pct_core_50ms" are the percentage of one core the
// samples take at those rates (the program's side; the X server copies the pixels
// in its own process).
#include <benchmark/benchmark.h>

#include <ctime>

#include "platform/screen_capture.h"

using namespace m640::platform;

namespace {

void BM_CentreColourSample(benchmark::State& state) {
    ScreenCapture capture;
    if (!capture.Open({"", state.range(0) != 0})) {
        state.SkipWithError(capture.ErrorDetail().c_str());
        return;
    }
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(capture.CentreColour());
    }
    const double cpuPerSample = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
                                static_cast<double>(state.iterations());
    state.SetLabel(capture.UsesShm() ? "XShm" : "XGetImage");
    state.counters["pct_core_20ms"] = 100.0 * cpuPerSample * 50.0;
    state.counters["pct_core_50ms"] = 100.0 * cpuPerSample * 20.0;
}
BENCHMARK(BM_CentreColourSample)->ArgName("shm")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
