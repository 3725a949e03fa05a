// The lighting panel of every device page ("LightControlItem"): the effect,
// brightness, speed, direction and colour of the device's lighting record,
// and the keyboard's music colours. It only shows and reads; the user's
// changes go out as the toolkit's notifications for the main window to act
// on. Which sections an effect enables comes from lighting/light_panel_rules.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "devices/light_panel_link.h"
#include "lighting/light_panel_rules.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

class CColorPaletteUI;

class CLightControlUI : public tk::CContainerUI, public devices::ILightPanel {
  public:
    // Preset colour buttons "color_option_0".. and "audiocolor_option_0"..
    static constexpr int kColourOptions = 8;
    enum class Channel { kRed, kGreen, kBlue };

    CLightControlUI();
    QString GetClass() const override { return QStringLiteral("LightControl"); }
    void* GetInterface(const QString& name) override;
    // Builds "XML\CustomControlXML\LightControl.xml" into the panel.
    void DoInit() override;

    // ---- what the device asks ----
    void InitEffects(const std::vector<std::string>& names, const std::vector<bool>& visible,
                     int maxBrightness, int maxSpeed) override;
    void SetDeviceKind(int kind) override;
    int GetDeviceKind() const { return kind_; }
    void SetSameEffectAllowed(bool allowed);
    bool IsSameEffectAllowed() const { return sameAllowed_; }
    void ShowLightInfo(const profiles::LightInfoRecord& info) override;
    void ShowAudioLightInfo(const profiles::AudioLightRecord& info) override;

    // Selects effect `index` without a notification and applies its rule.
    void SelectEffect(int index);
    // Enables and shows the sections as the rule of `effect` says.
    void ApplyRules(int effect);
    // Writes a colour into the three edits, the palette and the swatch.
    void ShowColour(uint8_t r, uint8_t g, uint8_t b);
    // Names of the keyboard's custom lighting groups.
    void SetCustomNames(const std::vector<std::string>& names);

    // ---- getters ----
    int GetModeSelect() const;
    int GetLight() const;
    int GetSpeed() const;
    int GetFx() const;  // 1 first direction, 0 second
    bool GetMultiColor() const;
    // The edit's component, correcting (and rewriting) what it shows.
    uint8_t ReadColourEdit(Channel channel);
    uint8_t GetColorR() { return ReadColourEdit(Channel::kRed); }
    uint8_t GetColorG() { return ReadColourEdit(Channel::kGreen); }
    uint8_t GetColorB() { return ReadColourEdit(Channel::kBlue); }
    // Background of "color_option_" + n as 0xFFRRGGBB; 0 for a missing one.
    uint32_t GetColorOption(int n) const;
    uint32_t GetPalletColor() const;
    uint32_t GetSwatchColor() const;
    uint32_t GetAudioSwatchColor() const;
    // Whether the effect lets the colour cycle be chosen (the multicolour
    // check is enabled), for the lights and for the music bars.
    bool IsMultiColorOffered() const;
    bool IsAudioMultiColorOffered() const;
    bool GetAudioMultiColor() const;
    // Ticks the music bars' multicolour check (no notification).
    void SetAudioMultiColor(bool on);
    int GetZZCCMode() const;
    int GetCustomMode() const;
    // `base` with every field the panel shows replaced by the panel's value.
    profiles::LightInfoRecord ReadLightInfo(profiles::LightInfoRecord base);

    // ---- music colours ----
    int GetAudioMode() const;
    uint8_t ReadAudioColourEdit(Channel channel);
    uint32_t GetAudioColorOption(int n) const;
    uint32_t GetAudioPalletColor() const;
    // Shows an audio colour in its edits, palette and swatch.
    void ShowAudioColour(uint8_t r, uint8_t g, uint8_t b);
    // The record as the controls say: mode, multicolour, which colour is
    // edited (the foreground when its option is selected). With
    // `takeColour` the swatch colour is stored into the edited colour.
    profiles::AudioLightRecord ReadAudioLightInfo(bool takeColour);

    // The section controls, for the window tests and the dispatch.
    tk::Control* Section(const char* name) const;

  private:
    template <class T>
    T* Find(const char* name) const;
    void SetupControls();
    void SetSectionEnabled(tk::Control* c, bool on);
    static uint8_t ReadEdit(tk::CEditUI* edit);
    static void ShowEditValue(tk::CEditUI* edit, int value);
    void ShowAudioSections(int mode);

    bool built_ = false;
    int kind_ = static_cast<int>(lighting::LightPanelKind::kMouse);
    bool sameAllowed_ = false;
    profiles::AudioLightRecord audio_;

    tk::CComboUI* modeCombo_ = nullptr;
    tk::CSliderUI* lightSlider_ = nullptr;
    tk::CSliderUI* speedSlider_ = nullptr;
    tk::CCheckBoxUI* fxFirst_ = nullptr;
    tk::CCheckBoxUI* fxSecond_ = nullptr;
    tk::CCheckBoxUI* multiColour_ = nullptr;
    std::array<tk::CEditUI*, 3> edits_{};
    CColorPaletteUI* palette_ = nullptr;
    tk::Control* swatch_ = nullptr;
    tk::CComboUI* zzccCombo_ = nullptr;
    tk::CComboUI* customCombo_ = nullptr;
    tk::Control* sameButton_ = nullptr;
    tk::CTabLayoutUI* colourTabs_ = nullptr;

    tk::CComboUI* audioCombo_ = nullptr;
    tk::CCheckBoxUI* audioMulti_ = nullptr;
    tk::CCheckBoxUI* audioBk_ = nullptr;
    tk::CCheckBoxUI* audioFg_ = nullptr;
    std::array<tk::CEditUI*, 3> audioEdits_{};
    CColorPaletteUI* audioPalette_ = nullptr;
    tk::Control* audioSwatch_ = nullptr;
};

}  // namespace m640::ui
