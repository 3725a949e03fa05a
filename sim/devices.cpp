#include "devices.h"

#include <cstdio>
#include <cstdlib>

#include "virtual_bus.h"

namespace m640::sim {

namespace {

AreaSizes KeyboardAreas() {
    AreaSizes a;
    a.macros = KeyboardFirmware::kMacroUnits * 128;
    a.display = static_cast<size_t>(KeyboardFirmware::kDisplayWidth) *
                KeyboardFirmware::kDisplayHeight * 2 * KeyboardFirmware::kMaxFrames;
    return a;
}

AreaSizes MouseAreas() {
    AreaSizes a;
    a.macros = MouseFirmware::kMacroUnits * 128;
    a.display = 0;
    return a;
}

AreaSizes PadAreas() {
    AreaSizes a;
    a.macros = 0;
    a.display = 0;
    return a;
}

// Factory key codes of the first keys: type 0x20 (keyboard usage) with the
// HID usage in code 2, in physical order.
void FillKeyTable(std::vector<uint8_t>& table, uint8_t count, uint8_t firstUsage) {
    for (uint8_t k = 0; k < count && 3u * k + 2 < table.size(); ++k) {
        table[3u * k] = 0x20;
        table[3u * k + 1] = 0x00;
        table[3u * k + 2] = static_cast<uint8_t>(firstUsage + k);
    }
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

KeyboardFirmware::KeyboardFirmware() : Firmware("keyboard", KeyboardAreas()) {
    info[5] = kKeyCount;
    info[6] = kMacroUnits;
    info[31] = kDisplayWidth;
    info[32] = kDisplayHeight;
    info[34] = 1;
    info[35] = kMaxFrames;
    info[36] = 0;
    FillKeyTable(keyTable, kKeyCount, 0x04);
    for (uint8_t k = 0; k < kKeyCount; ++k) {
        keyTable2[k] = k;  // LED index of each physical key
    }
    // Settings memory: byte 0 the slot in use, then one block per slot.
    config[0] = 0;
}

MouseFirmware::MouseFirmware() : Firmware("mouse", MouseAreas()) {
    info[5] = kButtonCount;
    info[6] = kMacroUnits;
    // Buttons: type 0x10 (mouse button) with the button bit in code 1.
    for (uint8_t b = 0; b < kButtonCount; ++b) {
        keyTable[3u * b] = 0x10;
        keyTable[3u * b + 1] = static_cast<uint8_t>(1u << (b % 8));
    }
}

MousePadFirmware::MousePadFirmware() : Firmware("mousepad", PadAreas()) {}

VirtualDeviceSet PlugVirtualDevices(std::string_view list, std::vector<std::string>* unknown) {
    return PlugVirtualDevices(VirtualHidBus::Instance(), list, unknown);
}

VirtualDeviceSet PlugVirtualDevices(VirtualHidBus& bus, std::string_view list,
                                    std::vector<std::string>* unknown) {
    bool kb = false, kb24 = false, ms = false, ms24 = false, pad = false;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view name = Trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (name == "all") {
            kb = ms = pad = true;
        } else if (name == "keyboard") {
            kb = true;
        } else if (name == "keyboard24g") {
            kb24 = true;
        } else if (name == "mouse") {
            ms = true;
        } else if (name == "mouse24g") {
            ms24 = true;
        } else if (name == "mousepad") {
            pad = true;
        } else if (!name.empty() && unknown != nullptr) {
            unknown->emplace_back(name);
        }
    }
    VirtualDeviceSet set;
    if (kb || kb24) {
        set.keyboard = std::make_shared<KeyboardFirmware>();
        if (kb) {
            bus.Plug(kKeyboardNode, kKeyboardCablePid, set.keyboard, Link::Cable);
        }
        if (kb24) {
            bus.Plug(kKeyboardReceiverNode, kKeyboardReceiverPid, set.keyboard, Link::Receiver);
        }
    }
    if (ms || ms24) {
        set.mouse = std::make_shared<MouseFirmware>();
        if (ms) {
            bus.Plug(kMouseNode, kMouseCablePid, set.mouse, Link::Cable);
        }
        if (ms24) {
            bus.Plug(kMouseReceiverNode, kMouseReceiverPid, set.mouse, Link::Receiver);
        }
    }
    if (pad) {
        set.mousePad = std::make_shared<MousePadFirmware>();
        bus.Plug(kMousePadNode, kMousePadPid, set.mousePad, Link::Cable);
    }
    return set;
}

VirtualDeviceSet PlugVirtualDevicesFromEnvironment() {
    const char* value = std::getenv("M640_VIRTUAL_DEVICES");
    if (value == nullptr || value[0] == '\0') {
        return {};
    }
    std::vector<std::string> unknown;
    VirtualDeviceSet set = PlugVirtualDevices(value, &unknown);
    // Like real ones, the virtual keyboard and mouse send key and media-key
    // reports besides the command replies: a keystroke a second unless
    // M640_VIRTUAL_TRAFFIC gives another count of reports per second.
    int perSecond = 2;
    if (const char* traffic = std::getenv("M640_VIRTUAL_TRAFFIC"); traffic != nullptr) {
        perSecond = std::atoi(traffic);
    }
    for (const char* node :
         {kKeyboardNode, kKeyboardReceiverNode, kMouseNode, kMouseReceiverNode}) {
        VirtualHidBus::Instance().SetBackgroundTraffic(node, perSecond);
    }
    for (const auto& name : unknown) {
        std::fprintf(stderr,
                     "M640_VIRTUAL_DEVICES: unknown device \"%s\" (known: keyboard, keyboard24g, "
                     "mouse, mouse24g, mousepad, all)\n",
                     name.c_str());
    }
    return set;
}

}  // namespace m640::sim
