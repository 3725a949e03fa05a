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

namespace m640::devlink {

struct HidNodeInfo {
    std::string node;  // "/dev/hidraw3", "virtual/keyboard"
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;
    int interfaceNumber = -1;  // -1 when the node is not a USB interface
    std::vector<uint8_t> descriptor;
};

// One open node. Reports are whole: every read returns one input report with
// its report id in byte 0 when the device numbers its reports.
class HidNodeHandle {
  public:
    virtual ~HidNodeHandle() = default;
    // Readable when a report waits or the node has gone away.
    virtual int PollFd() const = 0;
    // Reads one report without blocking: its length, 0 when none waits, -1
    // when the node failed or has gone away.
    virtual ssize_t ReadReport(uint8_t* buffer, size_t capacity) = 0;
    // Writes one report (report id in byte 0, 0 for unnumbered reports).
    virtual bool WriteReport(const uint8_t* report, size_t length) = 0;
};

class HidBackend {
  public:
    virtual ~HidBackend() = default;
    // True when `node` names one of this backend's nodes.
    virtual bool Owns(std::string_view node) const = 0;
    // Appends the present nodes. False when the list cannot be had.
    virtual bool Enumerate(std::vector<HidNodeInfo>& out) = 0;
    // Opens a node; fills `info` (identity and descriptor) on success.
    virtual std::unique_ptr<HidNodeHandle> Open(std::string_view node, bool wantRead,
                                                bool wantWrite, HidNodeInfo& info) = 0;
    // Whether the node is still present (and still the same device).
    virtual bool Exists(std::string_view node, uint16_t vendorId, uint16_t productId) = 0;
    // A descriptor that becomes readable when nodes come or go; -1 when the
    // backend cannot tell (the scan then polls).
    virtual int ChangeFd() = 0;
    // Consumes the pending change notices.
    virtual void DrainChanges() = 0;
};

// Process-wide list of backends. The hidraw backend is always present; the
// virtual bus adds itself when virtual devices are asked for.
class HidBus {
  public:
    static HidBus& Instance();

    void AddBackend(std::shared_ptr<HidBackend> backend);
    void RemoveBackend(const HidBackend* backend);
    std::vector<std::shared_ptr<HidBackend>> Backends() const;
    std::shared_ptr<HidBackend> BackendFor(std::string_view node) const;
    // Readable after a backend was added or removed; Drain consumes it.
    int BackendChangeFd() const { return changeFd_; }
    void DrainBackendChanges();

    // Interface paths of every collection of every present node, in backend
    // and node order. False when a backend failed to list its nodes.
    bool EnumeratePaths(std::vector<std::string>& out);

  private:
    HidBus();
    void SignalBackendChange();
    mutable std::mutex mutex_;
    int changeFd_ = -1;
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
