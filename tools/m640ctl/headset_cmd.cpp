/*
 * Carries out one headset verb per run: it starts the audio library, opens the headset's sound
 * card, then either prints the state or makes a single write. The library and the card are opened
 * before the verb is looked at, so a mistyped verb without a headset present reports the missing
 * headset, not the usage. The writes share one optional result: empty means the arguments named no
 * setting and leads to the usage text, false means the setting was refused, true means it was
 * taken.
 */
#include "headset_cmd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "devices.h"
#include "devices/headset/conf_lib.h"
#include "devices/headset/headset_audio.h"
#include "devices/headset/headset_settings.h"
#include "devlink/device_identity.h"
#include "platform/app_paths.h"

namespace {

using namespace m640::devices::headset;

constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;
constexpr int kExitUsage = 2;

void Usage() {
    std::fputs(
        "usage: m640ctl headset status\n"
        "       m640ctl headset eq PRESET          equaliser preset 1-12\n"
        "       m640ctl headset band BAND VALUE    band 0-9, -20 to 20\n"
        "       m640ctl headset mic on|off|LEVEL   microphone, level 0-100\n"
        "       m640ctl headset monitor on|off|LEVEL\n"
        "       m640ctl headset voice on|off|VOICE voice changer, voice 1-4\n"
        "       m640ctl headset surround on|off\n",
        stderr);
}

// The whole text must be a number: "12x" leaves `end` at the x and is refused. A minus sign is
// taken, which the band values need. A number too large for long is pinned by strtol to the end of
// long's range, so the bounds refuse it too.
std::optional<int> Number(const char* text, int min, int max) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < min || v > max) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// An empty result is not yet an error: mic, monitor and voice go on to try the same text as a
// number. `text` must not be null.
std::optional<bool> Switch(const char* text) {
    if (std::strcmp(text, "on") == 0) {
        return true;
    }
    if (std::strcmp(text, "off") == 0) {
        return false;
    }
    return std::nullopt;
}

const char* YesNo(bool v) {
    return v ? "yes" : "no";
}

int Status(HeadsetAudio& audio, ConfLib& library) {
    // These values are printed for any stage that ReadState leaves untouched.
    SystemSetStages s{0, 1, 0, 0, 1, 0, 1, 0};
    audio.ReadState(s);
    std::printf(
        "features: mic-level %s, mic-mute %s, monitor %s, equaliser %s, "
        "voice-changer %s, surround %s\n",
        YesNo(audio.Has(AudioFeature::kMicLevel)), YesNo(audio.Has(AudioFeature::kMicMute)),
        YesNo(audio.Has(AudioFeature::kMonitor)), YesNo(audio.Has(AudioFeature::kEqualiser)),
        YesNo(audio.Has(AudioFeature::kVoiceChanger)), YesNo(audio.Has(AudioFeature::kSurround)));
    std::printf("mic: %s %d%%\n", s[kMicInSelect] != 0 ? "on" : "off", s[kMicInValue]);
    if (audio.Has(AudioFeature::kMonitor)) {
        std::printf("monitor: %s %d%%\n", s[kMicMonitorSelect] != 0 ? "on" : "off",
                    s[kMicMonitorValue]);
    }
    if (audio.Has(AudioFeature::kVoiceChanger)) {
        std::printf("voice changer: %s, voice %d\n", s[kMagicEnable] != 0 ? "on" : "off",
                    s[kMagicType]);
    }
    if (const auto on = audio.ReadSurround()) {
        std::printf("surround: %s\n", *on ? "on" : "off");
    }
    // Playback() is tested as well because its device is dereferenced for each band below.
    if (audio.Has(AudioFeature::kEqualiser) && audio.Playback()) {
        std::printf("bands:");
        // The property names count from 1, EQ_Slider1 to EQ_Slider10, while the band verb counts
        // from 0. A band that cannot be read prints as 0, so ten numbers appear in any case.
        for (int b = 1; b <= 10; ++b) {
            const std::string property = "EQ_Slider" + std::to_string(b);
            const auto v = library.ReadNumber(audio.Playback()->device, property.c_str());
            std::printf(" %d", v ? static_cast<int>(*v) : 0);
        }
        std::printf("\n");
    }
    return kExitOk;
}

}  // namespace

int CmdHeadset(int argc, char** argv, bool virtualHeadset) {
    if (argc < 3) {
        Usage();
        return kExitUsage;
    }
    const std::string verb = argv[2];
    const auto [vendorId, productId] = m640::devlink::HeadsetIdentity();
    ConfLib library;
    std::string why;
    const HeadsetAudioSetup setup =
        MakeHeadsetAudioSetup(virtualHeadset, m640::sim::VirtualStateFolder(), vendorId, productId);
    if (StartConfLib(library, setup, m640::platform::ProgramFolder(), &why) !=
        LibraryStart::kStarted) {
        std::fprintf(stderr, "m640ctl: %s\n", why.c_str());
        return kExitDevice;
    }
    // Declared after `library`, so it is destroyed before the library it was built on.
    HeadsetAudio audio(library);
    if (audio.Open() != HeadsetAudio::Opened::kReady) {
        std::fprintf(stderr, "m640ctl: no headset sound card found\n");
        return kExitDevice;
    }
    if (verb == "status" && argc == 3) {
        return Status(audio, library);
    }
    if (argc < 4) {
        Usage();
        return kExitUsage;
    }
    const char* value = argv[3];
    std::optional<bool> done;
    if (verb == "eq" && argc == 4) {
        if (const auto n = Number(value, 1, kPresetCount)) {
            // PRESET counts from 1 and the table from 0: preset 3 takes entry 2.
            const auto& bands = PresetBands()[static_cast<size_t>(*n - 1)];
            done = audio.WriteBands(std::vector<int>(bands.begin(), bands.end()));
        }
    } else if (verb == "band" && argc == 5) {
        const auto band = Number(value, 0, 9);
        const auto v = Number(argv[4], -20, 20);
        // Both numbers must be in range; if either is not, nothing is written and `done` stays
        // empty.
        if (band && v) {
            done = audio.WriteBand(*band, *v);
        }
    } else if ((verb == "mic" || verb == "monitor") && argc == 4) {
        const bool mic = verb == "mic";
        if (const auto on = Switch(value)) {
            // The writes take "muted", the opposite of the switch: "on" writes false.
            done = mic ? audio.WriteMicMuted(!*on) : audio.WriteMonitorMuted(!*on);
        } else if (const auto level = Number(value, 0, 100)) {
            done = mic ? audio.WriteMicLevel(*level) : audio.WriteMonitorLevel(*level);
        }
    } else if (verb == "voice" && argc == 4) {
        if (const auto on = Switch(value)) {
            done = audio.WriteVoiceChanger(*on);
        } else if (const auto voice = Number(value, 1, 4)) {
            done = audio.WriteVoice(*voice);
        }
    } else if (verb == "surround" && argc == 4) {
        if (const auto on = Switch(value)) {
            done = audio.WriteSurround(*on);
        }
    }
    if (!done) {
        Usage();
        return kExitUsage;
    }
    if (!*done) {
        std::fprintf(stderr, "m640ctl: the headset refused the setting\n");
        return kExitDevice;
    }
    return kExitOk;
}
