#include "ui/game_lighting.h"

#include <algorithm>

#include "ui/sync_follower.h"

namespace m640::ui {

void CGameLighting::OnEvent(devices::CVarkonUSBDevice* device, quintptr wParam, qintptr mode) {
    if (device == nullptr) {
        return;
    }
    auto it = runs_.find(device);
    if (it == runs_.end()) {
        // Kept once, before the first event of a run: the later events would
        // otherwise keep the game's lighting as the device's own.
        Run run{device->GetLightingParams(), std::make_unique<QTimer>()};
        run.timer->setSingleShot(true);
        QObject::connect(run.timer.get(), &QTimer::timeout, run.timer.get(),
                         [this, device] { Restore(device); });
        it = runs_.emplace(device, std::move(run)).first;
    }
    SetFollowsSync(*device, false);
    lighting::LightingParams p = device->GetLightingParams();
    p.effect = static_cast<uint8_t>(mode);
    if (wParam == 0 && (p.speed < 1 || p.speed > 20)) {
        p.speed = 1;
    }
    Apply(*device, p);
    ++it->second.starts;
    it->second.timer->start(restoreMs_);
}

void CGameLighting::Restore(const devices::CVarkonUSBDevice* key) {
    auto it = runs_.find(key);
    if (it == runs_.end()) {
        return;
    }
    const lighting::LightingParams own = it->second.own;
    // The timer that calls this is among what goes: let it finish first.
    it->second.timer.release()->deleteLater();
    runs_.erase(it);
    Apply(*const_cast<devices::CVarkonUSBDevice*>(key), own);
}

void CGameLighting::Stop() {
    for (auto& [device, run] : runs_) {
        run.timer->stop();
        const lighting::LightingParams& p = run.own;
        const_cast<devices::CVarkonUSBDevice*>(device)->SetLightingParams(p.effect, p.speed,
                                                                          p.brightness, p.mode);
    }
    runs_.clear();
}

int CGameLighting::RestoreRemainingMs() const {
    int most = -1;
    for (const auto& [device, run] : runs_) {
        most = std::max(most, run.timer->remainingTime());
    }
    return most;
}

int CGameLighting::QuietTimeStarts(const devices::CVarkonUSBDevice* device) const {
    const auto it = runs_.find(device);
    return it == runs_.end() ? 0 : it->second.starts;
}

void CGameLighting::Apply(devices::CVarkonUSBDevice& device, const lighting::LightingParams& p) {
    // The game's lighting is a visit: it goes to the device and its panels but
    // never into the profile file, so an exit during a run keeps the user's
    // own lighting there (which the file already holds, hence no save on the
    // way back either).
    device.SetLightingParams(p.effect, p.speed, p.brightness, p.mode);
    device.RefreshPanels();
    device.WriteSettingsToDevice(0, 0, 1, screen_.width(), screen_.height());
}

}  // namespace m640::ui
