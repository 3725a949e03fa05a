// The lighting panel of a device page as the device uses it: the device
// fills it from its effect list and shows its profile's records there. The
// panel lives in the window layer; the device only knows this interface.
#pragma once

#include <string>
#include <vector>

#include "profiles/profile_records.h"

namespace m640::devices {

class ILightPanel {
  public:
    virtual ~ILightPanel() = default;
    // One entry per effect index; hidden entries keep their place.
    virtual void InitEffects(const std::vector<std::string>& names,
                             const std::vector<bool>& visible, int maxBrightness, int maxSpeed) = 0;
    // 1 keyboard, 2 mouse, 3 mouse pad, 7 headset (see lighting/light_panel_rules.h).
    virtual void SetDeviceKind(int kind) = 0;
    virtual void ShowLightInfo(const profiles::LightInfoRecord& info) = 0;
    virtual void ShowAudioLightInfo(const profiles::AudioLightRecord& info) = 0;
};

}  // namespace m640::devices
