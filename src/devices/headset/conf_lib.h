// The headset's audio configuration library as the program uses it: the
// entry points looked up in "SDK/osConfLib.so", and property reads and
// writes through the device's own bounded buffers. A value read is text in
// the C locale; numbers are parsed so, whatever locale the program runs in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conflib/conflib.h"

namespace m640::platform {
class TrustedLibrary;
}

namespace m640::devices::headset {

// The library's entry points; all set, or the library is not used.
struct ConfLibApi {
    int (*configure)(const ConfLibOptions*) = nullptr;
    int (*init)() = nullptr;
    int (*uninit)() = nullptr;
    int (*createDeviceList)() = nullptr;
    int (*getDeviceCount)(int, int*) = nullptr;
    int (*getDeviceById)(int, int, ConfDevice*) = nullptr;
    int (*propertyControl)(ConfDevice, const char*, void*, size_t, const void*, size_t,
                           int) = nullptr;
    int (*registerCallback)(ConfCallback, void*) = nullptr;
    int (*showAsioPanel)() = nullptr;
    int (*playTestSound)(ConfDevice) = nullptr;
    int (*stopTestSound)(ConfDevice) = nullptr;
    int (*closeTestSound)(ConfDevice) = nullptr;

    bool Complete() const;
};

// The library file in a program folder ("<folder>SDK/osConfLib.so").
std::string ConfLibPath(const std::string& programFolder);

class ConfLib {
  public:
    static constexpr size_t kBufferSize = 1024;
    static constexpr size_t kFeatureTextSize = 2048;

    ConfLib();
    ~ConfLib();
    ConfLib(const ConfLib&) = delete;
    ConfLib& operator=(const ConfLib&) = delete;

    // Loads the library (TrustedLibrary's checks) and looks up every entry
    // point. False, with the reason, when any of it fails.
    bool Load(const std::string& path, std::string* why);
    // Entry points given directly (tests wrap the real ones).
    void UseApi(const ConfLibApi& api);
    bool Loaded() const { return api_.Complete(); }
    const ConfLibApi& Api() const { return api_; }

    // Starts it with `options` (may be null). False when it failed: then
    // nothing of it is used (it is told to stop, in case it half started).
    bool Start(const ConfLibOptions* options);
    bool Started() const { return started_; }
    void Stop();

    // Builds the library's device list again.
    bool CreateDeviceList();
    std::vector<ConfDevice> Devices(int flow);

    // A property's text, nullopt when the library refuses it or the text
    // does not fit (kBufferSize, or kFeatureTextSize for the feature list).
    std::optional<std::string> ReadText(const ConfDevice& device, const char* property,
                                        std::optional<int32_t> channel = std::nullopt);
    // A number read, parsed in the C locale.
    std::optional<double> ReadNumber(const ConfDevice& device, const char* property,
                                     std::optional<int32_t> channel = std::nullopt);
    bool WriteInt(const ConfDevice& device, const char* property, int32_t value,
                  const std::vector<int32_t>& parameter = {});
    bool WriteFloat(const ConfDevice& device, const char* property, float value,
                    const std::vector<int32_t>& parameter = {});

  private:
    bool Write(const ConfDevice& device, const char* property, const void* value,
               const std::vector<int32_t>& parameter);

    std::unique_ptr<platform::TrustedLibrary> library_;
    ConfLibApi api_;
    bool started_ = false;
    // The call buffers: value and parameter, reused for every call (calls
    // come from one thread).
    std::array<char, kFeatureTextSize> value_{};
    std::array<int32_t, 4> parameter_{};
};

// How the program starts the library in this run: set once at start-up.
struct HeadsetAudioSetup {
    bool virtualBackend = false;  // the virtual headset is plugged
    std::string stateFile;        // its values kept across runs, or empty
    uint16_t vendorId = 0;        // the headset's USB identity
    uint16_t productId = 0;
    std::string libraryPath;  // empty: "<program folder>SDK/osConfLib.so"
};
void SetHeadsetAudioSetup(const HeadsetAudioSetup& setup);
const HeadsetAudioSetup& GetHeadsetAudioSetup();
// The setup of a run: the virtual headset's library backend (its values
// kept in `virtualStateFolder`/headset/audio.state when a folder is given),
// else the sound card of the headset with the identity given.
HeadsetAudioSetup MakeHeadsetAudioSetup(bool virtualHeadset, const std::string& virtualStateFolder,
                                        uint16_t vendorId, uint16_t productId);

enum class LibraryStart { kStarted, kNoLibrary, kStartFailed };
// Loads (unless loaded) and starts the library as `setup` says.
LibraryStart StartConfLib(ConfLib& library, const HeadsetAudioSetup& setup,
                          const std::string& programFolder, std::string* why);

// Parses a number the library wrote ("57", "0.57", "-3.5e-1"): the whole
// text, in the C locale.
std::optional<double> ParseConfNumber(const std::string& text);

}  // namespace m640::devices::headset
