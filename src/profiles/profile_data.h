// CBasicProfiledata: one device's entry of its current profile file, with
// typed get and set operations over it. The object only reads and writes JSON
// and hands records to the device layer; it knows nothing about HID.
//
// The working copy `profile` is changed in memory by the setters; nothing
// reaches the disk until SaveProfile, SaveDeviceEntry, SaveOtherProfile or
// WriteJsonFile is called. Every read is type-checked: a member of the wrong
// type reads as its default, an index out of range is refused.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "profiles/json_file.h"
#include "profiles/profile_records.h"

namespace m640::profiles {

// Limits on counts and indices read from files or passed by callers.
inline constexpr int kMaxDeviceIndex = 7;
inline constexpr size_t kMaxKeyCount = 256;
inline constexpr size_t kMaxLightListLength = 256;
inline constexpr size_t kMaxEffectSteps = 1024;

class CBasicProfiledata {
  public:
    CBasicProfiledata() = default;
    virtual ~CBasicProfiledata() = default;
    CBasicProfiledata(const CBasicProfiledata&) = delete;
    CBasicProfiledata& operator=(const CBasicProfiledata&) = delete;

    // Empty paths are ignored by the first two.
    void SetProfilePath(const std::string& path);
    void SetDefaultDataPath(const std::string& path);
    void SetConfigPath(const std::string& path);
    const std::string& GetProfilePath() const { return profilePath_; }
    const std::string& GetDefaultDataPath() const { return defaultDataPath_; }
    const std::string& GetConfigPath() const { return configPath_; }
    // Index into the file's "Device" array, 0 to kMaxDeviceIndex; false (and
    // no change) for any other value.
    bool SetDeviceIndex(int index);
    int GetDeviceIndex() const { return deviceIndex_; }

    // Takes element `deviceIndex` of the file's "Device" array as `profile`
    // and returns a copy. When the file lacks a usable entry, the default-data
    // entry is put in its place and the file written (other members kept; an
    // unparsable or foreign-shaped file is first kept aside as "NAME.bad").
    // The default-data file itself is only ever read.
    Json::Value LoadProfile(const std::string& path);
    // The same for `otherProfile`, another profile file of the device.
    Json::Value LoadOtherProfile(const std::string& path);

    // Save the entry into a profile file, keeping every other member of it.
    // All return false when nothing was written.
    virtual bool SaveProfile();
    virtual bool SaveDeviceEntry(const Json::Value& entry, const std::string& path);
    virtual bool SaveOtherProfile(const std::string& path);
    // Writes the value unchanged (no "Device" wrapping).
    virtual bool WriteJsonFile(const Json::Value& value, const std::string& path);

    LightInfoRecord GetLightInfo();
    void SetLightInfo(const LightInfoRecord& record);
    AudioLightRecord GetAudioLightInfo();
    void SetAudioLightInfo(const AudioLightRecord& record);
    std::vector<LightListRecord> GetLightList();

    // The light configuration file, read only.
    Json::Value LoadLightConfig(const std::string& path);
    // Steps of the custom effect selected in the last lighting record; the
    // effect file is "<Guid>.light" in the device folder, beside the light
    // configuration file. A Guid is any IsSafeFileStem name.
    std::vector<EffectStepRecord> GetEffectSteps();
    // Why the last GetEffectSteps found no effect file to read (also written
    // as a warning); empty when it read one or needed none.
    const std::string& EffectStepsProblem() const { return effectStepsProblem_; }

    // Key assignments; lists shorter than the default data's are padded from
    // it, and a key member of the wrong type reads as the default's.
    std::vector<KeyAssignItem> GetKeyList();
    // Writes the current assignment of every item at its position.
    void SetKeyList(const std::vector<KeyAssignItem>& items);
    std::vector<KeyAssignItem> GetOtherKeyList();
    void SetOtherKeyList(const std::vector<KeyAssignItem>& items);

    const Json::Value& Profile() const { return profile_; }
    const Json::Value& OtherProfile() const { return otherProfile_; }

  protected:
    // This device's entry of the default-data file (null when there is none),
    // read once per path and index.
    const Json::Value& DefaultEntry();

    CJsonFile jsonFile_;
    Json::Value profile_;
    Json::Value otherProfile_;
    int deviceIndex_ = 0;

  private:
    Json::Value LoadEntry(const std::string& path, Json::Value* target);
    bool HasUsableShape(const Json::Value& document) const;
    std::vector<EffectStepRecord> EffectStepsFailed(std::string problem);
    std::vector<KeyAssignItem> DecodeKeyList(const Json::Value& entry);

    std::string profilePath_;
    std::string defaultDataPath_;
    std::string configPath_;
    const int builtinEffectCount_ = 0;
    LightInfoRecord lightInfo_;
    const LightInfoRecord lightInfoFallback_{};
    AudioLightRecord audioLightInfo_;
    std::vector<LightListRecord> lightList_;
    std::vector<EffectStepRecord> effectSteps_;
    std::string effectStepsProblem_;
    Json::Value lightConfig_;
    std::vector<KeyAssignItem> keyList_;
    std::vector<KeyAssignItem> otherKeyList_;
    Json::Value defaultEntry_;
    bool defaultEntryLoaded_ = false;
};

}  // namespace m640::profiles
