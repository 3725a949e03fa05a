/*
 * Picks the headset's playback and recording endpoints from the audio library and reads and writes
 * their sound settings. The library must be loaded and started before Open, which chooses the
 * endpoints, reads their feature words and gives unreadable properties a first value. Has answers
 * from what Open found, while the state reads and the writes go to the library on each call, so no
 * setting is cached here. A write returns false when its endpoint is missing or the library
 * refuses it.
 */
#include "devices/headset/headset_audio.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace m640::devices::headset {

namespace {

constexpr int kAllChannels = -1;
constexpr uint32_t kFeatureMagicVoice = CONF_FEATURE_MAGIC_VOICE;
// "VirtualSurroundEffectControl" takes these three words as its parameter.
const std::vector<int32_t> kSurroundWords = {4, -1, 0};

// The order of kinds outranks the order of devices: asked for speakers, then headset, a list with
// the headset first still gives the speakers. The feature words start empty for ReadFeatures to
// fill.
std::optional<Endpoint> FirstOfKind(const std::vector<ConfDevice>& devices,
                                    std::initializer_list<uint32_t> kinds, bool needPresent) {
    for (uint32_t kind : kinds) {
        for (const ConfDevice& d : devices) {
            if (d.words[1] == kind && (!needPresent || d.words[3] == 1)) {
                return Endpoint{d, {}};
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> SplitCommas(std::string_view text) {
    std::vector<std::string_view> items;
    while (true) {
        const size_t comma = text.find(',');
        // Empty items are kept so that positions hold: "4,,7" gives three items, and an empty text
        // gives one.
        items.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

// Rounds instead of cutting, because 0.57 times 100 can land just under 57. Values outside 0 to 1
// are clamped, so 1.7 gives 100; NaN and infinities give 0.
int PercentOf(double scalar) {
    if (!std::isfinite(scalar)) {
        return 0;
    }
    return static_cast<int>(std::lround(std::clamp(scalar, 0.0, 1.0) * 100.0));
}

HeadsetAudio::Opened HeadsetAudio::Open(bool* shortFeatures) {
    // Results of an earlier Open are dropped first, so after an early return Has is false for
    // every feature.
    ready_ = false;
    monitor_ = false;
    playback_.reset();
    recording_.reset();
    if (shortFeatures != nullptr) {
        *shortFeatures = false;
    }
    if (!library_.Loaded()) {
        return Opened::kNoLibrary;
    }
    if (!library_.Started()) {
        return Opened::kStartFailed;
    }
    (void)library_.CreateDeviceList();  // an empty list answers below
    const std::vector<ConfDevice> players = library_.Devices(CONF_FLOW_PLAYBACK);
    if (players.empty()) {
        return Opened::kNoHeadset;
    }
    // A playback device must be marked present, the microphone need not be. Either endpoint may
    // stay empty: kReady only says that some playback device was listed.
    playback_ = FirstOfKind(
        players, {CONF_KIND_SPEAKERS, CONF_KIND_HEADSET, CONF_KIND_HEADPHONES, CONF_KIND_LINE_OUT},
        true);
    recording_ = FirstOfKind(library_.Devices(CONF_FLOW_RECORDING), {CONF_KIND_MICROPHONE}, false);
    bool complete = true;
    // A short feature list is reported but not fatal; the endpoint stays in use with no feature
    // bits set.
    for (std::optional<Endpoint>* e : {&playback_, &recording_}) {
        if (e->has_value() && !ReadFeatures(**e)) {
            complete = false;
        }
    }
    if (shortFeatures != nullptr) {
        *shortFeatures = !complete;
    }
    ready_ = true;
    WriteDefaults();
    // The monitor is not found through a feature bit: a numeric answer to this property shows that
    // it is there.
    monitor_ = Record() != nullptr && library_.ReadNumber(*Record(), "GetAAMaxVol").has_value();
    return Opened::kReady;
}

bool HeadsetAudio::ReadFeatures(Endpoint& endpoint) {
    const std::optional<std::string> text = library_.ReadText(endpoint.device, "GetSupportFeature");
    if (!text) {
        return false;
    }
    const std::vector<std::string_view> items = SplitCommas(*text);
    if (items.size() < 7) {
        return false;
    }
    // Items 0, 4 and 6 become features 0, 1 and 2: "5,0,0,0,9,0,3" gives 5, 9 and 3.
    const size_t picked[] = {0, 4, 6};
    for (size_t i = 0; i < 3; ++i) {
        const std::optional<double> v = ParseConfNumber(std::string(items[picked[i]]));
        // The range is checked before the cast, since converting an out-of-range double to an
        // integer is undefined. A bad item becomes 0 and does not make the list count as short.
        endpoint.features[i] = v && *v >= 0 && *v <= UINT32_MAX ? static_cast<uint32_t>(*v) : 0;
    }
    return true;
}

// Writes zero only to properties whose read fails; a readable one, even with an empty text, keeps
// its value, so opening again does not reset settings.
void HeadsetAudio::WriteDefaults() {
    struct Default {
        bool playback;
        const char* property;
        std::vector<int32_t> parameter;
        bool isFloat;
    };
    const std::vector<int32_t> all = {kAllChannels};
    const std::vector<int32_t> first = {0};
    std::vector<Default> defaults = {
        {true, "VirtualSurroundEffectControl", kSurroundWords, false},
        {false, "Enable_ENC_LFX", {}, false},
        {false, "VolumeControl", all, true},
        {true, "Enable_EQ_GFX", {}, false},
    };
    static const char* const kSliders[] = {"EQ_Slider1", "EQ_Slider2", "EQ_Slider3", "EQ_Slider4",
                                           "EQ_Slider5", "EQ_Slider6", "EQ_Slider7", "EQ_Slider8",
                                           "EQ_Slider9", "EQ_Slider10"};
    for (const char* slider : kSliders) {
        defaults.push_back({true, slider, {}, false});
    }
    const std::vector<Default> rest = {
        {true, "Enable_RFX_GFX", {}, false},       {true, "RFX_ENVIRONMENT", {}, false},
        {true, "RFX_ROOMSIZE", {}, false},         {false, "MuteControl", {}, false},
        {false, "VolumeScalarControl", all, true}, {false, "AAVolumeControl", first, true},
        {false, "AAMuteControl", {}, false},       {false, "AAVolumeScalarControl", first, true},
        {false, "Enable_MAGICVOICE", {}, false},   {false, "MagicVoice_Selection", {}, false},
    };
    defaults.insert(defaults.end(), rest.begin(), rest.end());
    for (const Default& d : defaults) {
        const ConfDevice* device = d.playback ? Play() : Record();
        if (device == nullptr) {
            continue;  // an endpoint the library does not have is never addressed
        }
        // A read takes at most one channel: {-1} or {0} becomes that channel, while an empty list
        // or the three surround words mean none. The write below still passes the whole list.
        const std::optional<int32_t> channel =
            d.parameter.size() == 1 ? std::optional<int32_t>(d.parameter[0]) : std::nullopt;
        if (library_.ReadText(*device, d.property, channel)) {
            continue;
        }
        // A property the device lacks refuses the write as well; nothing is lost.
        (void)(d.isFloat ? library_.WriteFloat(*device, d.property, 0.0f, d.parameter)
                         : library_.WriteInt(*device, d.property, 0, d.parameter));
    }
}

bool HeadsetAudio::Has(AudioFeature feature) const {
    if (!ready_) {
        return false;
    }
    // A missing endpoint counts as having no bits. Only the first feature word is tested here.
    const uint32_t play = playback_ ? playback_->features[0] : 0;
    const uint32_t record = recording_ ? recording_->features[0] : 0;
    switch (feature) {
        case AudioFeature::kMicLevel:
            return (record & CONF_FEATURE_VOLUME) != 0;
        case AudioFeature::kMicMute:
            return (record & CONF_FEATURE_MUTE) != 0;
        case AudioFeature::kMonitor:
            return monitor_;
        case AudioFeature::kEqualiser:
            return (play & CONF_FEATURE_EQ) != 0;
        case AudioFeature::kVoiceChanger:
            return (record & kFeatureMagicVoice) != 0;
        case AudioFeature::kSurround:
            return (play & CONF_FEATURE_SURROUND) != 0;
    }
    return false;
}

// Fills only the stages whose read succeeds; the others keep what the caller put there. Mute flags
// are turned round: a MuteControl of 0 gives kMicInSelect 1.
void HeadsetAudio::ReadState(SystemSetStages& stages) {
    const ConfDevice* mic = Record();
    if (!ready_ || mic == nullptr) {
        return;
    }
    if (const auto muted = library_.ReadNumber(*mic, "MuteControl")) {
        stages[kMicInSelect] = *muted == 0 ? 1 : 0;
    }
    if (const auto level = library_.ReadNumber(*mic, "VolumeScalarControl", kAllChannels)) {
        stages[kMicInValue] = PercentOf(*level);
    }
    if (monitor_) {
        if (const auto muted = library_.ReadNumber(*mic, "AAMuteControl")) {
            stages[kMicMonitorSelect] = *muted == 0 ? 1 : 0;
        }
        if (const auto level = library_.ReadNumber(*mic, "AAVolumeScalarControl", 0)) {
            stages[kMicMonitorValue] = PercentOf(*level);
        }
    }
    if (Has(AudioFeature::kVoiceChanger)) {
        if (const auto on = library_.ReadNumber(*mic, "Enable_MAGICVOICE")) {
            stages[kMagicEnable] = *on != 0 ? 1 : 0;
        }
    }
    // The library counts voices from 0 and the stages from 1, so 2 becomes 3, and WriteVoice
    // subtracts the one again. Values outside 0 to 3 are ignored.
    if (const auto voice = library_.ReadNumber(*mic, "MagicVoice_Selection");
        voice && *voice >= 0 && *voice <= 3) {
        stages[kMagicType] = static_cast<int32_t>(*voice) + 1;
    }
}

// The equaliser is switched on first, and no band is written if that fails. Bands beyond
// kEqBandCount are ignored; a shorter list leaves the remaining sliders alone.
bool HeadsetAudio::WriteBands(const std::vector<int>& bands) {
    if (Play() == nullptr || !library_.WriteInt(*Play(), "Enable_EQ_GFX", 1)) {
        return false;
    }
    bool all = true;
    for (size_t b = 0; b < bands.size() && b < profiles::kEqBandCount; ++b) {
        // WriteBand stands before all, so bands after a failed one are still written.
        all = WriteBand(static_cast<int>(b), bands[b]) && all;
    }
    return all;
}

bool HeadsetAudio::WriteBand(int band, int value) {
    if (Play() == nullptr || band < 0 || band >= static_cast<int>(profiles::kEqBandCount)) {
        return false;
    }
    // Bands count from 0 and sliders from 1, so band 0 is EQ_Slider1. The value is passed on
    // without a clamp.
    const std::string property = "EQ_Slider" + std::to_string(band + 1);
    return library_.WriteInt(*Play(), property.c_str(), value);
}

// The library takes a fraction: 57 goes out as 0.57 and 130 as 1. PercentOf is the way back in
// ReadState.
bool HeadsetAudio::WriteMicLevel(int level) {
    return Record() != nullptr &&
           library_.WriteFloat(*Record(), "VolumeScalarControl",
                               static_cast<float>(std::clamp(level, 0, 100)) / 100.0f,
                               {kAllChannels});
}

bool HeadsetAudio::WriteMicMuted(bool muted) {
    return Record() != nullptr && library_.WriteInt(*Record(), "MuteControl", muted ? 1 : 0);
}

// Scales as WriteMicLevel does, but addresses channel 0, the one ReadState reads, and needs the
// monitor that Open probed for.
bool HeadsetAudio::WriteMonitorLevel(int level) {
    return Record() != nullptr && monitor_ &&
           library_.WriteFloat(*Record(), "AAVolumeScalarControl",
                               static_cast<float>(std::clamp(level, 0, 100)) / 100.0f, {0});
}

bool HeadsetAudio::WriteMonitorMuted(bool muted) {
    return Record() != nullptr && monitor_ &&
           library_.WriteInt(*Record(), "AAMuteControl", muted ? 1 : 0);
}

// Echo is switched off only once the voice changer was accepted, and the result of that second
// write does not change the answer.
bool HeadsetAudio::WriteVoiceChanger(bool on) {
    if (Record() == nullptr || !library_.WriteInt(*Record(), "Enable_MAGICVOICE", on ? 1 : 0)) {
        return false;
    }
    // The echo effect and the voice changer do not go together.
    if (on) {
        (void)library_.WriteInt(*Record(), "Enable_MICECHO", 0);
    }
    return true;
}

bool HeadsetAudio::WriteVoice(int voice) {
    return Record() != nullptr && voice >= 1 && voice <= 4 &&
           library_.WriteInt(*Record(), "MagicVoice_Selection", voice - 1);
}

bool HeadsetAudio::WriteSurround(bool on) {
    return Play() != nullptr &&
           library_.WriteInt(*Play(), "VirtualSurroundEffectControl", on ? 1 : 0, kSurroundWords);
}

// Empty means unknown: no endpoint, no feature bit or no readable number. Unlike the write, the
// read passes no surround words.
std::optional<bool> HeadsetAudio::ReadSurround() {
    if (Play() == nullptr || !Has(AudioFeature::kSurround)) {
        return std::nullopt;
    }
    const std::optional<double> on = library_.ReadNumber(*Play(), "VirtualSurroundEffectControl");
    return on ? std::optional<bool>(*on != 0) : std::nullopt;
}

}  // namespace m640::devices::headset
