#include "devlink/hid_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace m640::devlink {
namespace {

using Clock = std::chrono::steady_clock;

// Largest report the kernel hands out (HID_MAX_BUFFER_SIZE) plus an id byte.
constexpr size_t kMaxReport = 16384 + 1;

// Milliseconds left until `deadline`, or -1 (wait forever) for kInfinite.
int RemainingMs(uint32_t timeoutMs, Clock::time_point deadline) {
    if (timeoutMs == kInfinite) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

CHidChannel::CHidChannel() {
    abortFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CHidChannel::~CHidChannel() {
    Close();
    FreePathList();
    if (abortFd_ >= 0) {
        ::close(abortFd_);
    }
}

bool CHidChannel::Enumerate() {
    FreePathList();
    if (!HidBus::Instance().EnumeratePaths(paths_)) {
        paths_.clear();
        return false;
    }
    return true;
}

const char* CHidChannel::NextPath() {
    if (nextPath_ >= paths_.size()) {
        return nullptr;
    }
    return paths_[nextPath_++].c_str();
}

void CHidChannel::FreePathList() {
    paths_.clear();
    nextPath_ = 0;
}

bool CHidChannel::Open(const std::string& path, bool wantRead, bool wantWrite, bool overlapped,
                       bool shareReadOnly) {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseLocked(lock);
    wantRead_ = wantRead;
    wantWrite_ = wantWrite;
    overlapped_ = overlapped;
    shareReadOnly_ = shareReadOnly;
    if (path.size() > kMaxPathLength) {
        path_.clear();
        return false;
    }
    path_ = path;
    return OpenLocked();
}

bool CHidChannel::Reopen() {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseLocked(lock);
    if (path_.empty()) {
        return false;
    }
    return OpenLocked();
}

bool CHidChannel::OpenLocked() {
    const std::string_view node = PathNode(path_);
    auto backend = HidBus::Instance().BackendFor(node);
    if (!backend) {
        return false;
    }
    HidNodeInfo info;
    std::unique_ptr<HidNodeHandle> handle = backend->Open(node, wantRead_, wantWrite_, info);
    if (!handle) {
        return false;
    }
    hid::HidDescriptor desc;
    if (!hid::ParseReportDescriptor(info.descriptor.data(), info.descriptor.size(), desc) ||
        desc.collections.empty()) {
        return false;
    }
    // Paths without "&col" name the only collection of their node.
    const uint16_t col = ParseCollectionNumber(path_);
    const size_t index = col == 0 ? 0 : static_cast<size_t>(col - 1);
    if ((col == 0 && desc.collections.size() != 1) || index >= desc.collections.size()) {
        return false;
    }
    collection_ = std::move(desc.collections[index]);
    attributes_ = {info.vendorId, info.productId, info.version};
    caps_.usage = collection_.usage;
    caps_.usagePage = collection_.usagePage;
    caps_.inputReportByteLength = collection_.inputReportByteLength;
    caps_.outputReportByteLength = collection_.outputReportByteLength;
    caps_.featureReportByteLength = collection_.featureReportByteLength;
    BuildReportKind(hid::ReportKind::Input);
    BuildReportKind(hid::ReportKind::Output);
    BuildReportKind(hid::ReportKind::Feature);
    interfaceNumber_ = ParseInterfaceNumber(path_);
    collectionNumber_ = col;
    // Nothing from an earlier close may abort the new handle's transfers.
    uint64_t drain = 0;
    while (::read(abortFd_, &drain, sizeof drain) > 0) {
    }
    handle_ = std::move(handle);
    return true;
}

void CHidChannel::BuildReportKind(hid::ReportKind kind) {
    ReportKindData& data = reports_[static_cast<int>(kind)];
    const uint16_t length = kind == hid::ReportKind::Input    ? caps_.inputReportByteLength
                            : kind == hid::ReportKind::Output ? caps_.outputReportByteLength
                                                              : caps_.featureReportByteLength;
    data.buffer.assign(length, 0);
    data.buttonCaps = hid::GetButtonCaps(collection_, kind);
    data.valueCaps = hid::GetValueCaps(collection_, kind);
    data.items.clear();
    for (const auto& bc : data.buttonCaps) {
        HidDataItem item;
        item.isButtonData = true;
        item.usagePage = bc.usagePage;
        item.reportId = bc.reportId;
        item.usageMin = bc.usageMin;
        item.usageMax = bc.isRange ? bc.usageMax : bc.usageMin;
        item.maxUsageLength = hid::MaxUsageListLength(collection_, kind, bc.usagePage);
        item.usages.assign(item.maxUsageLength, 0);
        data.items.push_back(std::move(item));
    }
    for (const auto& vc : data.valueCaps) {
        const uint32_t last = vc.isRange ? vc.usageMax : vc.usageMin;
        for (uint32_t u = vc.usageMin; u <= last; ++u) {
            HidDataItem item;
            item.usagePage = vc.usagePage;
            item.reportId = vc.reportId;
            item.usage = static_cast<uint16_t>(u);
            data.items.push_back(std::move(item));
        }
    }
}

void CHidChannel::Close() {
    std::unique_lock<std::mutex> lock(mutex_);
    CloseLocked(lock);
}

void CHidChannel::CloseLocked(std::unique_lock<std::mutex>& lock) {
    if (!handle_) {
        return;
    }
    closing_ = true;
    if (inFlight_ > 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(abortFd_, &one, sizeof one);
        idle_.wait(lock, [this] { return inFlight_ == 0; });
    }
    handle_.reset();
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

std::shared_ptr<HidNodeHandle> CHidChannel::BeginTransfer(std::atomic<bool>& pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_ || closing_) {
        return nullptr;
    }
    ++inFlight_;
    pending = true;
    return handle_;
}

void CHidChannel::EndTransfer(std::atomic<bool>& pending) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending = false;
    if (--inFlight_ == 0) {
        idle_.notify_all();
    }
}

bool CHidChannel::Read(uint8_t* buffer, size_t length, size_t* transferred, uint32_t timeoutMs) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    std::shared_ptr<HidNodeHandle> handle = BeginTransfer(readPending_);
    if (!handle) {
        return false;
    }
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs == kInfinite ? 0 : timeoutMs);
    // The collection fields are stable while a transfer is in flight.
    const bool numbered = collection_.usesReportIds;
    uint8_t report[kMaxReport];
    bool ok = false;
    for (;;) {
        pollfd fds[2] = {{abortFd_, POLLIN, 0}, {handle->PollFd(), POLLIN, 0}};
        const int r = ::poll(fds, 2, RemainingMs(timeoutMs, deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0 || (fds[0].revents & POLLIN) != 0) {
            break;  // timeout, failed wait or abort
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
            continue;
        }
        // Unnumbered reports come without an id byte: give them id 0.
        const ssize_t n = numbered ? handle->ReadReport(report, sizeof report)
                                   : handle->ReadReport(report + 1, sizeof report - 1);
        if (n < 0) {
            break;  // the node failed or was unplugged
        }
        if (n == 0) {
            if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                break;
            }
            continue;
        }
        size_t size = static_cast<size_t>(n);
        if (!numbered) {
            report[0] = 0;
            ++size;
        } else if (!collection_.HasInputReportId(report[0])) {
            continue;  // a report of another collection of the same node
        }
        const size_t copied = std::min(size, length);
        std::memcpy(buffer, report, copied);
        if (transferred != nullptr) {
            *transferred = copied;
        }
        ok = true;
        break;
    }
    EndTransfer(readPending_);
    return ok;
}

bool CHidChannel::Write(const uint8_t* buffer, size_t length, size_t* transferred,
                        uint32_t timeoutMs) {
    (void)timeoutMs;  // a report write completes or fails in the kernel's own time limit
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (length == 0) {
        return false;
    }
    std::shared_ptr<HidNodeHandle> handle = BeginTransfer(writePending_);
    if (!handle) {
        return false;
    }
    const bool ok = handle->WriteReport(buffer, length);
    if (ok && transferred != nullptr) {
        *transferred = length;
    }
    EndTransfer(writePending_);
    return ok;
}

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
            item.status = hid::GetUsages(collection_, kInput, item.usagePage, report, reportLength,
                                         pressed, item.maxUsageLength);
            // Keep the usages of this item's range, in order, at the front.
            size_t kept = 0;
            for (uint16_t u : pressed) {
                if (u >= item.usageMin && u <= item.usageMax && kept < item.usages.size()) {
                    item.usages[kept++] = u;
                }
            }
            if (kept < item.usages.size()) {
                item.usages[kept] = 0;
            }
        } else {
            item.status = hid::GetUsageValue(collection_, kInput, item.usagePage, item.usage,
                                             report, reportLength, item.value);
            if (item.status != hid::HidStatus::Success) {
                return false;
            }
            item.status = hid::GetScaledUsageValue(collection_, kInput, item.usagePage, item.usage,
                                                   report, reportLength, item.scaledValue);
        }
        item.isDataSet = true;
    }
    return true;
}

}  // namespace m640::devlink
