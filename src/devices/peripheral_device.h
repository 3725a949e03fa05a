// What the mouse and the mouse pad share as device objects beyond their
// worker: the preview of their lighting on the page's picture, on a thread
// that ticks while the page shows and sleeps while it does not.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/mouse/mouse_preview.h"
#include "devices/worker_device.h"

namespace m640::devices {

class CPeripheralDevice : public CWorkerDevice {
  public:
    explicit CPeripheralDevice(mouse::PreviewKind kind);
    ~CPeripheralDevice() override;

    // Paints what the preview drew and wakes or parks the preview as the
    // page shows or hides.
    void PushLighting() override;
    int LightingPeriodMs(bool receiver) override;

    // Preview frames drawn since the start.
    uint64_t PreviewFrames() const { return previewFrames_.load(); }
    bool PreviewRunning() const { return previewActive_.load(); }

  protected:
    // The mode record's write: asked for again before it ran, it goes once
    // with the newest values.
    enum PeripheralJob : int { kJobMode = kFirstDeviceJob };

    // The worker and the preview stopped; the destructor of a derived class
    // calls it first, so no thread runs into a half-destroyed object.
    void StopThreads();

    // The preview plays what the page shows (window thread).
    mouse::LightingPreview& Preview() { return preview_; }
    void UpdatePreviewActivity();
    bool PageShown() const;

  private:
    void PreviewLoop();

    mouse::LightingPreview preview_;
    std::atomic<uint64_t> previewFrames_{0};

    // The preview thread: it turns every tick while active and waits,
    // costing nothing, while not.
    std::mutex previewLock_;
    std::condition_variable previewWake_;
    std::atomic<bool> previewActive_{false};
    bool previewStop_ = false;
    std::thread previewThread_;
};

}  // namespace m640::devices
