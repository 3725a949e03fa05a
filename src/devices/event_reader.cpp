#include "devices/event_reader.h"

#include <algorithm>
#include <vector>

#include "devlink/hid_channel.h"

namespace m640::devices {

uint16_t EventCodeOf(const devlink::HidDataItem& first) {
    if (!first.isDataSet) {
        return 0;
    }
    if (first.isButtonData) {
        return first.usages.empty() ? 0 : first.usages.front();
    }
    return static_cast<uint16_t>(first.value);
}

CEventReader::~CEventReader() {
    Stop();
}

bool CEventReader::Start(devlink::CHidTransport& transport, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    if (thread_.joinable()) {
        if (running_.load()) {
            return false;
        }
        thread_.join();  // ended on its own: the device went
    }
    devlink::CHidChannel* channel = transport.ActiveChannel();
    if (channel == nullptr) {
        return false;
    }
    transport_ = &transport;
    reports_ = 0;
    running_ = true;
    thread_ = std::thread(
        [this, channel, h = std::move(handler)]() mutable { Run(channel, std::move(h)); });
    return true;
}

void CEventReader::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!thread_.joinable()) {
        return;
    }
    // Closing the link ends a read that waits; the channel object stays, so
    // the thread's pointer to it stays good until the join.
    if (running_.load() && transport_ != nullptr) {
        transport_->CloseLink();
    }
    thread_.join();
    transport_ = nullptr;
}

void CEventReader::Run(devlink::CHidChannel* channel, Handler handler) {
    std::vector<uint8_t> report(std::max<size_t>(channel->Caps().inputReportByteLength, 64));
    std::vector<devlink::HidDataItem> items = channel->InputDataItems();
    for (;;) {
        size_t got = 0;
        // A failed read is the end: the link was closed (Stop) or the device
        // went (the scan closes its links).
        if (!channel->Read(report.data(), report.size(), &got, devlink::kInfinite)) {
            break;
        }
        ++reports_;
        if (items.empty() ||
            !channel->UnpackInputReport(report.data(), got, items.data(), items.size())) {
            continue;
        }
        const uint16_t code = EventCodeOf(items.front());
        if (code != 0 && handler) {
            handler(code);
        }
    }
    running_ = false;
}

}  // namespace m640::devices
