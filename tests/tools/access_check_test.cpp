#include "access_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devices.h"
#include "virtual_bus.h"

namespace {

// m640ctl list counts the nodes that refuse access, not their collections:
// a keyboard link without the udev rule is its two interfaces (the command
// interface of four collections and the boot keyboard), so two.
TEST(AccessCheck, CountsNodesWithoutAccessNotTheirCollections) {
    auto virtualBus = m640::sim::VirtualHidBus::Create();
    m640::devlink::HidBus bus(m640::devlink::HidBus::Kernel::kWithoutHidraw);
    bus.AddBackend(virtualBus);
    m640::sim::PlugVirtualDevices(*virtualBus, "keyboard,mouse,headset", nullptr);
    struct Case {
        std::vector<const char*> denied;
        int nodes;
    };
    const Case cases[] = {
        {{}, 0},
        {{m640::sim::kKeyboardNode}, 2},
        {{m640::sim::kKeyboardNode, m640::sim::kMouseNode}, 4},
        {{m640::sim::kHeadsetNode}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        for (const char* link :
             {m640::sim::kKeyboardNode, m640::sim::kMouseNode, m640::sim::kHeadsetNode}) {
            virtualBus->SetAccessDenied(link, false);
        }
        for (const char* link : c.denied) {
            virtualBus->SetAccessDenied(link, true);
        }
        EXPECT_EQ(CountNodesWithoutAccess(bus), c.nodes);
    }
    virtualBus->UnplugAll();
}

}  // namespace
