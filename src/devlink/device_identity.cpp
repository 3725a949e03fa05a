/*
 * Holds the table of supported HID interfaces and the slot lists built from it. A slot list copies
 * the rows when it is constructed and from then on tracks which of them are claimed, and under
 * which path. Its methods take one mutex and hand out copies, so readers can work while the scan
 * claims and frees slots. The table itself has no lock, and a later change to it does not reach a
 * list that already exists.
 */
#include "devlink/device_identity.h"

namespace m640::devlink {

bool DeviceIdentity::operator==(const DeviceIdentity& o) const {
    return vendorId == o.vendorId && productId == o.productId &&
           interfaceNumber == o.interfaceNumber && collectionNumber == o.collectionNumber &&
           deviceType == o.deviceType && channelRole == o.channelRole && usagePage == o.usagePage &&
           usage == o.usage;
}

namespace {

DeviceIdentity Row(uint16_t vid, uint16_t pid, uint16_t intf, uint16_t col, uint16_t type,
                   uint16_t role, uint16_t page, uint16_t usage, uint16_t partner,
                   uint16_t partnerIndex) {
    // The active flag and path keep their defaults, so a row describes an interface and never a
    // claimed one.
    DeviceIdentity id;
    id.vendorId = vid;
    id.productId = pid;
    id.interfaceNumber = intf;
    id.collectionNumber = col;
    id.deviceType = type;
    id.channelRole = role;
    id.usagePage = page;
    id.usage = usage;
    id.hasPartner = partner;
    id.partnerIndex = partnerIndex;
    return id;
}

// Writable only through SetHeadsetIdentity, at start-up.
std::array<DeviceIdentity, kSupportedDeviceCount>& MutableDeviceTable() {
    // Row order matters: the last argument is the index of the partner row, and kHeadsetRow is an
    // index too. Row 0 (0x511B, command role) names row 2 (0x511C, command role), which names row
    // 0 back. Inserting a row in between means renumbering these. Where the partner flag is 0, the
    // index 0 after it has no meaning.
    static std::array<DeviceIdentity, kSupportedDeviceCount> table = {
        Row(0x320F, 0x511B, 1, 4, 1, 0, 0xFF1C, 0x0092, 1, 2),
        Row(0x320F, 0x511B, 1, 3, 1, 255, 0x000C, 0x0001, 1, 3),
        Row(0x320F, 0x511C, 1, 4, 9, 0, 0xFF1C, 0x0092, 1, 0),
        Row(0x320F, 0x511C, 1, 3, 9, 255, 0x000C, 0x0001, 1, 1),
        Row(0x320F, 0x221C, 1, 4, 2, 0, 0xFF1C, 0x0092, 1, 6),
        Row(0x320F, 0x221C, 1, 3, 2, 255, 0x000C, 0x0001, 1, 7),
        Row(0x320F, 0x221D, 1, 4, 6, 0, 0xFF1C, 0x0092, 1, 4),
        Row(0x320F, 0x221D, 1, 3, 6, 255, 0x000C, 0x0001, 1, 5),
        Row(0x320F, 0x1004, 1, 4, 3, 0, 0xFF1C, 0x0092, 0, 0),
        Row(0x320F, 0x1004, 1, 3, 3, 255, 0x000C, 0x0001, 0, 0),
        Row(0x0000, 0x0000, 3, 0, 7, 0, 0x000C, 0x0001, 0, 0),
    };
    return table;
}

}  // namespace

const std::array<DeviceIdentity, kSupportedDeviceCount>& SupportedDeviceTable() {
    return MutableDeviceTable();
}

void SetHeadsetIdentity(uint16_t vendorId, uint16_t productId) {
    // Must come before a DeviceSlotList is built from the table, since that list would keep the
    // ids it copied.
    DeviceIdentity& row = MutableDeviceTable()[kHeadsetRow];
    row.vendorId = vendorId;
    row.productId = productId;
}

std::pair<uint16_t, uint16_t> HeadsetIdentity() {
    const DeviceIdentity& row = SupportedDeviceTable()[kHeadsetRow];
    return {row.vendorId, row.productId};
}

const char* DeviceTypeName(uint16_t deviceType) {
    switch (deviceType) {
        case DEVTYPE_KEYBOARD:
            return "keyboard";
        case DEVTYPE_KEYBOARD_24G:
            return "keyboard 2.4G";
        case DEVTYPE_MOUSE:
            return "mouse";
        case DEVTYPE_MOUSE_24G:
            return "mouse 2.4G";
        case DEVTYPE_MOUSEPAD:
            return "mouse pad";
        case DEVTYPE_HEADSET:
            return "headset";
        default:
            return "unknown";
    }
}

DeviceSlotList::DeviceSlotList()
    : DeviceSlotList(std::vector<DeviceIdentity>(SupportedDeviceTable().begin(),
                                                 SupportedDeviceTable().end())) {}

DeviceSlotList::DeviceSlotList(std::vector<DeviceIdentity> rows) : slots_(std::move(rows)) {
    // Rows passed in may carry a claim from elsewhere; each slot starts free.
    for (auto& s : slots_) {
        s.active = 0;
        s.path.clear();
    }
}

size_t DeviceSlotList::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

DeviceIdentity DeviceSlotList::Get(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // An index past the end gives a default identity, which also reads as free, so IsFree() alone
    // does not prove that the slot exists.
    return index < slots_.size() ? slots_[index] : DeviceIdentity{};
}

std::vector<DeviceIdentity> DeviceSlotList::Snapshot() const {
    // The lock ends with the copy, so a caller can walk the result and call Claim or Free without
    // deadlocking on this mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_;
}

bool DeviceSlotList::AnyFree() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : slots_) {
        if (s.IsFree()) {
            return true;
        }
    }
    return false;
}

void DeviceSlotList::Claim(size_t index, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < slots_.size()) {
        // Flag and path change under one lock, so no reader sees an active slot without its path.
        // A held slot would be overwritten; the caller checks that it is free.
        slots_[index].active = 1;
        slots_[index].path = path;
    }
}

void DeviceSlotList::Free(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < slots_.size()) {
        slots_[index].active = 0;
        slots_[index].path.clear();
    }
}

}  // namespace m640::devlink
