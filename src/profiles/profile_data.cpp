/*
 * Keeps one device's JSON entry in memory and converts parts of it to and from typed records.
 * Loading copies the element at the device index out of a profile file, or falls back to the
 * cached default entry; getters and setters then work on that copy through the field tables, and
 * saving rereads the file and replaces just that element. Paths and device index must be set
 * before loading, since both loading and saving depend on them. Custom effect steps also need the
 * light configuration loaded and a lighting record read or set beforehand, because the selected
 * effect comes from that record.
 */
#include "profiles/profile_data.h"

#include <algorithm>

#include "platform/debug_log.h"
#include "profiles/json_value.h"
#include "profiles/profile_keys.h"

namespace m640::profiles {
namespace {

using json::AsInt;
using json::Element;
using json::IntMember;
using json::Member;
using json::Size;

// A key member, or the default entry's when the member is absent or not a
// number.
uint32_t KeyCode(const Json::Value& element, const Json::Value& fallback, const char* key) {
    const Json::Value& value = Member(element, key);
    // Booleans are accepted as numbers, so only other types and absent members take the default
    // entry's code.
    if (value.isNumeric() || value.isBool()) {
        return static_cast<uint32_t>(AsInt(value));
    }
    return static_cast<uint32_t>(IntMember(fallback, key));
}

void WriteKeyList(Json::Value& entry, const std::vector<KeyAssignItem>& items) {
    Json::Value& list = json::ArrayMember(entry, keys::kKeyList);
    // Entries past the given items keep what they held, and items past kMaxKeyCount are not
    // written: of 300 items the first 256 reach the JSON. The stored default assignments are not
    // touched.
    const size_t count = std::min(items.size(), kMaxKeyCount);
    for (size_t i = 0; i < count; ++i) {
        // A code with its top bit set is stored as a negative number, 0xFFFFFFFF as -1; the cast
        // to uint32_t in KeyCode undoes this on reading.
        json::ObjectElement(list, static_cast<Json::ArrayIndex>(i))[keys::kCurrentAssignment] =
            static_cast<int>(items[i].Current().Packed());
    }
}

// The slash stays on the result so a file name can be appended directly: "/dev/light.json" gives
// "/dev/". A bare file name gives an empty folder, which leaves the appended name relative.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void CBasicProfiledata::SetProfilePath(const std::string& path) {
    if (!path.empty()) {
        profilePath_ = path;
    }
}

void CBasicProfiledata::SetDefaultDataPath(const std::string& path) {
    // The cached default entry belongs to one path and one device index, so a change of either
    // drops it. Setting the same path again keeps the cache and does not reread the file.
    if (!path.empty() && path != defaultDataPath_) {
        defaultDataPath_ = path;
        defaultEntryLoaded_ = false;
    }
}

void CBasicProfiledata::SetConfigPath(const std::string& path) {
    configPath_ = path;
}

bool CBasicProfiledata::SetDeviceIndex(int index) {
    if (index < 0 || index > kMaxDeviceIndex) {
        return false;
    }
    if (index != deviceIndex_) {
        // The loaded entries still belong to the previous index. Load again before saving, or the
        // old device's entry is written into the new device's slot.
        deviceIndex_ = index;
        defaultEntryLoaded_ = false;
    }
    return true;
}

const Json::Value& CBasicProfiledata::DefaultEntry() {
    if (!defaultEntryLoaded_) {
        const Json::Value document = jsonFile_.Load(defaultDataPath_);
        const Json::Value& entry = Element(Member(document, keys::kDevices), deviceIndex_);
        // The entry is copied because the document it refers to ends with this block. A missing
        // entry is cached as null, so the file is not read again on each call.
        defaultEntry_ = entry.isObject() ? entry : Json::Value();
        defaultEntryLoaded_ = true;
    }
    return defaultEntry_;
}

// Decides whether a document can take this device's entry without overwriting something of another
// type. An absent array or a null element passes, as LoadEntry can fill it; {"Device": {}} is
// refused because the entries must form an array.
bool CBasicProfiledata::HasUsableShape(const Json::Value& document) const {
    const Json::Value& devices = Member(document, keys::kDevices);
    if (devices.isNull()) {
        return true;
    }
    if (!devices.isArray()) {
        return false;
    }
    const Json::Value& entry = Element(devices, deviceIndex_);
    return entry.isNull() || entry.isObject();
}

Json::Value CBasicProfiledata::LoadEntry(const std::string& path, Json::Value* target) {
    // The default-data file must never be written, so this path leaves before the code below that
    // can save.
    if (path.empty() || path == defaultDataPath_) {
        *target = DefaultEntry();
        return *target;
    }
    Json::Value document;
    const auto shape = [this](const Json::Value& d) { return HasUsableShape(d); };
    if (!jsonFile_.LoadForUpdate(path, &document, shape)) {
        // The unusable file stays where it is; work on the defaults in memory.
        *target = DefaultEntry();
        return *target;
    }
    const Json::Value& entry = Element(Member(document, keys::kDevices), deviceIndex_);
    if (entry.isObject()) {
        *target = entry;
        return *target;
    }
    *target = DefaultEntry();
    // Only this element is filled in, so entries of other devices in the same file survive. The
    // target already holds the defaults, whatever the outcome of the write.
    json::ElementSlot(json::ArrayMember(document, keys::kDevices), deviceIndex_) = *target;
    jsonFile_.Save(path, document);
    return *target;
}

// The path is not remembered. SaveProfile writes to the one given to SetProfilePath, so a caller
// that switches files has to set both.
Json::Value CBasicProfiledata::LoadProfile(const std::string& path) {
    return LoadEntry(path, &profile_);
}

Json::Value CBasicProfiledata::LoadOtherProfile(const std::string& path) {
    return LoadEntry(path, &otherProfile_);
}

bool CBasicProfiledata::SaveProfile() {
    return SaveDeviceEntry(profile_, profilePath_);
}

bool CBasicProfiledata::SaveDeviceEntry(const Json::Value& entry, const std::string& path) {
    if (path.empty() || path == defaultDataPath_) {
        return false;
    }
    Json::Value document;
    const auto shape = [this](const Json::Value& d) { return HasUsableShape(d); };
    // The file is read again at each save so that its other members and other devices' entries are
    // kept as they now stand on disk, not as they were when the profile was loaded.
    if (!jsonFile_.LoadForUpdate(path, &document, shape)) {
        return false;
    }
    json::ElementSlot(json::ArrayMember(document, keys::kDevices), deviceIndex_) = entry;
    return jsonFile_.Save(path, document);
}

bool CBasicProfiledata::SaveOtherProfile(const std::string& path) {
    return SaveDeviceEntry(otherProfile_, path);
}

bool CBasicProfiledata::WriteJsonFile(const Json::Value& value, const std::string& path) {
    return jsonFile_.Save(path, value);
}

LightInfoRecord CBasicProfiledata::GetLightInfo() {
    const Json::Value& s = Member(profile_, keys::kLightInfo);
    if (!s.isObject()) {
        // The record is remembered even when the section is absent, because GetEffectSteps takes
        // its selected effect from it.
        lightInfo_ = lightInfoFallback_;
        return lightInfo_;
    }
    LightInfoRecord r;
    keys::ReadFields(s, keys::kLightInfoFields, r);
    lightInfo_ = r;
    return r;
}

void CBasicProfiledata::SetLightInfo(const LightInfoRecord& r) {
    // Updating the remembered record along with the JSON lets GetEffectSteps follow the new
    // selection without a GetLightInfo in between.
    lightInfo_ = r;
    keys::WriteFields(json::ObjectMember(profile_, keys::kLightInfo), keys::kLightInfoFields, r);
}

AudioLightRecord CBasicProfiledata::GetAudioLightInfo() {
    const Json::Value& s = Member(profile_, keys::kAudioLightInfo);
    AudioLightRecord r;
    if (s.isObject()) {
        keys::ReadFields(s, keys::kAudioLightFields, r);
        // The edited colour always starts as the foreground.
        r.colorTypeFlags = 1;
    }
    audioLightInfo_ = r;
    return r;
}

void CBasicProfiledata::SetAudioLightInfo(const AudioLightRecord& r) {
    audioLightInfo_ = r;
    keys::WriteFields(json::ObjectMember(profile_, keys::kAudioLightInfo), keys::kAudioLightFields,
                      r);
}

std::vector<LightListRecord> CBasicProfiledata::GetLightList() {
    const Json::Value& list = Member(profile_, keys::kLightList);
    lightList_.assign(std::min<size_t>(Size(list), kMaxLightListLength), LightListRecord{});
    for (size_t i = 0; i < lightList_.size(); ++i) {
        const Json::Value& e = Element(list, static_cast<Json::ArrayIndex>(i));
        // A bad element keeps its place as an initial record without the valid mark; dropping it
        // would shift the later records to wrong positions.
        if (!e.isObject()) {
            continue;
        }
        LightListRecord& r = lightList_[i];
        keys::ReadFields(e, keys::kLightListFields, r);
        r.valid = 1;
    }
    return lightList_;
}

Json::Value CBasicProfiledata::LoadLightConfig(const std::string& path) {
    // Only the content is kept. GetEffectSteps finds the effect's folder from SetConfigPath, so
    // that has to be called as well.
    lightConfig_ = jsonFile_.Load(path);
    return lightConfig_;
}

std::vector<EffectStepRecord> CBasicProfiledata::GetEffectSteps() {
    // Both are cleared first, so each early return below hands back an empty list and no problem
    // from an earlier call remains.
    effectSteps_.clear();
    effectStepsProblem_.clear();
    const int effect = lightInfo_.selectItem;
    if (lightConfig_.isNull() || effect < builtinEffectCount_ || configPath_.empty()) {
        return effectSteps_;
    }
    // Custom effects are numbered after the built-in ones, so the built-in count is subtracted.
    // With the count at 0, effect 3 on device 1 reads element 3 of the second device's list.
    const Json::Value& custom =
        Element(Element(Member(lightConfig_, keys::kConfigEffects), deviceIndex_),
                static_cast<Json::ArrayIndex>(effect - builtinEffectCount_));
    const std::string guid = json::StringMember(custom, keys::kEffectGuid);
    // Other tools name their effects by braced GUIDs, this one by time names:
    // any name that cannot leave the device folder is taken.
    if (!IsSafeFileStem(guid)) {
        return EffectStepsFailed("custom effect " + std::to_string(effect) + " of " + configPath_ +
                                 (guid.empty() ? std::string(" names no effect file")
                                               : " has a Guid that is not a usable file name"));
    }
    // The effect file lives in the device folder, beside the configuration.
    const std::string path = FolderOf(configPath_) + guid + ".light";
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document = jsonFile_.Load(path, &status);
    const Json::Value& steps = Member(document, keys::kEffectSteps);
    if (status != JsonFileStatus::kOk || !steps.isArray()) {
        // The load status is tested first; the last text applies only when the file was read but
        // its step member is not an array.
        const char* why = status == JsonFileStatus::kMissing      ? "is missing"
                          : status == JsonFileStatus::kUnparsable ? "is not valid JSON"
                          : status != JsonFileStatus::kOk         ? "cannot be read"
                                                                  : "holds no step list";
        return EffectStepsFailed("the custom effect file " + path + " " + why);
    }
    const size_t count = std::min<size_t>(Size(steps), kMaxEffectSteps);
    for (size_t i = 0; i < count; ++i) {
        const Json::Value& e = Element(steps, static_cast<Json::ArrayIndex>(i));
        EffectStepRecord r;
        keys::ReadFields(e, keys::kEffectStepFields, r);
        effectSteps_.push_back(r);
    }
    return effectSteps_;
}

std::vector<EffectStepRecord> CBasicProfiledata::EffectStepsFailed(std::string problem) {
    // The effect then shows no steps; the user hears why.
    effectStepsProblem_ = std::move(problem);
    debuglog::Warn(effectStepsProblem_ + "; the effect shows nothing");
    // GetEffectSteps has already cleared this list, so the caller receives an empty one.
    return effectSteps_;
}

std::vector<KeyAssignItem> CBasicProfiledata::DecodeKeyList(const Json::Value& entry) {
    const Json::Value& list = Member(entry, keys::kKeyList);
    const Json::Value& defaults = Member(DefaultEntry(), keys::kKeyList);
    // The longer list sets the length, up to kMaxKeyCount: 100 stored keys against 104 defaults
    // give 104 items, the last four wholly from the defaults.
    const size_t count = std::min<size_t>(std::max(Size(list), Size(defaults)), kMaxKeyCount);
    std::vector<KeyAssignItem> items(count);
    for (size_t i = 0; i < count; ++i) {
        const auto index = static_cast<Json::ArrayIndex>(i);
        const Json::Value& e = Element(list, index);
        const Json::Value& d = Element(defaults, index);
        const auto key = static_cast<uint16_t>(i);
        // The element's position is its key number. Current and default codes fall back
        // separately, so an element with only a current assignment keeps it and borrows just the
        // default one.
        items[i].Current() = KeyFunction::FromPacked(key, KeyCode(e, d, keys::kCurrentAssignment));
        items[i].Default() = KeyFunction::FromPacked(key, KeyCode(e, d, keys::kDefaultAssignment));
    }
    return items;
}

std::vector<KeyAssignItem> CBasicProfiledata::GetKeyList() {
    keyList_ = DecodeKeyList(profile_);
    return keyList_;
}

void CBasicProfiledata::SetKeyList(const std::vector<KeyAssignItem>& items) {
    // This copy holds the items as given, while the JSON receives only their current assignments.
    // The next GetKeyList decodes the JSON again and replaces the copy.
    keyList_ = items;
    WriteKeyList(profile_, items);
}

std::vector<KeyAssignItem> CBasicProfiledata::GetOtherKeyList() {
    // The other profile belongs to the same device, so its gaps are filled from the same default
    // entry.
    otherKeyList_ = DecodeKeyList(otherProfile_);
    return otherKeyList_;
}

void CBasicProfiledata::SetOtherKeyList(const std::vector<KeyAssignItem>& items) {
    otherKeyList_ = items;
    // Changes the other entry in memory only; SaveOtherProfile has to follow, as SaveProfile does
    // not cover it.
    WriteKeyList(otherProfile_, items);
}

}  // namespace m640::profiles
