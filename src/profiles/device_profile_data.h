// The profile data of the keyboard, the mouse and the headset. The mouse pad
// uses a plain CBasicProfiledata.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "profiles/profile_data.h"

namespace m640::profiles {

inline constexpr int kCustomLightGroupCount = 256;
inline constexpr size_t kDpiStageCount = 5;
inline constexpr size_t kMaxCorrectEntries = 64;
inline constexpr size_t kEqBandCount = 10;
inline constexpr int kCustomEqType = 13;
inline constexpr int kMaxCustomEqCount = 20;

class CKeyboardProfiledata : public CBasicProfiledata {
  public:
    // Word 0: Repeat | RepeatDelay << 16; word 1: Key6Flag | PollingRate << 16;
    // word 2: WFlag | WinFlag << 16; word 3: KeyShake.
    using SystemStages = std::array<uint32_t, 4>;

    SystemStages GetSystemStages();
    void SetSystemStages(const SystemStages& words);
    int GetFrameIntervalTime();
    void SetFrameIntervalTime(int milliseconds);
    void SetDefaultMainPage(int page);

    // Colours of custom group `group` (0 to kCustomLightGroupCount - 1) for
    // `count` keys; a missing group or colour is written into the profile as
    // zeros. An invalid group or count reads as zeros and writes nothing.
    std::vector<uint32_t> GetCustomLightColors(int group, int count);
    // False (nothing written) for an invalid group.
    bool SetCustomLightColors(const std::vector<uint32_t>& colors, int group);
    int GetCustomLightGroup();
    bool SetCustomLightGroup(int group);

  private:
    // Writable colour array of a group (made an array when it is not one).
    Json::Value& ColorRow(int group);

    SystemStages systemStages_{};
    std::vector<uint32_t> customLightColors_;
    int customLightGroup_ = 0;
};

class CMouseProfiledata : public CBasicProfiledata {
  public:
    // Word 0: DoubleClickTime | MouseSpeed << 16; word 1: PointerPrecision |
    // ScorllPage << 16; word 2: WheelScorlllinse | report rate stage << 16.
    using SystemStages = std::array<uint32_t, 3>;

    // The file's stages merged into the stages held: stage j of the file
    // replaces stage j, later held stages stay; then padded from the default
    // data to five stages. Reads the active stage too (0 when out of range).
    std::vector<DpiStageRecord> GetDpiStages();
    void SetDpiStages(const std::vector<DpiStageRecord>& stages);
    int GetActiveStage() const { return activeStage_; }
    // False (nothing changed) outside 0 to kDpiStageCount - 1.
    bool SetActiveStage(int stage);
    SystemStages GetSystemStages();
    void SetSystemStages(const SystemStages& words);
    std::vector<CorrectRecord> GetCorrectList();

  private:
    std::vector<DpiStageRecord> dpiStages_;
    int activeStage_ = 0;
    SystemStages systemStages_{};
    std::vector<CorrectRecord> correctList_;
};

class CHs6533Profiledata : public CBasicProfiledata {
  public:
    // MagicEnable, MagicType, EqType, CustomEqSeletIndex, MicInSelect,
    // MicInValue, MicMoniterSelect, MicMoniterValue.
    using SystemSetStages = std::array<int32_t, 8>;

    SystemSetStages GetSystemSetStages();
    void SetSystemSetStages(const SystemSetStages& values);

    // Bands of preset equaliser `eqType`: row eqType for 1 to 12, row 1 for 0
    // and anything above 13; type 13 (custom) has no row and gives no bands.
    // A missing row is written into the profile as ten zeros.
    std::vector<int> GetEqBands(int eqType);
    void SetEqBands(int eqType, const std::vector<int>& bands);
    std::vector<std::string> GetCustomEqNames();
    void SetCustomEqNames(const std::vector<std::string>& names);
    // Custom curve `index`, 0 to kMaxCustomEqCount - 1; any other index reads
    // as ten zeros and writes nothing.
    std::vector<int> GetCustomEqBands(int index);
    void SetCustomEqBands(int index, const std::vector<int>& bands);

    // The preset row used for an equaliser type, -1 for the custom type.
    static int EqRow(int eqType);

  private:
    std::vector<int> ReadBands(const char* section, Json::ArrayIndex row);
    void WriteBands(const char* section, Json::ArrayIndex row, const std::vector<int>& bands);

    SystemSetStages systemSetStages_{};
};

}  // namespace m640::profiles
