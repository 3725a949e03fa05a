// The virtual HID bus: software devices listed next to the kernel's hidraw
// nodes. Every link of a virtual device is one node ("virtual/<name>") with
// the collections of the real interface (interface 1 of the keyboard, mouse
// and mouse pad, interface 3 of the headset); the device's firmware model
// answers the command reports on a firmware thread. Open files behave as
// hidraw files do: each gets every input report of every collection of its
// node, and keeps at most 64 unread ones, dropping the newest when full.
// Like a real keyboard, a node can send key and media-key reports on its
// other collections while commands run (background traffic).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "devlink/device_identity.h"
#include "devlink/hid_bus.h"
#include "firmware.h"
#include "platform/event_fd.h"

namespace m640::sim {

class VirtualHandle;

// Descriptor of interface 1 of the keyboard, mouse and mouse pad: 1 keyboard,
// 2 system control, 3 consumer events (report id 3), 4 vendor commands
// (report id 4, 64 bytes).
const std::vector<uint8_t>& InterfaceOneDescriptor();

// Background report `step` of a keyboard or mouse link's command interface,
// as a real one sends them while commands run: key "A" down and up on the
// keyboard collection, then volume up down and up on the consumer
// collection, over and over (step counts on for ever).
std::span<const uint8_t> BackgroundReport(unsigned step);

// Current firmware of both keyboard links (cable 2.05, receiver 1.04 and up).
inline constexpr uint16_t kVirtualVersion = 0x0205;

// The USB interface a node stands for: what listing and opening it tell.
// `bcdDevice` is the USB device's release number, the firmware version, which
// the kernel shows in sysfs beside the interface and not through hidraw.
struct VirtualInterface {
    uint16_t vendorId = devlink::kVendorId;
    int interfaceNumber = 1;
    std::vector<uint8_t> descriptor = InterfaceOneDescriptor();
    uint16_t bcdDevice = kVirtualVersion;
};

class VirtualHidBus final : public devlink::HidBackend,
                            public std::enable_shared_from_this<VirtualHidBus> {
  public:
    // The process-wide bus, added to the HID bus on first use.
    static VirtualHidBus& Instance();
    // A bus of its own, for a test that adds it to its own HidBus.
    static std::shared_ptr<VirtualHidBus> Create();
    ~VirtualHidBus() override;

    // Plugs a link of a device in as node "virtual/<nodeName>", by default
    // as interface 1 of the keyboard, mouse and mouse pad. A link that
    // DescribeLink knows gets its other interfaces as nodes of their own,
    // "virtual/<nodeName>-ifN" (InterfaceNodeName), which come and go with
    // it and take its access and version settings; the firmware answers on
    // none of them.
    void Plug(const std::string& nodeName, uint16_t productId, std::shared_ptr<Firmware> firmware,
              Link link, VirtualInterface usb = {});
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

    // Sends `count` background reports on the node's other collections: key
    // presses and releases (collection 1) and media keys (collection 3), in
    // turn. False when the node is not plugged in.
    bool SendBackgroundReports(const std::string& nodeName, int count);
    // Background reports sent on their own, `perSecond` of them (0: none).
    void SetBackgroundTraffic(const std::string& nodeName, int perSecond);
    // Input reports the open files of the node lost because their ring was
    // full, and the most that waits unread in one of them now.
    uint64_t DroppedReports(const std::string& nodeName) const;
    size_t MostWaiting(const std::string& nodeName) const;
    // Opening the node fails with EACCES, as a hidraw node without the
    // user's access rights does (its descriptor can still be listed). May be
    // set before the node is plugged in; UnplugAll forgets it.
    void SetAccessDenied(const std::string& nodeName, bool denied);
    // The firmware version the node reports, its USB device's bcdDevice (by
    // default one the program takes as current). May be set before the node
    // is plugged in, and then outlasts the node's VirtualInterface; UnplugAll
    // forgets it.
    void SetVersion(const std::string& nodeName, uint16_t version);

    // The node stops taking reports, as a device that stalls: every write
    // to it blocks until ReleaseWrites, or fails with ETIMEDOUT once
    // `limitMs` have passed (as the kernel's USB timeout ends it, about
    // 5 s), or with EPROTO when the node is unplugged meanwhile. A write
    // released goes to the device. Unplugging the node ends the stall.
    void StallWrites(const std::string& nodeName, int limitMs);
    void ReleaseWrites(const std::string& nodeName);
    // Writes blocked in the node's stall now.
    int StalledWrites(const std::string& nodeName) const;

    // Reports written to any node since the bus was made (the requests that
    // reached the devices, answered or not yet).
    uint64_t ReportsWritten() const;

    // Called for every report written to any node, on the thread that writes
    // the node's reports; there devlink::HidOutputWriter::ReportOwner() names
    // the thread whose channel wrote it, so a test can tell which threads
    // talk to the devices. UnplugAll clears it.
    void SetWriteObserver(std::function<void()> observer);
    // Called on the answering thread (the writer's or the bus's worker) as
    // each request goes to its device, so a test can hold one there.
    // UnplugAll clears it.
    void SetAnswerObserver(std::function<void()> observer);

    // Latency of every reply, in milliseconds (0 by default).
    void SetLatency(int ms);

    // devlink::HidBackend
    bool Owns(std::string_view node) const override;
    bool Enumerate(std::vector<devlink::HidNodeInfo>& out) override;
    devlink::HidOpenResult Open(std::string_view node, devlink::HidAccess access,
                                devlink::HidNodeInfo& info) override;
    bool Exists(std::string_view node, uint16_t vendorId, uint16_t productId) override;
    int ChangeFd() override { return changed_.Fd(); }
    void DrainChanges() override;

    // Called by handles. WaitOutStall blocks while the node's writes are
    // stalled; false with `error` set when the write fails there.
    bool WaitOutStall(const std::string& node, int& error);
    bool Submit(const std::string& node, const uint8_t* report, size_t length);
    void Forget(VirtualHandle* handle);

  private:
    VirtualHidBus();
    struct Node {
        std::string name;  // full node name, "virtual/..."
        // For another interface of a link: the link's node, which it comes
        // and goes with.
        std::string linkNode;
        bool answers = true;  // the firmware answers the reports written here
        uint16_t productId = 0;
        VirtualInterface usb;
        std::shared_ptr<Firmware> firmware;
        Link link = Link::Cable;
        std::vector<VirtualHandle*> handles;
        int openCount = 0;
        bool denied = false;
        int trafficPerSecond = 0;
        std::chrono::steady_clock::time_point nextTraffic;
        unsigned trafficStep = 0;  // which background report comes next
        uint64_t serial = 0;       // tells a node plugged in again from the one before
        bool stalled = false;
        int stallLimitMs = 0;
        int blockedWrites = 0;
    };
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string node;
        devlink::Frame report{};
        size_t length = 0;
    };

    void Worker();
    // Hands one request to its device and sends the reply to the node's
    // files. Called with `lock` held and `answering_` set; unlocks while the
    // device works.
    void Answer(Pending& p, std::unique_lock<std::mutex>& lock);
    void PlugNodeLocked(Node node);
    // By value: callers pass names that live in the nodes it erases.
    void UnplugLocked(std::string name);
    void Broadcast(Node& node, const uint8_t* report, size_t length);
    void SendBackgroundLocked(Node& node);
    void SignalChange();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable stallChanged_;
    uint64_t plugged_ = 0;  // nodes plugged in since the bus was made
    std::map<std::string, Node> nodes_;
    std::set<std::string> denied_;
    std::map<std::string, uint16_t> versions_;
    std::function<void()> writeObserver_;
    std::function<void()> answerObserver_;
    std::deque<Pending> pending_;
    int latencyMs_ = 0;
    // A request is with its device now (the worker's or a writer's thread):
    // requests are answered one at a time, in the order they were written.
    bool answering_ = false;
    uint64_t written_ = 0;
    bool stopping_ = false;
    platform::EventFd changed_;
    std::thread worker_;
};

inline constexpr std::string_view kVirtualPrefix = "virtual/";

// The node of interface `interfaceNumber` of the link plugged in as
// `linkNode`: "virtual/keyboard-if0".
std::string InterfaceNodeName(const std::string& linkNode, int interfaceNumber);

}  // namespace m640::sim
