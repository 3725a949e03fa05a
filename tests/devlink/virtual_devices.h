// Virtual devices for the device-link tests: each test plugs what it needs and
// everything is unplugged afterwards.
#pragma once

#include <gtest/gtest.h>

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
    void TearDown() override { sim::VirtualHidBus::Instance().UnplugAll(); }

    // Plugs the keyboard (both links, once per test) and opens the command
    // link of `link` on `transport`.
    std::shared_ptr<sim::KeyboardFirmware> LinkKeyboard(devlink::CHidTransport& transport,
                                                        int link) {
        if (!keyboard_ || sim::VirtualHidBus::Instance().Nodes().empty()) {
            keyboard_ = sim::PlugVirtualDevices("keyboard,keyboard24g", nullptr).keyboard;
        }
        const bool receiver = link == devlink::kLinkReceiver;
        const std::string path =
            receiver ? VirtualPath(sim::kKeyboardReceiverNode, sim::kKeyboardReceiverPid, 4)
                     : VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 4);
        devlink::CHidChannel& ch = receiver ? transport.receiverChannel : transport.cableChannel;
        EXPECT_TRUE(ch.Open(path, true, true, true, false)) << path;
        transport.SetLinkType(link);
        transport.connected = 1;
        return keyboard_;
    }

    // Both links of the keyboard share this firmware.
    std::shared_ptr<sim::KeyboardFirmware> keyboard_;
};

}  // namespace m640::testing
