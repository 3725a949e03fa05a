#include "devices/event_reader.h"

#include <algorithm>
#include <vector>

#include "devlink/hid_channel.h"

namespace m640::devices {

std::optional<uint16_t> EventCodeOf(devlink::CHidChannel& channel, const uint8_t* report,
                                    size_t length) {
    std::vector<devlink::HidDataItem>& items = channel.InputDataItems();
    if (items.empty()) {
        return std::nullopt;
    }
    // Cleared first: unpacking a report of another id leaves the items as
    // they were, and an old code must not be taken for a new one.
    for (devlink::HidDataItem& item : items) {
        item.isDataSet = false;
    }
    if (!channel.UnpackInputReport(report, length, items.data(), items.size())) {
        return std::nullopt;
    }
    const devlink::HidDataItem& first = items.front();
    if (!first.isDataSet || first.usages.empty()) {
        return std::nullopt;
    }
    return first.usages.front();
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
    for (;;) {
        size_t got = 0;
        // A failed read is the end: the link was closed (Stop) or the device
        // went (the scan closes its links).
        if (!channel->Read(report.data(), report.size(), &got, devlink::kInfinite)) {
            break;
        }
        ++reports_;
        // Only this thread reads the channel, so it may use the channel's items.
        const std::optional<uint16_t> code = EventCodeOf(*channel, report.data(), got);
        if (code && *code != 0 && handler) {
            handler(*code);
        }
    }
    running_ = false;
}

}  // namespace m640::devices
