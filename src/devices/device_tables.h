// The static tables from which the main window makes one device object per
// device kind, and the mapping of a device slot to its device kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "devlink/device_identity.h"

namespace m640::devices {

struct DeviceOptionRow {
    const char* optionLayout;  // the selector entry's layout
    const char* tabHeader;     // tab header control
    const char* powerSwitch;   // power switch control
    const char* defaultName;   // base name of the default-data file
    int deviceNumber;
    uint16_t vendorId;
    uint16_t productId;  // of the cable link
    uint16_t deviceType;
    uint16_t channelRole;
};

struct DevicePageRow {
    size_t ledCount;
    size_t keyCount;
    int hasWireless;
    const char* pageLayout;
    const char* lightingXmlName;
};

inline constexpr size_t kDeviceKindCount = 4;
// Row order of both tables.
enum DeviceKind : size_t { kKindMouse = 0, kKindKeyboard = 1, kKindMousePad = 2, kKindHeadset = 3 };

// The headset row's vendor and product id follow devlink::HeadsetIdentity().
const std::array<DeviceOptionRow, kDeviceKindCount>& DeviceOptionTable();
const std::array<DevicePageRow, kDeviceKindCount>& DevicePageTable();

// The identity a device object keeps for a slot: the slot's own, or for a
// receiver slot its partner cable row's, so both links reach one object.
devlink::DeviceIdentity ObjectIdentityForSlot(const devlink::DeviceIdentity& slot);

// The device kind of a slot (command or event), by vendor id, product id
// and device type of its cable row; nothing for a slot of no kind.
std::optional<DeviceKind> DeviceKindForSlot(const devlink::DeviceIdentity& slot);

// The supported device list sent to programs that ask for it: 1024 bytes of
// 32-bit little-endian values: the four version parts, the number of device
// kinds, then vendor id, product id and device type of each kind.
std::vector<uint8_t> BuildDeviceListRecord(const std::array<int, 4>& version);

}  // namespace m640::devices
