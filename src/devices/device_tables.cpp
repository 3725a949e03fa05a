/*
 * Holds the fixed data of each device kind and translates device slots into kinds. Both tables are
 * indexed by DeviceKind, so their rows must stay in the order of that enum. A slot is first
 * reduced to its cable row by ObjectIdentityForSlot, and DeviceKindForSlot then looks that row up
 * among the options. The option table takes the headset's ids from devlink on access, so they must
 * be set before the headset can be matched.
 */
#include "devices/device_tables.h"

namespace m640::devices {

using devlink::DeviceIdentity;

const std::array<DeviceOptionRow, kDeviceKindCount>& DeviceOptionTable() {
    static constexpr const char* kOption = "XML\\CustomControlXML\\DeviceOption.xml";
    // The row index and the device number differ: the mouse is row 0 with number 1, the keyboard
    // row 1 with number 0.
    static std::array<DeviceOptionRow, kDeviceKindCount> table = {{
        {kOption, "tab_header_device", "device_power_switch", "mouse", 1, 0x320F, 0x221C, 2, 0},
        {kOption, "tab_header_device", "device_power_switch", "keyboard", 0, 0x320F, 0x511B, 1, 0},
        {kOption, "tab_header_device", "device_power_switch", "MousePad", 2, 0x320F, 0x1004, 3, 0},
        {kOption, "tab_header_device", "device_power_switch", "HD", 3, 0, 0, 7, 0},
    }};
    // The headset's ids are the supported device table's headset row, which
    // devlink::SetHeadsetIdentity sets once at start-up: the first call after
    // that copies them, every later one finds them equal and writes nothing.
    const auto [vendorId, productId] = devlink::HeadsetIdentity();
    DeviceOptionRow& headset = table[kKindHeadset];
    if (headset.vendorId != vendorId || headset.productId != productId) {
        headset.vendorId = vendorId;
        headset.productId = productId;
    }
    return table;
}

const std::array<DevicePageRow, kDeviceKindCount>& DevicePageTable() {
    static const std::array<DevicePageRow, kDeviceKindCount> table = {{
        {15, 11, 1, "XML\\DeviceXml\\mousedevice.xml", "tivra_light"},
        {170, 170, 1, "XML\\DeviceXml\\keyboarddevice.xml", "tivra_light"},
        {15, 0, 0, "XML\\DeviceXml\\mousepaddevice.xml", "tivra_light"},
        {13, 0, 0, "XML\\DeviceXml\\hs6533device.xml", "tivra_light"},
    }};
    return table;
}

namespace {

bool IsReceiverType(uint16_t type) {
    return type == devlink::DEVTYPE_KEYBOARD_24G || type == devlink::DEVTYPE_MOUSE_24G;
}

}  // namespace

DeviceIdentity ObjectIdentityForSlot(const DeviceIdentity& slot) {
    const auto& table = devlink::SupportedDeviceTable();
    // A receiver row without a partner, or with an index past the table's end, keeps its own
    // identity.
    if (IsReceiverType(slot.deviceType) && slot.hasPartner == 1 &&
        slot.partnerIndex < table.size()) {
        return table[slot.partnerIndex];
    }
    return slot;
}

std::optional<DeviceKind> DeviceKindForSlot(const DeviceIdentity& slot) {
    const DeviceIdentity cable = ObjectIdentityForSlot(slot);
    const auto& options = DeviceOptionTable();
    // The channel role is left out of the comparison, so command and event slots give the same
    // kind. The row's index is the kind.
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].vendorId == cable.vendorId && options[i].productId == cable.productId &&
            options[i].deviceType == cable.deviceType) {
            return static_cast<DeviceKind>(i);
        }
    }
    return std::nullopt;
}

std::vector<uint8_t> BuildDeviceListRecord(const std::array<int, 4>& version) {
    // Zero-filled, so the unused tail is defined: 4 version parts, the count and 4 times 3 ids
    // make 17 values, or 68 bytes of the 1024.
    std::vector<uint8_t> record(1024, 0);
    size_t at = 0;
    auto put = [&record, &at](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first, whatever the machine's byte order: 0x320F is stored as 0F 32 00
            // 00.
            record[at++] = static_cast<uint8_t>(v >> (8 * i));
        }
    };
    for (int part : version) {
        put(static_cast<uint32_t>(part));
    }
    put(static_cast<uint32_t>(kDeviceKindCount));
    for (const DeviceOptionRow& row : DeviceOptionTable()) {
        put(row.vendorId);
        put(row.productId);
        put(row.deviceType);
    }
    return record;
}

}  // namespace m640::devices
