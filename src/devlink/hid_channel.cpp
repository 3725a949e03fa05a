/*
 * Serves one collection of a HID node as a channel that can be opened, read, written and closed,
 * while channels on other collections of the node can share a single open file. Opening first asks
 * a process-wide registry for a file whose slot for that collection is free, and opens a new one
 * otherwise; the parsed descriptor then fills the capability tables. Transfers run without the
 * channel's mutex but are counted, so closing can abort them and wait for the count to reach zero
 * before it lets go of the shared node. Input reports are decoded separately, into the item tables
 * built at open.
 */
#include "devlink/hid_channel.h"

#include "platform/debug_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace m640::devlink {

// One open file of a node, with the thread that reads it, for every channel
// of the node that reads a collection of its own: a report wakes one reader
// thread, not one per channel (a hidraw file gets every report of its node).
// Two channels of one collection each open a file, and each gets every
// report of it.
struct SharedHidNode {
    const HidBus* bus = nullptr;
    std::string node;
    HidAccess access = HidAccess::kRead;
    HidNodeInfo info;
    std::shared_ptr<HidNodeHandle> handle;
    std::unique_ptr<HidInputReader> reader;  // stops before the file closes
    // Files opened to write have one; it stops before the file closes.
    std::unique_ptr<HidOutputWriter> writer;
    std::vector<bool> taken;  // per collection, under the registry's lock
    ~SharedHidNode() {
        writer.reset();
        reader.reset();
    }
};

namespace {

// Holds weak pointers only: the channels own the nodes, and a file closes when its last channel
// lets go. The mutex here also guards every node's `taken` flags once the node has been added.
class SharedNodes {
  public:
    static SharedNodes& Instance() {
        static SharedNodes nodes;
        return nodes;
    }
    // An open file of the node that can serve `access` and whose collection
    // `index` no channel reads; that collection is then taken.
    std::shared_ptr<SharedHidNode> Take(const HidBus& bus, std::string_view node, HidAccess access,
                                        size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Entries of closed nodes are cleared out here, on the next open, and not when the node
        // dies.
        std::erase_if(nodes_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : nodes_) {
            std::shared_ptr<SharedHidNode> shared = weak.lock();
            // A file opened for read and write also serves a channel that only reads, but a
            // read-only file is not given to one that writes. A node whose reader has failed is
            // passed over, so opening again after an error gets a new file.
            if (shared && shared->bus == &bus && shared->node == node &&
                (shared->access == HidAccess::kReadWrite || access == HidAccess::kRead) &&
                index < shared->taken.size() && !shared->taken[index] &&
                shared->reader->Error() == 0) {
                shared->taken[index] = true;
                // The channel that held this slot before may have aborted it in CloseLocked, so it
                // is renewed before the next one uses it.
                shared->reader->Renew(index);
                if (shared->writer) {
                    shared->writer->Renew(index);
                }
                return shared;
            }
        }
        return nullptr;
    }
    // The node must be complete by now, with `reader` and `taken` set, because Take uses both
    // without a null check as soon as the lock is free.
    void Add(const std::shared_ptr<SharedHidNode>& shared) {
        std::lock_guard<std::mutex> lock(mutex_);
        nodes_.push_back(shared);
    }
    void Release(SharedHidNode& shared, size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < shared.taken.size()) {
            shared.taken[index] = false;
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<SharedHidNode>> nodes_;
};

}  // namespace

CHidChannel::CHidChannel(HidBus& bus) : bus_(bus) {}

CHidChannel::~CHidChannel() {
    Close();
    FreePathList();
}

bool CHidChannel::Enumerate() {
    FreePathList();
    if (!bus_.EnumeratePaths(paths_)) {
        paths_.clear();
        return false;
    }
    return true;
}

const char* CHidChannel::NextPath() {
    // The pointer returned below belongs to `paths_` and is good only until the next Enumerate or
    // FreePathList.
    if (nextPath_ >= paths_.size()) {
        return nullptr;
    }
    return paths_[nextPath_++].c_str();
}

void CHidChannel::FreePathList() {
    paths_.clear();
    nextPath_ = 0;
}

// The old interface is closed first, so a failed open leaves the channel closed, not on its
// earlier path. A path of 259 characters is accepted; one of 260 is refused and forgotten, after
// which Reopen fails with ENOENT.
bool CHidChannel::Open(const std::string& path, HidAccess access) {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseLocked(lock);
    access_ = access;
    if (path.size() > kMaxPathLength) {
        path_.clear();
        lastError_ = ENAMETOOLONG;
        return false;
    }
    path_ = path;
    return OpenLocked();
}

bool CHidChannel::Reopen() {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseLocked(lock);
    if (path_.empty()) {
        lastError_ = ENOENT;
        return false;
    }
    return OpenLocked();
}

// Expects `mutex_` held and the channel closed. The members describing the open interface are set
// only after the last check, so a failure leaves `handle_` null.
bool CHidChannel::OpenLocked() {
    const std::string_view node = PathNode(path_);
    auto backend = bus_.BackendFor(node);
    if (!backend) {
        lastError_ = ENOENT;
        return false;
    }
    // Paths without "&col" name the only collection of their node.
    const uint16_t col = ParseCollectionNumber(path_);
    // Collection numbers start at 1 and indexes at 0: collection 3 is index 2.
    const size_t index = col == 0 ? 0 : static_cast<size_t>(col - 1);
    std::shared_ptr<SharedHidNode> shared =
        SharedNodes::Instance().Take(bus_, node, access_, index);
    const bool opensFile = shared == nullptr;
    if (opensFile) {
        shared = std::make_shared<SharedHidNode>();
        HidOpenResult opened = backend->Open(node, access_, shared->info);
        if (!opened.handle) {
            // EIO stands in when the backend gives no error, so a failed open does not leave
            // LastError() at 0.
            lastError_ = opened.error != 0 ? opened.error : EIO;
            return false;
        }
        shared->handle = std::move(opened.handle);
    }
    const HidNodeInfo& info = shared->info;
    hid::HidDescriptor desc;
    // A path without a collection number is refused on a node with several collections, since it
    // would not say which one is meant. With two collections, number 3 gives index 2 and is
    // refused as well.
    if (!hid::ParseReportDescriptor(info.descriptor.data(), info.descriptor.size(), desc) ||
        desc.collections.empty() || (col == 0 && desc.collections.size() != 1) ||
        index >= desc.collections.size()) {
        // Take has marked the slot, so it must be given back or no later channel could get it from
        // this file. A file opened here was not registered yet and simply closes with `shared`.
        if (!opensFile) {
            SharedNodes::Instance().Release(*shared, index);
        }
        lastError_ = EPROTO;
        return false;
    }
    if (opensFile) {
        // The reader gets the routes of all collections, not just this one, because channels that
        // join later through Take read their own index from it.
        std::vector<HidInputReader::Route> routes;
        for (const auto& c : desc.collections) {
            routes.push_back({c.inputReportIds, c.inputReportByteLength});
        }
        shared->bus = &bus_;
        shared->node = std::string(node);
        shared->access = access_;
        shared->taken.assign(desc.collections.size(), false);
        shared->taken[index] = true;
        shared->reader = std::make_unique<HidInputReader>(
            shared->handle, desc.collections[index].usesReportIds, std::move(routes));
        if (access_ == HidAccess::kReadWrite) {
            shared->writer =
                std::make_unique<HidOutputWriter>(shared->handle, desc.collections.size());
        }
        SharedNodes::Instance().Add(shared);
    }
    collection_ = std::move(desc.collections[index]);
    collectionIndex_ = index;
    attributes_ = {info.vendorId, info.productId, info.version};
    caps_.usage = collection_.usage;
    caps_.usagePage = collection_.usagePage;
    caps_.inputReportByteLength = collection_.inputReportByteLength;
    caps_.outputReportByteLength = collection_.outputReportByteLength;
    caps_.featureReportByteLength = collection_.featureReportByteLength;
    // These calls read `collection_` and `caps_`, so both must be filled in first.
    BuildReportKind(hid::ReportKind::Input);
    BuildReportKind(hid::ReportKind::Output);
    BuildReportKind(hid::ReportKind::Feature);
    interfaceNumber_ = ParseInterfaceNumber(path_);
    collectionNumber_ = col;
    handle_ = shared->handle;
    // Plain pointers into the shared node, valid as long as `node_` holds it; they are fetched
    // before `shared` is moved from.
    reader_ = shared->reader.get();
    writer_ = shared->writer.get();
    node_ = std::move(shared);
    lastError_ = 0;
    return true;
}

// Makes one item per button capability, holding a list of pressed usages, and one item per single
// usage of a value capability.
void CHidChannel::BuildReportKind(hid::ReportKind kind) {
    ReportKindData& data = reports_[static_cast<int>(kind)];
    const uint16_t length = kind == hid::ReportKind::Input    ? caps_.inputReportByteLength
                            : kind == hid::ReportKind::Output ? caps_.outputReportByteLength
                                                              : caps_.featureReportByteLength;
    data.buffer.assign(length, 0);
    data.buttonCaps = hid::GetButtonCaps(collection_, kind);
    data.valueCaps = hid::GetValueCaps(collection_, kind);
    data.items.clear();
    // The tables hold no more entries than the reports have bits: a value
    // or a pressed usage takes at least one. A descriptor that promises more
    // (a usage range of 0..65535 on a one-bit field, arrays sized to a whole
    // page) gets its first entries and no more, not gigabytes.
    size_t budget = std::max<size_t>(length, 1) * 8;
    // Counts a button capability left out as one, but a value range as one for each usage left
    // out.
    size_t refused = 0;
    for (const auto& bc : data.buttonCaps) {
        HidDataItem item;
        item.isButtonData = true;
        item.usagePage = bc.usagePage;
        item.reportId = bc.reportId;
        item.usageMin = bc.usageMin;
        item.usageMax = bc.isRange ? bc.usageMax : bc.usageMin;
        // The parser keeps the maximum at or above the minimum, so this is at least 1: usages 224
        // to 231 give 8.
        const size_t range = static_cast<size_t>(item.usageMax - item.usageMin) + 1;
        // The list length covers all button elements of the page, so the range can be the tighter
        // limit. With 8 one-bit keys and a 6-slot array on one page it is 14: an item for the 8
        // keys gets 8 entries, and an array item with a range of 102 usages gets 14. A 9-byte
        // report has a budget of 72, which leaves 50.
        const size_t wanted =
            std::min<size_t>(hid::MaxUsageListLength(collection_, kind, bc.usagePage), range);
        // Too large an item is left out whole, and smaller ones after it may still fit.
        if (wanted > budget) {
            ++refused;
            continue;
        }
        budget -= wanted;
        item.maxUsageLength = static_cast<uint32_t>(wanted);
        item.usages.assign(item.maxUsageLength, 0);
        data.items.push_back(std::move(item));
    }
    for (const auto& vc : data.valueCaps) {
        const uint32_t last = vc.isRange ? vc.usageMax : vc.usageMin;
        // The counter is wider than a usage, so the loop also ends when `last` is 65535, where 16
        // bits would wrap to 0.
        for (uint32_t u = vc.usageMin; u <= last; ++u) {
            if (budget == 0) {
                // For usages 1 to 10 with 4 entries left, the loop stops at 5 and counts 6 as
                // refused.
                refused += last - u + 1;
                break;
            }
            --budget;
            HidDataItem item;
            item.usagePage = vc.usagePage;
            item.reportId = vc.reportId;
            item.usage = static_cast<uint16_t>(u);
            data.items.push_back(std::move(item));
        }
    }
    if (refused > 0) {
        debuglog::Write(debuglog::kDevLink,
                        path_ + ": " + std::to_string(refused) +
                            " capabilities more than the reports hold, left out");
    }
}

void CHidChannel::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseLocked(lock);
}

// The caller holds `mutex_` through `lock`. The wait below releases it, so that EndTransfer can
// get in, and takes it again before going on. Does nothing on a closed channel.
void CHidChannel::CloseLocked(std::unique_lock<std::mutex>& lock) {
    if (!handle_) {
        return;
    }
    // Makes BeginTransfer refuse new transfers while the wait has the mutex released; otherwise
    // the count might not reach zero.
    closing_ = true;
    if (inFlight_ > 0) {
        reader_->Abort(collectionIndex_);
        if (writer_ != nullptr) {
            writer_->Abort(collectionIndex_);
        }
        // Running transfers use `reader_` and `writer_` without the mutex, so the node must not go
        // before they have ended.
        idle_.wait(lock, [this] { return inFlight_ == 0; });
    }
    // Must come before `node_` is reset, as it needs the node. Other channels may keep the file
    // open, and the slot is then free for a new one.
    SharedNodes::Instance().Release(*node_, collectionIndex_);
    reader_ = nullptr;
    writer_ = nullptr;
    node_.reset();  // the last channel of the node stops its reader and writer
    handle_.reset();
    // `path_` and `access_` are left alone, because Reopen needs them.
    for (auto& r : reports_) {
        r = ReportKindData{};
    }
    collection_ = hid::HidCollection{};
    caps_ = HidCaps{};
    closing_ = false;
}

bool CHidChannel::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ != nullptr;
}

// Each success must be matched by one EndTransfer, or a later close waits forever.
bool CHidChannel::BeginTransfer(std::atomic<bool>& pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_ || closing_) {
        lastError_ = ENODEV;
        return false;
    }
    ++inFlight_;
    pending = true;
    return true;
}

void CHidChannel::EndTransfer(std::atomic<bool>& pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending = false;
    if (--inFlight_ == 0) {
        // Notified with the mutex still held: a destructor waiting in CloseLocked cannot go on and
        // destroy `idle_` before this call is done.
        idle_.notify_all();
    }
}

bool CHidChannel::Read(uint8_t* buffer, size_t length, size_t* transferred, uint32_t timeoutMs) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (!BeginTransfer(readPending_)) {
        return false;
    }
    // The reader and the collection stay while a transfer is in flight.
    size_t got = 0;
    // Waits without `mutex_`, which lets Close come in from another thread and abort it.
    const auto status = reader_->Next(collectionIndex_, buffer, length, got, timeoutMs);
    if (status == HidInputReader::Status::kReport) {
        if (transferred != nullptr) {
            *transferred = got;
        }
    } else if (status == HidInputReader::Status::kGone) {
        lastError_ = reader_->Error() != 0 ? reader_->Error() : ENODEV;
    } else if (status == HidInputReader::Status::kTimeout) {
        lastError_ = ETIMEDOUT;
    } else {
        lastError_ = ECANCELED;
    }
    // Comes after the last use of `reader_`, since a waiting close may free the node right after
    // this.
    EndTransfer(readPending_);
    return status == HidInputReader::Status::kReport;
}

bool CHidChannel::Write(const uint8_t* buffer, size_t length, size_t* transferred,
                        uint32_t timeoutMs) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (length == 0) {
        lastError_ = EINVAL;
        return false;
    }
    if (!BeginTransfer(writePending_)) {
        return false;
    }
    // The node's writer makes the call, which may block far longer than
    // `timeoutMs` on a device that takes no reports (see HidOutputWriter).
    int error = EBADF;  // as write(2) on a file opened for reading
    // Without a writer the status is a failure and `error` keeps EBADF, which the switch below
    // passes on.
    const HidOutputWriter::Status status =
        writer_ != nullptr ? writer_->Write(collectionIndex_, buffer, length, timeoutMs, error)
                           : HidOutputWriter::Status::kFailed;
    const bool ok = status == HidOutputWriter::Status::kWritten;
    if (ok && transferred != nullptr) {
        *transferred = length;
    }
    switch (status) {
        case HidOutputWriter::Status::kWritten:
            lastError_ = 0;
            break;
        case HidOutputWriter::Status::kFailed:
            lastError_ = error != 0 ? error : EIO;
            break;
        case HidOutputWriter::Status::kTimeout:
            lastError_ = ETIMEDOUT;
            break;
        case HidOutputWriter::Status::kAborted:
            lastError_ = ECANCELED;
            break;
    }
    EndTransfer(writePending_);
    return ok;
}

void CHidChannel::DiscardInput() {
    // Counted like a transfer so that the reader stays, but with a flag of its own, so a read in
    // progress keeps `readPending_`.
    std::atomic<bool> discarding{false};
    if (!BeginTransfer(discarding)) {
        return;
    }
    reader_->Discard(collectionIndex_);
    EndTransfer(discarding);
}

uint64_t CHidChannel::DroppedInput() const {
    // Holding the mutex is enough here to keep `reader_` from changing, so no transfer is counted.
    std::lock_guard<std::mutex> lock(mutex_);
    return reader_ ? reader_->Dropped(collectionIndex_) : 0;
}

// Takes no lock, so the channel must not be opened or closed meanwhile. Items of other report ids
// keep the data of their last report, which lets one table collect several reports.
bool CHidChannel::UnpackInputReport(const uint8_t* report, size_t reportLength, HidDataItem* items,
                                    size_t itemCount) {
    if (report == nullptr || reportLength == 0) {
        return false;
    }
    constexpr auto kInput = hid::ReportKind::Input;
    for (size_t i = 0; i < itemCount; ++i) {
        HidDataItem& item = items[i];
        if (item.reportId != report[0]) {
            continue;
        }
        if (item.isButtonData) {
            std::vector<uint16_t> pressed;
            // A failure leaves `pressed` empty, so the item shows nothing pressed and the loop
            // goes on with the next item.
            item.status = hid::GetUsages(collection_, kInput, item.usagePage, report, reportLength,
                                         pressed, item.maxUsageLength);
            // Keep the usages of this item's range, in order, at the front.
            size_t kept = 0;
            for (uint16_t u : pressed) {
                if (u >= item.usageMin && u <= item.usageMax && kept < item.usages.size()) {
                    item.usages[kept++] = u;
                }
            }
            // A zero ends a list that is not full, and entries behind it may be old: usages 4 and
            // 5 in a list of 14 give 4, 5, 0 and then leftovers. A full list has no zero at its
            // end.
            if (kept < item.usages.size()) {
                item.usages[kept] = 0;
            }
        } else {
            item.status = hid::GetUsageValue(collection_, kInput, item.usagePage, item.usage,
                                             report, reportLength, item.value);
            // Unlike a button item, a value that cannot be read ends the call. Items before it
            // already hold new data, and those after it are untouched.
            if (item.status != hid::HidStatus::Success) {
                return false;
            }
            // A scaling failure is kept in `status` only: `value` is new, but `scaledValue` stays
            // as it was. With a logical range of 0 to 255 and a physical one of 0 to 100, a raw 51
            // scales to 20.
            item.status = hid::GetScaledUsageValue(collection_, kInput, item.usagePage, item.usage,
                                                   report, reportLength, item.scaledValue);
        }
        // Also set when the status above is a failure, so it tells that a report reached the item,
        // not that decoding worked.
        item.isDataSet = true;
    }
    return true;
}

}  // namespace m640::devlink
