// The virtual headset's state file, read by the audio configuration
// library's virtual backend as it starts; then every property read and one
// written back (which rewrites the file).
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "conf_backend.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    m640::fuzz::SilenceLogs();
    const std::string folder = m640::fuzz::PrivateFolder::Fresh("headset");
    conflib::Settings settings;
    settings.backend = "virtual";
    settings.stateFile = folder + "virtual-headset.state";
    m640::fuzz::WriteFile(settings.stateFile, data, size);

    const auto backend = conflib::MakeVirtualBackend(settings);
    const auto devices = backend->ListDevices();
    for (const auto& device : devices) {
        for (const conflib::Property& property : conflib::Properties()) {
            for (int channel = -1; channel <= 1; ++channel) {
                double value = 0.0;
                (void)backend->Read(device, property, channel, value);
            }
        }
    }
    if (!devices.empty() && !conflib::Properties().empty()) {
        double value = 0.0;
        const conflib::Property& first = conflib::Properties().front();
        if (backend->Read(devices.front(), first, -1, value) == CONF_OK) {
            (void)backend->Write(devices.front(), first, -1, value);
        }
    }
    return 0;
}
