// The headset page's settings as the user changes them: the equaliser's
// presets and named custom curves, the microphone and its monitoring, and
// the voice changer. Each change goes to the audio library and into the
// profile; what the page shows is HeadsetView. A write the library refuses
// leaves the profile and the view as they were.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "devices/headset/headset_audio.h"

namespace m640::devices::headset {

inline constexpr int kPresetCount = 12;
inline constexpr int kCustomEq = profiles::kCustomEqType;  // 13

// The band values of the twelve built-in presets, for profiles that lack them.
const std::array<std::array<int, profiles::kEqBandCount>, kPresetCount>& PresetBands();

struct HeadsetView {
    SystemSetStages stages{};
    std::array<int, profiles::kEqBandCount> sliders{};
    std::vector<std::string> curves;  // the custom curves' names
    int curve = -1;                   // the one the combo shows, -1 none
    bool customLayout = false;        // the custom curve controls are usable
};

class HeadsetSettings {
  public:
    // `audio` may be unusable (no library): the settings still change in the
    // profile as far as they do not need it.
    HeadsetSettings(profiles::CHs6533Profiledata& profile, HeadsetAudio& audio)
        : profile_(profile), audio_(audio) {}

    // The view of the profile as stored (after a profile was loaded),
    // with what the headset reports now where it can (`readDevice`).
    const HeadsetView& Load(bool readDevice);
    const HeadsetView& View() const { return view_; }

    // Each returns true when the profile changed and must be saved.
    bool SelectPreset(int preset);  // 1-12; 13 the custom curves; 0 nothing
    bool MoveBand(int band, int value);
    bool SelectCurve(int index);
    enum class SaveResult { kRefused = -1, kDuplicate = 0, kSaved = 1 };
    // `name` empty overwrites the selected curve; else a new curve (at most
    // 20, names unique whatever their letter case).
    SaveResult SaveCurve(const std::string& name);
    // The selected curve under a new name (refused when empty, or when
    // another curve has it).
    SaveResult RenameCurve(const std::string& name);
    bool DeleteCurve();
    bool SetMicLevel(int level);
    bool ToggleMicMute();
    bool SetMonitorLevel(int level);
    bool ToggleMonitorMute();
    bool SetVoiceChanger(bool on);
    bool SetVoice(int voice);  // 1-4; 0 ignored

  private:
    void Store();
    void ShowCurves();
    bool ApplyBands(const std::vector<int>& bands);
    bool NameTaken(const std::string& name, int except) const;

    profiles::CHs6533Profiledata& profile_;
    HeadsetAudio& audio_;
    HeadsetView view_;
};

}  // namespace m640::devices::headset
