// The skin's language files ("lang/en.xml"): the texts of every window by
// identifier, then looked up and given their numbers as the windows do.
//
// Input: the file.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qt_support.h"
#include "ui/toolkit/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using m640::fuzz::PrivateFolder;
    m640::fuzz::SilenceLogs();
    m640::fuzz::EnsureApplication();
    const std::string path = PrivateFolder::Path() + "language.xml";
    m640::fuzz::WriteFile(path, data, size);
    auto& resources = tk::ResourceManager::Instance();
    if (resources.LoadLanguage(QString::fromStdString(path))) {
        for (const char* id : {"message_text_5", "message_text_17", "NeedUpdateText", ""}) {
            (void)tk::FormatNumber(resources.Text(QString::fromLatin1(id)), -2147483648LL);
        }
    }
    resources.ClearTexts();
    return 0;
}
