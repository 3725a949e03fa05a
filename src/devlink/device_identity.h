// Identities of HID interfaces, the table of supported devices and the slot
// list that the device scan keeps up to date.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace m640::devlink {

enum DeviceType : uint16_t {
    DEVTYPE_KEYBOARD = 1,
    DEVTYPE_MOUSE = 2,
    DEVTYPE_MOUSEPAD = 3,
    DEVTYPE_MOUSE_24G = 6,
    DEVTYPE_HEADSET = 7,
    DEVTYPE_KEYBOARD_24G = 9,
};

inline constexpr uint16_t kRoleCommand = 0;
inline constexpr uint16_t kRoleEvent = 255;
inline constexpr uint16_t kVendorId = 0x320F;

struct DeviceIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t interfaceNumber = 0;
    uint16_t collectionNumber = 0;
    uint16_t deviceType = 0;
    uint16_t channelRole = 0;
    uint16_t active = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t hasPartner = 0;
    uint16_t partnerIndex = 0;
    std::string path;

    // Equal in the eight identity fields; active, partner and path take no part.
    bool operator==(const DeviceIdentity& o) const;
    bool IsFree() const { return active == 0 && path.empty(); }
};

inline constexpr size_t kSupportedDeviceCount = 11;
// The row of the headset (its command interface; it has no event link).
inline constexpr size_t kHeadsetRow = 10;
const std::array<DeviceIdentity, kSupportedDeviceCount>& SupportedDeviceTable();

// The headset's USB identity is not built in: its row keeps vendor and
// product id 0, which no interface has, until this sets them (the headset
// row of devices::DeviceOptionTable() follows). Call it once at start-up,
// before any scan runs or any page is built: the tables are read without a
// lock and callers may keep references to their rows.
void SetHeadsetIdentity(uint16_t vendorId, uint16_t productId);
// The vendor and product id of the headset row, {0, 0} when none was set.
std::pair<uint16_t, uint16_t> HeadsetIdentity();

// Name of a device type ("keyboard", "keyboard 2.4G", ...), for tools and logs.
const char* DeviceTypeName(uint16_t deviceType);

// One slot per table row, in table order; a slot's index is its row's index.
// The scan is the only writer; readers take copies.
class DeviceSlotList {
  public:
    DeviceSlotList();  // built from SupportedDeviceTable()
    explicit DeviceSlotList(std::vector<DeviceIdentity> rows);

    size_t size() const;
    DeviceIdentity Get(size_t index) const;
    std::vector<DeviceIdentity> Snapshot() const;
    bool AnyFree() const;

    // Scan side.
    void Claim(size_t index, const std::string& path);
    void Free(size_t index);

  private:
    mutable std::mutex mutex_;
    std::vector<DeviceIdentity> slots_;
};

}  // namespace m640::devlink
