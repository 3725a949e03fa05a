// "Language.config" (the language list) and the user's settings file with
// the stored language, as the program reads them at start-up, then the
// choice stored back.
//
// Input: the language list, then the settings file, separated by
// InputReader::kMarker.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/language.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    fuzz::InputReader input(data, size);
    const std::string folder = fuzz::PrivateFolder::Path();
    const std::string listPath = folder + "Language.config";
    const std::string settingsPath = folder + "settings.ini";
    fuzz::WriteFile(listPath, input.Piece());
    fuzz::WriteFile(settingsPath, input.Rest());

    std::string error;
    const auto list = app::ReadLanguageList(listPath, &error);
    const auto stored = app::ReadStoredLanguage(settingsPath);
    for (const char* locale : {"", "zh_CN.UTF-8", "en_US", "th"}) {
        (void)app::GetLanguageIndex(list, stored, locale);
    }
    for (int index = -1; index <= static_cast<int>(list.size()); ++index) {
        (void)app::ChooseInterfaceFace(index, -1);
    }
    if (!list.empty()) {
        (void)app::StoreLanguage(settingsPath, list.front().id);
        (void)app::ReadStoredLanguage(settingsPath);
    }
    return 0;
}
