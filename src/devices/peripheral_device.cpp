#include "devices/peripheral_device.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>

#include "devices/keyboard/keyboard_protocol.h"
#include "ui/toolkit/window.h"

namespace m640::devices {

namespace {

namespace kb = keyboard;

// The window's message with the status block's byte 4.
constexpr unsigned kMsgStatusByte = 0x0D01;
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
    // The links first: a job or a read waiting for the device ends at once.
    eventReader_.Stop();
    commandTransport.CloseLink();
    worker_.Stop();
    {
        std::lock_guard lock(previewLock_);
        previewStop_ = true;
    }
    previewWake_.notify_all();
    if (previewThread_.joinable()) {
        previewThread_.join();
    }
}

// ---- worker ----

void CPeripheralDevice::PostIo(std::function<void()> job) {
    worker_.Post(std::move(job));
}

void CPeripheralDevice::PostIoLatest(JobKind kind, std::function<void()> job) {
    worker_.PostLatest(kind, std::move(job));
}

void CPeripheralDevice::RunDeviceIo(std::function<void()> io, std::function<void()> then) {
    PostIo([this, io = std::move(io), then = std::move(then)] {
        io();
        if (then) {
            ToWindow(then);
        }
    });
}

void CPeripheralDevice::ToWindow(std::function<void()> fn) {
    pending_.fetch_add(1);
    // Queued on this object: when it goes first, Qt drops the call.
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            fn();
            pending_.fetch_sub(1);
        },
        Qt::QueuedConnection);
}

bool CPeripheralDevice::WaitForDevice(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const bool idle = worker_.WaitIdle(std::min(left, std::chrono::milliseconds(10)));
        QCoreApplication::sendPostedEvents(this);
        if (idle && pending_.load() == 0 && worker_.WaitIdle(std::chrono::milliseconds(0))) {
            return true;
        }
    }
}

// ---- events and status ----

bool CPeripheralDevice::OpenEventChannel(const std::string& path, bool receiver) {
    eventReader_.Stop();
    if (!CVarkonUSBDevice::OpenEventChannel(path, receiver)) {
        return false;
    }
    return eventReader_.Start(eventTransport, [this](uint16_t code) { HandleEvent(code); });
}

void CPeripheralDevice::CloseEventChannel(bool receiver) {
    if (eventTransport.IsConnected() && eventTransport.OnReceiver() == receiver) {
        eventReader_.Stop();  // closes the link
    }
}

int CPeripheralDevice::IsWirelessReady() {
    // Answered from the last check; a new one is queued, and its answer
    // reaches the window when it changes.
    PostIoLatest(kJobWireless, [this] {
        const bool ready = commandTransport.IsConnected() && commandTransport.OnReceiver() &&
                           commandTransport.CmdCheckWireless();
        const int before = wireless_.exchange(ready ? 1 : 0);
        if (before != (ready ? 1 : 0)) {
            ToWindow([this, ready] {
                if (Host() != nullptr) {
                    Host()->WirelessChanged(*this, ready);
                }
            });
        }
    });
    return wireless_.load() == 1 ? 1 : 0;
}

void CPeripheralDevice::OnWirelessReady() {
    if (!commandTransport.IsConnected()) {
        return;
    }
    PostIoLatest(kJobStatus, [this] {
        const kb::StatusRead status = kb::ReadStatus(commandTransport);
        if (!status.io.Ok()) {
            return;
        }
        const kb::StatusBytes bytes = status.bytes;
        ToWindow([this, bytes] {
            if (Host() != nullptr) {
                Host()->ShowPowerStatus(*this, bytes.data(), bytes.size());
            }
            if (tk::WindowImplBase* w = GetMainWindow()) {
                w->SendMessage(kMsgStatusByte, bytes[kb::StatusBlock::kWindowByte], 0);
            }
        });
    });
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
