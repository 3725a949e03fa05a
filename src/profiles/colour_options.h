// The colour window's two rows, as "color_option_info.config" keeps them:
// twenty preset colours and twenty colours the user collected, with the item
// selected in each row.
//
// Colours are 0xAARRGGBB values. The file holds each as the text of a signed
// decimal number, the way it has always been written ("-65536" is opaque
// red), and is read back the same way; unsigned decimal text is taken too.
#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace m640::profiles {

inline constexpr const char* kColourOptionsFile = "color_option_info.config";

struct ColourOptions {
    static constexpr int kItems = 20;
    struct Collected {
        std::optional<uint32_t> colour;
        bool filled = false;  // "UserData" "1": the slot holds a colour
        bool operator==(const Collected&) const = default;
    };
    // Empty where the file has no usable colour: the item keeps the colour
    // the layout gives it.
    std::array<std::optional<uint32_t>, kItems> presets{};
    std::array<Collected, kItems> collected{};
    // −1 when none is selected; only 0 … 19 are taken from a file.
    int presetSelected = -1;
    int collectedSelected = -1;
    bool operator==(const ColourOptions&) const = default;
};

// The colour of a "color" text: a whole decimal number in the range of a
// 32-bit value, signed or not, with nothing else around it.
std::optional<uint32_t> ParseColourText(const std::string& text);
// As the file writes it: the value as a signed 32-bit decimal.
std::string ColourText(uint32_t colour);

// Reads what it can of a document; anything missing, of the wrong type or
// out of range is left empty (never an error).
ColourOptions ReadColourOptions(const Json::Value& document);
// Writes the rows into `document`, keeping its other members.
void WriteColourOptions(const ColourOptions& options, Json::Value& document);

// The file at `path`: empty options when it is missing or unusable.
ColourOptions LoadColourOptions(const std::string& path);
// Writes the file (an unusable one is kept aside first); false when it could
// not be written.
bool SaveColourOptions(const std::string& path, const ColourOptions& options);

}  // namespace m640::profiles
