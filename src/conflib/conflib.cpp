// The library's C entry points. They check what a caller can get wrong (null
// pointers, flows, indices, devices not listed, properties a device lacks,
// values out of range) and leave the rest to the backend started by
// ConfLibInit. No exception leaves the library.
#include "conflib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "conf_backend.h"
#include "value_text.h"

// The library is built with -fvisibility=hidden: these are its only exports.
#define CONF_EXPORT __attribute__((visibility("default")))

namespace conflib {
namespace {

// Holds the one state that the C entry points share: the stored options, the running backend, its
// last device list and the caller's callback. A non-null backend is what counts as initialised,
// and the entry points other than ConfLibConfigure and ConfLibInit refuse to work without it.
// Control runs from ConfLibConfigure (optional) through ConfLibInit to CreateDeviceList, which
// fills the list that the device calls search. PropertyControl and the test tone calls then
// resolve the caller's ConfDevice to a listed entry and hand that entry to the backend.
struct Library {
    Settings configured;  // for the next ConfLibInit
    std::unique_ptr<Backend> backend;
    std::vector<ListedDevice> devices;  // the last list built, both flows
    ConfCallback callback = nullptr;
    void* context = nullptr;
};

Library& Lib() {
    // Built on first use, so ConfLibConfigure can store options before any backend exists.
    static Library library;
    return library;
}

// Runs an entry point's body; an exception (out of memory, a failing file
// system call) is an I/O failure for the caller, never a crash.
template <typename Body>
int Guarded(Body&& body) {
    try {
        return body();
    } catch (...) {
        return CONF_ERR_IO;
    }
}

bool IsFlow(int flow) {
    return flow == CONF_FLOW_PLAYBACK || flow == CONF_FLOW_RECORDING;
}

// The listed device the caller means: identity, kind and card as listed (the
// two devices of a card differ by their kind only).
const ListedDevice* FindDevice(const ConfDevice& device) {
    for (const ListedDevice& listed : Lib().devices) {
        // Word 3, the presence flag, is left out, so a ConfDevice the caller kept still matches
        // when only that flag differs. The pointer returned points into the list and is good only
        // until CreateDeviceList or ConfLibUnInit changes it.
        if (std::equal(device.words, device.words + 3, listed.device.words)) {
            return &listed;
        }
    }
    return nullptr;
}

// "features,0,0,0,bands,0,abi"
std::string FeatureList(const ListedDevice& device) {
    // A device with volume, mute and equaliser has features 1 + 2 + 8 = 11 and reads
    // "11,0,0,0,10,0,1"; without the equaliser bit item 4 is 0.
    const int bands = (device.features & CONF_FEATURE_EQ) != 0 ? kEqBands : 0;
    return std::to_string(device.features) + ",0,0,0," + std::to_string(bands) + ",0," +
           std::to_string(CONF_ABI_VERSION);
}

// The channel word of `parameter`: -1 (all) when there is none.
bool ReadChannel(const void* parameter, size_t parameterSize, int& channel) {
    channel = -1;
    if (parameter == nullptr) {
        return true;
    }
    int32_t word = 0;
    // A parameter that is given but shorter than one word is an error, not a request for all
    // channels.
    if (parameterSize < sizeof(word)) {
        return false;
    }
    // Copied bytewise because the caller's pointer need not be aligned for an int32_t.
    std::memcpy(&word, parameter, sizeof(word));
    channel = word;
    return word >= -1 && word <= 1;
}

int ReadProperty(const ListedDevice& device, const Property& property, int channel, char* text,
                 size_t textSize) {
    double value = 0.0;
    if (const int result = Lib().backend->Read(device, property, channel, value);
        result != CONF_OK) {
        return result;
    }
    // The double came from a 32-bit int or float, so casting back to that type loses nothing
    // before the text is made.
    return CopyText(property.kind == ValueKind::kInteger ? IntegerText(static_cast<int32_t>(value))
                                                         : FloatText(static_cast<float>(value)),
                    text, textSize);
}

int WriteProperty(const ListedDevice& device, const Property& property, int channel,
                  const void* bytes, size_t size) {
    if (property.readOnly) {
        return CONF_ERR_UNSUPPORTED;
    }
    // Only the first 4 bytes are used; a larger buffer is accepted and the rest ignored.
    if (size < 4) {
        return CONF_ERR_ARGUMENT;
    }
    double value = 0.0;
    if (property.kind == ValueKind::kInteger) {
        int32_t integer = 0;
        std::memcpy(&integer, bytes, sizeof(integer));
        if (integer < property.min || integer > property.max) {
            return CONF_ERR_ARGUMENT;
        }
        value = integer;
    } else {
        float real = 0.0f;
        std::memcpy(&real, bytes, sizeof(real));
        // NaN compares false with both limits, so the range test alone would let it through. A
        // level in dB needs only to be finite here: -200 passes on to the backend, which knows the
        // device's range, while a scalar of 1.5 stops here.
        if (!std::isfinite(real) ||
            (property.kind == ValueKind::kScalar && (real < 0.0f || real > 1.0f))) {
            return CONF_ERR_ARGUMENT;
        }
        value = real;
    }
    return Lib().backend->Write(device, property, channel, value);
}

}  // namespace
}  // namespace conflib

using namespace conflib;

CONF_EXPORT int ConfLibConfigure(const ConfLibOptions* options) {
    // The size is checked before any other field is read, so a caller built with a smaller
    // structure is refused instead of being read past its end.
    if (options == nullptr || options->size < sizeof(ConfLibOptions)) {
        return CONF_ERR_ARGUMENT;
    }
    return Guarded([&]() -> int {
        const auto text = [](const char* given, const char* fallback) {
            return std::string(given != nullptr && *given != '\0' ? given : fallback);
        };
        Settings settings;
        // Only null selects the default; any other name is stored as given, and one that is
        // unknown is refused later by ConfLibInit.
        settings.backend = options->backend != nullptr ? options->backend : "alsa";
        settings.vendorId = options->vendorId;
        settings.productId = options->productId;
        settings.procRoot = text(options->procRoot, "/proc/asound");
        settings.mixerName = text(options->mixerName, "");
        settings.stateFile = text(options->stateFile, "");
        // Replaced in one step after all the texts are copied: if a copy throws, the earlier
        // options stay whole.
        Lib().configured = std::move(settings);
        return CONF_OK;
    });
}

CONF_EXPORT int ConfLibInit(void) {
    return Guarded([]() -> int {
        Library& lib = Lib();
        if (lib.backend) {
            return CONF_OK;  // already running; ConfLibUnInit first to apply new options
        }
        if (lib.configured.backend == "virtual") {
            lib.backend = MakeVirtualBackend(lib.configured);
        } else if (lib.configured.backend == "alsa") {
            lib.backend = MakeAlsaBackend(lib.configured);
        } else {
            return CONF_ERR_ARGUMENT;
        }
        return CONF_OK;
    });
}

CONF_EXPORT int ConfLibUnInit(void) {
    Library& lib = Lib();
    if (!lib.backend) {
        return CONF_ERR_NOT_INITIALISED;
    }
    // The configured options stay, so the next ConfLibInit starts with them again; the callback
    // does not and must be registered anew.
    lib.backend.reset();
    lib.devices.clear();
    lib.callback = nullptr;
    lib.context = nullptr;
    return CONF_OK;
}

CONF_EXPORT int CreateDeviceList(void) {
    return Guarded([]() -> int {
        Library& lib = Lib();
        if (!lib.backend) {
            return CONF_ERR_NOT_INITIALISED;
        }
        // Kept apart from the old list, both to compare the two and so that a throwing backend
        // leaves the old list in place. The first call after ConfLibInit compares with an empty
        // list, so finding any device counts as a change.
        std::vector<ListedDevice> devices = lib.backend->ListDevices();
        const bool changed = devices != lib.devices;
        lib.devices = std::move(devices);
        // Last: the callback may call back in, even ConfLibUnInit.
        if (changed && lib.callback != nullptr) {
            lib.callback(lib.context, 1);
        }
        return CONF_OK;
    });
}

CONF_EXPORT int GetDeviceCount(int flow, int* count) {
    if (!Lib().backend) {
        return CONF_ERR_NOT_INITIALISED;
    }
    if (count == nullptr || !IsFlow(flow)) {
        return CONF_ERR_ARGUMENT;
    }
    // Before the first CreateDeviceList the list is empty, which gives a count of 0 and CONF_OK.
    const auto& devices = Lib().devices;
    *count = static_cast<int>(std::count_if(devices.begin(), devices.end(), [&](const auto& d) {
        return static_cast<int>(d.flow) == flow;
    }));
    return CONF_OK;
}

CONF_EXPORT int GetDeviceById(int flow, int index, ConfDevice* device) {
    if (!Lib().backend) {
        return CONF_ERR_NOT_INITIALISED;
    }
    if (device == nullptr || !IsFlow(flow) || index < 0) {
        return CONF_ERR_ARGUMENT;
    }
    int seen = 0;
    for (const ListedDevice& listed : Lib().devices) {
        // The index counts within one flow: in a list of playback, recording, playback, playback
        // index 1 is the third entry. The flow is tested first so that seen advances only on a
        // match.
        if (static_cast<int>(listed.flow) == flow && seen++ == index) {
            *device = listed.device;
            return CONF_OK;
        }
    }
    return CONF_ERR_ARGUMENT;
}

CONF_EXPORT int PropertyControl(ConfDevice device, const char* property, void* value,
                                size_t valueSize, const void* parameter, size_t parameterSize,
                                int write) {
    if (!Lib().backend) {
        return CONF_ERR_NOT_INITIALISED;
    }
    if (property == nullptr || value == nullptr) {
        return CONF_ERR_ARGUMENT;
    }
    char* text = static_cast<char*>(value);
    // Done before the device and property are looked up, so those failures leave an empty text
    // too. On a write the buffer holds the caller's input and must stay untouched.
    if (!write && valueSize > 0) {
        text[0] = '\0';  // a failed read leaves an empty text
    }
    return Guarded([&]() -> int {
        const ListedDevice* listed = FindDevice(device);
        if (listed == nullptr) {
            return CONF_ERR_NO_DEVICE;
        }
        // Answered ahead of FindProperty because this name is not among the properties it knows;
        // it needs no feature bit and works for both flows.
        if (property == kFeatureListName) {
            return write ? CONF_ERR_UNSUPPORTED : CopyText(FeatureList(*listed), text, valueSize);
        }
        const Property* known = FindProperty(property);
        // A property belongs to one flow, so a playback property asked of the recording device is
        // refused even if the feature bit is set.
        if (known == nullptr || known->flow != listed->flow ||
            (listed->features & known->feature) == 0) {
            return CONF_ERR_UNSUPPORTED;
        }
        int channel = -1;
        if (known->perChannel && !ReadChannel(parameter, parameterSize, channel)) {
            return CONF_ERR_ARGUMENT;
        }
        // Other properties take no channel ("VirtualSurroundEffectControl"
        // comes with the words 4, -1, 0, which say nothing more).
        return write ? WriteProperty(*listed, *known, channel, value, valueSize)
                     : ReadProperty(*listed, *known, channel, text, valueSize);
    });
}

CONF_EXPORT int RegisterCallbackFunction(ConfCallback callback, void* context) {
    Library& lib = Lib();
    if (!lib.backend) {
        return CONF_ERR_NOT_INITIALISED;
    }
    lib.callback = callback;  // null: no more calls
    lib.context = context;
    return CONF_OK;
}

CONF_EXPORT int ShowAsioPanel(void) {
    return Lib().backend ? CONF_ERR_UNSUPPORTED : CONF_ERR_NOT_INITIALISED;
}

namespace {

// The test tone's calls: on a listed playback device only.
template <typename Call>
int OnPlaybackDevice(const ConfDevice& device, Call&& call) {
    // Tested before the list is searched, so a stopped library answers CONF_ERR_NOT_INITIALISED
    // rather than CONF_ERR_NO_DEVICE.
    if (!Lib().backend) {
        return CONF_ERR_NOT_INITIALISED;
    }
    return Guarded([&]() -> int {
        const ListedDevice* listed = FindDevice(device);
        if (listed == nullptr) {
            return CONF_ERR_NO_DEVICE;
        }
        if (listed->flow != Flow::kPlayback) {
            return CONF_ERR_UNSUPPORTED;
        }
        return call(*Lib().backend, *listed);
    });
}

}  // namespace

// The lambda only picks the backend method; OnPlaybackDevice does the checks, so the three tone
// calls refuse a wrong device with the same results.
CONF_EXPORT int PlayTestSound(ConfDevice device) {
    return OnPlaybackDevice(device,
                            [](Backend& b, const ListedDevice& d) { return b.PlayTestSound(d); });
}

CONF_EXPORT int StopTestSound(ConfDevice device) {
    return OnPlaybackDevice(device,
                            [](Backend& b, const ListedDevice& d) { return b.StopTestSound(d); });
}

CONF_EXPORT int CloseTestSound(ConfDevice device) {
    return OnPlaybackDevice(device,
                            [](Backend& b, const ListedDevice& d) { return b.CloseTestSound(d); });
}
