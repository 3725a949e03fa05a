// What the mouse and the mouse pad share as device objects: command I/O on a
// worker thread of their own (never on the window thread), the reader of
// their event link, the preview of their lighting on the page's picture,
// and the power-status read. Results come back to the window thread as
// queued calls on the object, dropped by Qt when the object is gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/device_worker.h"
#include "devices/event_reader.h"
#include "devices/mouse/mouse_preview.h"
#include "devices/varkon_usb_device.h"

namespace m640::devices {

class CPeripheralDevice : public CVarkonUSBDevice {
  public:
    explicit CPeripheralDevice(mouse::PreviewKind kind);
    ~CPeripheralDevice() override;

    void RunDeviceIo(std::function<void()> io, std::function<void()> then) override;
    bool WaitForDevice(int ms) override;
    bool OpenEventChannel(const std::string& path, bool receiver) override;
    void CloseEventChannel(bool receiver) override;
    // Reads the power-status block and hands it to the host, with the
    // window's status message.
    void OnWirelessReady() override;
    int IsWirelessReady() override;
    // Paints what the preview drew and wakes or parks the preview as the
    // page shows or hides.
    void PushLighting() override;
    int LightingPeriodMs(bool receiver) override;

    // Preview frames drawn since the start.
    uint64_t PreviewFrames() const { return previewFrames_.load(); }
    bool PreviewRunning() const { return previewActive_.load(); }
    // Event reports acted on.
    uint64_t EventsHandled() const { return eventsHandled_.load(); }

  protected:
    // Kinds of queued jobs that only count once: asked for again before it
    // ran, a job goes once with the newest values.
    enum JobKind : int { kJobMode = 1, kJobStatus, kJobWireless };

    void PostIo(std::function<void()> job);
    void PostIoLatest(JobKind kind, std::function<void()> job);
    // Queues `fn` to run on the window thread.
    void ToWindow(std::function<void()> fn);
    // The links closed and the threads joined; the destructor of a derived
    // class calls it first, so no thread runs into a half-destroyed object.
    void StopThreads();

    // One word of the event link, on the reader's thread.
    virtual void HandleEvent(uint16_t code) = 0;
    // The preview plays what the page shows (window thread).
    mouse::LightingPreview& Preview() { return preview_; }
    void UpdatePreviewActivity();
    bool PageShown() const;
    void CountEvent() { eventsHandled_.fetch_add(1); }

  private:
    void PreviewLoop();

    mouse::LightingPreview preview_;
    std::atomic<uint64_t> pending_{0};
    std::atomic<uint64_t> previewFrames_{0};
    std::atomic<uint64_t> eventsHandled_{0};
    std::atomic<int> wireless_{-1};

    // The preview thread: it turns every tick while active and waits,
    // costing nothing, while not.
    std::mutex previewLock_;
    std::condition_variable previewWake_;
    std::atomic<bool> previewActive_{false};
    bool previewStop_ = false;
    std::thread previewThread_;

    CEventReader eventReader_;
    DeviceWorker worker_;
};

}  // namespace m640::devices
