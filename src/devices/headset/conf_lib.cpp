/*
 * Loads the headset's audio library, starts and stops it, and turns its property calls into typed
 * reads and writes. The order matters: Load or UseApi fills the table of entry points, Start
 * configures and initialises, and only then do device lists, reads and writes reach the library;
 * before that they fail or come back empty. StartConfLib runs these steps from a setup.
 */
#include "devices/headset/conf_lib.h"

#include <charconv>
#include <cstring>

#include "platform/trusted_library.h"

namespace m640::devices::headset {

bool ConfLibApi::Complete() const {
    return configure != nullptr && init != nullptr && uninit != nullptr &&
           createDeviceList != nullptr && getDeviceCount != nullptr && getDeviceById != nullptr &&
           propertyControl != nullptr && registerCallback != nullptr && showAsioPanel != nullptr &&
           playTestSound != nullptr && stopTestSound != nullptr && closeTestSound != nullptr;
}

std::string ConfLibPath(const std::string& programFolder) {
    return programFolder + "SDK/osConfLib.so";
}

// from_chars accepts no leading blank or plus sign, and the end check refuses trailing text: "57"
// gives 57, "57%" gives nothing. It does accept "inf" and "nan", so callers must expect values
// that are not finite.
std::optional<double> ParseConfNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

namespace {

HeadsetAudioSetup& Setup() {
    // Made on first use; until SetHeadsetAudioSetup runs, readers get the defaults: the "alsa"
    // backend, no state file and identity 0.
    static HeadsetAudioSetup setup;
    return setup;
}

}  // namespace

void SetHeadsetAudioSetup(const HeadsetAudioSetup& setup) {
    Setup() = setup;
}

const HeadsetAudioSetup& GetHeadsetAudioSetup() {
    return Setup();
}

HeadsetAudioSetup MakeHeadsetAudioSetup(bool virtualHeadset, const std::string& virtualStateFolder,
                                        uint16_t vendorId, uint16_t productId) {
    HeadsetAudioSetup setup;
    setup.virtualBackend = virtualHeadset;
    // Folders "run" and "run/" both give "run/headset/audio.state". Without a folder the name
    // stays empty, which StartConfLib passes on as a null pointer.
    if (virtualHeadset && !virtualStateFolder.empty()) {
        std::string folder = virtualStateFolder;
        if (folder.back() != '/') {
            folder += '/';
        }
        setup.stateFile = folder + "headset/audio.state";
    }
    setup.vendorId = vendorId;
    setup.productId = productId;
    return setup;
}

LibraryStart StartConfLib(ConfLib& library, const HeadsetAudioSetup& setup,
                          const std::string& programFolder, std::string* why) {
    // A library already loaded, by Load or UseApi, is kept, and the path in the setup is not
    // looked at.
    if (!library.Loaded()) {
        const std::string path =
            setup.libraryPath.empty() ? ConfLibPath(programFolder) : setup.libraryPath;
        if (!library.Load(path, why)) {
            return LibraryStart::kNoLibrary;
        }
    }
    ConfLibOptions options{};
    options.size = sizeof options;
    options.backend = setup.virtualBackend ? "virtual" : "alsa";
    options.vendorId = setup.vendorId;
    options.productId = setup.productId;
    options.stateFile = setup.stateFile.empty() ? nullptr : setup.stateFile.c_str();
    if (!library.Start(&options)) {
        if (why != nullptr) {
            *why = "the audio library did not start";
        }
        return LibraryStart::kStartFailed;
    }
    return LibraryStart::kStarted;
}

ConfLib::ConfLib() = default;

// Defined here because destroying the unique_ptr needs TrustedLibrary as a complete type, which
// the header only declares. Stop runs before the members go, so uninit is called while the library
// is still held.
ConfLib::~ConfLib() {
    Stop();
}

bool ConfLib::Load(const std::string& path, std::string* why) {
    // uninit must go through the old entry points, so this comes before the table is cleared and
    // the old library let go.
    Stop();
    api_ = {};
    library_ = platform::TrustedLibrary::Open(path, why);
    if (!library_) {
        return false;
    }
    auto find = [this](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library_->Symbol(name));
    };
    // Filled apart from api_, so Loaded stays false unless every name was found.
    ConfLibApi api;
    find(api.configure, "ConfLibConfigure");
    find(api.init, "ConfLibInit");
    find(api.uninit, "ConfLibUnInit");
    find(api.createDeviceList, "CreateDeviceList");
    find(api.getDeviceCount, "GetDeviceCount");
    find(api.getDeviceById, "GetDeviceById");
    find(api.propertyControl, "PropertyControl");
    find(api.registerCallback, "RegisterCallbackFunction");
    find(api.showAsioPanel, "ShowAsioPanel");
    find(api.playTestSound, "PlayTestSound");
    find(api.stopTestSound, "StopTestSound");
    find(api.closeTestSound, "CloseTestSound");
    if (!api.Complete()) {
        if (why != nullptr) {
            *why = path + " lacks entry points of the audio library";
        }
        library_.reset();
        return false;
    }
    api_ = api;
    return true;
}

void ConfLib::UseApi(const ConfLibApi& api) {
    Stop();
    library_.reset();
    api_ = api;
}

bool ConfLib::Start(const ConfLibOptions* options) {
    Stop();
    if (!Loaded()) {
        return false;
    }
    // The options must reach the library before init. Null options skip this step, and a refusal
    // returns without uninit, as init has not run.
    if (options != nullptr && api_.configure(options) != CONF_OK) {
        return false;
    }
    if (api_.init() != CONF_OK) {
        // Whatever it set up before it failed is released.
        (void)api_.uninit();
        return false;
    }
    started_ = true;
    return true;
}

// The flag pairs each successful init with one uninit, so calling Stop again, or before any Start,
// does nothing.
void ConfLib::Stop() {
    if (started_) {
        started_ = false;
        (void)api_.uninit();
    }
}

bool ConfLib::CreateDeviceList() {
    return started_ && api_.createDeviceList() == CONF_OK;
}

std::vector<ConfDevice> ConfLib::Devices(int flow) {
    std::vector<ConfDevice> devices;
    int count = 0;
    if (!started_ || api_.getDeviceCount(flow, &count) != CONF_OK) {
        return devices;
    }
    // At most 64 entries are asked for, whatever count the library reports. A device that cannot
    // be read is left out, so a position in the result need not be the library's index.
    for (int i = 0; i < count && i < 64; ++i) {
        ConfDevice d{};
        if (api_.getDeviceById(flow, i, &d) == CONF_OK) {
            devices.push_back(d);
        }
    }
    return devices;
}

std::optional<std::string> ConfLib::ReadText(const ConfDevice& device, const char* property,
                                             std::optional<int32_t> channel) {
    if (!started_) {
        return std::nullopt;
    }
    value_.fill(0);
    parameter_.fill(0);
    parameter_[0] = channel.value_or(-1);
    const size_t size =
        std::strcmp(property, "GetSupportFeature") == 0 ? kFeatureTextSize : kBufferSize;
    // The last argument is 0 for a read and 1 for the write in Write. Without a channel the
    // parameter is null with size 0, so the -1 stored above is not passed.
    if (api_.propertyControl(device, property, value_.data(), size,
                             channel ? parameter_.data() : nullptr, channel ? sizeof(int32_t) : 0,
                             0) != CONF_OK) {
        return std::nullopt;
    }
    // Whatever the library wrote, the text ends inside the buffer.
    value_[size - 1] = '\0';
    return std::string(value_.data());
}

std::optional<double> ConfLib::ReadNumber(const ConfDevice& device, const char* property,
                                          std::optional<int32_t> channel) {
    const std::optional<std::string> text = ReadText(device, property, channel);
    return text ? ParseConfNumber(*text) : std::nullopt;
}

bool ConfLib::Write(const ConfDevice& device, const char* property, const void* value,
                    const std::vector<int32_t>& parameter) {
    // parameter_ holds four words; a longer list is refused before the copy could run past its
    // end.
    if (!started_ || parameter.size() > parameter_.size()) {
        return false;
    }
    value_.fill(0);
    // Four raw bytes serve an int32_t and a float alike, so value must point to at least that
    // many. The rest of the buffer stays zero.
    std::memcpy(value_.data(), value, sizeof(int32_t));
    parameter_.fill(0);
    std::copy(parameter.begin(), parameter.end(), parameter_.begin());
    return api_.propertyControl(device, property, value_.data(), kBufferSize,
                                parameter.empty() ? nullptr : parameter_.data(),
                                parameter.size() * sizeof(int32_t), 1) == CONF_OK;
}

bool ConfLib::WriteInt(const ConfDevice& device, const char* property, int32_t value,
                       const std::vector<int32_t>& parameter) {
    return Write(device, property, &value, parameter);
}

bool ConfLib::WriteFloat(const ConfDevice& device, const char* property, float value,
                         const std::vector<int32_t>& parameter) {
    static_assert(sizeof(float) == sizeof(int32_t));
    return Write(device, property, &value, parameter);
}

}  // namespace m640::devices::headset
