// One software lighting step over the keyboard's 170 LEDs.
#include <benchmark/benchmark.h>

#include "devices/software_lighting.h"

using namespace m640::lighting;

namespace {

// Each iteration times one step of the effect the argument selects. The engine reads its time
// through a lambda over a local counter, so adding 50 before each step moves its clock on without
// waiting.
void BM_SoftwareStep(benchmark::State& state) {
    uint64_t now = 0;
    SoftwareLighting engine([&now] { return now; });
    LightingParams p;
    p.colourful = 1;
    p.speed = 4;
    engine.SetParams(p);
    LedColours leds(170);
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        now += 50;
        switch (which) {
            case 0:
                engine.StepBreathing(leds);
                break;
            case 1:
                engine.StepRainbow(leds);
                break;
            default:
                engine.StepFlashColourful(leds);
                break;
        }
        // Reading one LED back keeps the step's result in use.
        benchmark::DoNotOptimize(leds.Get(169));
    }
    state.SetLabel(which == 0 ? "breathing" : which == 1 ? "rainbow" : "flash");
}
BENCHMARK(BM_SoftwareStep)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
