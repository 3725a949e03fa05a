#include "firmware.h"

#include <algorithm>
#include <cstring>

namespace m640::sim {

using namespace m640::devlink;

namespace {

constexpr size_t kInfoSize = 37;
constexpr uint8_t kReceiverMaxData = 24;

// Reads or writes [offset, offset + length) of an area; false when the range
// is outside it.
bool Transfer(std::vector<uint8_t>& area, uint32_t offset, size_t length, bool write,
              const uint8_t* in, uint8_t* out) {
    if (offset > area.size() || length > area.size() - offset) {
        return false;
    }
    if (write) {
        std::memcpy(area.data() + offset, in, length);
    } else {
        std::memcpy(out, area.data() + offset, length);
    }
    return true;
}

}  // namespace

Firmware::Firmware(std::string name, const AreaSizes& sizes)
    : info(kInfoSize, 0),
      config(sizes.config, 0),
      keyTable(sizes.keyTable, 0),
      keyTable2(sizes.keyTable2, 0),
      blocks(sizes.blocks, 0),
      macros(sizes.macros, 0),
      stream(sizes.stream, 0),
      shortStatus(sizes.shortStatus, 0),
      displayLimit_(sizes.display),
      name_(std::move(name)) {}

std::vector<Frame> Firmware::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {requests.begin(), requests.end()};
}

void Firmware::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests.clear();
}

bool Firmware::TakeWriteFailure() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (faults.failWrites > 0) {
        --faults.failWrites;
        return true;
    }
    return false;
}

bool Firmware::Handle(Link link, const uint8_t* request, size_t length, Frame& reply,
                      bool& unplug) {
    std::lock_guard<std::mutex> lock(mutex_);
    unplug = false;
    Frame req{};
    std::memcpy(req.data(), request, std::min(length, kFrameSize));
    requests.push_back(req);
    if (requests.size() > kLogLimit) {
        requests.pop_front();
    }
    if (faults.dropReplies > 0) {
        --faults.dropReplies;
        return false;
    }
    reply.fill(0);
    reply[0] = kCommandReportId;
    // Bytes 3-6 are echoed; the status goes into byte 7, data from byte 8.
    std::memcpy(reply.data() + kFrameCommand, req.data() + kFrameCommand, 4);
    const bool valid = length == kFrameSize && req[0] == kCommandReportId &&
                       FrameChecksum(req.data()) == (req[1] | (req[2] << 8));
    if (!valid) {
        reply[kFrameStatus] = kStatusRejected;
    } else if (link == Link::Receiver && !wirelessReachable &&
               req[kFrameCommand] != kCmdCheckWireless) {
        reply[kFrameCommand] = kReplyUnreachable;
    } else if (!HandleLocked(link, req, reply)) {
        reply[kFrameStatus] = kStatusRejected;
    }
    if (faults.statusOnPacket > 0 && --faults.statusOnPacket == 0) {
        reply[kFrameStatus] = faults.status;
    }
    if (faults.wrongCommandReplies > 0) {
        --faults.wrongCommandReplies;
        uint8_t other = static_cast<uint8_t>(reply[kFrameCommand] + 0x40);
        if (other == kReplyUnreachable || other == req[kFrameCommand]) {
            other = static_cast<uint8_t>(other + 1);
        }
        reply[kFrameCommand] = other;
    }
    if (faults.unplugAfterPackets >= 0 && faults.unplugAfterPackets-- == 0) {
        unplug = true;
        return false;
    }
    return true;
}

bool Firmware::HandleLocked(Link link, const Frame& req, Frame& reply) {
    const uint8_t cmd = req[kFrameCommand];
    const uint8_t len = req[kFrameLength];
    const uint32_t offset16 = req[kFrameOffsetLow] | (req[kFrameOffsetHigh] << 8);
    const uint8_t* data = req.data() + kFrameData;
    uint8_t* out = reply.data() + kFrameData;
    if (len > kFrameMaxData || (link == Link::Receiver && len > kReceiverMaxData)) {
        return false;  // the receiver carries at most 24 data bytes
    }
    auto write = [&](std::vector<uint8_t>& area, uint32_t offset) {
        if (!sessionOpen) {
            ++writesOutsideSession;
        }
        if (!Transfer(area, offset, len, true, data, nullptr)) {
            return false;
        }
        OnAreaWritten(cmd, offset, len);
        return true;
    };
    auto read = [&](std::vector<uint8_t>& area, uint32_t offset) {
        return Transfer(area, offset, len, false, nullptr, out);
    };
    switch (cmd) {
        case kCmdBegin:
            sessionOpen = true;
            return true;
        case kCmdEnd:
            if (sessionOpen) {
                ++sessions;
            }
            sessionOpen = false;
            return true;
        case kCmdLightingControl:
            lightingControl = true;
            return true;
        case kCmdScreenPrepare:
            screenPrepared = true;
            return true;
        case kCmdReadInfo:
            return read(info, offset16);
        case kCmdReadData:
            return read(config, offset16);
        case kCmdWriteData:
            return write(config, offset16);
        case kCmdReadKeyTable:
            return read(keyTable, offset16);
        case kCmdReadKeyTable2:
            return read(keyTable2, offset16);
        case kCmdWriteKeyTable:
            return write(keyTable, offset16);
        case kCmdReadBlock:
            return read(blocks, offset16);
        case kCmdWriteBlock:
            return write(blocks, offset16);
        case kCmdWriteMacros:
        case kCmdWriteMacros56:
            return write(macros, offset16);
        case kCmdStreamLighting:
            ++streamPackets;
            return Transfer(stream, offset16, len, true, data, nullptr);
        case kCmdReadShort:
            return read(shortStatus, offset16);
        case kCmdWriteFrames: {
            const uint32_t offset24 = offset16 | (static_cast<uint32_t>(req[kFrameStatus]) << 16);
            if (offset24 + len > displayLimit_) {
                return false;
            }
            if (display.size() < offset24 + len) {
                display.resize(offset24 + len, 0);
            }
            return write(display, offset24);
        }
        case kCmdCheckWireless:
            if (link == Link::Receiver) {
                out[0] = wirelessReachable ? 0xFF : 0x00;
            }
            return true;
        default:
            return HandleCommand(link, req, reply);
    }
}

bool Firmware::HandleCommand(Link, const Frame&, Frame&) {
    return false;
}

void Firmware::OnAreaWritten(uint8_t, uint32_t, size_t) {}

}  // namespace m640::sim
