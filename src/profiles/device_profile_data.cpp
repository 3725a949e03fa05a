#include "profiles/device_profile_data.h"

#include <algorithm>

#include "profiles/json_value.h"

namespace m640::profiles {
namespace {

using json::Element;
using json::IntMember;
using json::Member;
using json::Size;

uint16_t Low(uint32_t word) {
    return static_cast<uint16_t>(word);
}
uint16_t High(uint32_t word) {
    return static_cast<uint16_t>(word >> 16);
}

uint32_t Halves(const Json::Value& object, const char* low, const char* high) {
    return uint32_t{static_cast<uint16_t>(IntMember(object, low))} |
           uint32_t{static_cast<uint16_t>(IntMember(object, high))} << 16;
}

void WriteColor(Json::Value& e, uint32_t color) {
    e["Red"] = static_cast<int>(color & 0xFF);
    e["Green"] = static_cast<int>((color >> 8) & 0xFF);
    e["Blue"] = static_cast<int>((color >> 16) & 0xFF);
    e["Alpha"] = static_cast<int>(color >> 24);
}

constexpr const char* kSystemSetStageNames[] = {
    "MagicEnable", "MagicType",  "EqType",           "CustomEqSeletIndex",
    "MicInSelect", "MicInValue", "MicMoniterSelect", "MicMoniterValue"};

DpiStageRecord DecodeStage(const Json::Value& e) {
    DpiStageRecord r;
    r.enabled = static_cast<uint8_t>(IntMember(e, "StageActive"));
    r.separateXY = static_cast<uint8_t>(IntMember(e, "StageXY"));
    r.dpiX = static_cast<uint16_t>(IntMember(e, "StageDPIX"));
    r.dpiY = static_cast<uint16_t>(IntMember(e, "StageDPIY"));
    r.red = static_cast<uint8_t>(IntMember(e, "StageColorR"));
    r.green = static_cast<uint8_t>(IntMember(e, "StageColorG"));
    r.blue = static_cast<uint8_t>(IntMember(e, "StageColorB"));
    return r;
}

std::vector<DpiStageRecord> DecodeStages(const Json::Value& entry) {
    const Json::Value& list = Member(Member(entry, "DPIStages"), "StageDPIs");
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
    const Json::Value& s = Member(profile_, "SystemStages");
    systemStages_ = {Halves(s, "Repeat", "RepeatDelay"), Halves(s, "Key6Flag", "PollingRate"),
                     Halves(s, "WFlag", "WinFlag"),
                     static_cast<uint16_t>(IntMember(s, "KeyShake"))};
    return systemStages_;
}

void CKeyboardProfiledata::SetSystemStages(const SystemStages& w) {
    systemStages_ = w;
    Json::Value& s = json::ObjectMember(profile_, "SystemStages");
    s["Repeat"] = Low(w[0]);
    s["RepeatDelay"] = High(w[0]);
    s["Key6Flag"] = Low(w[1]);
    s["PollingRate"] = High(w[1]);
    s["WFlag"] = Low(w[2]);
    s["WinFlag"] = High(w[2]);
    s["KeyShake"] = Low(w[3]);
}

int CKeyboardProfiledata::GetFrameIntervalTime() {
    return static_cast<int>(IntMember(profile_, "FrameIntervalTime"));
}

void CKeyboardProfiledata::SetFrameIntervalTime(int milliseconds) {
    json::MemberSlot(profile_, "FrameIntervalTime") = milliseconds;
}

void CKeyboardProfiledata::SetDefaultMainPage(int page) {
    json::MemberSlot(profile_, "Default_Main_page") = page;
}

Json::Value& CKeyboardProfiledata::ColorRow(int group) {
    return json::ArrayElement(
        json::ArrayMember(json::ObjectMember(profile_, "CustomLightMode"), "LightColorInfo"),
        static_cast<Json::ArrayIndex>(group));
}

std::vector<uint32_t> CKeyboardProfiledata::GetCustomLightColors(int group, int count) {
    const bool valid = group >= 0 && group < kCustomLightGroupCount && count >= 0 &&
                       static_cast<size_t>(count) <= kMaxKeyCount;
    customLightColors_.assign(valid ? static_cast<size_t>(count) : 0, 0);
    if (!valid) {
        return customLightColors_;
    }
    const Json::Value& stored =
        Element(Member(Member(profile_, "CustomLightMode"), "LightColorInfo"),
                static_cast<Json::ArrayIndex>(group));
    const Json::Value& row = stored.isArray() ? stored : ColorRow(group);
    for (size_t i = 0; i < customLightColors_.size(); ++i) {
        const auto index = static_cast<Json::ArrayIndex>(i);
        const Json::Value& e = Element(row, index);
        if (e.isObject()) {
            customLightColors_[i] = PackColor(static_cast<uint8_t>(IntMember(e, "Red")),
                                              static_cast<uint8_t>(IntMember(e, "Green")),
                                              static_cast<uint8_t>(IntMember(e, "Blue")),
                                              static_cast<uint8_t>(IntMember(e, "Alpha")));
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
    const size_t count = std::min(colors.size(), kMaxKeyCount);
    for (size_t i = 0; i < count; ++i) {
        WriteColor(json::ObjectElement(row, static_cast<Json::ArrayIndex>(i)), colors[i]);
    }
    return true;
}

int CKeyboardProfiledata::GetCustomLightGroup() {
    const int64_t group =
        IntMember(Member(profile_, "CustomLightMode"), "CustomLightModeGroupIndex");
    customLightGroup_ = group >= 0 && group < kCustomLightGroupCount ? static_cast<int>(group) : 0;
    return customLightGroup_;
}

bool CKeyboardProfiledata::SetCustomLightGroup(int group) {
    if (group < 0 || group >= kCustomLightGroupCount) {
        return false;
    }
    customLightGroup_ = group;
    json::ObjectMember(profile_, "CustomLightMode")["CustomLightModeGroupIndex"] = group;
    return true;
}

// ---- mouse ----

std::vector<DpiStageRecord> CMouseProfiledata::GetDpiStages() {
    const std::vector<DpiStageRecord> stored = DecodeStages(profile_);
    for (size_t j = 0; j < stored.size(); ++j) {
        if (j < dpiStages_.size()) {
            dpiStages_[j] = stored[j];
        } else {
            dpiStages_.push_back(stored[j]);
        }
    }
    const std::vector<DpiStageRecord> defaults = DecodeStages(DefaultEntry());
    while (dpiStages_.size() < kDpiStageCount) {
        const size_t j = dpiStages_.size();
        dpiStages_.push_back(j < defaults.size() ? defaults[j] : DpiStageRecord{});
    }
    const int64_t active = IntMember(Member(profile_, "DPIStages"), "StageActive");
    activeStage_ = active >= 0 && static_cast<size_t>(active) < dpiStages_.size()
                       ? static_cast<int>(active)
                       : 0;
    return dpiStages_;
}

void CMouseProfiledata::SetDpiStages(const std::vector<DpiStageRecord>& stages) {
    dpiStages_.assign(stages.begin(),
                      stages.begin() + static_cast<long>(std::min(stages.size(), kDpiStageCount)));
    Json::Value& list = json::ArrayMember(json::ObjectMember(profile_, "DPIStages"), "StageDPIs");
    for (size_t i = 0; i < dpiStages_.size(); ++i) {
        const DpiStageRecord& r = dpiStages_[i];
        Json::Value& e = json::ObjectElement(list, static_cast<Json::ArrayIndex>(i));
        e["StageActive"] = r.enabled;
        e["StageXY"] = r.separateXY;
        e["StageDPIX"] = r.dpiX;
        e["StageDPIY"] = r.dpiY;
        e["StageColorR"] = r.red;
        e["StageColorG"] = r.green;
        e["StageColorB"] = r.blue;
    }
}

bool CMouseProfiledata::SetActiveStage(int stage) {
    if (stage < 0 || static_cast<size_t>(stage) >= kDpiStageCount) {
        return false;
    }
    activeStage_ = stage;
    json::ObjectMember(profile_, "DPIStages")["StageActive"] = stage;
    return true;
}

CMouseProfiledata::SystemStages CMouseProfiledata::GetSystemStages() {
    const Json::Value& s = Member(profile_, "SystemStages");
    const Json::Value& report = Member(profile_, "ReportStages");
    uint32_t word2 = static_cast<uint16_t>(IntMember(s, "WheelScorlllinse"));
    if (report.isObject()) {
        word2 |= uint32_t{static_cast<uint16_t>(IntMember(report, "StageActive"))} << 16;
    }
    systemStages_ = {Halves(s, "DoubleClickTime", "MouseSpeed"),
                     Halves(s, "PointerPrecision", "ScorllPage"), word2};
    return systemStages_;
}

void CMouseProfiledata::SetSystemStages(const SystemStages& w) {
    systemStages_ = w;
    Json::Value& s = json::ObjectMember(profile_, "SystemStages");
    s["DoubleClickTime"] = Low(w[0]);
    s["MouseSpeed"] = High(w[0]);
    s["PointerPrecision"] = Low(w[1]);
    s["ScorllPage"] = High(w[1]);
    s["WheelScorlllinse"] = Low(w[2]);
    json::ObjectMember(profile_, "ReportStages")["StageActive"] = High(w[2]);
}

std::vector<CorrectRecord> CMouseProfiledata::GetCorrectList() {
    const Json::Value& list = Member(profile_, "CorrectInfo");
    const size_t count = std::min<size_t>(Size(list), kMaxCorrectEntries);
    correctList_.clear();
    for (size_t i = 0; i < count; ++i) {
        const Json::Value& e = Element(list, static_cast<Json::ArrayIndex>(i));
        correctList_.push_back({static_cast<uint8_t>(IntMember(e, "CorrectPixThresh")),
                                static_cast<uint8_t>(IntMember(e, "CorrectMinSq")),
                                static_cast<uint8_t>(IntMember(e, "CorrectSelect")),
                                json::StringMember(e, "CorrectName")});
    }
    return correctList_;
}

// ---- headset ----

CHs6533Profiledata::SystemSetStages CHs6533Profiledata::GetSystemSetStages() {
    const Json::Value& s = Member(profile_, "SystemSetStages");
    for (size_t i = 0; i < systemSetStages_.size(); ++i) {
        systemSetStages_[i] = static_cast<int32_t>(IntMember(s, kSystemSetStageNames[i]));
    }
    return systemSetStages_;
}

void CHs6533Profiledata::SetSystemSetStages(const SystemSetStages& values) {
    systemSetStages_ = values;
    Json::Value& s = json::ObjectMember(profile_, "SystemSetStages");
    for (size_t i = 0; i < values.size(); ++i) {
        s[kSystemSetStageNames[i]] = values[i];
    }
}

int CHs6533Profiledata::EqRow(int eqType) {
    if (eqType == kCustomEqType) {
        return -1;
    }
    return eqType >= 1 && eqType <= 12 ? eqType : 1;
}

std::vector<int> CHs6533Profiledata::ReadBands(const char* section, Json::ArrayIndex row) {
    const Json::Value& stored = Element(Member(profile_, section), row);
    if (!stored.isArray()) {
        WriteBands(section, row, std::vector<int>(kEqBandCount, 0));
        return std::vector<int>(kEqBandCount, 0);
    }
    std::vector<int> bands(kEqBandCount, 0);
    for (size_t b = 0; b < kEqBandCount; ++b) {
        bands[b] =
            static_cast<int>(IntMember(Element(stored, static_cast<Json::ArrayIndex>(b)), "value"));
    }
    return bands;
}

void CHs6533Profiledata::WriteBands(const char* section, Json::ArrayIndex row,
                                    const std::vector<int>& bands) {
    Json::Value& target = json::ArrayElement(json::ArrayMember(profile_, section), row);
    const size_t count = std::min(bands.size(), kEqBandCount);
    for (size_t b = 0; b < count; ++b) {
        json::ObjectElement(target, static_cast<Json::ArrayIndex>(b))["value"] = bands[b];
    }
}

std::vector<int> CHs6533Profiledata::GetEqBands(int eqType) {
    const int row = EqRow(eqType);
    if (row < 0) {
        return {};
    }
    return ReadBands("EQHzValueInfo", static_cast<Json::ArrayIndex>(row));
}

void CHs6533Profiledata::SetEqBands(int eqType, const std::vector<int>& bands) {
    const int row = EqRow(eqType);
    if (row >= 0) {
        WriteBands("EQHzValueInfo", static_cast<Json::ArrayIndex>(row), bands);
    }
}

std::vector<std::string> CHs6533Profiledata::GetCustomEqNames() {
    const Json::Value& list = Member(profile_, "CustomEQNameInfo");
    const size_t count = std::min<size_t>(Size(list), kMaxCustomEqCount);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        names.push_back(
            json::StringMember(Element(list, static_cast<Json::ArrayIndex>(i)), "Name"));
    }
    return names;
}

void CHs6533Profiledata::SetCustomEqNames(const std::vector<std::string>& names) {
    Json::Value list(Json::arrayValue);
    const size_t count = std::min<size_t>(names.size(), kMaxCustomEqCount);
    for (size_t i = 0; i < count; ++i) {
        Json::Value item(Json::objectValue);
        item["Name"] = names[i];
        list.append(item);
    }
    json::MemberSlot(profile_, "CustomEQNameInfo") = list;
}

std::vector<int> CHs6533Profiledata::GetCustomEqBands(int index) {
    if (index < 0 || index >= kMaxCustomEqCount) {
        return std::vector<int>(kEqBandCount, 0);
    }
    return ReadBands("CustomEQHzValueInfo", static_cast<Json::ArrayIndex>(index));
}

void CHs6533Profiledata::SetCustomEqBands(int index, const std::vector<int>& bands) {
    if (index >= 0 && index < kMaxCustomEqCount) {
        WriteBands("CustomEQHzValueInfo", static_cast<Json::ArrayIndex>(index), bands);
    }
}

}  // namespace m640::profiles
