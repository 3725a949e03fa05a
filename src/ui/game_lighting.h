// Game-event lighting: another program tells about a game (its start and end,
// a kill, a death) and the selected device shows the event's lighting mode for
// a while; when the events stop, the device's own lighting comes back.
#pragma once

#include <QSize>
#include <QTimer>

#include <optional>
#include <utility>

#include "devices/varkon_usb_device.h"

namespace m640::ui {

// Quiet time after the last event before the device's own lighting returns.
inline constexpr int kGameRestoreMs = 5000;

class CGameLighting {
  public:
    CGameLighting();

    // Goes to the device with every change of its settings.
    void SetScreenSize(QSize size) { screen_ = size; }
    // `device` (the selected one; none changes nothing but the timer) shows
    // `mode`. With `wParam` 0 a speed outside 1..20 becomes 1.
    void OnEvent(devices::CVarkonUSBDevice* device, quintptr wParam, qintptr mode);
    // Ends a run early: no restore comes after this.
    void Stop() { timer_.stop(); }

    bool RestorePending() const { return timer_.isActive(); }
    int RestoreRemainingMs() const { return timer_.remainingTime(); }

  private:
    void Restore();
    void Apply(devices::CVarkonUSBDevice& device, const lighting::LightingParams& p);

    QTimer timer_;
    // The device's own lighting, kept at the first event of a run.
    std::optional<std::pair<devices::CVarkonUSBDevice*, lighting::LightingParams>> saved_;
    QSize screen_;
};

}  // namespace m640::ui
