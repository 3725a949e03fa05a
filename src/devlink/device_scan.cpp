/*
 * Matches the HID interfaces present on the bus to free slots and frees slots whose device has
 * gone. Each pass first claims, in ClaimPresent, and then tests the held slots, in TestHeld; both
 * change the slot list before they tell the listener. Loop repeats this on its own thread, woken
 * by change notices, by a timeout or by the stop event. RunPass does one pass on the caller's
 * thread and shares the probe and the first-pass flag without a lock, so it must not run beside
 * Loop.
 */
#include "devlink/device_scan.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/debug_log.h"

namespace m640::devlink {

DeviceScanThread::DeviceScanThread(DeviceSlotList& slots, IDeviceScanListener& listener,
                                   HidBus& bus)
    : slots_(slots), listener_(listener), bus_(bus), probe_(bus) {}

DeviceScanThread::~DeviceScanThread() {
    Stop();
}

void DeviceScanThread::Start() {
    if (thread_.joinable()) {
        return;
    }
    // A stop signal left from the last run would end the new thread at its first poll.
    stop_.Clear();
    firstPass_ = true;
    thread_ = std::thread([this] { Loop(); });
}

void DeviceScanThread::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    // Wakes the poll in Loop. The join then waits for a listener call in progress, so Stop must
    // not be called from the listener: the thread would wait for itself.
    stop_.Signal();
    thread_.join();
}

bool DeviceScanThread::RunPass() {
    // With all slots held there is nothing to claim, so the listing is skipped and OnFirstPass is
    // not reached either.
    if (slots_.AnyFree()) {
        if (!ClaimPresent()) {
            return false;
        }
    }
    TestHeld();
    return true;
}

bool DeviceScanThread::ClaimPresent() {
    if (!probe_.Enumerate()) {
        return false;
    }
    const auto& table = SupportedDeviceTable();
    while (const char* p = probe_.NextPath()) {
        const std::string path(p);
        DeviceIdentity id;
        id.vendorId = ParseVendorId(path);
        id.productId = ParseProductId(path);
        id.collectionNumber = ParseCollectionNumber(path);
        id.interfaceNumber = ParseInterfaceNumber(path);
        // The four values that can be read from the path alone. They sort out unrelated interfaces
        // before anything is opened.
        auto sameFour = [&id](const DeviceIdentity& r) {
            return r.vendorId == id.vendorId && r.productId == id.productId &&
                   r.collectionNumber == id.collectionNumber &&
                   r.interfaceNumber == id.interfaceNumber;
        };
        bool inTable = false;
        for (const auto& row : table) {
            inTable = inTable || sameFour(row);
        }
        if (!inTable) {
            continue;
        }
        // Taken afresh for each path, so a slot claimed earlier in this pass counts as held. A
        // second device with the same ids then finds no free slot and is passed over.
        const std::vector<DeviceIdentity> slots = slots_.Snapshot();
        bool freeSlot = false;
        for (const auto& s : slots) {
            freeSlot = freeSlot || (s.IsFree() && sameFour(s));
        }
        if (!freeSlot) {
            continue;  // an interface whose slot is held is not probed again
        }
        // The usage values need the device itself or its descriptor. Only a refused access
        // (EACCES, EPERM) falls back to the descriptor; after another error, such as a node that
        // has just vanished, the path is skipped until a later listing.
        if (probe_.Open(path, HidAccess::kRead)) {
            id.vendorId = probe_.Attributes().vendorId;
            id.productId = probe_.Attributes().productId;
            id.usagePage = probe_.Caps().usagePage;
            id.usage = probe_.Caps().usage;
            probe_.Close();
        } else if (const int error = probe_.LastError();
                   (error != EACCES && error != EPERM) || !DescribeUnopened(path, id)) {
            continue;
        }
        // An interface this user may not open is still claimed, so that the
        // window can say the device needs access instead of showing nothing.
        auto sameSix = [&id](const DeviceIdentity& r) {
            return r.vendorId == id.vendorId && r.productId == id.productId &&
                   r.collectionNumber == id.collectionNumber &&
                   r.interfaceNumber == id.interfaceNumber && r.usagePage == id.usagePage &&
                   r.usage == id.usage;
        };
        // Type and role come from the table. Interface 1, collection 4 of 0x511B with usage page
        // 0xFF1C and usage 0x0092 matches row 0 and gets type 1, role 0. The slot must then agree
        // in all eight fields, because a slot list can also be built from other rows.
        for (const auto& row : table) {
            if (sameSix(row)) {
                id.deviceType = row.deviceType;
                id.channelRole = row.channelRole;
                break;
            }
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].IsFree() && sameSix(slots[i]) && slots[i].deviceType == id.deviceType &&
                slots[i].channelRole == id.channelRole) {
                // Claimed before the call, so the listener finds the path in the slot. The probe
                // is closed by then.
                slots_.Claim(i, path);
                listener_.OnDeviceArrival(i);
                break;
            }
        }
    }
    probe_.FreePathList();
    // Depends on a finished listing, not on a claim: it is reported even when no device was found.
    // A failed listing returned earlier and leaves the flag set for the next try.
    if (firstPass_) {
        firstPass_ = false;
        listener_.OnFirstPass();
    }
    return true;
}

bool DeviceScanThread::DescribeUnopened(const std::string& path, DeviceIdentity& id) {
    HidNodeInfo node;
    hid::HidDescriptor desc;
    if (!bus_.DescribeNode(path, node) ||
        !hid::ParseReportDescriptor(node.descriptor.data(), node.descriptor.size(), desc)) {
        return false;
    }
    const uint16_t col = ParseCollectionNumber(path);
    // Collection numbers in the path count from 1, and 0 stands for a path without one: collection
    // 4 reads entry 3, while 0 and 1 both read entry 0. A number beyond the descriptor's list
    // fails, with `id` untouched.
    const size_t index = col == 0 ? 0 : static_cast<size_t>(col - 1);
    if (index >= desc.collections.size()) {
        return false;
    }
    id.vendorId = node.vendorId;
    id.productId = node.productId;
    id.usagePage = desc.collections[index].usagePage;
    id.usage = desc.collections[index].usage;
    return true;
}

void DeviceScanThread::TestHeld() {
    const std::vector<DeviceIdentity> slots = slots_.Snapshot();
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].active == 0) {
            continue;
        }
        const std::string_view node = PathNode(slots[i].path);
        auto backend = bus_.BackendFor(node);
        // A node whose backend has gone counts as removed too.
        if (backend && backend->Exists(node, slots[i].vendorId, slots[i].productId)) {
            continue;
        }
        // Freed before the call, so the listener can no longer read the old path from the slot.
        slots_.Free(i);
        listener_.OnDeviceRemoval(i);
    }
}

void DeviceScanThread::Loop() {
    bool needEnumerate = true;
    for (;;) {
        // Backends may come and go (virtual devices), so their change
        // descriptors are collected on every pass.
        std::vector<pollfd> fds;
        // The stop event must stay at index 0; the checks after the poll rely on it.
        fds.push_back({stop_.Fd(), POLLIN, 0});
        fds.push_back({bus_.BackendChangeFd(), POLLIN, 0});
        bool allTell = true;
        const auto backends = bus_.Backends();
        for (const auto& b : backends) {
            const int fd = b->ChangeFd();
            if (fd < 0) {
                allTell = false;
            } else {
                fds.push_back({fd, POLLIN, 0});
            }
        }
        // When every backend reports changes, a listing is made only after a notice, a timeout or
        // a failure. With one that cannot, each pass lists while a slot is free.
        if (slots_.AnyFree() && (needEnumerate || !allTell)) {
            // A failed listing (udev busy, a backend going away) is tried
            // again on the next pass; the pass interval then stays short.
            needEnumerate = !ClaimPresent();
            if (needEnumerate) {
                debuglog::Write(debuglog::kDevLink, "设备扫描: enumeration failed, retrying");
                // Shortens the wait below from 5000 ms to 100 ms.
                allTell = false;
            }
        }
        TestHeld();

        // Sleep until something changes. Every kernel and virtual change
        // comes as a notice, so an idle program wakes only for the safety
        // pass; a backend that cannot tell about changes is polled.
        const int timeout = allTell ? kSafetyRescanMs : kPollIntervalMs;
        const int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0) {
            if (errno != EINTR) {
                // Not worth ending the scan for: wait as a polling pass would.
                needEnumerate = true;
                // Without this pause, a poll that keeps failing would spin the thread. An
                // interrupted poll skips it and simply starts the next pass.
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
            }
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return;  // stop event
        }
        // The safety pass: a full listing although no notice came.
        if (r == 0) {
            needEnumerate = true;
            continue;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0) {
                needEnumerate = true;
            }
        }
        // Undrained notices would make the next poll return at once. Draining comes before the
        // next listing, so a change that arrives later raises a new notice and is not lost.
        bus_.DrainBackendChanges();
        for (const auto& b : backends) {
            b->DrainChanges();
        }
    }
}

}  // namespace m640::devlink
