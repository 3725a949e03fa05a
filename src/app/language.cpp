/*
 * Loads the list of interface languages, keeps the user's choice as a line in a settings file, and
 * works out which list entry and font face to use. The settings file holds a language id, while
 * GetLanguageIndex turns that id, or failing it the locale, into a position in the list. The
 * functions share no state, and bad input leads to an empty or default result. The version helpers
 * at the end turn dotted text into one integer.
 */
#include "app/language.h"

#include <json/value.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "profiles/json_file.h"

#ifndef M640_VERSION
#define M640_VERSION "0.0.0"
#endif

namespace m640::app {

namespace {

// The value must be an object or null, since JsonCpp refuses to look up a key in other types. A
// missing member reads as null and gives an empty string.
std::string MemberString(const Json::Value& v, const char* key) {
    const Json::Value& m = v[key];
    return m.isString() ? m.asString() : std::string();
}

// Text such as "3" and numbers outside the int range give 0, just like a missing member.
int MemberInt(const Json::Value& v, const char* key) {
    const Json::Value& m = v[key];
    return m.isInt() ? m.asInt() : 0;
}

bool StartsWith(const std::string& s, const char* prefix) {
    // Searching backwards from position 0 tests the start only, without scanning the rest of the
    // string.
    return s.rfind(prefix, 0) == 0;
}

constexpr const char* kLanguageKey = "LANGUAGE";
constexpr const char* kSection = "[General]";

}  // namespace

std::vector<LanguageEntry> ReadLanguageList(const std::string& path, std::string* error) {
    // The guarded reader: an unreadable, oversized or absurdly nested file is
    // a file without languages, never an exception that ends the program.
    profiles::JsonFileStatus status = profiles::JsonFileStatus::kOk;
    const Json::Value root = profiles::CJsonFile().Load(path, &status);
    // The object test must come first, as indexing an array or a string by key is an error in
    // JsonCpp.
    if (!root.isObject() || !root["Language"].isArray()) {
        if (error != nullptr) {
            *error = status == profiles::JsonFileStatus::kMissing
                         ? "cannot read " + path
                         : path + " is not a language list";
        }
        return {};
    }
    std::vector<LanguageEntry> list;
    for (const Json::Value& e : root["Language"]) {
        // Skipped elements leave no gap, so a position in the result can differ from the one in
        // the file. An object that lacks members is kept, with 0 or empty text for them.
        if (!e.isObject()) {
            continue;
        }
        LanguageEntry entry;
        entry.id = MemberInt(e, "Language_ID");
        entry.name = MemberString(e, "Language_name");
        entry.file = MemberString(e, "Language_file");
        entry.textKey = MemberString(e, "Language_text");
        list.push_back(std::move(entry));
    }
    return list;
}

std::string SettingsFilePath() {
    const std::string folder = platform::ConfigFolder();
    platform::EnsureFolder(folder);
    // Joined without a separator, so the folder has to end in one.
    return folder + platform::kModelName + ".ini";
}

// The first line that starts with the key decides, in whatever section it stands. If its value is
// bad, later lines are not tried.
std::optional<int> ReadStoredLanguage(const std::string& settingsPath) {
    std::ifstream in(settingsPath);
    std::string line;
    const std::string key = std::string(kLanguageKey) + "=";
    while (std::getline(in, line)) {
        if (StartsWith(line, key.c_str())) {
            const std::string value = line.substr(key.size());
            char* end = nullptr;
            const long v = std::strtol(value.c_str(), &end, 10);
            // The whole rest of the line must be a number: "7" gives 7, while "7x", an empty value
            // and "1000000" give nothing. The limit also catches strtol's overflow result and
            // makes the cast lossless.
            if (end != value.c_str() && *end == '\0' && v >= 0 && v < 1000000) {
                return static_cast<int>(v);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Rewrites the file with one line changed and the others kept in order. A missing file reads as no
// lines, so storing 5 creates "[General]" followed by "LANGUAGE=5".
bool StoreLanguage(const std::string& settingsPath, int languageId) {
    std::vector<std::string> lines;
    {
        std::ifstream in(settingsPath);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
    }
    const std::string key = std::string(kLanguageKey) + "=";
    const std::string entry = key + std::to_string(languageId);
    bool stored = false;
    for (auto& line : lines) {
        if (StartsWith(line, key.c_str())) {
            line = entry;  // in place; later duplicates are left alone
            stored = true;
            break;
        }
    }
    if (!stored) {
        auto section = std::find(lines.begin(), lines.end(), kSection);
        if (section != lines.end()) {
            // Directly below the header, so the entry cannot end up in a later section.
            lines.insert(section + 1, entry);
        } else {
            lines.insert(lines.begin(), {kSection, entry});
        }
    }
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return platform::WriteFileAtomic(settingsPath, out);
}

// A stored id wins if the list has it; otherwise the locale decides. The result is 0 even for an
// empty list, so check for that before indexing.
int GetLanguageIndex(const std::vector<LanguageEntry>& list, std::optional<int> stored,
                     const std::string& locale) {
    if (stored) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].id == *stored) {
                return static_cast<int>(i);
            }
        }
    }
    const bool chinese = StartsWith(locale, "zh");
    int english = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& f = list[i].file;
        // Any locale starting with "zh" takes this entry, "zh_TW" included. It returns at once,
        // even if an English entry came earlier.
        if (chinese && f.find("zh_CN") != std::string::npos) {
            return static_cast<int>(i);
        }
        // Only the first English file is remembered, as a fallback should no Chinese entry turn
        // up.
        if (english < 0 && f.find("en") != std::string::npos && f.find("zh") == std::string::npos) {
            english = static_cast<int>(i);
        }
    }
    return english >= 0 ? english : 0;
}

// An empty result means that the fonts stay as they are. Going from 2 to 5 gives the Latin face,
// from 5 to 6 nothing, and from 5 to 15 the Thai face.
std::optional<std::string> ChooseInterfaceFace(int index, int current) {
    if (index == current) {
        return std::nullopt;
    }
    switch (index) {
        case 15:
            return kThaiFace;
        case 2:
            return kTraditionalChineseFace;
        case 0:
            return kSimplifiedChineseFace;
        default:
            break;
    }
    // Latin languages share one face: the fonts change only when coming
    // from a language with a face of its own, or at the first switch.
    if (current == 15 || current == -1 || current == 2 || current == 0) {
        return kLatinFace;
    }
    return std::nullopt;
}

// Dots are skipped and the digits run together: "1.2.3" gives 123, and so does "1.2.3-rc4", where
// reading stops at the dash. Text with no digit before the first other character gives 0.
int VersionNumber(const std::string& text) {
    long long value = 0;
    bool any = false;
    for (char c : text) {
        if (c == '.') {
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        any = true;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the sum cannot overflow and the final cast to int fits.
        if (value > 999999999) {
            return 0;  // not a version
        }
    }
    return any ? static_cast<int>(value) : 0;
}

const char* ProgramVersion() {
    return M640_VERSION;
}

int GetInstalledVersion() {
    return VersionNumber(ProgramVersion());
}

}  // namespace m640::app
