// The reader of a device's event link: one thread that takes each input
// report of the event transport's channel, reads its event code (the first
// usage of the first input data item) and hands the code on. The thread
// blocks in the channel's read and costs nothing while the device is quiet;
// it never touches a window: the handler decides where the work goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "devlink/hid_transport.h"

namespace m640::devices {

class CEventReader {
  public:
    // Called on the reader's thread, once per event report, in order.
    using Handler = std::function<void(uint16_t code)>;

    CEventReader() = default;
    ~CEventReader();
    CEventReader(const CEventReader&) = delete;
    CEventReader& operator=(const CEventReader&) = delete;

    // Starts reading the transport's open link. False when no link is open
    // or the reader runs already.
    bool Start(devlink::CHidTransport& transport, Handler handler);
    // Closes the transport's link, which ends the waiting read at once, and
    // joins the thread. Nothing happens when the reader does not run.
    void Stop();
    // False once the thread ended: stopped, or the device went.
    bool Running() const { return running_.load(); }
    // Event reports read since the start (each handed on or not).
    uint64_t Reports() const { return reports_.load(); }

  private:
    void Run(devlink::CHidChannel* channel, Handler handler);

    std::mutex lock_;  // Start and Stop
    devlink::CHidTransport* transport_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> reports_{0};
};

// The event code of one input report of `channel`: the first usage of its
// first input data item; none for a report that sets no usage there.
std::optional<uint16_t> EventCodeOf(devlink::CHidChannel& channel, const uint8_t* report,
                                    size_t length);

}  // namespace m640::devices
