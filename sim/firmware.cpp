#include "firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/atomic_file.h"

namespace m640::sim {

using namespace m640::devlink;

namespace {

// The receiver forwards at most this many data bytes of a packet.
constexpr uint8_t kReceiverMaxData = 24;

bool InRange(size_t areaSize, uint32_t offset, size_t length) {
    return offset <= areaSize && length <= areaSize - offset;
}

// Whether the request carries the checksum the device computes: the sum of
// bytes 3 to 63, low byte in byte 1, high byte in byte 2. Worked out here on
// its own rather than with the program's FrameChecksum, so that a fault in
// the sending side's sum is refused as the device refuses it.
bool ChecksumMatches(const Frame& request) {
    unsigned sum = 0;
    for (size_t i = 3; i < 64; ++i) {
        sum += request[i];
    }
    return request[1] == (sum & 0xFFu) && request[2] == ((sum >> 8) & 0xFFu);
}

}  // namespace

Firmware::Firmware(std::string name, const InfoBytes& blockInfo, CommandSet commands,
                   const AreaSizes& sizes)
    : info(blockInfo),
      config(sizes.config, 0),
      keyTable(sizes.keyTable, 0),
      keyTable2(sizes.keyTable2, 0),
      blocks(sizes.blocks, 0),
      macros(sizes.macros, 0),
      shoot(sizes.shoot, 0),
      stream(sizes.stream, 0),
      shortStatus(sizes.shortStatus, 0),
      name_(std::move(name)),
      commands_(commands),
      sizes_(sizes) {}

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
    if (request != nullptr) {
        std::memcpy(req.data(), request, std::min(length, kFrameSize));
    }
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
    const bool valid = request != nullptr && length == kFrameSize && req[0] == kCommandReportId &&
                       ChecksumMatches(req);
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
    if (mayHaveChanged_ && !sessionOpen) {
        SaveChangedAreasLocked();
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
    if (!commands_.Has(cmd)) {
        return false;  // this kind has no such command
    }
    // The receiver forwards 24 data bytes of a packet; the shoot block is
    // made for 56-byte packets and gets through on either link.
    if (len > kFrameMaxData ||
        (link == Link::Receiver && len > kReceiverMaxData && cmd != kCmdWriteMacros56)) {
        return false;
    }
    // Memory changes only inside a begin/end sequence: the device applies
    // what it got at the end, so a stray write would be lost or half-applied.
    // `limit` lets the display memory grow with the writes instead of being
    // allocated whole.
    auto write = [&](std::vector<uint8_t>& area, uint32_t offset, size_t limit) {
        if (!sessionOpen) {
            ++writesOutsideSession;
            return false;
        }
        if (!InRange(limit, offset, len)) {
            return false;
        }
        if (area.size() < offset + len) {
            area.resize(offset + len, 0);
        }
        std::memcpy(area.data() + offset, data, len);
        mayHaveChanged_ = true;
        OnAreaWritten(cmd, offset, len);
        return true;
    };
    auto read = [&](const uint8_t* area, size_t size, uint32_t offset) {
        if (!InRange(size, offset, len)) {
            return false;
        }
        std::memcpy(out, area + offset, len);
        return true;
    };
    auto readArea = [&](const std::vector<uint8_t>& area, uint32_t offset) {
        return read(area.data(), area.size(), offset);
    };
    switch (cmd) {
        case kCmdBegin:
            ++sessionDepth;
            sessionOpen = true;
            return true;
        case kCmdEnd:
            if (sessionDepth > 0 && --sessionDepth == 0) {
                ++sessions;
                sessionOpen = false;
            }
            return true;
        case kCmdLightingControl:
            lightingControl = true;
            return true;
        case kCmdScreenPrepare:
            screenPrepared = true;
            return true;
        case kCmdReadInfo:
            return read(info.data(), info.size(), offset16);
        case kCmdReadData:
            return readArea(config, offset16);
        case kCmdWriteData:
            return write(config, offset16, config.size());
        case kCmdReadKeyTable:
            return readArea(factoryKeyTable.empty() ? keyTable : factoryKeyTable, offset16);
        case kCmdReadKeyTable2:
            return readArea(keyTable2, offset16);
        case kCmdWriteKeyTable:
            // One key table, bank 0: a request whose byte 7 names any other
            // bank finds no table to write.
            if (req[kFrameStatus] != 0) {
                return false;
            }
            return write(keyTable, offset16, keyTable.size());
        case kCmdReadBlock:
            return readArea(blocks, offset16);
        case kCmdWriteBlock:
            return write(blocks, offset16, blocks.size());
        case kCmdWriteMacros:
            return write(macros, offset16, macros.size());
        case kCmdWriteMacros56:
            return write(shoot, offset16, shoot.size());
        case kCmdStreamLighting:
            // Live colours are shown at once; no session frames them.
            ++streamPackets;
            if (!InRange(stream.size(), offset16, len)) {
                return false;
            }
            std::memcpy(stream.data() + offset16, data, len);
            return true;
        case kCmdReadShort:
            return readArea(shortStatus, offset16);
        case kCmdWriteFrames: {
            const uint32_t offset24 = offset16 | (static_cast<uint32_t>(req[kFrameStatus]) << 16);
            return write(display, offset24, sizes_.display);
        }
        case kCmdCheckWireless:
            if (link == Link::Receiver) {
                out[0] = wirelessReachable ? 0xFF : 0x00;
            }
            return true;
        default:
            // A kind's own command may change any area.
            mayHaveChanged_ = true;
            return HandleCommand(link, req, reply);
    }
}

bool Firmware::HandleCommand(Link, const Frame&, Frame&) {
    return false;
}

void Firmware::OnAreaWritten(uint8_t, uint32_t, size_t) {}

std::vector<Firmware::StateArea> Firmware::StateAreasLocked() {
    // The info block lives in an array; a vector copy lets it be saved and
    // compared as the other areas are.
    infoArea_.assign(info.begin(), info.end());
    std::vector<StateArea> areas{{"info.bin", &infoArea_, info.size(), false}};
    const auto add = [&](const char* file, std::vector<uint8_t>& bytes, size_t size,
                         bool grows = false) {
        if (size > 0) {
            areas.push_back({file, &bytes, size, grows});
        }
    };
    add("settings.bin", config, sizes_.config);
    add("keytable.bin", keyTable, sizes_.keyTable);
    add("ledtable.bin", keyTable2, sizes_.keyTable2);
    add("colours.bin", blocks, sizes_.blocks);
    add("macros.bin", macros, sizes_.macros);
    add("shoot.bin", shoot, sizes_.shoot);
    add("display.bin", display, sizes_.display, true);
    add("status.bin", shortStatus, sizes_.shortStatus);
    return areas;
}

std::vector<std::string> Firmware::StateFiles() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> files;
    for (const StateArea& a : StateAreasLocked()) {
        files.emplace_back(a.file);
    }
    return files;
}

bool Firmware::KeepStateIn(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::filesystem::path dir = std::filesystem::path(folder) / name_;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "M640_VIRTUAL_STATE: cannot use the folder %s (%s)\n", dir.c_str(),
                     error.message().c_str());
        return false;
    }
    stateFolder_ = dir.string();
    LoadStateLocked();
    return true;
}

void Firmware::ReloadState() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stateFolder_.empty()) {
        LoadStateLocked();
    }
}

void Firmware::PowerOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionOpen = false;
    sessionDepth = 0;
    lightingControl = false;
    screenPrepared = false;
    if (!stateFolder_.empty()) {
        LoadStateLocked();
    }
}

std::string Firmware::StateFolder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stateFolder_;
}

void Firmware::LoadStateLocked() {
    const std::vector<StateArea> areas = StateAreasLocked();
    saved_.assign(areas.size(), {});
    for (size_t i = 0; i < areas.size(); ++i) {
        const StateArea& a = areas[i];
        const std::string path = stateFolder_ + "/" + a.file;
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        const bool fits = !error && (a.grows ? size <= a.limit : size == a.limit);
        if (fits) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes(size);
            if (in.read(reinterpret_cast<char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()))) {
                *a.bytes = std::move(bytes);
                saved_[i] = *a.bytes;  // the file holds it already
                continue;
            }
        }
        // Factory contents stay; a file of another size (another model, a
        // cut-off copy) is kept for whoever wants to look at it.
        if (platform::PathExists(path)) {
            std::fprintf(
                stderr,
                "M640_VIRTUAL_STATE: %s does not fit the %s's area of %zu bytes; kept as %s\n",
                path.c_str(), name_.c_str(), a.limit, platform::KeepAside(path).c_str());
        }
        // saved_[i] stays empty, so the factory contents are written below
        // (an empty display area has nothing to write but its empty file).
        if (a.bytes->empty()) {
            platform::WriteFileAtomic(path, {});
        }
    }
    std::copy_n(infoArea_.begin(), std::min(infoArea_.size(), info.size()), info.begin());
    SaveChangedAreasLocked();
}

void Firmware::SaveChangedAreasLocked() {
    mayHaveChanged_ = false;
    if (stateFolder_.empty()) {
        return;
    }
    const std::vector<StateArea> areas = StateAreasLocked();
    saved_.resize(areas.size());
    for (size_t i = 0; i < areas.size(); ++i) {
        const std::vector<uint8_t>& bytes = *areas[i].bytes;
        if (bytes == saved_[i]) {
            continue;
        }
        const std::string path = stateFolder_ + "/" + areas[i].file;
        const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (platform::WriteFileAtomic(path, content)) {
            saved_[i] = bytes;
        } else {
            // Tried again after the next change; the device works on.
            std::fprintf(stderr, "M640_VIRTUAL_STATE: cannot write %s\n", path.c_str());
        }
    }
}

}  // namespace m640::sim
