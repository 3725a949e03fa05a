// The headset's device object: its page (lights, audio, voice changer,
// surround) and its connection. Its lighting record and power status travel
// over HID as the mouse pad's do; its audio settings go through the audio
// library ("SDK/osConfLib.so"), opened when the headset first connects.
#pragma once

#include <memory>
#include <string>

#include "devices/headset/conf_lib.h"
#include "devices/headset/headset_audio.h"
#include "devices/headset/headset_panels.h"
#include "devices/headset/headset_settings.h"
#include "devices/mousepad/pad_device.h"

namespace m640::devices {

class CVarkonHS6533Device : public CVarkonMousePadDevice {
  public:
    CVarkonHS6533Device();
    ~CVarkonHS6533Device() override;
    QString GetClass() const override { return QStringLiteral("VarkonHS6533Device"); }

    void BindPictureControls() override;
    void LoadFromDevice() override;
    int LoadProfile() override;
    void RefreshPage() override;
    void SwitchProfile(std::function<void(int)> done) override;

    // The page's audio controls (window thread). Each writes through the
    // library, stores and saves the profile on success, and shows the
    // result (the old state when the headset refused).
    void SelectEqPreset(int preset);
    void EqBandChanged(int band, int value);
    void SelectCustomCurve(int index);
    // -1 refused, 0 a duplicate name ("message_text_5"), 1 saved.
    int SaveCustomCurve();
    // The selected curve under the name typed; the same answers.
    int RenameCustomCurve();
    void DeleteCustomCurve();
    void ToggleMicMute();
    void SetMicLevel(int level);
    void ToggleMonitorMute();
    void SetMonitorLevel(int level);
    void SetVoiceChanger(bool on);
    void SelectVoice(int voice);
    void SetSurround(bool on);

    // Opens the library (once) and reads the headset's state. Tests call it
    // with a library of their own.
    void OpenAudio();
    headset::ConfLib& Library() { return library_; }
    const headset::HeadsetAudio& Audio() const { return audio_; }
    const headset::HeadsetView& View() const { return settings_->View(); }
    // The reason the audio controls are disabled, a text identifier; empty
    // when the library serves the headset.
    const std::string& AudioProblem() const { return problem_; }

  private:
    headset::HeadsetSettings& Settings() { return *settings_; }
    void ShowAudio();
    void ShowSurround();
    void Changed(bool saved);

    headset::ConfLib library_;
    headset::HeadsetAudio audio_{library_};
    std::unique_ptr<headset::HeadsetSettings> settings_;
    bool audioOpened_ = false;
    std::string problem_ = "hs_audio_not_open";
    IHeadsetAudioPanel* audioPanel_ = nullptr;
    IMagicPanel* magicPanel_ = nullptr;
};

}  // namespace m640::devices
