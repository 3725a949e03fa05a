/*
 * Translates between the JSON tree of a profile and the typed records, colours and packed words
 * that callers use. Reads go through accessors that leave the tree alone and give null or zero for
 * absent data, while writes go through accessors that create or replace containers on the way
 * down. Two read paths also write: custom light colours and equaliser bands store zeros where an
 * entry is absent. Many getters refresh a copy held in the object as well as returning it, and the
 * held mouse stages influence the next read of them.
 */
#include "profiles/device_profile_data.h"

#include <algorithm>

#include "profiles/json_value.h"
#include "profiles/profile_keys.h"

namespace m640::profiles {
namespace {

using json::Element;
using json::IntMember;
using json::Member;
using json::Size;

uint32_t ReadColor(const Json::Value& e) {
    // An absent or non-numeric channel reads as 0, and a larger value keeps its low eight bits, so
    // 300 becomes 44.
    const auto byte = [&e](size_t i) {
        return static_cast<uint8_t>(IntMember(e, keys::kColourKeys[i]));
    };
    return PackColor(byte(0), byte(1), byte(2), byte(3));
}

void WriteColor(Json::Value& e, uint32_t color) {
    // The first key takes the lowest byte: 0x00332211 is stored as 0x11, 0x22, 0x33 and 0 in key
    // order.
    for (size_t i = 0; i < keys::kColourKeys.size(); ++i) {
        e[keys::kColourKeys[i]] = static_cast<int>((color >> (8 * i)) & 0xFF);
    }
}

DpiStageRecord DecodeStage(const Json::Value& e) {
    DpiStageRecord r;
    keys::ReadFields(e, keys::kDpiStageFields, r);
    return r;
}

// Takes any profile entry, so the same decoding serves the stored profile and the default data.
// The result can be shorter than kDpiStageCount, even empty when the list is absent, and
// GetDpiStages relies on that length to know what to fill in.
std::vector<DpiStageRecord> DecodeStages(const Json::Value& entry) {
    const Json::Value& list = Member(Member(entry, keys::kDpiStages), keys::kStageList);
    const size_t count = std::min<size_t>(Size(list), kDpiStageCount);
    std::vector<DpiStageRecord> stages;
    for (size_t i = 0; i < count; ++i) {
        stages.push_back(DecodeStage(Element(list, static_cast<Json::ArrayIndex>(i))));
    }
    return stages;
}

}  // namespace

// ---- keyboard ----

CKeyboardProfiledata::SystemStages CKeyboardProfiledata::GetSystemStages() {
    systemStages_ =
        keys::ReadWords(Member(profile_, keys::kSystemStages), keys::kKeyboardSystemWords);
    return systemStages_;
}

void CKeyboardProfiledata::SetSystemStages(const SystemStages& w) {
    systemStages_ = w;
    keys::WriteWords(json::ObjectMember(profile_, keys::kSystemStages), keys::kKeyboardSystemWords,
                     w);
}

int CKeyboardProfiledata::GetFrameIntervalTime() {
    return static_cast<int>(IntMember(profile_, keys::kFrameIntervalTime));
}

void CKeyboardProfiledata::SetFrameIntervalTime(int milliseconds) {
    json::MemberSlot(profile_, keys::kFrameIntervalTime) = milliseconds;
}

void CKeyboardProfiledata::SetDefaultMainPage(int page) {
    json::MemberSlot(profile_, keys::kDefaultMainPage) = page;
}

// Creates each level that is absent. Asking for group 5 of an empty list extends it to six
// elements, with 0 to 4 left null until they are used. Call it only when the profile may be
// changed.
Json::Value& CKeyboardProfiledata::ColorRow(int group) {
    return json::ArrayElement(
        json::ArrayMember(json::ObjectMember(profile_, keys::kCustomLightMode),
                          keys::kCustomLightColours),
        static_cast<Json::ArrayIndex>(group));
}

std::vector<uint32_t> CKeyboardProfiledata::GetCustomLightColors(int group, int count) {
    const bool valid = group >= 0 && group < kCustomLightGroupCount && count >= 0 &&
                       static_cast<size_t>(count) <= kMaxKeyCount;
    // Sizing and zeroing happen before any read, so an entry that is absent below keeps the 0 set
    // here. Invalid input gives an empty vector, which also drops the colours held before.
    customLightColors_.assign(valid ? static_cast<size_t>(count) : 0, 0);
    if (!valid) {
        return customLightColors_;
    }
    // Looks without creating first, so a complete row is read with no change to the profile.
    const Json::Value& stored =
        Element(Member(Member(profile_, keys::kCustomLightMode), keys::kCustomLightColours),
                static_cast<Json::ArrayIndex>(group));
    // The reference stays usable while the loop adds elements: JsonCpp keeps children in a map,
    // and ColorRow finds the existing array again instead of replacing it.
    const Json::Value& row = stored.isArray() ? stored : ColorRow(group);
    for (size_t i = 0; i < customLightColors_.size(); ++i) {
        const auto index = static_cast<Json::ArrayIndex>(i);
        const Json::Value& e = Element(row, index);
        // Only an entry that is not an object is rewritten. An object lacking some channels reads
        // those as 0 and is left as stored.
        if (e.isObject()) {
            customLightColors_[i] = ReadColor(e);
        } else {
            WriteColor(json::ObjectElement(ColorRow(group), index), 0);
        }
    }
    return customLightColors_;
}

bool CKeyboardProfiledata::SetCustomLightColors(const std::vector<uint32_t>& colors, int group) {
    if (group < 0 || group >= kCustomLightGroupCount) {
        return false;
    }
    customLightColors_ = colors;
    Json::Value& row = ColorRow(group);
    // The profile takes at most kMaxKeyCount colours, while the held copy keeps the full vector. A
    // shorter vector overwrites just the front of the row, and later entries keep their old
    // colours.
    const size_t count = std::min(colors.size(), kMaxKeyCount);
    for (size_t i = 0; i < count; ++i) {
        WriteColor(json::ObjectElement(row, static_cast<Json::ArrayIndex>(i)), colors[i]);
    }
    return true;
}

int CKeyboardProfiledata::GetCustomLightGroup() {
    const int64_t group =
        IntMember(Member(profile_, keys::kCustomLightMode), keys::kCustomLightGroup);
    // An out-of-range group reads as 0 without correcting the profile. The test runs on the 64-bit
    // value, before narrowing could turn a huge number into a valid group.
    customLightGroup_ = group >= 0 && group < kCustomLightGroupCount ? static_cast<int>(group) : 0;
    return customLightGroup_;
}

bool CKeyboardProfiledata::SetCustomLightGroup(int group) {
    if (group < 0 || group >= kCustomLightGroupCount) {
        return false;
    }
    customLightGroup_ = group;
    json::ObjectMember(profile_, keys::kCustomLightMode)[keys::kCustomLightGroup] = group;
    return true;
}

// ---- mouse ----

std::vector<DpiStageRecord> CMouseProfiledata::GetDpiStages() {
    const std::vector<DpiStageRecord> stored = DecodeStages(profile_);
    // Overwrites by position. With five stages held and three in the profile, 0 to 2 are replaced
    // and 3 and 4 survive from earlier calls, so the result depends on the object's history as
    // well as on the profile.
    for (size_t j = 0; j < stored.size(); ++j) {
        if (j < dpiStages_.size()) {
            dpiStages_[j] = stored[j];
        } else {
            dpiStages_.push_back(stored[j]);
        }
    }
    const std::vector<DpiStageRecord> defaults = DecodeStages(DefaultEntry());
    // Fills each gap with the default of the same position: two stages held take defaults 2, 3 and
    // 4. A default list that is too short gives a default-constructed record, so the loop ends at
    // five in either case.
    while (dpiStages_.size() < kDpiStageCount) {
        const size_t j = dpiStages_.size();
        dpiStages_.push_back(j < defaults.size() ? defaults[j] : DpiStageRecord{});
    }
    // Comes after the padding so that the index is checked against the full list. GetActiveStage
    // returns only the held value, so GetDpiStages must run before it can reflect a newly loaded
    // profile.
    const int64_t active = IntMember(Member(profile_, keys::kDpiStages), keys::kActiveStage);
    activeStage_ = active >= 0 && static_cast<size_t>(active) < dpiStages_.size()
                       ? static_cast<int>(active)
                       : 0;
    return dpiStages_;
}

void CMouseProfiledata::SetDpiStages(const std::vector<DpiStageRecord>& stages) {
    // Stages past the fifth are dropped. A shorter list shrinks the held stages but leaves later
    // elements in the profile, so after setting three, the next GetDpiStages takes any stored
    // stages 3 and 4 from there.
    dpiStages_.assign(stages.begin(),
                      stages.begin() + static_cast<long>(std::min(stages.size(), kDpiStageCount)));
    Json::Value& list =
        json::ArrayMember(json::ObjectMember(profile_, keys::kDpiStages), keys::kStageList);
    for (size_t i = 0; i < dpiStages_.size(); ++i) {
        keys::WriteFields(json::ObjectElement(list, static_cast<Json::ArrayIndex>(i)),
                          keys::kDpiStageFields, dpiStages_[i]);
    }
}

bool CMouseProfiledata::SetActiveStage(int stage) {
    // Checked against the fixed count and not the held list, so a stage can be chosen before
    // GetDpiStages has filled that list.
    if (stage < 0 || static_cast<size_t>(stage) >= kDpiStageCount) {
        return false;
    }
    activeStage_ = stage;
    json::ObjectMember(profile_, keys::kDpiStages)[keys::kActiveStage] = stage;
    return true;
}

CMouseProfiledata::SystemStages CMouseProfiledata::GetSystemStages() {
    systemStages_ = keys::ReadWords(Member(profile_, keys::kSystemStages), keys::kMouseSystemWords);
    // The report rate stage only counts where its section exists.
    const Json::Value& report = Member(profile_, keys::kReportStages);
    if (report.isObject()) {
        // The value is cut to 16 bits and widened to unsigned before the shift, so it cannot reach
        // past the upper half or overflow a signed int. A stage of 3 adds 0x00030000.
        systemStages_[2] |= uint32_t{static_cast<uint16_t>(IntMember(report, keys::kReportStage))}
                            << 16;
    }
    return systemStages_;
}

void CMouseProfiledata::SetSystemStages(const SystemStages& w) {
    systemStages_ = w;
    keys::WriteWords(json::ObjectMember(profile_, keys::kSystemStages), keys::kMouseSystemWords, w);
    // Creates the report section when the profile has none, and from then on GetSystemStages
    // counts it. A word 2 of 0x00030001 stores 3 here.
    json::ObjectMember(profile_, keys::kReportStages)[keys::kReportStage] =
        static_cast<int>(w[2] >> 16);
}

std::vector<CorrectRecord> CMouseProfiledata::GetCorrectList() {
    const Json::Value& list = Member(profile_, keys::kCorrectInfo);
    // Entries past the limit are ignored on reading but stay in the profile. The held list is
    // rebuilt from nothing, unlike the merged mouse stages.
    const size_t count = std::min<size_t>(Size(list), kMaxCorrectEntries);
    correctList_.clear();
    for (size_t i = 0; i < count; ++i) {
        CorrectRecord r;
        keys::ReadFields(Element(list, static_cast<Json::ArrayIndex>(i)), keys::kCorrectFields, r);
        correctList_.push_back(std::move(r));
    }
    return correctList_;
}

// ---- headset ----

CHs6533Profiledata::SystemSetStages CHs6533Profiledata::GetSystemSetStages() {
    const Json::Value& s = Member(profile_, keys::kSystemSetStages);
    // Array positions and keys are paired by index alone, here and in the setter, so the key table
    // and the order documented for SystemSetStages must change together. An absent key reads as 0.
    for (size_t i = 0; i < systemSetStages_.size(); ++i) {
        systemSetStages_[i] = static_cast<int32_t>(IntMember(s, keys::kSystemSetStageKeys[i]));
    }
    return systemSetStages_;
}

void CHs6533Profiledata::SetSystemSetStages(const SystemSetStages& values) {
    systemSetStages_ = values;
    Json::Value& s = json::ObjectMember(profile_, keys::kSystemSetStages);
    for (size_t i = 0; i < values.size(); ++i) {
        s[keys::kSystemSetStageKeys[i]] = values[i];
    }
}

// The custom type is tested first because it would otherwise fall through to row 1. Type 12 gives
// 12, while 0, 14 and negative types give 1, so row 0 is not used by presets.
int CHs6533Profiledata::EqRow(int eqType) {
    if (eqType == kCustomEqType) {
        return -1;
    }
    return eqType >= 1 && eqType <= 12 ? eqType : 1;
}

std::vector<int> CHs6533Profiledata::ReadBands(const char* section, Json::ArrayIndex row) {
    const Json::Value& stored = Element(Member(profile_, section), row);
    // Only a row that is no array is filled in and stored. Within an existing row, absent bands
    // read as 0 and nothing is written.
    if (!stored.isArray()) {
        WriteBands(section, row, std::vector<int>(kEqBandCount, 0));
        return std::vector<int>(kEqBandCount, 0);
    }
    std::vector<int> bands(kEqBandCount, 0);
    for (size_t b = 0; b < kEqBandCount; ++b) {
        bands[b] = static_cast<int>(
            IntMember(Element(stored, static_cast<Json::ArrayIndex>(b)), keys::kBandValue));
    }
    return bands;
}

void CHs6533Profiledata::WriteBands(const char* section, Json::ArrayIndex row,
                                    const std::vector<int>& bands) {
    // Writing row 5 of an empty section leaves rows 0 to 4 null, and ReadBands later treats each
    // of those as absent.
    Json::Value& target = json::ArrayElement(json::ArrayMember(profile_, section), row);
    // Bands past the tenth are ignored, and a shorter vector leaves the remaining stored bands
    // unchanged.
    const size_t count = std::min(bands.size(), kEqBandCount);
    for (size_t b = 0; b < count; ++b) {
        json::ObjectElement(target, static_cast<Json::ArrayIndex>(b))[keys::kBandValue] = bands[b];
    }
}

std::vector<int> CHs6533Profiledata::GetEqBands(int eqType) {
    const int row = EqRow(eqType);
    // Must come before the cast, since ArrayIndex is unsigned and -1 would become a huge row
    // number.
    if (row < 0) {
        return {};
    }
    return ReadBands(keys::kEqBands, static_cast<Json::ArrayIndex>(row));
}

void CHs6533Profiledata::SetEqBands(int eqType, const std::vector<int>& bands) {
    const int row = EqRow(eqType);
    // The custom type is silently ignored; its curves are stored through SetCustomEqBands. Types
    // that fall back to row 1 overwrite that preset's bands.
    if (row >= 0) {
        WriteBands(keys::kEqBands, static_cast<Json::ArrayIndex>(row), bands);
    }
}

std::vector<std::string> CHs6533Profiledata::GetCustomEqNames() {
    const Json::Value& list = Member(profile_, keys::kCustomEqNames);
    const size_t count = std::min<size_t>(Size(list), kMaxCustomEqCount);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        // An entry without a usable name gives an empty string instead of being skipped, so later
        // names keep their positions.
        names.push_back(
            json::StringMember(Element(list, static_cast<Json::ArrayIndex>(i)), keys::kEqName));
    }
    return names;
}

void CHs6533Profiledata::SetCustomEqNames(const std::vector<std::string>& names) {
    // Builds a new list and replaces the old one whole, so a shorter list removes the surplus
    // names along with any other members the old items had.
    Json::Value list(Json::arrayValue);
    const size_t count = std::min<size_t>(names.size(), kMaxCustomEqCount);
    for (size_t i = 0; i < count; ++i) {
        Json::Value item(Json::objectValue);
        item[keys::kEqName] = names[i];
        list.append(item);
    }
    json::MemberSlot(profile_, keys::kCustomEqNames) = list;
}

std::vector<int> CHs6533Profiledata::GetCustomEqBands(int index) {
    if (index < 0 || index >= kMaxCustomEqCount) {
        // An invalid index gives ten zeros, so callers can rely on the length here, whereas
        // GetEqBands gives an empty vector for the custom type.
        return std::vector<int>(kEqBandCount, 0);
    }
    return ReadBands(keys::kCustomEqBands, static_cast<Json::ArrayIndex>(index));
}

void CHs6533Profiledata::SetCustomEqBands(int index, const std::vector<int>& bands) {
    if (index >= 0 && index < kMaxCustomEqCount) {
        WriteBands(keys::kCustomEqBands, static_cast<Json::ArrayIndex>(index), bands);
    }
}

}  // namespace m640::profiles
