// Saving and loading a full "ScreenFrame.json": sixty frames of 240 × 135,
// some 270 MB of JSON. The load reports the process's peak resident memory
// (it streams the file, so this stays near the frames' own 8 MB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/frame_file.h"
#include "display/frame_set.h"

using namespace m640::display;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 135;

// Frames of varied numbers (one to three digits) and flags, the same on
// every run.
std::vector<ScreenFrame> SixtyFrames() {
    std::vector<ScreenFrame> frames;
    uint32_t seed = 12345;
    for (size_t k = 0; k < kMaxFramesInFile; ++k) {
        ScreenFrame frame(kWidth, kHeight);
        frame.pen = {static_cast<uint8_t>(k), 0, 255};
        for (uint8_t& byte : frame.MutableBytes()) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(seed >> 24);
        }
        for (size_t i = 3; i < frame.MutableBytes().size(); i += 4) {
            frame.MutableBytes()[i] &= 1;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A fresh temporary folder, removed when the benchmark ends.
class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "m640framesXXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : std::string();
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

double PeakRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The frames as a JSON library's styled writer lays them out (keys sorted,
// one per line, three-space indents): some 4.5 MB a frame, the largest
// layout the file comes in.
bool WriteStyledFile(const std::string& path, const std::vector<ScreenFrame>& frames) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const auto colour = [](std::string& out, const char* indent, Rgb c) {
        out += std::string("{\n") + indent + "   \"Blue\" : " + std::to_string(c.blue) + ",\n" +
               indent + "   \"Green\" : " + std::to_string(c.green) + ",\n" + indent +
               "   \"Red\" : " + std::to_string(c.red) + "\n" + indent + "}";
    };
    bool ok = std::fputs("{\n   \"Frame\" : [\n", file) >= 0;
    for (size_t k = 0; k < frames.size() && ok; ++k) {
        const ScreenFrame& frame = frames[k];
        std::string out = "      {\n         \"BkGroundColor\" : ";
        colour(out, "         ", frame.background);
        out += ",\n         \"PenColor\" : ";
        colour(out, "         ", frame.pen);
        out += ",\n         \"Pixel\" : [\n";
        const std::vector<uint8_t>& cells = frame.Bytes();
        for (size_t i = 0; i < cells.size(); i += 4) {
            out += "            {\n               \"Blue\" : " + std::to_string(cells[i + 2]) +
                   ",\n               \"Flag\" : " + std::to_string(cells[i + 3]) +
                   ",\n               \"Green\" : " + std::to_string(cells[i + 1]) +
                   ",\n               \"Red\" : " + std::to_string(cells[i]) + "\n            }" +
                   (i + 4 < cells.size() ? ",\n" : "\n");
        }
        out += "         ],\n         \"SaveFameDir\" : \"ScreenFamres\\\\" + std::to_string(k) +
               ".bmp\"\n      }" + (k + 1 < frames.size() ? ",\n" : "\n");
        ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    }
    ok = ok && std::fputs("   ]\n}\n", file) >= 0;
    return std::fclose(file) == 0 && ok;
}

void BM_SaveSixtyFrames(benchmark::State& state) {
    BenchFolder folder;
    const std::vector<ScreenFrame> frames = SixtyFrames();
    for (auto _ : state) {
        if (!SaveScreenFrames(folder.Path(), frames)) {
            state.SkipWithError("could not save");
            return;
        }
    }
    const auto bytes = std::filesystem::file_size(folder.Path() + kFrameFileName);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SaveSixtyFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Argument 0: the file as this program saves it; 1: in the styled layout.
void BM_LoadSixtyFrames(benchmark::State& state) {
    BenchFolder folder;
    const bool styled = state.range(0) != 0;
    const std::vector<ScreenFrame> frames = SixtyFrames();
    if (!(styled ? WriteStyledFile(folder.Path() + kFrameFileName, frames)
                 : SaveScreenFrames(folder.Path(), frames))) {
        state.SkipWithError("could not save");
        return;
    }
    const double rssBefore = PeakRssMegabytes();
    for (auto _ : state) {
        const LoadedFrames loaded = LoadScreenFrames(folder.Path(), kWidth, kHeight);
        if (loaded.status != FrameLoad::kLoaded || loaded.frames != frames) {
            state.SkipWithError("did not load");
            return;
        }
        benchmark::DoNotOptimize(loaded.frames.data());
    }
    const auto bytes = std::filesystem::file_size(folder.Path() + kFrameFileName);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
    state.counters["peak_rss_before_MB"] = rssBefore;
}
BENCHMARK(BM_LoadSixtyFrames)
    ->ArgName("styled")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

// What a background save costs the window thread: the copy of the frames it
// hands to the saving thread. The rest runs off that thread.
void BM_CopyForBackgroundSave(benchmark::State& state) {
    m640::display::FrameSet set(kWidth, kHeight);
    set.Reset(SixtyFrames());
    for (auto _ : state) {
        std::vector<ScreenFrame> copy = set.Frames();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyForBackgroundSave)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
