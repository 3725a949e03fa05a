// The headset page's audio panels as the device uses them: the panels live
// in the window layer; the device only knows these interfaces.
#pragma once

#include <string>

#include "devices/headset/headset_settings.h"

namespace m640::devices {

class IHeadsetAudioPanel {
  public:
    virtual ~IHeadsetAudioPanel() = default;
    // The equaliser, the custom curves, the microphone and monitoring.
    virtual void ShowView(const headset::HeadsetView& view) = 0;
    // Which controls work; each absent one is disabled and says why
    // (`reason` is a text identifier).
    virtual void ShowFeatures(const headset::HeadsetAudio& audio, const std::string& reason) = 0;
    // The name typed for a new curve (empty: overwrite the selected one).
    virtual std::string TypedCurveName() const = 0;
    virtual void ClearTypedCurveName() = 0;
};

// The voice changer: one switch and four voices.
class IMagicPanel {
  public:
    virtual ~IMagicPanel() = default;
    virtual void SetMagicEnable(bool on) = 0;
    virtual void SetMagicOptionsEnabled(bool on) = 0;
    virtual bool IsMagicEnabled() const = 0;
    virtual void SelectMagicVoice(int voice) = 0;
    // The whole panel usable or not (the headset has no voice changer).
    virtual void SetAvailable(bool available, const std::string& reason) = 0;
};

}  // namespace m640::devices
