// The effect list of a device as "default_light.json" gives it: the menu
// entries, and the table between the effect index the program uses and the
// effect code the device's settings block carries.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace m640::devices::keyboard {

struct EffectEntry {
    std::string name;
    bool visible = false;
    std::optional<uint8_t> code;  // none when the file's "value" is not a byte
    bool operator==(const EffectEntry&) const = default;
};

class EffectList {
  public:
    // The keyboard's list when no file can be read: code i at index i for the
    // thirty-one effect indices, nameless.
    static EffectList KeyboardDefault();
    // The list of device `deviceNumber` (keyboard 0, mouse 1, mouse pad 2,
    // headset 3) in a parsed file; an entry of the wrong shape keeps its
    // place (positions are the indices) but has no code.
    static EffectList FromDocument(const Json::Value& document, int deviceNumber);
    // The same read from a file; the keyboard's default list for the keyboard
    // when the file holds no list for it, an empty list for other devices.
    static EffectList Load(const std::string& path, int deviceNumber);

    const std::vector<EffectEntry>& Entries() const { return entries_; }
    const std::vector<std::string>& AreaNames() const { return areaNames_; }
    // Device code of effect index `index`, none outside the list.
    std::optional<uint8_t> CodeOf(size_t index) const;
    // The code of every index, for the settings block: an entry without a
    // code is 0xFE, which the keyboard reads as "keep the current effect".
    std::vector<uint8_t> Codes() const;
    // Effect index of device code `code`: the first entry carrying it; none
    // for a code the list does not hold, so that the caller keeps its effect.
    std::optional<uint8_t> IndexOf(uint8_t code) const;

  private:
    std::vector<EffectEntry> entries_;
    std::vector<std::string> areaNames_;
};

}  // namespace m640::devices::keyboard
