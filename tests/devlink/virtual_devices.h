// Virtual devices for the device-link tests: each test owns a HID bus with a
// virtual bus of its own on it (no kernel nodes), plugs what it needs, and
// everything goes with the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices.h"
#include "devlink/hid_bus.h"
#include "devlink/hid_descriptor.h"
#include "devlink/hid_transport.h"
#include "virtual_bus.h"

namespace m640::testing {

// Interface path of one collection of a virtual node.
inline std::string VirtualPath(const std::string& node, uint16_t pid, int collection) {
    devlink::HidNodeInfo info;
    info.node = std::string(sim::kVirtualPrefix) + node;
    info.vendorId = 0x320F;
    info.productId = pid;
    info.interfaceNumber = 1;
    return devlink::MakeInterfacePath(info, collection, 4);
}

class VirtualDeviceTest : public ::testing::Test {
  protected:
    VirtualDeviceTest() { bus_.AddBackend(virtual_); }
    void TearDown() override { virtual_->UnplugAll(); }

    devlink::HidBus& Bus() { return bus_; }
    sim::VirtualHidBus& Virtual() { return *virtual_; }
    sim::VirtualDeviceSet Plug(std::string_view list) {
        return sim::PlugVirtualDevices(*virtual_, list, nullptr);
    }

    // The command link of the virtual keyboard through the cable or the
    // receiver, as the program opens it.
    static devlink::LinkTarget KeyboardLink(devlink::LinkKind link) {
        const bool receiver = link == devlink::LinkKind::kReceiver;
        devlink::DeviceIdentity slot;
        slot.deviceType = receiver ? devlink::DEVTYPE_KEYBOARD_24G : devlink::DEVTYPE_KEYBOARD;
        slot.path = receiver ? VirtualPath(sim::kKeyboardReceiverNode, sim::kKeyboardReceiverPid, 4)
                             : VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 4);
        return devlink::LinkTargetFor(slot);
    }

    // The command link of another virtual device, by its node.
    static devlink::LinkTarget NodeLink(uint16_t deviceType, const char* node, uint16_t pid) {
        devlink::DeviceIdentity slot;
        slot.deviceType = deviceType;
        slot.path = VirtualPath(node, pid, 4);
        return devlink::LinkTargetFor(slot);
    }
    static devlink::LinkTarget MouseLink(devlink::LinkKind link) {
        return link == devlink::LinkKind::kReceiver
                   ? NodeLink(devlink::DEVTYPE_MOUSE_24G, sim::kMouseReceiverNode,
                              sim::kMouseReceiverPid)
                   : NodeLink(devlink::DEVTYPE_MOUSE, sim::kMouseNode, sim::kMouseCablePid);
    }

    static devlink::LinkTarget PadLink() {
        return NodeLink(devlink::DEVTYPE_MOUSEPAD, sim::kMousePadNode, sim::kMousePadPid);
    }

    // Plugs the keyboard (both links, once per test) and opens the command
    // link of `link` on `transport`.
    std::shared_ptr<sim::KeyboardFirmware> LinkKeyboard(devlink::CHidTransport& transport,
                                                        devlink::LinkKind link) {
        if (!keyboard_ || virtual_->Nodes().empty()) {
            keyboard_ = Plug("keyboard,keyboard24g").keyboard;
        }
        const devlink::LinkTarget target = KeyboardLink(link);
        EXPECT_TRUE(transport.OpenLink(target).Ok()) << target.path;
        return keyboard_;
    }

    // Both links of the keyboard share this firmware.
    std::shared_ptr<sim::KeyboardFirmware> keyboard_;

  private:
    std::shared_ptr<sim::VirtualHidBus> virtual_ = sim::VirtualHidBus::Create();
    devlink::HidBus bus_{devlink::HidBus::Kernel::kWithoutHidraw};
};

}  // namespace m640::testing
