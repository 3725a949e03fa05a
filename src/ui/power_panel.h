// The device's power panel: the battery of a wireless device and, for the
// mouse pad, the phone-charging state. The panel's own behaviour comes with
// the power and charging panels; this is its place in the window.
#pragma once

#include "ui/toolkit/controls.h"

namespace m640::ui {

class CMpDevicePowerUI : public tk::CContainerUI {
  public:
    CMpDevicePowerUI() : tk::CContainerUI(Kind::kHorizontal) {}
    QString GetClass() const override { return QStringLiteral("MpDevicePower"); }
    void SetDeviceKind(int kind) { kind_ = kind; }
    int DeviceKind() const { return kind_; }

  private:
    int kind_ = -1;
};

}  // namespace m640::ui
