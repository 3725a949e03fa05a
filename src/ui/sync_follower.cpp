/*
 * Lets a device take part in the shared lighting effect while its link is open and its sync flag
 * is set, and writes the shared colour to its LEDs one by one, from index 0.
 */
#include "ui/sync_follower.h"

namespace m640::ui {

namespace {

bool FollowsSync(const devices::CVarkonUSBDevice& device) {
    return device.commandTransport.syncLighting.load();
}

}  // namespace

bool IsLinked(const devices::CVarkonUSBDevice& device) {
    return device.commandTransport.IsConnected();
}

void SetFollowsSync(devices::CVarkonUSBDevice& device, bool follows) {
    device.commandTransport.syncLighting = follows;
}

bool CDeviceSyncFollower::FollowsNow() const {
    return IsLinked(device_) && FollowsSync(device_);
}

void CDeviceSyncFollower::TakeColour(uint32_t colour) {
    for (size_t i = 0; i < device_.GetLedCount(); ++i) {
        device_.SetLedColour(static_cast<int>(i), colour);
    }
}

}  // namespace m640::ui
