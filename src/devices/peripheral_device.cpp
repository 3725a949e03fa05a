#include "devices/peripheral_device.h"

#include <QWidget>

#include <chrono>

namespace m640::devices {

namespace {

// The preview counts ticks of 15.625 ms, as the devices count theirs.
constexpr auto kPreviewTick = std::chrono::microseconds(15625);
// The lighting timer: often enough to show every preview frame while the
// page shows, seldom otherwise, and hardly at all from the tray.
constexpr int kShownPeriodMs = 40;
constexpr int kIdlePeriodMs = 250;
constexpr int kAwayPeriodMs = 2000;

}  // namespace

CPeripheralDevice::CPeripheralDevice(mouse::PreviewKind kind) : preview_(kind) {
    previewThread_ = std::thread([this] { PreviewLoop(); });
}

CPeripheralDevice::~CPeripheralDevice() {
    StopThreads();
}

void CPeripheralDevice::StopThreads() {
    StopWorker();
    {
        std::lock_guard lock(previewLock_);
        previewStop_ = true;
    }
    previewWake_.notify_all();
    if (previewThread_.joinable()) {
        previewThread_.join();
    }
}

// ---- preview ----

bool CPeripheralDevice::PageShown() const {
    const QWidget* page = GetWidget();
    // A minimised window is as unseen as one in the tray.
    return page != nullptr && page->isVisible() && !page->window()->isMinimized() &&
           windowHidden.load() == 0;
}

void CPeripheralDevice::UpdatePreviewActivity() {
    // Nothing is animated that nobody sees.
    const bool active =
        commandTransport.IsConnected() && lightingControl.load() != 0 && PageShown();
    if (active != previewActive_.exchange(active) && active) {
        std::lock_guard lock(previewLock_);
        previewWake_.notify_all();
    }
}

void CPeripheralDevice::PreviewLoop() {
    std::unique_lock lock(previewLock_);
    auto next = std::chrono::steady_clock::now();
    while (!previewStop_) {
        if (!previewActive_.load()) {
            previewWake_.wait(lock, [this] { return previewStop_ || previewActive_.load(); });
            next = std::chrono::steady_clock::now();
            continue;
        }
        next += kPreviewTick;
        const auto now = std::chrono::steady_clock::now();
        if (next < now - 10 * kPreviewTick) {
            next = now;  // after a long stall the ticks start afresh, not in a burst
        }
        if (previewWake_.wait_until(lock, next, [this] { return previewStop_; })) {
            break;
        }
        lock.unlock();
        if (preview_.Tick(ledColours)) {
            previewFrames_.fetch_add(1);
        }
        lock.lock();
    }
}

void CPeripheralDevice::PushLighting() {
    UpdatePreviewActivity();
    CVarkonUSBDevice::PushLighting();
}

int CPeripheralDevice::LightingPeriodMs(bool /*receiver*/) {
    if (windowHidden.load() != 0) {
        return kAwayPeriodMs;
    }
    return previewActive_.load() ? kShownPeriodMs : kIdlePeriodMs;
}

}  // namespace m640::devices
