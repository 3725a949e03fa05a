// Game-event lighting: another program tells about a game (its start and end,
// a kill, a death) and the selected device shows the event's lighting mode for
// a while; when the events stop, the device's own lighting comes back.
#pragma once

#include <QSize>
#include <QTimer>

#include <map>
#include <memory>

#include "devices/varkon_usb_device.h"

namespace m640::ui {

// Quiet time after the last event before the device's own lighting returns.
inline constexpr int kGameRestoreMs = 5000;

class CGameLighting {
  public:
    // `restoreMs`: the quiet time (tests shorten it).
    explicit CGameLighting(int restoreMs = kGameRestoreMs) : restoreMs_(restoreMs) {}

    // Goes to the device with every change of its settings.
    void SetScreenSize(QSize size) { screen_ = size; }
    // `device` (the selected one; none changes nothing) shows `mode`. With
    // `wParam` 0 a speed outside 1..20 becomes 1.
    void OnEvent(devices::CVarkonUSBDevice* device, quintptr wParam, qintptr mode);
    // Ends every run early: no restore is written to a device after this, but
    // each device object holds its own lighting again, so whatever saves its
    // profile later saves that and not the game's.
    void Stop();

    // Whether any device, or this one, still waits for its own lighting.
    bool RestorePending() const { return !runs_.empty(); }
    bool RestorePending(const devices::CVarkonUSBDevice* device) const {
        return runs_.count(device) != 0;
    }
    // Time left of the run that ends last; -1 when none runs.
    int RestoreRemainingMs() const;
    // How often the quiet time of this device's run has been started: once
    // at its first event and again at every later one; 0 when none runs.
    int QuietTimeStarts(const devices::CVarkonUSBDevice* device) const;

  private:
    // One run per device: the device's own lighting, kept at its first event,
    // and the quiet time that brings it back. A run of one device never keeps
    // another in the game's lighting.
    struct Run {
        lighting::LightingParams own;
        std::unique_ptr<QTimer> timer;
        int starts = 0;
    };

    void Restore(const devices::CVarkonUSBDevice* device);
    void Apply(devices::CVarkonUSBDevice& device, const lighting::LightingParams& p);

    std::map<const devices::CVarkonUSBDevice*, Run> runs_;
    QSize screen_;
    int restoreMs_;
};

}  // namespace m640::ui
