/*
 * Simulates HID devices inside the process as named nodes, each backed by a firmware model, which
 * open handles read and write much like hidraw files. A written report passes the stall check and
 * Submit, then Answer asks the firmware and broadcasts its reply to the node's open handles.
 * Requests are answered one at a time, in the writer's thread when nothing waits and there is no
 * latency, else in the worker thread, which also sends background traffic. The bus mutex guards
 * nodes and requests and is released around firmware and observer calls; a handle's own mutex may
 * be taken under it, never the other way round.
 */
#include "virtual_bus.h"

#include "devices.h"

#include "devlink/device_identity.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace m640::sim {

using namespace m640::devlink;

namespace {
// Reports an open file keeps unread, as the kernel's hidraw ring does
// (HIDRAW_BUFFER_SIZE): when it is full, the kernel drops the report that
// arrives, not the oldest one.
constexpr size_t kHandleQueueLimit = 64;

// Node names may be given with or without the "virtual/" prefix.
std::string FullName(const std::string& name) {
    // A name that has the prefix passes unchanged, so applying this twice does no harm.
    return name.starts_with(kVirtualPrefix) ? name : std::string(kVirtualPrefix) + name;
}
}  // namespace

const std::vector<uint8_t>& InterfaceOneDescriptor() {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const std::vector<uint8_t> desc = {
        // 1: keyboard, report id 1.
        0x05,
        0x01,
        0x09,
        0x06,
        0xA1,
        0x01,
        0x85,
        0x01,
        0x05,
        0x07,
        0x19,
        0xE0,
        0x29,
        0xE7,
        0x15,
        0x00,
        0x25,
        0x01,
        0x75,
        0x01,
        0x95,
        0x08,
        0x81,
        0x02,
        0x95,
        0x01,
        0x75,
        0x08,
        0x81,
        0x01,
        0x95,
        0x06,
        0x75,
        0x08,
        0x15,
        0x00,
        0x26,
        0xFF,
        0x00,
        0x19,
        0x00,
        0x2A,
        0xFF,
        0x00,
        0x81,
        0x00,
        0xC0,
        // 2: system control, report id 2.
        0x05,
        0x01,
        0x09,
        0x80,
        0xA1,
        0x01,
        0x85,
        0x02,
        0x19,
        0x81,
        0x29,
        0x83,
        0x15,
        0x00,
        0x25,
        0x01,
        0x75,
        0x01,
        0x95,
        0x03,
        0x81,
        0x02,
        0x95,
        0x05,
        0x81,
        0x01,
        0xC0,
        // 3: consumer control, report id 3: one 16-bit event code.
        0x05,
        0x0C,
        0x09,
        0x01,
        0xA1,
        0x01,
        0x85,
        0x03,
        0x15,
        0x00,
        0x26,
        0xFF,
        0x7F,
        0x19,
        0x00,
        0x2A,
        0xFF,
        0x7F,
        0x75,
        0x10,
        0x95,
        0x01,
        0x81,
        0x00,
        0xC0,
        // 4: vendor commands, report id 4: 63 bytes each way.
        0x06,
        0x1C,
        0xFF,
        0x09,
        0x92,
        0xA1,
        0x01,
        0x85,
        0x04,
        0x09,
        0x01,
        0x15,
        0x00,
        0x26,
        0xFF,
        0x00,
        0x75,
        0x08,
        0x95,
        0x3F,
        0x81,
        0x02,
        0x09,
        0x01,
        0x91,
        0x02,
        0xC0,
    };
    return desc;
}

// One open file on a node. The handle shares ownership of the bus, so the bus outlives it, while
// the node holds only a raw pointer back. The handle's mutex guards the queue, the drop count and
// the hung flag, which the bus changes from other threads.
class VirtualHandle final : public HidNodeHandle {
  public:
    VirtualHandle(std::shared_ptr<VirtualHidBus> bus, std::string node, HidAccess access)
        : bus_(std::move(bus)), node_(std::move(node)), access_(access) {}
    // Forget takes the bus mutex, under which Deliver and HangUp are called, so once it returns
    // the bus can no longer reach this handle.
    ~VirtualHandle() override { bus_->Forget(this); }

    int PollFd() const override { return readable_.Fd(); }

    // Hands out one report and returns its length, 0 when none waits, or -1 once the node is gone.
    // Reports queued before the node went are still handed out first.
    ssize_t ReadReport(uint8_t* buffer, size_t capacity, int& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) {
            readable_.Clear();
            if (hung_) {
                readable_.Signal();  // a gone node stays readable, as hidraw's does
                error = EIO;         // what hidraw's read says of a device that is gone
                return -1;
            }
            return 0;
        }
        const std::vector<uint8_t> report = std::move(queue_.front());
        queue_.pop_front();
        // The descriptor may only be cleared when nothing is left to read. Cleared earlier, a
        // poller would sleep with reports still in the queue.
        if (queue_.empty() && !hung_) {
            readable_.Clear();
        }
        // The report has already left the queue, so what does not fit the buffer is lost: a
        // 64-byte report read with room for 16 yields its first 16 bytes.
        const size_t n = std::min(capacity, report.size());
        std::memcpy(buffer, report.data(), n);
        return static_cast<ssize_t>(n);
    }

    bool WriteReport(const uint8_t* report, size_t length, int& error) override {
        {
            // Released before the bus is called. The answer may be delivered on this very thread,
            // and Deliver locks the same mutex, so holding it across Submit would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            if (hung_) {
                error = ENODEV;
                return false;
            }
            if (access_ != HidAccess::kReadWrite) {
                error = EBADF;  // as write(2) on a file opened for reading
                return false;
            }
        }
        // The wait comes before the report is handed over, so a write that times out in a stall
        // never reaches the firmware.
        if (!bus_->WaitOutStall(node_, error)) {
            return false;
        }
        if (!bus_->Submit(node_, report, length)) {
            // Covers both a node unplugged in the meantime and a write the firmware model was set
            // to fail.
            error = EIO;
            return false;
        }
        return true;
    }

    // Called by Broadcast with the bus mutex held. With 64 reports unread, the 65th is counted as
    // dropped and the queued ones stay in order.
    void Deliver(const uint8_t* report, size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (hung_) {
            return;
        }
        if (queue_.size() >= kHandleQueueLimit) {
            ++dropped_;
            return;  // the ring is full: the new report is lost
        }
        queue_.emplace_back(report, report + length);
        readable_.Signal();
    }

    // Leaves the queue as it is, so the reader can finish it, and signals so that a waiting poll
    // wakes and learns the node is gone.
    void HangUp() {
        std::lock_guard<std::mutex> lock(mutex_);
        hung_ = true;
        readable_.Signal();
    }

    const std::string& Node() const { return node_; }
    uint64_t Dropped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return dropped_;
    }
    size_t Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

  private:
    std::shared_ptr<VirtualHidBus> bus_;
    std::string node_;
    HidAccess access_;
    // Signalled while a report waits or the node is gone; PollFd gives out its descriptor.
    platform::EventFd readable_;
    std::mutex mutex_;
    std::deque<std::vector<uint8_t>> queue_;
    uint64_t dropped_ = 0;
    // Not reset once set: plugging the node in again makes a new one, which has to be opened anew.
    bool hung_ = false;
};

VirtualHidBus& VirtualHidBus::Instance() {
    // The initialiser runs once even when several threads arrive together. It registers this bus
    // with HidBus, which a bus made through Create is not.
    static std::shared_ptr<VirtualHidBus> bus = [] {
        std::shared_ptr<VirtualHidBus> b = Create();
        HidBus::Instance().AddBackend(b);
        return b;
    }();
    return *bus;
}

std::shared_ptr<VirtualHidBus> VirtualHidBus::Create() {
    // Open gives handles shared_from_this(), which needs the bus to be owned by a shared_ptr.
    return std::shared_ptr<VirtualHidBus>(new VirtualHidBus());
}

VirtualHidBus::VirtualHidBus() {
    worker_ = std::thread([this] { Worker(); });
}

VirtualHidBus::~VirtualHidBus() {
    {
        // Set under the mutex, so the worker cannot miss it between its check and its wait.
        // Requests still queued then are dropped unanswered.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void VirtualHidBus::SignalChange() {
    changed_.Signal();
}

void VirtualHidBus::DrainChanges() {
    changed_.Clear();
}

// For example, link "mouse" and interface 0 give the mouse's full node name followed by "-if0".
std::string InterfaceNodeName(const std::string& linkNode, int interfaceNumber) {
    return FullName(linkNode) + "-if" + std::to_string(interfaceNumber);
}

// Puts in the command node and the link's other interfaces under one lock, so Enumerate sees the
// whole link or none of it. The change is signalled once, after the lock is released.
void VirtualHidBus::Plug(const std::string& nodeName, uint16_t productId,
                         std::shared_ptr<Firmware> firmware, Link link, VirtualInterface usb) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string name = FullName(nodeName);
        // A link already plugged under this name goes first, with its other interfaces; its open
        // handles hang up.
        UnplugLocked(name);
        Node node;
        node.name = name;
        node.productId = productId;
        node.usb = std::move(usb);
        node.firmware = std::move(firmware);
        node.link = link;
        // A version set through SetVersion wins over the one passed in, even if it was set before
        // the link was plugged. The other interfaces copy it below.
        if (auto v = versions_.find(name); v != versions_.end()) {
            node.usb.bcdDevice = v->second;
        }
        // The link's other interfaces, as the real device has them: nodes of
        // their own that the firmware does not answer on.
        std::vector<Node> others;
        // Links are described under their bare names, so the prefix is cut off. A name without a
        // description gets its command node only.
        if (const LinkDescription* d = DescribeLink(name.substr(kVirtualPrefix.size()))) {
            for (const LinkInterface& i : d->interfaces) {
                if (i.number == d->commandInterface) {
                    continue;
                }
                Node other;
                other.name = InterfaceNodeName(name, i.number);
                // Ties the interface to its link: UnplugLocked, SetVersion and SetAccessDenied
                // find it through this name.
                other.linkNode = name;
                other.productId = productId;
                other.usb = {d->vendorId, i.number, i.descriptor, node.usb.bcdDevice};
                other.firmware = node.firmware;
                other.link = link;
                other.answers = false;
                others.push_back(std::move(other));
            }
        }
        PlugNodeLocked(std::move(node));
        for (Node& other : others) {
            PlugNodeLocked(std::move(other));
        }
    }
    SignalChange();
}

void VirtualHidBus::PlugNodeLocked(Node node) {
    UnplugLocked(node.name);
    // Denials are kept by link name apart from the nodes, so one set earlier also holds for a link
    // plugged later.
    node.denied = denied_.count(node.linkNode.empty() ? node.name : node.linkNode) != 0;
    // A new number for each plugging lets WaitOutStall tell a node from its successor of the same
    // name.
    node.serial = ++plugged_;
    const std::string name = node.name;
    nodes_.emplace(name, std::move(node));
}

// Needs the bus mutex held. The name is taken by value because callers pass a key of the map,
// which the erase below destroys while the name is still needed.
void VirtualHidBus::UnplugLocked(std::string name) {
    auto it = nodes_.find(name);
    if (it == nodes_.end()) {
        return;
    }
    // The node is erased next and its list of handles with it. The handles belong to those who
    // opened them and live on, hung up.
    for (VirtualHandle* h : it->second.handles) {
        h->HangUp();
    }
    nodes_.erase(it);
    // The link's other interfaces go with it.
    std::vector<std::string> others;
    // Names are collected first, since erasing nodes inside this loop would invalidate its
    // iterator.
    for (const auto& [otherName, other] : nodes_) {
        if (other.linkNode == name) {
            others.push_back(otherName);
        }
    }
    for (const auto& other : others) {
        UnplugLocked(other);
    }
    stallChanged_.notify_all();  // writes blocked in its stall fail now
}

void VirtualHidBus::Unplug(const std::string& nodeName) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        UnplugLocked(FullName(nodeName));
    }
    SignalChange();
}

void VirtualHidBus::UnplugFirmware(const Firmware* firmware) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One firmware can stand behind several nodes. A name that has already gone along with its
        // link is simply not found by UnplugLocked.
        std::vector<std::string> names;
        for (const auto& [name, node] : nodes_) {
            if (node.firmware.get() == firmware) {
                names.push_back(name);
            }
        }
        for (const auto& name : names) {
            UnplugLocked(name);
        }
    }
    SignalChange();
}

void VirtualHidBus::UnplugAll() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One call can remove several nodes, so the first is looked up afresh each time.
        while (!nodes_.empty()) {
            UnplugLocked(nodes_.begin()->first);
        }
        // Settings go back to their defaults too, but the counts of written reports and of
        // pluggings run on.
        pending_.clear();
        latencyMs_ = 0;
        denied_.clear();
        versions_.clear();
        writeObserver_ = nullptr;
        answerObserver_ = nullptr;
    }
    SignalChange();
}

std::vector<std::string> VirtualHidBus::Nodes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, node] : nodes_) {
        names.push_back(name);
    }
    return names;
}

// Counts the opens since the node was plugged, not the handles open now: closing one does not
// lower it.
int VirtualHidBus::OpenCount(const std::string& nodeName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(FullName(nodeName));
    return it == nodes_.end() ? 0 : it->second.openCount;
}

std::span<const uint8_t> BackgroundReport(unsigned step) {
    // Key "A" down and up on the keyboard collection, then volume up down
    // and up on the consumer collection, over and over.
    static constexpr uint8_t kReports[4][9] = {
        {0x01, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0},
        {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0},
        {0x03, 0xE9, 0x00},
        {0x03, 0x00, 0x00},
    };
    // Step 6 becomes 2, the 3-byte volume press; steps 0 and 1 give the 9-byte key reports.
    step %= 4;
    return {kReports[step], step < 2 ? size_t{9} : size_t{3}};
}

// Needs the bus mutex held. Bursts and steady traffic share the node's step, so a burst of one
// report sends the key press and leaves the release to the next report.
void VirtualHidBus::SendBackgroundLocked(Node& node) {
    const std::span<const uint8_t> report = BackgroundReport(node.trafficStep++);
    Broadcast(node, report.data(), report.size());
}

bool VirtualHidBus::SendBackgroundReports(const std::string& nodeName, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(FullName(nodeName));
    if (it == nodes_.end()) {
        return false;
    }
    // Nothing is read while the lock keeps the burst together only from the bus's side: if no
    // reader takes reports meanwhile, a burst of 100 into an empty queue keeps 64 and drops 36.
    for (int i = 0; i < count; ++i) {
        SendBackgroundLocked(it->second);
    }
    return true;
}

void VirtualHidBus::SetBackgroundTraffic(const std::string& nodeName, int perSecond) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = nodes_.find(FullName(nodeName));
        if (it == nodes_.end()) {
            return;
        }
        // The cap keeps the worker's period at 1000 microseconds or more; 0 turns the traffic off.
        it->second.trafficPerSecond = std::clamp(perSecond, 0, 1000);
        // The first report is due at once. The worker must be woken because it may be waiting
        // without a deadline.
        it->second.nextTraffic = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
}

// Sums over the handles open now; the count of a closed handle is gone with it.
uint64_t VirtualHidBus::DroppedReports(const std::string& nodeName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(FullName(nodeName));
    uint64_t dropped = 0;
    if (it != nodes_.end()) {
        for (VirtualHandle* h : it->second.handles) {
            dropped += h->Dropped();
        }
    }
    return dropped;
}

size_t VirtualHidBus::MostWaiting(const std::string& nodeName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(FullName(nodeName));
    size_t most = 0;
    if (it != nodes_.end()) {
        for (VirtualHandle* h : it->second.handles) {
            most = std::max(most, h->Waiting());
        }
    }
    return most;
}

// The observer runs in the writer's thread before the firmware sees the report, without the bus
// mutex, so it may call the bus. Reports to interfaces that do not answer pass without it.
void VirtualHidBus::SetWriteObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeObserver_ = std::move(observer);
}

// Runs just before the firmware handles a request, in whichever thread answers it, also without
// the bus mutex.
void VirtualHidBus::SetAnswerObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answerObserver_ = std::move(observer);
}

void VirtualHidBus::SetVersion(const std::string& nodeName, uint16_t version) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = FullName(nodeName);
    // Kept by name even when no such node is plugged, for Plug to apply later.
    versions_[name] = version;
    for (auto& [otherName, node] : nodes_) {
        if (otherName == name || node.linkNode == name) {
            node.usb.bcdDevice = version;  // one USB device, one release number
        }
    }
}

// Affects later opens only; handles already open go on working.
void VirtualHidBus::SetAccessDenied(const std::string& nodeName, bool denied) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = FullName(nodeName);
    if (denied) {
        denied_.insert(name);
    } else {
        denied_.erase(name);
    }
    for (auto& [otherName, node] : nodes_) {
        if (otherName == name || node.linkNode == name) {
            node.denied = denied;  // the rule that is missing is the device's
        }
    }
}

// The limit is read when a write begins to wait, so a new one does not change writes already
// blocked. With a limit of 0 a write fails with ETIMEDOUT at once.
void VirtualHidBus::StallWrites(const std::string& nodeName, int limitMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(FullName(nodeName));
    if (it != nodes_.end()) {
        it->second.stalled = true;
        it->second.stallLimitMs = std::max(limitMs, 0);
    }
}

void VirtualHidBus::ReleaseWrites(const std::string& nodeName) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = nodes_.find(FullName(nodeName));
        if (it != nodes_.end()) {
            it->second.stalled = false;
        }
    }
    stallChanged_.notify_all();
}

int VirtualHidBus::StalledWrites(const std::string& nodeName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(FullName(nodeName));
    return it == nodes_.end() ? 0 : it->second.blockedWrites;
}

// Blocks the writer while the node is stalled. True means the write may go on, also when the node
// is not found, which Submit then reports.
bool VirtualHidBus::WaitOutStall(const std::string& node, int& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = nodes_.find(node);
    if (it == nodes_.end() || !it->second.stalled) {
        return true;
    }
    const uint64_t serial = it->second.serial;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(it->second.stallLimitMs);
    ++it->second.blockedWrites;
    bool timedOut = false;
    for (;;) {
        // The wait releases the mutex and the node may be erased meanwhile, so the old iterator
        // cannot be used again.
        it = nodes_.find(node);
        if (it == nodes_.end() || it->second.serial != serial) {
            // The count of blocked writes went with the old node, so there is nothing to lower.
            error = EPROTO;  // the device went while it held the write
            return false;
        }
        // After the deadline the state is looked at once more, so a release that comes just then
        // still lets the write through.
        if (!it->second.stalled || timedOut) {
            --it->second.blockedWrites;
            if (it->second.stalled) {
                error = ETIMEDOUT;
                return false;
            }
            return true;
        }
        // The deadline is a fixed point in time, so wake-ups meant for other nodes do not prolong
        // the wait.
        timedOut = stallChanged_.wait_until(lock, until) == std::cv_status::timeout;
    }
}

// Includes reports to interfaces that do not answer, but not those refused by a missing node or a
// set write failure.
uint64_t VirtualHidBus::ReportsWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

// Holds for later writes. A request already queued keeps its due time, and later ones wait behind
// it even if theirs is earlier.
void VirtualHidBus::SetLatency(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    latencyMs_ = std::max(ms, 0);
}

bool VirtualHidBus::Owns(std::string_view node) const {
    return node.starts_with(kVirtualPrefix);
}

// Lists denied nodes too; the denial shows only in Open.
bool VirtualHidBus::Enumerate(std::vector<HidNodeInfo>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, node] : nodes_) {
        HidNodeInfo info;
        info.node = name;
        info.vendorId = node.usb.vendorId;
        info.productId = node.productId;
        info.version = node.usb.bcdDevice;
        info.interfaceNumber = node.usb.interfaceNumber;
        info.descriptor = node.usb.descriptor;
        out.push_back(std::move(info));
    }
    return true;
}

HidOpenResult VirtualHidBus::Open(std::string_view node, HidAccess access, HidNodeInfo& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the full name only, prefix included, as Enumerate gives it.
    auto it = nodes_.find(std::string(node));
    if (it == nodes_.end()) {
        return {nullptr, ENOENT};
    }
    if (it->second.denied) {
        return {nullptr, EACCES};
    }
    info.node = it->second.name;
    info.vendorId = it->second.usb.vendorId;
    info.productId = it->second.productId;
    info.version = it->second.usb.bcdDevice;
    info.interfaceNumber = it->second.usb.interfaceNumber;
    info.descriptor = it->second.usb.descriptor;
    auto handle = std::make_unique<VirtualHandle>(shared_from_this(), it->second.name, access);
    // The raw pointer stays valid until the handle's destructor calls Forget.
    it->second.handles.push_back(handle.get());
    ++it->second.openCount;
    return {std::move(handle), 0};
}

bool VirtualHidBus::Exists(std::string_view node, uint16_t vendorId, uint16_t productId) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(std::string(node));
    return it != nodes_.end() && it->second.usb.vendorId == vendorId &&
           it->second.productId == productId;
}

void VirtualHidBus::Forget(VirtualHandle* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(handle->Node());
    if (it != nodes_.end()) {
        // The name may by now belong to a newer node, whose list does not hold this handle; then
        // nothing is erased.
        std::erase(it->second.handles, handle);
    }
}

// True means the report was taken, not that it was answered.
bool VirtualHidBus::Submit(const std::string& node, const uint8_t* report, size_t length) {
    std::shared_ptr<Firmware> firmware;
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = nodes_.find(node);
        if (it == nodes_.end()) {
            return false;
        }
        // This copy keeps the firmware alive after the lock is released, even if the node is
        // unplugged meanwhile.
        firmware = it->second.firmware;
        observer = writeObserver_;
        if (!it->second.answers) {
            ++written_;
            // The boot keyboard's LED report: taken, nothing to answer.
            return true;
        }
    }
    if (observer) {
        observer();
    }
    if (firmware->TakeWriteFailure()) {
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        Pending p;
        p.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(latencyMs_);
        p.node = node;
        // The firmware sees the true length, so a report of the wrong size
        // is refused; only a frame's worth of it is kept.
        p.length = length;
        std::memcpy(p.report.data(), report, std::min(length, kFrameSize));
        ++written_;
        if (latencyMs_ == 0 && pending_.empty() && !answering_) {
            // Nothing waits before it and the bus has no latency: the device
            // answers in the writer's thread, which spares a thread switch
            // per request (a live colour stream writes hundreds a second).
            answering_ = true;
            // Answer releases the lock while the firmware works. Other writers then find the flag
            // set and queue their requests, which keeps the order.
            Answer(p, lock);
            answering_ = false;
            // The worker leaves the queue alone while the flag is set, so without a wake-up those
            // requests could wait for the next unrelated one.
            const bool queued = !pending_.empty();
            lock.unlock();
            if (queued) {
                wake_.notify_all();  // requests written meanwhile wait for the worker
            }
            return true;
        }
        pending_.push_back(std::move(p));
    }
    wake_.notify_all();
    return true;
}

bool VirtualHidBus::InjectInputReport(const std::string& nodeName, const uint8_t* report,
                                      size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = nodes_.find(FullName(nodeName));
    if (it == nodes_.end()) {
        return false;
    }
    Broadcast(it->second, report, length);
    return true;
}

void VirtualHidBus::Broadcast(Node& node, const uint8_t* report, size_t length) {
    for (VirtualHandle* h : node.handles) {
        h->Deliver(report, length);
    }
}

// Each round sends the traffic that is due, then answers one request or sleeps until the earliest
// deadline. Everything is worked out again after a wake-up, since nodes and requests may have
// changed.
void VirtualHidBus::Worker() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_) {
            return;
        }
        // Background traffic that is due, and when the next is.
        const auto now = Clock::now();
        auto wakeAt = Clock::time_point::max();
        for (auto& [name, node] : nodes_) {
            if (node.trafficPerSecond <= 0) {
                continue;
            }
            // For example, 50 reports a second give 20000 microseconds.
            const auto period = std::chrono::microseconds(1000000 / node.trafficPerSecond);
            if (node.nextTraffic <= now) {
                SendBackgroundLocked(node);
                // A late worker does not send its whole backlog. With a 10 ms period, due at 0 and
                // woken at 35, the next is due at 35 instead of 10, so one report follows at once
                // and the one after at 45.
                node.nextTraffic = std::max(node.nextTraffic + period, now);
            }
            wakeAt = std::min(wakeAt, node.nextTraffic);
        }
        // While a writer's thread has a request with its device, the queue
        // waits for it to say it is done.
        if (!pending_.empty() && !answering_) {
            wakeAt = std::min(wakeAt, pending_.front().due);
        }
        if (pending_.empty() || now < pending_.front().due || answering_) {
            // No traffic and no request the worker may take: it sleeps until notified.
            if (wakeAt == Clock::time_point::max()) {
                wake_.wait(lock);
            } else {
                wake_.wait_until(lock, wakeAt);
            }
            continue;
        }
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        answering_ = true;
        Answer(p, lock);
        answering_ = false;
    }
}

// Entered and left with the bus mutex held, but released in between, so callers must not rely on
// iterators from before. A request whose node has gone is dropped.
void VirtualHidBus::Answer(Pending& p, std::unique_lock<std::mutex>& lock) {
    auto it = nodes_.find(p.node);
    if (it == nodes_.end()) {
        return;
    }
    // Copied while the lock is held, because the node may be unplugged while the firmware works.
    std::shared_ptr<Firmware> firmware = it->second.firmware;
    const Link link = it->second.link;
    const std::function<void()> observer = answerObserver_;
    lock.unlock();
    if (observer) {
        observer();
    }
    Frame reply{};
    bool unplug = false;
    const bool answered = firmware->Handle(link, p.report.data(), p.length, reply, unplug);
    lock.lock();
    it = nodes_.find(p.node);
    // The reply goes to the node's open handles alike, not just to the one that wrote the request.
    if (answered && it != nodes_.end()) {
        Broadcast(it->second, reply.data(), reply.size());
    }
    // The firmware can ask to go away, which takes its nodes on other links too. This comes after
    // the broadcast, so a reader still gets the reply before the error.
    if (unplug) {
        std::vector<std::string> names;
        for (const auto& [name, node] : nodes_) {
            if (node.firmware == firmware) {
                names.push_back(name);
            }
        }
        for (const auto& name : names) {
            UnplugLocked(name);
        }
        SignalChange();
    }
}

}  // namespace m640::sim
