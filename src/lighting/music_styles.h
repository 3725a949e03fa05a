// The user's music colour styles: four named styles, each with red, green
// and blue levels 0-9, and the one selected. Kept in "AudioFile.json"
// under "Device" / "AudioLightInfo"; the shipped copy in the program's
// "DefaultData" folder is the template a user copy starts from.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace m640::lighting {

inline constexpr int kMusicStyles = 4;
inline constexpr int kMaxStyleLevel = 9;

struct MusicStyles {
    uint8_t style = 0;  // 0-3
    std::array<std::string, kMusicStyles> names;
    struct Levels {
        uint8_t red = 0, green = 0, blue = 0;
        friend bool operator==(const Levels&, const Levels&) = default;
    };
    std::array<Levels, kMusicStyles> colours;
    friend bool operator==(const MusicStyles&, const MusicStyles&) = default;
};

// The name a style gets when its name is left empty: "第一组" … "第四组".
std::string DefaultStyleName(int style);

// The styles of the user copy. When it has none (missing, unreadable, not
// JSON, without "Device"), the template is read and, only then, written as
// the user copy; its styles are taken. Values out of range are held to
// theirs (style 0-3, levels 0-9).
MusicStyles LoadMusicStyles(const std::string& userPath, const std::string& templatePath);

// The template written over the user copy, and its styles.
MusicStyles RestoreMusicStyles(const std::string& userPath, const std::string& templatePath);

// The styles into the user copy: its "Device" / "AudioLightInfo" replaced,
// every other key of the file kept. False when it could not be written.
bool SaveMusicStyles(const std::string& userPath, const MusicStyles& styles);

}  // namespace m640::lighting
