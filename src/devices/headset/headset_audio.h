// The headset's audio side as the audio library serves it: which of the
// library's devices are the headset's playback and recording endpoints, what
// they can do, their defaults, their current state, and each setting the
// page writes. Plain C++: the page and m640ctl both use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/headset/conf_lib.h"
#include "profiles/device_profile_data.h"

namespace m640::devices::headset {

using SystemSetStages = profiles::CHs6533Profiledata::SystemSetStages;

// Fields of SystemSetStages.
enum Stage : size_t {
    kMagicEnable,
    kMagicType,
    kEqType,
    kCustomEqSelectIndex,
    kMicInSelect,
    kMicInValue,
    kMicMonitorSelect,
    kMicMonitorValue,
};

// What the page may offer; each is absent when the library lacks it.
enum class AudioFeature { kMicLevel, kMicMute, kMonitor, kEqualiser, kVoiceChanger, kSurround };

struct Endpoint {
    ConfDevice device{};
    // Items 0, 4 and 6 of the device's feature list.
    std::array<uint32_t, 3> features{};
};

class HeadsetAudio {
  public:
    enum class Opened {
        kReady,
        kNoLibrary,    // not installed, or not ours to trust
        kStartFailed,  // "ConfLibInit called failed!": no headset audio at all
        kNoHeadset,    // the library lists no playback device
    };

    explicit HeadsetAudio(ConfLib& library) : library_(library) {}

    // Chooses the endpoints, reads their features, writes the defaults of
    // properties that cannot be read. `shortFeatures` is set when a feature
    // list had fewer than 7 items ("UpdateAPOAvailable failed!").
    Opened Open(bool* shortFeatures = nullptr);
    bool Ready() const { return ready_; }
    bool Has(AudioFeature feature) const;
    const std::optional<Endpoint>& Playback() const { return playback_; }
    const std::optional<Endpoint>& Recording() const { return recording_; }

    // The microphone, monitoring and voice changer as the headset has them
    // now, over `stages` (what cannot be read stays as stored).
    void ReadState(SystemSetStages& stages);

    // Each is false when the library refused or lacks the feature.
    bool WriteBands(const std::vector<int>& bands);  // the equaliser on, then every band
    bool WriteBand(int band, int value);             // band 0-9
    bool WriteMicLevel(int level);                   // 0-100
    bool WriteMicMuted(bool muted);
    bool WriteMonitorLevel(int level);
    bool WriteMonitorMuted(bool muted);
    bool WriteVoiceChanger(bool on);
    bool WriteVoice(int voice);  // 1-4
    bool WriteSurround(bool on);
    // Whether surround is on; nullopt when it cannot be read.
    std::optional<bool> ReadSurround();

  private:
    bool ReadFeatures(Endpoint& endpoint);
    void WriteDefaults();
    const ConfDevice* Play() const { return playback_ ? &playback_->device : nullptr; }
    const ConfDevice* Record() const { return recording_ ? &recording_->device : nullptr; }

    ConfLib& library_;
    bool ready_ = false;
    bool monitor_ = false;  // GetAAMaxVol answers: the headset has a monitoring path
    std::optional<Endpoint> playback_;
    std::optional<Endpoint> recording_;
};

// A level 0-1 from the library as a percentage: rounded, so that 0.57 (as a
// float, 0.569999...) is 57 again.
int PercentOf(double scalar);

}  // namespace m640::devices::headset
