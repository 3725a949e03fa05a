// The device's power panel: the battery of a wireless device and, for the
// mouse pad, the phone-charging state. A level is shown only once the device
// has reported one through its receiver; on the cable the panel says so
// instead of guessing at a battery.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/toolkit/controls.h"

namespace m640::ui {

// The power-status block as the devices read it (6 bytes at offset 0).
struct PowerBlock {
    static constexpr size_t kSize = 6;
    static constexpr size_t kLevel = 0, kChargeState = 1, kLinkFlag = 3, kMainWindowByte = 4,
                            kPhoneType = 5;
};

class CMpDevicePowerUI : public tk::CContainerUI {
  public:
    enum class Link { kNone, kCable, kReceiver };
    // What the panel shows now.
    enum class Shown { kNothing, kWired, kWaiting, kLevel };

    CMpDevicePowerUI() : tk::CContainerUI(Kind::kHorizontal) {}
    QString GetClass() const override { return QStringLiteral("MpDevicePower"); }
    void SetDeviceKind(int kind) { kind_ = kind; }
    int DeviceKind() const { return kind_; }

    // Whether the device has a battery at all; without one the battery part
    // stays hidden whatever the link.
    void ShowPowerLayout(bool on);
    // The link the device uses now. A new link forgets the level: the next
    // report has to come through it.
    void SetLink(Link link);
    // A power-status block from the device (fewer than 6 bytes read as 0).
    void UpdatePower(const uint8_t* block, size_t length);

    Shown WhatIsShown() const { return shown_; }
    int Level() const { return level_; }

  private:
    void Refresh();
    int kind_ = -1;
    bool hasBattery_ = false;
    Link link_ = Link::kNone;
    int level_ = -1;  // -1: none reported on this link
    int chargeState_ = 0;
    Shown shown_ = Shown::kNothing;
};

}  // namespace m640::ui
