// The HID bus as the program sees it: one or more backends (the kernel's
// hidraw nodes, the virtual devices) that list HID nodes with their report
// descriptors, open them and report changes.
//
// A node may hold several top-level collections. The bus turns every
// collection into one interface path of the form
//     <node>#vid_320f&pid_511b&mi_01&col04
// ("&mi_" only for USB interfaces, "&col" only for nodes with more than one
// collection), so that the path helpers read the identity from the text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_fd.h"

namespace m640::devlink {

struct HidNodeInfo {
    std::string node;  // "/dev/hidraw3", "virtual/keyboard"
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;
    int interfaceNumber = -1;  // -1 when the node is not a USB interface
    std::vector<uint8_t> descriptor;
};

// What an open file of a node may do. A link that sends commands needs both;
// a probe or a listener needs only to read.
enum class HidAccess { kRead, kReadWrite };

// One open file of a node. Like a hidraw file it receives the input reports
// of every collection of the node, whole: every read returns one report with
// its report id in byte 0 when the device numbers its reports. Failures keep
// the errno of the call, as hidraw gives them: a node that has gone away
// answers a read with EIO once its unread reports are taken (hidraw's read
// says EIO, not ENODEV, for a device that no longer exists), a write with
// ENODEV, and a write it was blocked in with EPROTO or ETIMEDOUT (ETIMEDOUT
// also when the device merely stopped taking reports); EACCES/EPERM: no
// access.
class HidNodeHandle {
  public:
    virtual ~HidNodeHandle() = default;
    // Readable when a report waits or the node has gone away.
    virtual int PollFd() const = 0;
    // Reads one report without blocking: its length, 0 when none waits, -1
    // with `error` set when the node failed or has gone away.
    virtual ssize_t ReadReport(uint8_t* buffer, size_t capacity, int& error) = 0;
    // Writes one report (report id in byte 0, 0 for unnumbered reports);
    // false with `error` set.
    virtual bool WriteReport(const uint8_t* report, size_t length, int& error) = 0;
};

// The handle of an open, or the errno of why it could not be opened.
struct HidOpenResult {
    std::unique_ptr<HidNodeHandle> handle;
    int error = 0;
};

class HidBackend {
  public:
    virtual ~HidBackend() = default;
    // True when `node` names one of this backend's nodes.
    virtual bool Owns(std::string_view node) const = 0;
    // Appends the present nodes. False when the list cannot be had.
    virtual bool Enumerate(std::vector<HidNodeInfo>& out) = 0;
    // Opens a node; fills `info` (identity and descriptor) on success.
    virtual HidOpenResult Open(std::string_view node, HidAccess access, HidNodeInfo& info) = 0;
    // Whether the node is still present (and still the same device).
    virtual bool Exists(std::string_view node, uint16_t vendorId, uint16_t productId) = 0;
    // A descriptor that becomes readable when nodes come or go; -1 when the
    // backend cannot tell (the scan then polls).
    virtual int ChangeFd() = 0;
    // Consumes the pending change notices.
    virtual void DrainChanges() = 0;
};

// A list of backends. The process has one, with the hidraw backend always
// present and the virtual bus added when virtual devices are asked for; a
// test may build its own with only the backends it plugs in.
class HidBus {
  public:
    static HidBus& Instance();
    enum class Kernel { kWithHidraw, kWithoutHidraw };
    explicit HidBus(Kernel kernel = Kernel::kWithHidraw);
    HidBus(const HidBus&) = delete;
    HidBus& operator=(const HidBus&) = delete;

    void AddBackend(std::shared_ptr<HidBackend> backend);
    void RemoveBackend(const HidBackend* backend);
    std::vector<std::shared_ptr<HidBackend>> Backends() const;
    std::shared_ptr<HidBackend> BackendFor(std::string_view node) const;
    // Readable after a backend was added or removed; Drain consumes it.
    int BackendChangeFd() const { return changed_.Fd(); }
    void DrainBackendChanges();

    // Interface paths of every collection of every present node, in backend
    // and node order. False when a backend failed to list its nodes.
    bool EnumeratePaths(std::vector<std::string>& out);
    // The identity and report descriptor of the node behind an interface
    // path, as listed (no open needed: the kernel lets anyone read a report
    // descriptor). False when the node is not present.
    bool DescribeNode(std::string_view path, HidNodeInfo& out);

  private:
    mutable std::mutex mutex_;
    platform::EventFd changed_;
    std::vector<std::shared_ptr<HidBackend>> backends_;
};

// Builds the interface path of collection `collection` (1-based) of a node
// with `collectionCount` collections.
std::string MakeInterfacePath(const HidNodeInfo& node, int collection, size_t collectionCount);

// Splits an interface path into the node and the identity text.
std::string_view PathNode(std::string_view path);

// Path helpers: the hexadecimal number after the key, 0 when absent.
uint16_t ParseVendorId(std::string_view path);
uint16_t ParseProductId(std::string_view path);
uint16_t ParseInterfaceNumber(std::string_view path);
uint16_t ParseCollectionNumber(std::string_view path);

// The kernel's hidraw nodes (libudev).
std::shared_ptr<HidBackend> MakeHidrawBackend();

}  // namespace m640::devlink
