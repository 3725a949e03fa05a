// Cost of the keyboard profile file: loading it into the data model and
// reading what the device sends, and saving it after a change (a temporary
// file, flushed to the disk and renamed over the old one).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "profiles/device_profile_data.h"
#include "profiles/json_file.h"

using namespace m640::profiles;

namespace {

// A profile folder under the temporary folder holding one keyboard profile
// made from the shipped default data.
class KeyboardProfileFixture {
  public:
    KeyboardProfileFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "m640benchXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : std::string("/tmp/");
        path_ = folder_ + "2024_01_01_00_00_00_000.Json";
        data_.SetDefaultDataPath(std::string(M640_DEFAULT_DATA_DIR) + "keyboard.Json");
        data_.SetProfilePath(path_);
        data_.LoadProfile(path_);
    }
    ~KeyboardProfileFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    CKeyboardProfiledata& Data() { return data_; }
    const std::string& Path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
    CKeyboardProfiledata data_;
};

void BM_LoadKeyboardProfile(benchmark::State& state) {
    KeyboardProfileFixture fixture;
    CKeyboardProfiledata& data = fixture.Data();
    for (auto _ : state) {
        data.LoadProfile(fixture.Path());
        benchmark::DoNotOptimize(data.GetKeyList());
        benchmark::DoNotOptimize(data.GetLightInfo());
        benchmark::DoNotOptimize(data.GetSystemStages());
        benchmark::DoNotOptimize(data.GetCustomLightColors(0, 170));
    }
}
BENCHMARK(BM_LoadKeyboardProfile)->Unit(benchmark::kMicrosecond);

void BM_SaveKeyboardProfile(benchmark::State& state) {
    KeyboardProfileFixture fixture;
    CKeyboardProfiledata& data = fixture.Data();
    std::vector<KeyAssignItem> keys = data.GetKeyList();
    uint8_t code = 0;
    for (auto _ : state) {
        keys[5].Current().code2 = ++code;
        data.SetKeyList(keys);
        if (!data.SaveProfile()) {
            state.SkipWithError("the profile could not be saved");
            break;
        }
    }
}
BENCHMARK(BM_SaveKeyboardProfile)->Unit(benchmark::kMicrosecond);

void BM_StyledTextOfKeyboardProfile(benchmark::State& state) {
    KeyboardProfileFixture fixture;
    const Json::Value document = CJsonFile().Load(fixture.Path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(CJsonFile::StyledText(document));
    }
}
BENCHMARK(BM_StyledTextOfKeyboardProfile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
