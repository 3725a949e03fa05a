// "updatetime.config", the date of the last firmware update check, read as
// the settings window reads it (an unusable file is kept aside and written
// anew with today's date).
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "app/update_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("update");
    const std::string path = folder + "updatetime.config";
    fuzz::WriteFile(path, data, size);
    std::tm today{};
    today.tm_year = 2025 - 1900;
    today.tm_mon = 2;
    today.tm_mday = 7;
    (void)app::LoadUpdateTime(path, today);
    return 0;
}
