// The headset page's audio panels: the microphone, monitoring and
// equaliser panel ("Voice6533ControlItem") and the voice changer
// ("MagicControlItem"). They show what the headset device gives them; the
// main window routes their notifications to the device.
#pragma once

#include "devices/headset/headset_panels.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

class CVoice6533ControlUI : public tk::CContainerUI, public devices::IHeadsetAudioPanel {
  public:
    CVoice6533ControlUI() : tk::CContainerUI(Kind::kHorizontal) {}
    QString GetClass() const override { return QStringLiteral("Voice6533Control"); }
    // Builds "XML\CustomControlXML\Voice6533Control.xml" into the panel.
    void DoInit() override;

    void ShowView(const devices::headset::HeadsetView& view) override;
    void ShowFeatures(const devices::headset::HeadsetAudio& audio,
                      const std::string& reason) override;
    std::string TypedCurveName() const override;
    void ClearTypedCurveName() override;

  private:
    tk::Control* Find(const QString& name);
    bool built_ = false;
};

class CMagicControlUI : public tk::CContainerUI, public devices::IMagicPanel {
  public:
    static constexpr int kVoiceCount = 4;

    CMagicControlUI() : tk::CContainerUI(Kind::kHorizontal) {}
    QString GetClass() const override { return QStringLiteral("MagicControl"); }
    // Builds "XML\CustomControlXML\MagicControl.xml" into the panel.
    void DoInit() override;

    void SetMagicEnable(bool on) override;
    void SetMagicOptionsEnabled(bool on) override;
    bool IsMagicEnabled() const override;
    // Shows voice 1-4 selected; 0 (or anything else) none, and then
    // remembers 0.
    void SelectMagicVoice(int voice) override;
    void SetAvailable(bool available, const std::string& reason) override;
    int SelectedVoice() const { return selectedVoice_; }

  private:
    tk::Control* Find(const QString& name) const;
    bool built_ = false;
    int selectedVoice_ = 0;
};

}  // namespace m640::ui
