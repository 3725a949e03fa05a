/*
 * Keeps a device's command I/O off the window thread. Jobs go through PostIo or PostIoLatest to
 * the worker, which runs them inside RunJob, and their results return through ToWindow as calls
 * queued on this object. pending_ counts those calls, so that WaitForDevice can tell when both the
 * worker and the results are done. Event words take another path, from the reader's thread
 * straight to HandleEvent.
 */
#include "devices/worker_device.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>

#include "devices/keyboard/keyboard_protocol.h"
#include "ui/toolkit/window.h"

namespace m640::devices {

namespace {

namespace kb = keyboard;

// The window's message with the status block's byte 4.
constexpr unsigned kMsgStatusByte = 0x0D01;

}  // namespace

CWorkerDevice::~CWorkerDevice() {
    // By now the derived part is destroyed and its RunJob and HandleEvent overrides are out of
    // reach, so a derived destructor must already have stopped the threads.
    StopWorker();
}

void CWorkerDevice::StopWorker() {
    // The links first: a job or a read waiting for the device ends at once.
    eventReader_.Stop();
    commandTransport.CloseLink();
    worker_.Stop();
}

void CWorkerDevice::PostIo(std::function<void()> job) {
    worker_.Post([this, job = std::move(job)] { RunJob(job); });
}

void CWorkerDevice::PostIoLatest(int kind, std::function<void()> job) {
    worker_.PostLatest(kind, [this, job = std::move(job)] { RunJob(job); });
}

void CWorkerDevice::RunDeviceIo(std::function<void()> io, std::function<void()> then) {
    PostIo([this, io = std::move(io), then = std::move(then)] {
        io();
        // An empty `then` means that no result is wanted; queued anyway, it would throw when
        // called.
        if (then) {
            ToWindow(then);
        }
    });
}

void CWorkerDevice::ToWindow(std::function<void()> fn) {
    // Counted before it is queued and released only after `fn` has run, so a zero count means that
    // no result is still under way.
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

bool CWorkerDevice::WaitForDevice(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Waits in slices of at most 10 ms, so that results are delivered while later jobs still
        // run: 25 ms gives slices of about 10, 10 and 5.
        const bool idle = worker_.WaitIdle(std::min(left, std::chrono::milliseconds(10)));
        QCoreApplication::sendPostedEvents(this);
        // A result delivered just above may have posted a new job, so the worker is asked once
        // more.
        if (idle && pending_.load() == 0 && worker_.WaitIdle(std::chrono::milliseconds(0))) {
            return true;
        }
    }
}

bool CWorkerDevice::OpenEventChannel(const std::string& path, bool receiver) {
    eventReader_.Stop();
    if (!CVarkonUSBDevice::OpenEventChannel(path, receiver)) {
        return false;
    }
    return eventReader_.Start(eventTransport, [this](uint16_t code) { HandleEvent(code); });
}

void CWorkerDevice::CloseEventChannel(bool receiver) {
    // Closes the link only if it runs over the route named by the caller; a link over the other
    // route stays up.
    if (eventTransport.IsConnected() && eventTransport.OnReceiver() == receiver) {
        eventReader_.Stop();  // closes the link
    }
}

int CWorkerDevice::IsWirelessReady() {
    PostIoLatest(kJobWireless, [this] {
        const bool ready = commandTransport.IsConnected() && commandTransport.OnReceiver() &&
                           commandTransport.CmdCheckWireless();
        // The first check always differs from the initial -1, so the host hears of it even when
        // the answer is "not ready".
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

void CWorkerDevice::OnWirelessReady() {
    if (!commandTransport.IsConnected()) {
        return;
    }
    PostIoLatest(kJobStatus, [this] {
        const kb::StatusRead status = kb::ReadStatus(commandTransport);
        // After a failed read nothing is sent, and the host and window keep what they had.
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

}  // namespace m640::devices
