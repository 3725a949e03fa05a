// The mouse's device object: its page (buttons, lights, the pointer tab
// with the five DPI stages, the report rate and the pointer settings) and
// its connection on the cable or through the receiver. Command I/O runs on
// the device's worker thread; the window thread keeps what the page shows.
#pragma once

#include <array>
#include <optional>

#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/mouse/mouse_protocol.h"
#include "devices/peripheral_device.h"

namespace m640::devices {

class CVarkonMouseDevice : public CPeripheralDevice {
  public:
    CVarkonMouseDevice();
    ~CVarkonMouseDevice() override;
    QString GetClass() const override { return QStringLiteral("VarkonMouseDevice"); }

    void BindPictureControls() override;
    // Connection: the information and key table, then the mode record.
    void LoadFromDevice() override;
    // The mode record of the slot in use, shown and saved in the profile.
    void ReloadFromDevice() override;
    int LoadProfile() override;
    void RefreshPage() override;
    int RefreshPanels() override;
    // Writes the mode record (always slot 0) built from the profile; the
    // screen size is the primary screen's when the caller gives none.
    int WriteSettingsToDevice(int slot, int slotByte, int, int screenWidth,
                              int screenHeight) override;
    void SaveKeysAndMacros(std::function<void(int)> done) override;
    // The key table and the macros it uses, as SaveKeysAndMacros.
    int WriteExtraToDevice() override;
    void SwitchProfile(std::function<void(int)> done) override;
    // Writes the fire-key block built from the four preset files of the
    // mouse's folder. 1 when started (a failure is told through the host),
    // 0 when the mouse is not linked.
    int WriteShootToDevice() override;
    void ShowOptions() override;
    bool ApplyOption(tk::Control* control) override;

    // ---- the pointer tab ----
    // The colour of stage `stage` (0xRRGGBB), none outside the five.
    std::optional<uint32_t> StageColour(int stage) const;
    // A stage's slider being dragged: its edit shows the DPI of where the
    // slider is. False for any other control.
    bool ShowDraggedStage(tk::Control* slider);
    // A colour chosen for a stage: shown, saved and written.
    void SetStageColour(int stage, uint32_t rgb);
    const std::array<profiles::DpiStageRecord, mouse::kStageCount>& Stages() const {
        return stages_;
    }
    int ActiveStage() const { return activeStage_; }
    int ReportRate() const { return reportRate_; }
    // The scale of the last information read; none before one, or for a
    // mouse that names no DPI step.
    const std::optional<mouse::DpiScale>& Scale() const { return scale_; }
    uint8_t ActiveSlot() const { return activeSlot_.load(); }
    const keyboard::EffectList& Effects() const { return effects_; }

  protected:
    void HandleEvent(uint16_t code) override;

  private:
    struct Snapshot {
        uint64_t generation = 0;
        uint64_t settingsGeneration = 0;
        profiles::LightInfoRecord light;
        std::string macroFolder;
    };
    Snapshot TakeSnapshot() const;
    profiles::CMouseProfiledata& Profile() const;
    bool HasProfile() const;
    // Puts the profile's pointer values into the page's state.
    void ReadPointerValues();
    // Saves the page's pointer values into the profile and writes the mode
    // record.
    void StorePointerValues();
    // Window side of a mode record read.
    void TakeModeRecord(const Snapshot& read, const mouse::ModeRecordRead& record);
    // The screen size the mode record carries: the caller's, else the one
    // last given, else the primary screen's.
    void LearnScreen(int width, int height);
    void ShowStage(int stage);
    void ShowScale();
    template <class T>
    T* Find(const QString& name) const;

    // Window thread.
    keyboard::EffectList effects_;
    std::array<profiles::DpiStageRecord, mouse::kStageCount> stages_{};
    int activeStage_ = 0;
    int reportRate_ = 0;
    profiles::CMouseProfiledata::SystemStages system_{};
    std::optional<mouse::DpiScale> scale_;
    uint16_t screenWidth_ = 0;
    uint16_t screenHeight_ = 0;
    uint64_t profileGeneration_ = 0;
    // Counts the mode records sent: a read that began before one is stale
    // (the user changed something meanwhile) and is not shown.
    uint64_t settingsGeneration_ = 0;

    // Worker thread only.
    mouse::MouseState state_;

    std::atomic<uint8_t> activeSlot_{0};
};

}  // namespace m640::devices
