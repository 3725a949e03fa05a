// One HID interface (one top-level collection of a HID node), opened or not:
// enumeration of interface paths, open with chosen access, read and write of
// whole reports under a timeout and an abort, and the unpacking of input
// reports into usages and values.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/hid_bus.h"
#include "devlink/hid_descriptor.h"
#include "devlink/hid_input_reader.h"
#include "devlink/hid_output_writer.h"

namespace m640::devlink {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
// Longest interface path that is opened (259 characters and a terminator).
inline constexpr size_t kMaxPathLength = 259;

struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
};

struct HidCaps {
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
};

// One data item of one report kind, built at open.
struct HidDataItem {
    bool isButtonData = false;
    uint16_t usagePage = 0;
    hid::HidStatus status = hid::HidStatus::Success;
    uint8_t reportId = 0;
    bool isDataSet = false;
    // Button items.
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
    uint32_t maxUsageLength = 0;
    std::vector<uint16_t> usages;  // maxUsageLength entries
    // Value items.
    uint16_t usage = 0;
    uint32_t value = 0;
    int32_t scaledValue = 0;
};

class CHidChannel {
  public:
    explicit CHidChannel(HidBus& bus = HidBus::Instance());
    ~CHidChannel();
    CHidChannel(const CHidChannel&) = delete;
    CHidChannel& operator=(const CHidChannel&) = delete;

    // Path list of every present interface; NextPath gives them one after
    // another and nullptr at the end.
    bool Enumerate();
    const char* NextPath();
    void FreePathList();
    size_t PathCount() const { return paths_.size(); }

    // Opens the interface with the access it needs. On failure LastError()
    // tells why (EACCES/EPERM: no access, ENOENT/ENODEV: gone, EPROTO: a
    // descriptor without this collection).
    [[nodiscard]] bool Open(const std::string& path, HidAccess access);
    [[nodiscard]] bool Reopen();
    // Ends a waiting read or write at once, frees the capability data and
    // closes the node. May be called from another thread while a read waits.
    void Close();
    bool IsOpen() const;
    // The errno of the last failed open, read or write; 0 after a success.
    int LastError() const { return lastError_.load(); }

    // One whole report each; `timeoutMs` may be kInfinite. A read delivers
    // only input reports of this channel's collection, oldest first, and
    // copies at most `length` bytes of it. A write not done in its time
    // fails with ETIMEDOUT; if the device was already being handed it, it
    // may still reach the device late, before any later write
    // (HidOutputWriter).
    bool Read(uint8_t* buffer, size_t length, size_t* transferred, uint32_t timeoutMs);
    bool Write(const uint8_t* buffer, size_t length, size_t* transferred, uint32_t timeoutMs);
    // Drops the input reports of this collection that wait unread (stale
    // replies before a new request).
    void DiscardInput();
    // Input reports of this collection dropped unread because too many
    // waited.
    uint64_t DroppedInput() const;

    bool UnpackInputReport(const uint8_t* report, size_t reportLength, HidDataItem* items,
                           size_t itemCount);

    const std::string& Path() const { return path_; }
    const HidAttributes& Attributes() const { return attributes_; }
    const HidCaps& Caps() const { return caps_; }
    uint16_t InterfaceNumber() const { return interfaceNumber_; }
    uint16_t CollectionNumber() const { return collectionNumber_; }
    std::vector<uint8_t>& InputReportBuffer() { return reports_[0].buffer; }
    std::vector<HidDataItem>& InputDataItems() { return reports_[0].items; }
    const hid::HidCollection& Collection() const { return collection_; }

    HidAccess Access() const { return access_; }

  private:
    struct ReportKindData {
        std::vector<uint8_t> buffer;
        std::vector<hid::ButtonCaps> buttonCaps;
        std::vector<hid::ValueCaps> valueCaps;
        std::vector<HidDataItem> items;
    };

    bool OpenLocked();
    void CloseLocked(std::unique_lock<std::mutex>& lock);
    void BuildReportKind(hid::ReportKind kind);
    bool BeginTransfer(std::atomic<bool>& pending);
    void EndTransfer(std::atomic<bool>& pending);

    HidBus& bus_;
    std::vector<std::string> paths_;
    size_t nextPath_ = 0;

    HidAccess access_ = HidAccess::kRead;
    std::atomic<int> lastError_{0};

    // `handle_`, `reader_` and the capability data change only under
    // `mutex_`, and only while no transfer is in flight.
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int inFlight_ = 0;
    bool closing_ = false;
    // The open file of the node and its reader, shared with the channels of
    // the node's other collections.
    std::shared_ptr<struct SharedHidNode> node_;
    std::shared_ptr<HidNodeHandle> handle_;
    HidInputReader* reader_ = nullptr;   // node_'s
    HidOutputWriter* writer_ = nullptr;  // node_'s, null when opened to read
    size_t collectionIndex_ = 0;         // this channel's queue in the reader

    std::string path_;
    HidAttributes attributes_;
    HidCaps caps_;
    hid::HidCollection collection_;
    ReportKindData reports_[3];
    uint16_t interfaceNumber_ = 0;
    uint16_t collectionNumber_ = 0;
    std::atomic<bool> readPending_{false};
    std::atomic<bool> writePending_{false};
};

}  // namespace m640::devlink
