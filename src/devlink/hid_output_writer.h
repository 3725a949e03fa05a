// The writer of one open file of a HID node.
//
// A hidraw write returns once the device took the report; on a device that
// stopped taking them it blocks for the kernel's USB timeout (about 5 s),
// whatever O_NONBLOCK says. A channel keeps a write timeout of its own (a
// second on the cable), so the reports of a node are written by one thread
// per open file, shared by the node's channels as its reader is: a channel
// hands its report over and waits for the outcome with its timeout and its
// abort. Reports go out one at a time, in the order they were handed over.
//
// A write whose wait ends (timeout or abort) before the thread took it is
// withdrawn: it never goes out. One the thread had already handed to the
// kernel cannot be called back: the channel reports it failed (ETIMEDOUT),
// and it still reaches the device if the device takes it before the
// kernel's own timeout. Later writes wait behind it, so none is reordered,
// and none reported written is lost.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devlink/hid_bus.h"

namespace m640::devlink {

class HidOutputWriter {
  public:
    // `collections`: how many channels may wait here, each aborted alone.
    HidOutputWriter(std::shared_ptr<HidNodeHandle> handle, size_t collections);
    // Stops the thread. A write the kernel holds is waited for (at most the
    // kernel's timeout); those not yet handed over are dropped.
    ~HidOutputWriter();
    HidOutputWriter(const HidOutputWriter&) = delete;
    HidOutputWriter& operator=(const HidOutputWriter&) = delete;

    enum class Status { kWritten, kFailed, kTimeout, kAborted };

    // Writes one report for the channel of `collection`, waiting up to
    // `timeoutMs` (kInfinite: until it is written, fails or is aborted).
    // `error` gets the errno of a failed write.
    Status Write(size_t collection, const uint8_t* report, size_t length, uint32_t timeoutMs,
                 int& error);
    // Ends the waits of one collection's channel at once, and its later
    // ones too, until Renew.
    void Abort(size_t collection);
    void Renew(size_t collection);

    // On the thread that writes a node's reports: the thread whose channel
    // handed over the report being written now (elsewhere: the caller's
    // own), so that a test can tell who talks to a device.
    static std::thread::id ReportOwner();

  private:
    struct Job {
        std::vector<uint8_t> report;
        std::thread::id owner;
        bool taken = false;  // with the kernel, no longer withdrawn
        bool done = false;
        bool ok = false;
        int error = 0;
    };

    void Run();

    std::shared_ptr<HidNodeHandle> handle_;
    std::mutex mutex_;
    std::condition_variable work_;  // a job came, or the stop
    std::condition_variable done_;  // a job is done, or an abort
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<bool> aborted_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace m640::devlink
