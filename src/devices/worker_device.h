// A device object whose command I/O runs on a worker thread of its own,
// never on the window thread, with the reader of its event link and the
// power-status read that every linked device answers. Results come back to
// the window thread as queued calls on the object, dropped by Qt when the
// object is gone. The keyboard, the mouse and the pad are built on it.
#pragma once

#include <atomic>
#include <functional>

#include "devices/device_worker.h"
#include "devices/event_reader.h"
#include "devices/varkon_usb_device.h"

namespace m640::devices {

class CWorkerDevice : public CVarkonUSBDevice {
  public:
    CWorkerDevice() = default;
    ~CWorkerDevice() override;

    void RunDeviceIo(std::function<void()> io, std::function<void()> then) override;
    bool WaitForDevice(int ms) override;
    bool OpenEventChannel(const std::string& path, bool receiver) override;
    void CloseEventChannel(bool receiver) override;
    // Answered from the last check; a new one is queued, and its answer
    // reaches the host when it changes.
    int IsWirelessReady() override;
    // Reads the power-status block and hands it to the host, with the
    // window's status message.
    void OnWirelessReady() override;

    // Event reports acted on.
    uint64_t EventsHandled() const { return eventsHandled_.load(); }

  protected:
    // Kinds of queued jobs that only count once: asked for again before it
    // ran, a job goes once with the newest values. A device class numbers
    // its own from kFirstDeviceJob.
    enum WorkerJob : int { kJobStatus = 1, kJobWireless, kFirstDeviceJob = 16 };

    void PostIo(std::function<void()> job);
    void PostIoLatest(int kind, std::function<void()> job);
    // Queues `fn` to run on the window thread.
    void ToWindow(std::function<void()> fn);
    // Runs one job on the worker; a device class may hold something around
    // it (the keyboard holds its stream gate).
    virtual void RunJob(const std::function<void()>& job) { job(); }
    // The links closed and the threads joined. The destructor of a derived
    // class calls it first, so that no job or event runs into a
    // half-destroyed object.
    void StopWorker();

    // One word of the event link, on the reader's thread.
    virtual void HandleEvent(uint16_t code) = 0;
    void CountEvent() { eventsHandled_.fetch_add(1); }

  private:
    std::atomic<uint64_t> pending_{0};  // results on their way to the window
    std::atomic<uint64_t> eventsHandled_{0};
    std::atomic<int> wireless_{-1};  // -1 not asked yet
    CEventReader eventReader_;
    DeviceWorker worker_;
};

}  // namespace m640::devices
