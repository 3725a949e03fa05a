#include "ui/game_lighting.h"

#include "ui/sync_follower.h"

namespace m640::ui {

CGameLighting::CGameLighting() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Restore(); });
}

void CGameLighting::OnEvent(devices::CVarkonUSBDevice* device, quintptr wParam, qintptr mode) {
    if (device != nullptr) {
        SetFollowsSync(*device, false);
        lighting::LightingParams p = device->GetLightingParams();
        // Kept once, before the first event of a run: the later events would
        // otherwise keep the game's lighting as the device's own.
        if (!saved_ || saved_->first != device) {
            saved_ = std::make_pair(device, p);
        }
        p.effect = static_cast<uint8_t>(mode);
        if (wParam == 0 && (p.speed < 1 || p.speed > 20)) {
            p.speed = 1;
        }
        Apply(*device, p);
    }
    timer_.start(kGameRestoreMs);
}

void CGameLighting::Restore() {
    if (!saved_) {
        return;
    }
    auto [device, p] = *saved_;
    saved_.reset();
    Apply(*device, p);
}

void CGameLighting::Apply(devices::CVarkonUSBDevice& device, const lighting::LightingParams& p) {
    device.SetLightingParams(p.effect, p.speed, p.brightness, p.mode);
    device.SaveProfile();
    device.RefreshPanels();
    device.WriteSettingsToDevice(0, 0, 1, screen_.width(), screen_.height());
}

}  // namespace m640::ui
