// A device page's side of the synchronised lighting: whether its device is
// linked and follows the shared effect, and its LEDs taking the colour. The
// device's transport flags are read and written here only.
#pragma once

#include "devices/varkon_usb_device.h"
#include "lighting/sync_lighting_thread.h"

namespace m640::ui {

// Whether the device's command link is open.
bool IsLinked(const devices::CVarkonUSBDevice& device);
// Whether the device shows the shared effect instead of its own.
void SetFollowsSync(devices::CVarkonUSBDevice& device, bool follows);

class CDeviceSyncFollower : public lighting::ISyncFollower {
  public:
    // The device outlives the lighting thread: the window stops the thread
    // before its pages go.
    explicit CDeviceSyncFollower(devices::CVarkonUSBDevice& device) : device_(device) {}
    bool FollowsNow() const override;
    void TakeColour(uint32_t colour) override;

  private:
    devices::CVarkonUSBDevice& device_;
};

}  // namespace m640::ui
