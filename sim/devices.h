// Firmware models of the keyboard, mouse and mouse pad, and the set-up of
// virtual devices from M640_VIRTUAL_DEVICES.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "firmware.h"

namespace m640::sim {

class VirtualHidBus;

inline constexpr uint16_t kKeyboardCablePid = 0x511B;
inline constexpr uint16_t kKeyboardReceiverPid = 0x511C;
inline constexpr uint16_t kMouseCablePid = 0x221C;
inline constexpr uint16_t kMouseReceiverPid = 0x221D;
inline constexpr uint16_t kMousePadPid = 0x1004;

class KeyboardFirmware : public Firmware {
  public:
    // `keyCount` key positions: the key table, the LED index table and the
    // live colour frame follow from it.
    explicit KeyboardFirmware(uint8_t keyCount = kKeyCount);
    static constexpr uint8_t kKeyCount = 104;
    static constexpr uint8_t kMacroUnits = 32;  // macro memory in units of 128 bytes
    static constexpr uint8_t kDisplayWidth = 240;
    static constexpr uint8_t kDisplayHeight = 135;
    static constexpr uint8_t kMaxFrames = 60;
    // Settings blocks of 64 bytes, one per onboard profile slot; the
    // profile-switch event names the slot in 4 bits.
    static constexpr size_t kSettingsSlots = 16;
    static constexpr size_t kSettingsSlotSize = 64;
};

class MouseFirmware : public Firmware {
  public:
    MouseFirmware();
    static constexpr uint8_t kButtonCount = 8;
    static constexpr uint8_t kMacroUnits = 16;
    static constexpr uint16_t kModelCode = 0x3325;  // the two-segment DPI scale
    static constexpr uint8_t kDpiStep = 100;
    static constexpr uint16_t kDpiMaxStep = 128;
    static constexpr uint16_t kDpiBase = 100;
    // Mode records of 128 bytes, one per onboard profile slot; the
    // profile-switch event names the slot in 4 bits.
    static constexpr size_t kModeSlots = 16;
    static constexpr size_t kModeSlotSize = 128;
};

class MousePadFirmware : public Firmware {
  public:
    MousePadFirmware();
};

// The virtual devices plugged in by one call of PlugVirtualDevices.
struct VirtualDeviceSet {
    std::shared_ptr<KeyboardFirmware> keyboard;
    std::shared_ptr<MouseFirmware> mouse;
    std::shared_ptr<MousePadFirmware> mousePad;
};

// Plugs in the devices named by a comma list of "keyboard", "keyboard24g",
// "mouse", "mouse24g", "mousepad" or "all" (keyboard, mouse and mouse pad on
// cable). Both links of one device share one firmware. Unknown names are
// returned in `unknown`.
VirtualDeviceSet PlugVirtualDevices(std::string_view list, std::vector<std::string>* unknown);
// The same on a bus of the caller's (a test's own).
VirtualDeviceSet PlugVirtualDevices(VirtualHidBus& bus, std::string_view list,
                                    std::vector<std::string>* unknown);

// Reads M640_VIRTUAL_DEVICES and plugs the devices it names (nothing when the
// variable is unset or empty). Unknown names are reported on standard error.
VirtualDeviceSet PlugVirtualDevicesFromEnvironment();

// Node names of the links.
inline constexpr const char* kKeyboardNode = "keyboard";
inline constexpr const char* kKeyboardReceiverNode = "keyboard24g";
inline constexpr const char* kMouseNode = "mouse";
inline constexpr const char* kMouseReceiverNode = "mouse24g";
inline constexpr const char* kMousePadNode = "mousepad";

}  // namespace m640::sim
