// The device scan: keeps the slot list up to date while devices come and go,
// and tells a listener about every claimed and freed slot.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "devlink/device_identity.h"
#include "devlink/hid_channel.h"
#include "platform/event_fd.h"

namespace m640::devlink {

// Called on the scan thread; the scan waits until each call returns, so the
// listener may open the slot's path before the scan goes on.
class IDeviceScanListener {
  public:
    virtual ~IDeviceScanListener() = default;
    virtual void OnDeviceArrival(size_t slot) = 0;
    virtual void OnDeviceRemoval(size_t slot) = 0;
    // After the first complete pass over the present interfaces.
    virtual void OnFirstPass() = 0;
};

class DeviceScanThread {
  public:
    DeviceScanThread(DeviceSlotList& slots, IDeviceScanListener& listener,
                     HidBus& bus = HidBus::Instance());
    ~DeviceScanThread();  // stops the thread
    DeviceScanThread(const DeviceScanThread&) = delete;
    DeviceScanThread& operator=(const DeviceScanThread&) = delete;

    void Start();
    // Signals the stop event and waits for the thread.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // One pass without the thread: claims slots for present interfaces when a
    // slot is free, then tests held slots. False when enumeration failed
    // (the thread tries again on its next pass).
    bool RunPass();

    // Scan thread's handle, for measuring its CPU time.
    pthread_t NativeHandle() { return thread_.native_handle(); }

    // Longest time between two passes while the backends can tell about
    // changes, and the pass interval when one cannot.
    static constexpr int kSafetyRescanMs = 5000;
    static constexpr int kPollIntervalMs = 100;

  private:
    void Loop();
    bool ClaimPresent();
    void TestHeld();

    // The usage page and usage of an interface the probe may not open: its
    // node's descriptor is readable without access to the node.
    bool DescribeUnopened(const std::string& path, DeviceIdentity& id);

    DeviceSlotList& slots_;
    IDeviceScanListener& listener_;
    HidBus& bus_;
    CHidChannel probe_;
    std::thread thread_;
    platform::EventFd stop_;
    bool firstPass_ = true;
};

}  // namespace m640::devlink
