// The named properties of the headset's devices.
#include <algorithm>
#include <array>
#include <cmath>

#include "conf_backend.h"

namespace conflib {
namespace {

// Short names for the two directions, so that each row of the table below fits on a line.
constexpr Flow R = Flow::kPlayback;
constexpr Flow C = Flow::kRecording;

// An on/off property: an integer limited to 0 and 1, for the whole device and not for a channel.
constexpr Property Switch(const char* name, Setting setting, Flow flow, uint32_t feature) {
    return {name, setting, flow, feature, ValueKind::kInteger, false, false, 0, 0, 1};
}

// An integer between min and max inclusive. The band matters only where several rows share one
// setting, as the ten equaliser sliders do; elsewhere it stays 0.
constexpr Property Choice(const char* name, Setting setting, Flow flow, uint32_t feature,
                          int32_t min, int32_t max, int band = 0) {
    return {name, setting, flow, feature, ValueKind::kInteger, false, false, band, min, max};
}

// A level of a channel (-1 = all), as a scalar, in dB, or its mute switch.
constexpr Property Level(const char* name, Setting setting, uint32_t feature, ValueKind kind) {
    // Only the mute switch uses this bound (0 to 1). For scalar and dB rows both bounds are 0 and
    // are no real range: the virtual backend checks those kinds by their own limits, 0 to 1 and
    // kFloorDb to 0.
    const int32_t max = kind == ValueKind::kInteger ? 1 : 0;
    return {name, setting, C, feature, kind, false, true, 0, 0, max};
}

// The position of a row is also the index of its value in the virtual backend, and its name is the
// key in the state file, so a renamed row loses its saved value. A search by setting alone finds
// the first row that has it, which for kEqBand is the first slider.
constexpr std::array kProperties = {
    Switch("VirtualSurroundEffectControl", Setting::kSurround, R, CONF_FEATURE_SURROUND),
    Switch("Enable_ENC_LFX", Setting::kNoiseReduction, C, CONF_FEATURE_NOISE),
    Level("VolumeControl", Setting::kVolumeDb, CONF_FEATURE_VOLUME, ValueKind::kLevelDb),
    Level("VolumeScalarControl", Setting::kVolumeScalar, CONF_FEATURE_VOLUME, ValueKind::kScalar),
    Level("MuteControl", Setting::kMute, CONF_FEATURE_MUTE, ValueKind::kInteger),
    Level("AAVolumeControl", Setting::kMonitorDb, CONF_FEATURE_MONITOR, ValueKind::kLevelDb),
    Level("AAVolumeScalarControl", Setting::kMonitorScalar, CONF_FEATURE_MONITOR,
          ValueKind::kScalar),
    Level("AAMuteControl", Setting::kMonitorMute, CONF_FEATURE_MONITOR, ValueKind::kInteger),
    Property{"GetAAMaxVol", Setting::kMonitorMaxDb, C, CONF_FEATURE_MONITOR, ValueKind::kLevelDb,
             true, false, 0, 0, 0},
    Switch("Enable_EQ_GFX", Setting::kEqEnable, R, CONF_FEATURE_EQ),
    Choice("EQ_Slider1", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 0),
    Choice("EQ_Slider2", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 1),
    Choice("EQ_Slider3", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 2),
    Choice("EQ_Slider4", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 3),
    Choice("EQ_Slider5", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 4),
    Choice("EQ_Slider6", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 5),
    Choice("EQ_Slider7", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 6),
    Choice("EQ_Slider8", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 7),
    Choice("EQ_Slider9", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 8),
    Choice("EQ_Slider10", Setting::kEqBand, R, CONF_FEATURE_EQ, -20, 20, 9),
    Switch("Enable_RFX_GFX", Setting::kRoomEnable, R, CONF_FEATURE_ROOM),
    Choice("RFX_ENVIRONMENT", Setting::kRoomEnvironment, R, CONF_FEATURE_ROOM, 0, 25),
    Choice("RFX_ROOMSIZE", Setting::kRoomSize, R, CONF_FEATURE_ROOM, 0, 100),
    Switch("Enable_MAGICVOICE", Setting::kMagicVoiceEnable, C, CONF_FEATURE_MAGIC_VOICE),
    Switch("Enable_MICECHO", Setting::kMicEcho, C, CONF_FEATURE_NOISE),
    Choice("MagicVoice_Selection", Setting::kMagicVoiceSelection, C, CONF_FEATURE_MAGIC_VOICE, 0,
           3),
};

}  // namespace

std::span<const Property> Properties() {
    return kProperties;
}

// Matches the whole name, case included. The result points into the table itself, not at a copy,
// and the virtual backend depends on that: it gets the row's index by subtracting addresses.
const Property* FindProperty(std::string_view name) {
    const auto found = std::find_if(kProperties.begin(), kProperties.end(),
                                    [&](const Property& p) { return name == p.name; });
    return found != kProperties.end() ? &*found : nullptr;
}

double ScalarToDb(double scalar) {
    // The logarithm has no finite value at 0, so 0 and anything below it take the floor. 0.5 gives
    // about -6.02 dB and 1 gives 0 dB.
    const double db = scalar > 0.0 ? 20.0 * std::log10(scalar) : kFloorDb;
    // Very small scalars would fall below the floor: 0.00001 computes to -100 dB and is raised to
    // kFloorDb.
    return std::max(db, kFloorDb);
}

double DbToScalar(double db) {
    // The floor means silence, so it gives exactly 0 instead of a tiny remainder, and 0 survives
    // the way to dB and back. Above it, -20 dB gives 0.1.
    return db <= kFloorDb ? 0.0 : std::pow(10.0, db / 20.0);
}

bool ListedDevice::operator==(const ListedDevice& other) const {
    // A device whose features changed counts as a different one, even when all its identity words
    // are the same.
    return flow == other.flow && features == other.features &&
           std::equal(std::begin(device.words), std::end(device.words),
                      std::begin(other.device.words));
}

}  // namespace conflib
