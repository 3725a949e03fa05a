// The reader of one open file of a HID node.
//
// A hidraw file receives every input report of its node, whichever top-level
// collection it belongs to, and the kernel keeps at most 64 unread reports
// per file, dropping the newest when the ring is full. A command link that
// only read during an exchange would therefore lose its next reply once a few
// dozen key reports of the node's other collections had piled up. So every
// open file gets a thread that takes each report as it comes and sorts it by
// report id into one queue per collection; a full queue drops its oldest
// report, as the per-collection handles of the other platform do, so what a
// channel waits for is always the newest.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devlink/hid_bus.h"
#include "platform/event_fd.h"

namespace m640::devlink {

class HidInputReader {
  public:
    // Reports a collection keeps for a channel that has not asked for them.
    static constexpr size_t kQueueLimit = 32;

    // One collection of the node as the reader sorts its reports.
    struct Route {
        std::vector<uint8_t> inputIds;  // its input report ids
        size_t reportLength = 0;        // its longest input report, id byte included
    };

    // A node whose reports are unnumbered (`numbered` false) has one
    // collection, and its reports are given id 0 in front. Each queue's
    // slots are allocated here, once: nothing is allocated per report.
    HidInputReader(std::shared_ptr<HidNodeHandle> handle, bool numbered, std::vector<Route> routes);
    ~HidInputReader();  // stops the thread
    HidInputReader(const HidInputReader&) = delete;
    HidInputReader& operator=(const HidInputReader&) = delete;

    enum class Status { kReport, kTimeout, kAborted, kGone };

    // Takes the oldest waiting report of `collection`, waiting up to
    // `timeoutMs` (kInfinite waits until a report, an abort or the node's
    // end). At most `capacity` bytes are copied; `length` gets their count.
    Status Next(size_t collection, uint8_t* buffer, size_t capacity, size_t& length,
                uint32_t timeoutMs);
    // Drops the reports that wait for `collection`.
    void Discard(size_t collection);
    // Ends every wait at once; later waits end at once too.
    void Abort();
    // The same for the waits of one collection (its channel closes while
    // others of the node read on).
    void Abort(size_t collection);
    // A collection taken by another channel: what waits for it is dropped
    // and its waits are no longer aborted.
    void Renew(size_t collection);

    // The errno with which the node failed, ENODEV when it went away (a
    // read's EIO included), 0 while it works.
    int Error() const;
    // Reports of `collection` dropped because its queue was full.
    uint64_t Dropped(size_t collection) const;

  private:
    // A ring of kQueueLimit slots of one report each.
    struct Queue {
        size_t slotSize = 0;
        std::vector<uint8_t> storage;
        std::vector<size_t> lengths;
        size_t first = 0;
        size_t count = 0;
        uint64_t dropped = 0;
        bool aborted = false;
    };

    void Run();
    void Deliver(const uint8_t* report, size_t length);
    void Fail(int error);
    void WakeAll();  // every waiting channel, to look at aborted_ and gone_

    std::shared_ptr<HidNodeHandle> handle_;
    const bool numbered_;
    std::vector<Route> routes_;

    mutable std::mutex mutex_;
    std::vector<Queue> queues_;
    // One per queue: a report wakes only the channel that waits for its
    // collection (a command reply does not wake the event channel).
    std::unique_ptr<std::condition_variable[]> arrived_;
    bool aborted_ = false;
    bool gone_ = false;
    int error_ = 0;

    platform::EventFd stop_;
    std::thread thread_;
};

}  // namespace m640::devlink
