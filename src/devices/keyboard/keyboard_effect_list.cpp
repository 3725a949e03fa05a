/*
 * Turns the effect and area names of a JSON document into a list that maps menu positions to
 * one-byte effect codes and back. Loading parses the document, copies out what it needs and falls
 * back to a built-in list when the keyboard's has no effects. Entries keep their document position
 * even when malformed, because the position is the index that lookups take and return.
 */
#include "devices/keyboard/keyboard_effect_list.h"

#include "devices/keyboard/keyboard_lighting_tables.h"
#include "profiles/json_file.h"

namespace m640::devices::keyboard {

namespace {

// Menu names and the effect list are member names of the shipped file.
constexpr const char* kDefaultLightName = "DefaultLightName";
constexpr const char* kAreaLightName = "AreaLightName";
constexpr const char* kLightName = "LightName";
constexpr const char* kVisible = "visible";
constexpr const char* kValue = "value";
constexpr int kKeyboardNumber = 0;

// The pointer refers into the document, so it holds only while the document lives. A missing
// member, a device number out of range or an element that is no array gives null, which callers
// treat as an empty list.
const Json::Value* DeviceArray(const Json::Value& document, const char* member, int deviceNumber) {
    if (!document.isObject() || deviceNumber < 0) {
        return nullptr;
    }
    const Json::Value& all = document[member];
    if (!all.isArray() || static_cast<Json::ArrayIndex>(deviceNumber) >= all.size()) {
        return nullptr;
    }
    const Json::Value& list = all[static_cast<Json::ArrayIndex>(deviceNumber)];
    return list.isArray() ? &list : nullptr;
}

std::string NameOf(const Json::Value& entry) {
    if (entry.isObject() && entry[kLightName].isString()) {
        return entry[kLightName].asString();
    }
    return {};
}

}  // namespace

// Code equals position here, and the names stay empty.
EffectList EffectList::KeyboardDefault() {
    EffectList list;
    for (size_t i = 0; i < kEffectCount; ++i) {
        list.entries_.push_back({.name = {}, .visible = true, .code = static_cast<uint8_t>(i)});
    }
    return list;
}

EffectList EffectList::FromDocument(const Json::Value& document, int deviceNumber) {
    EffectList list;
    if (const Json::Value* effects = DeviceArray(document, kDefaultLightName, deviceNumber)) {
        for (const Json::Value& e : *effects) {
            EffectEntry entry;
            entry.name = NameOf(e);
            if (e.isObject()) {
                const Json::Value& visible = e[kVisible];
                // A missing or non-numeric flag hides the entry; a number shows it unless it is 0.
                entry.visible = visible.isBool() ? visible.asBool()
                                                 : (visible.isIntegral() && visible.asInt64() != 0);
                const Json::Value& value = e[kValue];
                // The range check comes before the narrowing cast: 256 would otherwise become code
                // 0.
                if (value.isIntegral() && value.asInt64() >= 0 && value.asInt64() <= 255) {
                    entry.code = static_cast<uint8_t>(value.asInt64());
                }
            }
            list.entries_.push_back(std::move(entry));
        }
    }
    if (const Json::Value* areas = DeviceArray(document, kAreaLightName, deviceNumber)) {
        for (const Json::Value& a : *areas) {
            list.areaNames_.push_back(NameOf(a));
        }
    }
    return list;
}

EffectList EffectList::Load(const std::string& path, int deviceNumber) {
    EffectList list = FromDocument(profiles::CJsonFile().Load(path), deviceNumber);
    if (list.entries_.empty() && deviceNumber == kKeyboardNumber) {
        // The area names are moved out first, since the next assignment replaces the whole list.
        std::vector<std::string> areas = std::move(list.areaNames_);
        list = KeyboardDefault();
        list.areaNames_ = std::move(areas);
    }
    return list;
}

// No value means either an index past the end or an entry without a code.
std::optional<uint8_t> EffectList::CodeOf(size_t index) const {
    return index < entries_.size() ? entries_[index].code : std::nullopt;
}

std::vector<uint8_t> EffectList::Codes() const {
    constexpr uint8_t kKeepEffect = 0xFE;
    std::vector<uint8_t> codes;
    codes.reserve(entries_.size());
    for (const EffectEntry& e : entries_) {
        // The filler keeps one byte per entry: codes 3, none, 7 give 3, 0xFE, 7.
        codes.push_back(e.code.value_or(kKeepEffect));
    }
    return codes;
}

std::optional<uint8_t> EffectList::IndexOf(uint8_t code) const {
    // Indices are bytes in the lighting record: entries past 255 cannot be chosen.
    for (size_t i = 0; i < entries_.size() && i <= 255; ++i) {
        // The first match wins for duplicate codes, and an entry without a code never matches.
        if (entries_[i].code == code) {
            return static_cast<uint8_t>(i);
        }
    }
    return std::nullopt;
}

}  // namespace m640::devices::keyboard
