// The configuration library as the program meets it: the built module
// (M640_CONFLIB_PATH) loaded with dlopen and its entry points looked up by
// name. Never linked, so a missing or hidden export fails here as it would in
// the program. Also the calls the tests make on its properties.
#ifndef M640_TESTS_CONFLIB_LOADER_H
#define M640_TESTS_CONFLIB_LOADER_H

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "conflib.h"

namespace conflib_test {

struct ConfLibApi {
    decltype(&::ConfLibConfigure) Configure = nullptr;
    decltype(&::ConfLibInit) Init = nullptr;
    decltype(&::ConfLibUnInit) UnInit = nullptr;
    decltype(&::CreateDeviceList) CreateDeviceList = nullptr;
    decltype(&::GetDeviceCount) GetDeviceCount = nullptr;
    decltype(&::GetDeviceById) GetDeviceById = nullptr;
    decltype(&::PropertyControl) PropertyControl = nullptr;
    decltype(&::RegisterCallbackFunction) RegisterCallbackFunction = nullptr;
    decltype(&::ShowAsioPanel) ShowAsioPanel = nullptr;
    decltype(&::PlayTestSound) PlayTestSound = nullptr;
    decltype(&::StopTestSound) StopTestSound = nullptr;
    decltype(&::CloseTestSound) CloseTestSound = nullptr;
};

// Loaded once for the process (it stays loaded, as in the program); null with
// the reason in `error` when the module or one of its entry points is missing.
inline const ConfLibApi* LoadConfLib(std::string& error) {
    static ConfLibApi api;
    static std::string failure;
    static bool loaded = [] {
        void* module = ::dlopen(M640_CONFLIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            failure = ::dlerror();
            return false;
        }
        bool all = true;
        const auto find = [&](auto& entry, const char* name) {
            void* symbol = ::dlsym(module, name);
            if (symbol == nullptr) {
                failure += std::string(name) + " is not exported. ";
                all = false;
            }
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(symbol);
        };
        find(api.Configure, "ConfLibConfigure");
        find(api.Init, "ConfLibInit");
        find(api.UnInit, "ConfLibUnInit");
        find(api.CreateDeviceList, "CreateDeviceList");
        find(api.GetDeviceCount, "GetDeviceCount");
        find(api.GetDeviceById, "GetDeviceById");
        find(api.PropertyControl, "PropertyControl");
        find(api.RegisterCallbackFunction, "RegisterCallbackFunction");
        find(api.ShowAsioPanel, "ShowAsioPanel");
        find(api.PlayTestSound, "PlayTestSound");
        find(api.StopTestSound, "StopTestSound");
        find(api.CloseTestSound, "CloseTestSound");
        return all;
    }();
    error = failure;
    return loaded ? &api : nullptr;
}

// A read's result and text.
struct Reading {
    int result = -1;
    std::string text;
};

inline Reading Read(const ConfLibApi& api, ConfDevice device, const char* property,
                    int32_t channel = -1) {
    char text[64];
    std::memset(text, 'x', sizeof(text));
    const int result =
        api.PropertyControl(device, property, text, sizeof(text), &channel, sizeof(channel), 0);
    return {result, std::string(text, strnlen(text, sizeof(text)))};
}

inline int WriteInt(const ConfLibApi& api, ConfDevice device, const char* property, int32_t value,
                    int32_t channel = -1) {
    return api.PropertyControl(device, property, &value, sizeof(value), &channel, sizeof(channel),
                               1);
}

inline int WriteFloat(const ConfLibApi& api, ConfDevice device, const char* property, float value,
                      int32_t channel = -1) {
    return api.PropertyControl(device, property, &value, sizeof(value), &channel, sizeof(channel),
                               1);
}

// The only device of a flow of the last list.
inline ConfDevice OnlyDevice(const ConfLibApi& api, int flow) {
    ConfDevice device{};
    api.GetDeviceById(flow, 0, &device);
    return device;
}

}  // namespace conflib_test

#endif  // M640_TESTS_CONFLIB_LOADER_H
