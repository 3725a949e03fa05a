// A link of a virtual device as a composite USB gadget, made through the
// kernel's configfs (/sys/kernel/config/usb_gadget): the vendor and product
// ids, the firmware version as bcdDevice, one `hid` function per interface in
// interface order, bound to a USB device controller (dummy_udc.N for a
// virtual one). The kernel's host side then sees a USB device like the real
// one, and the gadget side reads and writes its reports on /dev/hidgN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices.h"

namespace m640::sim::gadget {

inline constexpr const char* kConfigfsRoot = "/sys/kernel/config/usb_gadget";
inline constexpr const char* kControllerFolder = "/sys/class/udc";
// Every gadget folder this program makes starts so, which lets a later run
// clear what a killed one left behind, and nothing else.
inline constexpr const char* kGadgetPrefix = "m640-";

class ConfigfsGadget {
  public:
    // Makes the gadget folder of `link` under `root` (not bound yet). On
    // failure returns false with `error` set and leaves nothing behind.
    bool Create(const std::string& root, const LinkDescription& link, uint16_t version,
                std::string& error);
    // Binds the gadget to controller `udc`; the host sees the device plugged
    // in. Fills DeviceNodes().
    bool Bind(const std::string& udc, std::string& error);
    // Unbinds it: the host sees the device pulled out.
    void Unbind();
    // Unbinds and removes every folder and link Create made.
    void Remove();

    bool Made() const { return !folder_.empty(); }
    const std::string& Folder() const { return folder_; }
    const std::string& Controller() const { return udc_; }
    // /dev/hidgN of each interface, in interface order, while bound.
    const std::vector<std::string>& DeviceNodes() const { return nodes_; }

  private:
    std::string folder_;
    std::string udc_;
    std::vector<std::string> functions_;  // function folder names, "hid.keyboard0"
    std::vector<std::string> nodes_;
};

// Why no gadget can be made under `root` (configfs or its gadget folder
// missing), empty when it can.
std::string ConfigfsProblem(const std::string& root = kConfigfsRoot);

// The controllers in `folder` that no gadget (of configfs under `root`, or
// another gadget driver) is bound to, sorted by name.
std::vector<std::string> FreeControllers(const std::string& root = kConfigfsRoot,
                                         const std::string& folder = kControllerFolder);

// Removes the gadget folders under `root` whose names start with
// kGadgetPrefix: what an earlier run that was killed left behind.
void RemoveStaleGadgets(const std::string& root = kConfigfsRoot);

}  // namespace m640::sim::gadget
