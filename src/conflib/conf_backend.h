// Inside the configuration library: the named properties and what a backend
// (the virtual headset, or the headset's USB audio card through ALSA) does
// with them. The C entry points (conflib.cpp) check everything a caller can
// get wrong before a backend is asked.
#ifndef M640_CONFLIB_CONF_BACKEND_H
#define M640_CONFLIB_CONF_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conflib.h"

namespace conflib {

enum class Flow { kPlayback = CONF_FLOW_PLAYBACK, kRecording = CONF_FLOW_RECORDING };

// What a property name stands for; the backends switch on it.
enum class Setting {
    kSurround,
    kNoiseReduction,
    kVolumeDb,
    kVolumeScalar,
    kMute,
    kMonitorDb,
    kMonitorScalar,
    kMonitorMute,
    kMonitorMaxDb,
    kEqEnable,
    kEqBand,
    kRoomEnable,
    kRoomEnvironment,
    kRoomSize,
    kMagicVoiceEnable,
    kMicEcho,
    kMagicVoiceSelection
};

enum class ValueKind {
    kInteger,  // a 32-bit int
    kScalar,   // a 32-bit float, 0 to 1
    kLevelDb   // a 32-bit float in dB; the device knows its range
};

struct Property {
    const char* name;
    Setting setting;
    Flow flow;
    uint32_t feature;  // the CONF_FEATURE_* bit the device needs
    ValueKind kind;
    bool readOnly;
    bool perChannel;   // `parameter` carries a channel
    int band;          // the equaliser band of an EQ_Slider (0 to 9)
    int32_t min, max;  // integers
};

// "GetSupportFeature" (every device, read only) is answered from the list.
constexpr std::string_view kFeatureListName = "GetSupportFeature";

// Every other property the library knows, and the one named so (nullptr:
// unknown).
std::span<const Property> Properties();
const Property* FindProperty(std::string_view name);

constexpr int kEqBands = 10;
// The quietest level the library reports: below it a level reads as -96 dB,
// and a scalar of 0 is -96 dB.
constexpr double kFloorDb = -96.0;
// A level of 0 to 1 and its level in dB (20 log10, floored at kFloorDb).
double ScalarToDb(double scalar);
double DbToScalar(double db);

// A device of the list with what it can do (CONF_FEATURE_* bits).
struct ListedDevice {
    Flow flow = Flow::kPlayback;
    ConfDevice device{};
    uint32_t features = 0;

    bool operator==(const ListedDevice& other) const;
};

// The options of ConfLibConfigure, owning their texts (empty: not given).
struct Settings {
    std::string backend = "alsa";
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string procRoot = "/proc/asound";
    std::string mixerName;
    std::string stateFile;
};

// Numbers travel as double: every 32-bit int and float fits exactly, and the
// property's kind says how it is written as text. The calls answer CONF_OK or
// a CONF_ERR_* result; the device passed is one of the last list.
class Backend {
  public:
    virtual ~Backend() = default;

    // Looks for the headset again: its devices as they are now.
    virtual std::vector<ListedDevice> ListDevices() = 0;
    // `channel` is -1 (all), 0 or 1; reading "all" reads channel 0. Values
    // handed to Write are within the property's range except levels in dB,
    // whose range the backend checks.
    virtual int Read(const ListedDevice& device, const Property& property, int channel,
                     double& value) = 0;
    virtual int Write(const ListedDevice& device, const Property& property, int channel,
                      double value) = 0;

    // The test tone, on a playback device only.
    virtual int PlayTestSound(const ListedDevice& device) = 0;
    virtual int StopTestSound(const ListedDevice& device) = 0;
    virtual int CloseTestSound(const ListedDevice& device) = 0;
};

// Nothing is opened before the first ListDevices, except the virtual
// headset's state file, read here.
std::unique_ptr<Backend> MakeVirtualBackend(const Settings& settings);
std::unique_ptr<Backend> MakeAlsaBackend(const Settings& settings);

}  // namespace conflib

#endif  // M640_CONFLIB_CONF_BACKEND_H
