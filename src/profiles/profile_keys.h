// The stored names of a device entry's members and of every profile record's
// fields: one table per record, read by its getter and its setter alike, so a
// name is spelled once.
//
// The names are the files' own spellings, mistakes included ("OldLedmode",
// "Cyle", "ScorllPage", "WheelScorlllinse", "CustomEqSeletIndex",
// "MicMoniterSelect"): the profiles users already have spell them so, and a
// "corrected" name would read as absent and lose the setting. Never fix them.
#pragma once

#include <json/json.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "profiles/json_value.h"
#include "profiles/profile_records.h"

namespace m640::profiles::keys {

// ---- members of a profile file and of a device entry ----

inline constexpr const char* kDevices = "Device";  // the entries, by device index

inline constexpr const char* kLightInfo = "LightInfo";
inline constexpr const char* kAudioLightInfo = "AudioLightInfo";
inline constexpr const char* kLightList = "LightList";
inline constexpr const char* kKeyList = "KeyList";
inline constexpr const char* kSystemStages = "SystemStages";
inline constexpr const char* kFrameIntervalTime = "FrameIntervalTime";
inline constexpr const char* kDefaultMainPage = "Default_Main_page";
inline constexpr const char* kCustomLightMode = "CustomLightMode";
inline constexpr const char* kDpiStages = "DPIStages";
inline constexpr const char* kReportStages = "ReportStages";
inline constexpr const char* kCorrectInfo = "CorrectInfo";
inline constexpr const char* kSystemSetStages = "SystemSetStages";
inline constexpr const char* kEqBands = "EQHzValueInfo";
inline constexpr const char* kCustomEqNames = "CustomEQNameInfo";
inline constexpr const char* kCustomEqBands = "CustomEQHzValueInfo";

// Inside "CustomLightMode": the chosen group and the colour rows by group.
inline constexpr const char* kCustomLightGroup = "CustomLightModeGroupIndex";
inline constexpr const char* kCustomLightColours = "LightColorInfo";
// Inside "DPIStages": the active stage and the stage list.
inline constexpr const char* kActiveStage = "StageActive";
inline constexpr const char* kStageList = "StageDPIs";
// Inside "ReportStages": the report rate stage (the high half of the mouse's
// system word 2).
inline constexpr const char* kReportStage = "StageActive";

// ---- the light configuration and effect files ----

inline constexpr const char* kConfigEffects = "LightInfo";  // per device index, per custom effect
inline constexpr const char* kEffectGuid = "Guid";
inline constexpr const char* kEffectSteps = "LEDEffectList";

// ---- record fields ----

// How a stored value becomes a record field.
enum class Read : uint8_t {
    kNumber,  // the number cut to the field's width: 300 reads as 44 in a byte
    kFlag,    // 1 for true or any number but 0, else 0
    kNever,   // written only; the getter sets the field itself
};

template <typename Record>
struct Field {
    using Member = std::variant<uint8_t Record::*, uint16_t Record::*, uint32_t Record::*,
                                std::string Record::*>;
    const char* key;
    Member member;
    Read read = Read::kNumber;
};

template <typename Record, size_t N>
using Fields = std::array<Field<Record>, N>;

inline constexpr Fields<LightInfoRecord, 11> kLightInfoFields = {{
    {"SelectItem", &LightInfoRecord::selectItem},
    {"Light", &LightInfoRecord::light},
    {"Speed", &LightInfoRecord::speed},
    {"Fx", &LightInfoRecord::fx},
    {"MultiColor", &LightInfoRecord::multiColor, Read::kFlag},
    {"Red", &LightInfoRecord::red},
    {"Green", &LightInfoRecord::green},
    {"Blue", &LightInfoRecord::blue},
    {"ZZCCLedMode", &LightInfoRecord::zzccLedMode},
    {"CustomGroup", &LightInfoRecord::customGroup},
    {"OldLedmode", &LightInfoRecord::oldLedMode},
}};

inline constexpr Fields<AudioLightRecord, 9> kAudioLightFields = {{
    {"AudioMode", &AudioLightRecord::audioMode},
    {"BkColorR", &AudioLightRecord::bkRed},
    {"BkColorG", &AudioLightRecord::bkGreen},
    {"BkColorB", &AudioLightRecord::bkBlue},
    {"FgColorR", &AudioLightRecord::fgRed},
    {"FgColorG", &AudioLightRecord::fgGreen},
    {"FgColorB", &AudioLightRecord::fgBlue},
    {"7ColorFlags", &AudioLightRecord::sevenColorFlags, Read::kFlag},
    // The edited colour always starts as the foreground, whatever is stored.
    {"ColorTypeFlags", &AudioLightRecord::colorTypeFlags, Read::kNever},
}};

inline constexpr Fields<LightListRecord, 8> kLightListFields = {{
    {"LEDREGMode", &LightListRecord::mode},
    {"LEDBrightness", &LightListRecord::brightness},
    {"LEDSpeed", &LightListRecord::speed},
    {"LEDDirection", &LightListRecord::direction, Read::kFlag},
    {"LEDMultiColor", &LightListRecord::multiColor, Read::kFlag},
    {"red", &LightListRecord::red},
    {"green", &LightListRecord::green},
    {"blue", &LightListRecord::blue},
}};

// The same names as the light list, but direction and colourful are numbers
// here, and each step has its time and repeat count.
inline constexpr Fields<EffectStepRecord, 10> kEffectStepFields = {{
    {"LEDREGMode", &EffectStepRecord::mode},
    {"LEDBrightness", &EffectStepRecord::brightness},
    {"LEDSpeed", &EffectStepRecord::speed},
    {"LEDDirection", &EffectStepRecord::direction},
    {"LEDMultiColor", &EffectStepRecord::multiColor},
    {"red", &EffectStepRecord::red},
    {"green", &EffectStepRecord::green},
    {"blue", &EffectStepRecord::blue},
    {"Time", &EffectStepRecord::time},
    {"Cyle", &EffectStepRecord::cycle},
}};

inline constexpr Fields<DpiStageRecord, 7> kDpiStageFields = {{
    {"StageActive", &DpiStageRecord::enabled},
    {"StageXY", &DpiStageRecord::separateXY},
    {"StageDPIX", &DpiStageRecord::dpiX},
    {"StageDPIY", &DpiStageRecord::dpiY},
    {"StageColorR", &DpiStageRecord::red},
    {"StageColorG", &DpiStageRecord::green},
    {"StageColorB", &DpiStageRecord::blue},
}};

inline constexpr Fields<CorrectRecord, 4> kCorrectFields = {{
    {"CorrectPixThresh", &CorrectRecord::pixThresh},
    {"CorrectMinSq", &CorrectRecord::minSq},
    {"CorrectSelect", &CorrectRecord::select},
    {"CorrectName", &CorrectRecord::name},
}};

// Reads the fields of `record` that the table reads; the others keep their
// value.
template <typename Record, size_t N>
void ReadFields(const Json::Value& object, const Fields<Record, N>& fields, Record& record) {
    for (const Field<Record>& f : fields) {
        if (f.read == Read::kNever) {
            continue;
        }
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    record.*member = json::StringMember(object, f.key);
                } else if (f.read == Read::kFlag) {
                    record.*member = static_cast<T>(json::BoolMember(object, f.key) ? 1 : 0);
                } else {
                    record.*member = static_cast<T>(json::IntMember(object, f.key));
                }
            },
            f.member);
    }
}

// Writes every field, numbers as signed integers as the files hold them.
template <typename Record, size_t N>
void WriteFields(Json::Value& object, const Fields<Record, N>& fields, const Record& record) {
    for (const Field<Record>& f : fields) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    object[f.key] = record.*member;
                } else {
                    object[f.key] = static_cast<Json::Int64>(record.*member);
                }
            },
            f.member);
    }
}

// ---- records stored as 32-bit words ----

// A word stored as two numbers, its low and its high half; a word without a
// high name keeps only its low half.
struct WordKeys {
    const char* low;
    const char* high = nullptr;
};

// CKeyboardProfiledata::SystemStages, inside "SystemStages".
inline constexpr std::array<WordKeys, 4> kKeyboardSystemWords = {{
    {"Repeat", "RepeatDelay"},
    {"Key6Flag", "PollingRate"},
    {"WFlag", "WinFlag"},
    {"KeyShake"},
}};

// CMouseProfiledata::SystemStages, inside "SystemStages"; the high half of
// word 2 lives in "ReportStages" (kReportStage).
inline constexpr std::array<WordKeys, 3> kMouseSystemWords = {{
    {"DoubleClickTime", "MouseSpeed"},
    {"PointerPrecision", "ScorllPage"},
    {"WheelScorlllinse"},
}};

// Each half is read as 16 bits.
template <size_t N>
std::array<uint32_t, N> ReadWords(const Json::Value& object, const std::array<WordKeys, N>& keys) {
    std::array<uint32_t, N> words{};
    for (size_t i = 0; i < N; ++i) {
        words[i] = uint32_t{static_cast<uint16_t>(json::IntMember(object, keys[i].low))};
        if (keys[i].high != nullptr) {
            words[i] |= uint32_t{static_cast<uint16_t>(json::IntMember(object, keys[i].high))}
                        << 16;
        }
    }
    return words;
}

template <size_t N>
void WriteWords(Json::Value& object, const std::array<WordKeys, N>& keys,
                const std::array<uint32_t, N>& words) {
    for (size_t i = 0; i < N; ++i) {
        object[keys[i].low] = static_cast<int>(words[i] & 0xFFFF);
        if (keys[i].high != nullptr) {
            object[keys[i].high] = static_cast<int>(words[i] >> 16);
        }
    }
}

// ---- records stored as lists ----

// CHs6533Profiledata::SystemSetStages, in order, inside "SystemSetStages".
inline constexpr std::array<const char*, 8> kSystemSetStageKeys = {
    "MagicEnable", "MagicType",  "EqType",           "CustomEqSeletIndex",
    "MicInSelect", "MicInValue", "MicMoniterSelect", "MicMoniterValue"};

// A custom light colour by byte, in PackColor's order (low byte first).
inline constexpr std::array<const char*, 4> kColourKeys = {"Red", "Green", "Blue", "Alpha"};

// A key list element: the packed current and default functions. Only the
// current one is ever written.
inline constexpr const char* kCurrentAssignment = "Assignment";
inline constexpr const char* kDefaultAssignment = "DefaultAssignment";

// An equaliser band, and a custom equaliser's name.
inline constexpr const char* kBandValue = "value";
inline constexpr const char* kEqName = "Name";

}  // namespace m640::profiles::keys
