// The interface languages: the language list shipped in "DefaultData", the
// user's stored choice, the font face each language needs, and the version
// number of the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace m640::app {

struct LanguageEntry {
    int id = 0;           // "Language_ID", the stored value
    std::string name;     // "Language_name", the toolkit's language selection
    std::string file;     // "Language_file", the skin's language file
    std::string textKey;  // "Language_text", the text id shown in the settings window
};

// Reads "Language.config". A missing, unreadable or foreign file gives an
// empty list (and the reason in `error` when asked for).
std::vector<LanguageEntry> ReadLanguageList(const std::string& path, std::string* error = nullptr);

// The user's settings file: "$XDG_CONFIG_HOME/M640-ARC-ONE/M640-ARC-ONE.ini"
// (default "~/.config/..."). The folder and the file are created when missing.
std::string SettingsFilePath();

// The stored language id, if any.
std::optional<int> ReadStoredLanguage(const std::string& settingsPath);
// Stores the language id (LANGUAGE under [General]); keeps the other lines.
bool StoreLanguage(const std::string& settingsPath, int languageId);

// The index in `list` of the stored language; without a stored choice (or
// one that is no longer listed) the entry whose file matches the locale
// ("zh..." picks Simplified Chinese), else the English entry, else 0.
int GetLanguageIndex(const std::vector<LanguageEntry>& list, std::optional<int> stored,
                     const std::string& locale);

// The interface face to apply when switching from language index `current`
// (-1 before the first switch) to `index`; nothing when the fonts stay.
std::optional<std::string> ChooseInterfaceFace(int index, int current);
inline constexpr const char* kThaiFace = "Noto Sans Thai";
inline constexpr const char* kTraditionalChineseFace = "Noto Sans CJK TC";
inline constexpr const char* kSimplifiedChineseFace = "Noto Sans CJK SC";
inline constexpr const char* kLatinFace = "Noto Sans";

// A version text as a number: every full stop removed, the digits read
// ("2.0.10" gives 2010); 0 when no digits are left.
int VersionNumber(const std::string& text);
// The program's version, compiled in.
const char* ProgramVersion();
int GetInstalledVersion();

}  // namespace m640::app
