// The mouse pad's device object: its page (the pad's lights and the
// lighting panel) and its connection. The pad has lighting only; its
// record is read, changed and written on the device's worker thread.
#pragma once

#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/mousepad/pad_protocol.h"
#include "devices/peripheral_device.h"

namespace m640::devices {

class CVarkonMousePadDevice : public CPeripheralDevice {
  public:
    CVarkonMousePadDevice();
    ~CVarkonMousePadDevice() override;
    QString GetClass() const override { return QStringLiteral("VarkonMousePadDevice"); }

    void BindPictureControls() override;
    // Connection: the information block and the record of the slot in use.
    void LoadFromDevice() override;
    void ReloadFromDevice() override;
    int LoadProfile() override;
    void RefreshPage() override;
    int RefreshPanels() override;
    // Writes the profile's lighting into slot 0 over the record last read.
    int WriteSettingsToDevice(int slot, int slotByte, int, int, int) override;
    void SwitchProfile(std::function<void(int)> done) override;
    // The pad has no battery, but its power panel shows the phone on its
    // charging spot: its status is read as a wireless device's is.
    bool ReportsPower() const override { return true; }

    uint8_t ActiveSlot() const { return activeSlot_.load(); }
    // Events of the pad's own (0x0404) counted and otherwise ignored.
    uint64_t PadEvents() const { return padEvents_.load(); }

  protected:
    // A device that keeps its lighting as the pad does (the headset): its
    // preview, its row of the effect list file and its profile data.
    CVarkonMousePadDevice(mouse::PreviewKind kind, int effectListRow,
                          std::unique_ptr<profiles::CBasicProfiledata> profile);
    void HandleEvent(uint16_t code) override;
    bool HasProfile() const;

  private:
    void TakeRecord(uint64_t generation, uint64_t settingsGeneration,
                    const mousepad::PadRecord& record);

    const int effectListRow_;
    // Window thread.
    keyboard::EffectList effects_;
    uint64_t profileGeneration_ = 0;
    // Counts the records sent: a read that began before one is stale.
    uint64_t settingsGeneration_ = 0;

    // Worker thread only.
    mousepad::PadState state_;

    std::atomic<uint8_t> activeSlot_{0};
    std::atomic<uint64_t> padEvents_{0};
};

}  // namespace m640::devices
