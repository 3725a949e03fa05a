// The virtual HID bus: software devices listed next to the kernel's hidraw
// nodes. Every link of a virtual device is one node ("virtual/<name>") with
// the same collections as the real interface 1; the device's firmware model
// answers the command reports on a firmware thread, and input reports go to
// every open handle of the node, as the kernel does for hidraw.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devlink/hid_bus.h"
#include "firmware.h"

namespace m640::sim {

class VirtualHandle;

class VirtualHidBus final : public devlink::HidBackend,
                            public std::enable_shared_from_this<VirtualHidBus> {
  public:
    // The process-wide bus, added to the HID bus on first use.
    static VirtualHidBus& Instance();
    ~VirtualHidBus() override;

    // Plugs a link of a device in as node "virtual/<nodeName>".
    void Plug(const std::string& nodeName, uint16_t productId, std::shared_ptr<Firmware> firmware,
              Link link);
    // Unplugs one node, or every node of a firmware, or everything.
    void Unplug(const std::string& nodeName);
    void UnplugFirmware(const Firmware* firmware);
    void UnplugAll();
    std::vector<std::string> Nodes() const;
    // How often a node has been opened since it was plugged in.
    int OpenCount(const std::string& nodeName) const;

    // Sends an input report (report id in byte 0) to the open handles of the
    // node, e.g. an event report on the consumer collection.
    bool InjectInputReport(const std::string& nodeName, const uint8_t* report, size_t length);

    // Latency of every reply, in milliseconds (0 by default).
    void SetLatency(int ms);

    // devlink::HidBackend
    bool Owns(std::string_view node) const override;
    bool Enumerate(std::vector<devlink::HidNodeInfo>& out) override;
    std::unique_ptr<devlink::HidNodeHandle> Open(std::string_view node, bool wantRead,
                                                 bool wantWrite,
                                                 devlink::HidNodeInfo& info) override;
    bool Exists(std::string_view node, uint16_t vendorId, uint16_t productId) override;
    int ChangeFd() override { return changeFd_; }
    void DrainChanges() override;

    // Called by handles.
    bool Submit(const std::string& node, const uint8_t* report, size_t length);
    void Forget(VirtualHandle* handle);

  private:
    VirtualHidBus();
    struct Node {
        std::string name;  // full node name, "virtual/..."
        uint16_t productId = 0;
        std::shared_ptr<Firmware> firmware;
        Link link = Link::Cable;
        std::vector<VirtualHandle*> handles;
        int openCount = 0;
    };
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string node;
        devlink::Frame report{};
        size_t length = 0;
    };

    void Worker();
    void UnplugLocked(const std::string& name);
    void Broadcast(Node& node, const uint8_t* report, size_t length);
    void SignalChange();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Node> nodes_;
    std::deque<Pending> pending_;
    int latencyMs_ = 0;
    bool stopping_ = false;
    int changeFd_ = -1;
    std::thread worker_;
};

// Descriptor of interface 1 of every device: 1 keyboard, 2 system control,
// 3 consumer events (report id 3), 4 vendor commands (report id 4, 64 bytes).
const std::vector<uint8_t>& InterfaceOneDescriptor();

inline constexpr std::string_view kVirtualPrefix = "virtual/";

}  // namespace m640::sim
