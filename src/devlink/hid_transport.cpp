#include "devlink/hid_transport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/debug_log.h"

namespace m640::devlink {

std::atomic<int> g_longTransfer{0};

namespace {

constexpr uint16_t kInfoLength = 37;

void DumpFrame(const char* title, const uint8_t* frame) {
    if (!debuglog::Enabled()) {
        return;
    }
    std::string text(title);
    text.push_back('\n');
    text += FormatFrameDump(frame);
    debuglog::Write(debuglog::kDevLink, text);
}

// Clears `busy` on every way out of an exchange.
struct BusyScope {
    explicit BusyScope(std::atomic<uint8_t>& b) : busy(b) { busy.store(1); }
    ~BusyScope() { busy.store(0); }
    std::atomic<uint8_t>& busy;
};

}  // namespace

int JudgeReply(int result, const uint8_t* reply) {
    if (result != kResultOk) {
        return result;
    }
    if (reply[kFrameStatus] == kStatusRejected) {
        return kResultStatusFF;
    }
    if (reply[kFrameStatus] == kStatusRejected2) {
        return kResultStatusFE;
    }
    return kResultOk;
}

CHidTransport::CHidTransport() = default;

CHidTransport::~CHidTransport() {
    connected.store(0);
    cableChannel.Close();
    receiverChannel.Close();
}

void CHidTransport::SetLinkType(int type) {
    if (type == kLinkReceiver) {
        useReceiver.store(1);
        chunkSize.store(24);
    } else {
        useReceiver.store(0);
        chunkSize.store(56);
    }
}

bool CHidTransport::SetBlockSize(uint16_t size) {
    if (size > kMaxBlockSize) {
        return false;
    }
    blockSize.store(size);
    return true;
}

int CHidTransport::Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply,
                            size_t replyLength, size_t* transferred) {
    return ExchangeImpl(request, requestLength, reply, replyLength, transferred, false);
}

int CHidTransport::ExchangeQuick(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                 size_t replyLength, size_t* transferred) {
    return ExchangeImpl(request, requestLength, reply, replyLength, transferred, true);
}

int CHidTransport::ExchangeImpl(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                size_t replyLength, size_t* transferred, bool quick) {
    BusyScope scope(busy);
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (connected.load() == 0) {
        return kResultNoReply;
    }
    Frame out{};
    std::memcpy(out.data(), request, std::min(requestLength, kFrameSize));
    if (!quick) {
        DumpFrame("命令", out.data());
    }
    const bool receiver = useReceiver.load() == 1;
    CHidChannel& channel = receiver ? receiverChannel : cableChannel;
    uint32_t writeTimeout = receiver ? kReceiverTimeout : kCableWriteTimeout;
    uint32_t readTimeout = receiver
                               ? kReceiverTimeout
                               : (g_longTransfer.load() == 1 ? kLongReplyTimeout : kReplyTimeout);
    if (quick) {
        writeTimeout = readTimeout = receiver ? kQuickReceiverTimeout : kQuickCableTimeout;
    }
    bool written;
    {
        std::lock_guard<std::mutex> lock(ioLock);
        written = channel.Write(out.data(), kFrameSize, nullptr, writeTimeout);
    }
    if (!written) {
        return kResultWriteFailed;
    }
    Frame in{};
    int result = kResultNoReply;
    {
        std::lock_guard<std::mutex> lock(ioLock);
        // A reply of another command (an earlier exchange that gave up, a
        // lighting packet in between) gets one more read.
        for (int attempt = 0; attempt < 2; ++attempt) {
            in.fill(0);
            size_t got = 0;
            if (!channel.Read(in.data(), kFrameSize, &got, readTimeout)) {
                // Nothing will come: waiting again would only double the delay.
                result = kResultNoReply;
                break;
            }
            result = kResultOk;
            if (transferred != nullptr) {
                *transferred = std::min(got, replyLength);
            }
            std::memcpy(reply, in.data(), std::min(replyLength, kFrameSize));
            if (in[kFrameCommand] == out[kFrameCommand]) {
                break;
            }
            if (receiver && in[kFrameCommand] == kReplyUnreachable) {
                result = kResultUnreachable;
                break;
            }
        }
    }
    if (!quick) {
        Frame shown{};
        std::memcpy(shown.data(), in.data(), std::min(replyLength, kFrameSize));
        DumpFrame("返回", shown.data());
    }
    return result;
}

std::mutex* CHidTransport::LockFor(PacketLock lock) {
    switch (lock) {
        case PacketLock::Command:
            return &commandLock;
        case PacketLock::Stream:
            return &streamLock;
        case PacketLock::None:
            break;
    }
    return nullptr;
}

int CHidTransport::Simple(uint8_t command) {
    const Frame request = BuildRequest(command, 0, 0, nullptr, 0);
    Frame reply{};
    int result;
    {
        std::lock_guard<std::mutex> lock(commandLock);
        result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
    }
    return JudgeReply(result, reply.data());
}

int CHidTransport::Chunked(uint8_t command, const uint8_t* source, uint8_t* destination,
                           size_t length, uint32_t baseOffset, size_t packetSize,
                           PacketLock lockKind, bool offset24, const ProgressSink* progress,
                           bool pauseAfterFirst) {
    if (length == 0) {
        return kResultOk;
    }
    packetSize = std::clamp<size_t>(packetSize, 1, kFrameMaxData);
    // Zeroed once: behind a shorter last packet the frame keeps data bytes of
    // the packet before, as the device expects them in the checksum.
    Frame request{};
    request[0] = kCommandReportId;
    request[kFrameCommand] = command;
    Frame reply{};
    std::mutex* packetLock = LockFor(lockKind);
    for (size_t offset = 0; offset < length; offset += packetSize) {
        const size_t n = std::min(packetSize, length - offset);
        const uint32_t at = baseOffset + static_cast<uint32_t>(offset);
        request[kFrameLength] = static_cast<uint8_t>(n);
        request[kFrameOffsetLow] = static_cast<uint8_t>(at & 0xFF);
        request[kFrameOffsetHigh] = static_cast<uint8_t>((at >> 8) & 0xFF);
        if (offset24) {
            request[kFrameStatus] = static_cast<uint8_t>((at >> 16) & 0xFF);
        }
        if (source != nullptr) {
            std::memcpy(request.data() + kFrameData, source + offset, n);
        }
        SealFrame(request.data());
        reply.fill(0);
        int result;
        if (packetLock != nullptr) {
            std::lock_guard<std::mutex> lock(*packetLock);
            result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
        } else {
            result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
        }
        result = JudgeReply(result, reply.data());
        if (result != kResultOk) {
            return result;
        }
        if (destination != nullptr) {
            std::memcpy(destination + offset, reply.data() + kFrameData, n);
        }
        if (pauseAfterFirst && offset == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (progress != nullptr && *progress) {
            const uint64_t sent = offset + n;
            (*progress)(WM_FRAME_PROGRESS, 0, static_cast<intptr_t>(sent * 100 / length));
        }
    }
    if (progress != nullptr && *progress) {
        (*progress)(WM_FRAME_PROGRESS, 1, 0);
    }
    return kResultOk;
}

int CHidTransport::CmdBegin() {
    return Simple(kCmdBegin);
}

int CHidTransport::CmdEnd() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Simple(kCmdEnd);
}

int CHidTransport::CmdLightingControl() {
    return Simple(kCmdLightingControl);
}

int CHidTransport::CmdScreenPrepare() {
    return Simple(kCmdScreenPrepare);
}

int CHidTransport::CmdReadInfo(uint8_t* destination37) {
    uint8_t info[kInfoLength] = {};
    const int result =
        Chunked(kCmdReadInfo, nullptr, info, kInfoLength, 0, chunkSize.load(), PacketLock::Command);
    if (result == kResultOk) {
        std::memcpy(destination37, info, kInfoLength);
    }
    return result;
}

int CHidTransport::CmdReadData(uint8_t* destination, size_t length, uint16_t baseOffset) {
    return Chunked(kCmdReadData, nullptr, destination, length, baseOffset, chunkSize.load(),
                   PacketLock::Command);
}

int CHidTransport::CmdWriteData(const uint8_t* source, size_t length, uint16_t baseOffset) {
    return Chunked(kCmdWriteData, source, nullptr, length, baseOffset, chunkSize.load(),
                   PacketLock::Command);
}

int CHidTransport::CmdReadKeyTable(uint8_t* destination) {
    return Chunked(kCmdReadKeyTable, nullptr, destination, blockSize.load(), 0, chunkSize.load(),
                   PacketLock::Command);
}

int CHidTransport::CmdReadKeyTable2(uint8_t* destination) {
    return Chunked(kCmdReadKeyTable2, nullptr, destination, blockSize.load() / 3, 0,
                   chunkSize.load(), PacketLock::Command);
}

int CHidTransport::CmdWriteKeyTable(const uint8_t* source, int bank) {
    if (bank != 0) {
        return kResultBadBank;
    }
    return Chunked(kCmdWriteKeyTable, source, nullptr, blockSize.load(), 0, chunkSize.load(),
                   PacketLock::Command);
}

int CHidTransport::CmdWriteMacros(const uint8_t* source, size_t length) {
    return Chunked(kCmdWriteMacros, source, nullptr, length, 0, chunkSize.load(),
                   PacketLock::Command);
}

int CHidTransport::CmdWriteMacros56(const uint8_t* source, size_t length) {
    return Chunked(kCmdWriteMacros56, source, nullptr, length, 0, kFrameMaxData, PacketLock::None);
}

int CHidTransport::CmdReadBlock(uint8_t* destination, size_t length, uint32_t blockIndex,
                                uint32_t blockLength) {
    return Chunked(kCmdReadBlock, nullptr, destination, length, blockIndex * blockLength,
                   chunkSize.load(), PacketLock::Command);
}

int CHidTransport::CmdWriteBlock(const uint8_t* source, size_t length, uint32_t blockIndex,
                                 uint32_t blockLength) {
    return Chunked(kCmdWriteBlock, source, nullptr, length, blockIndex * blockLength,
                   chunkSize.load(), PacketLock::Stream);
}

int CHidTransport::CmdStreamLighting(const uint8_t* source, size_t length) {
    if (length == 0) {
        return kResultOk;
    }
    const size_t packetSize =
        std::clamp<size_t>(static_cast<uint8_t>(chunkSize.load()), 1, kFrameMaxData);
    Frame request{};
    request[0] = kCommandReportId;
    request[kFrameCommand] = kCmdStreamLighting;
    Frame reply{};
    for (size_t offset = 0; offset < length; offset += packetSize) {
        const size_t n = std::min(packetSize, length - offset);
        if (busy.load() != 0) {
            // Another exchange runs: this frame is stale by the time it could
            // go, so it is dropped rather than waited for.
            debuglog::Write(debuglog::kDevLink, "放弃灯光数据");
            continue;
        }
        request[kFrameLength] = static_cast<uint8_t>(n);
        request[kFrameOffsetLow] = static_cast<uint8_t>(offset & 0xFF);
        request[kFrameOffsetHigh] = static_cast<uint8_t>((offset >> 8) & 0xFF);
        std::memcpy(request.data() + kFrameData, source + offset, n);
        SealFrame(request.data());
        reply.fill(0);
        int result;
        {
            std::lock_guard<std::mutex> lock(streamLock);
            result = ExchangeQuick(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
        }
        result = JudgeReply(result, reply.data());
        if (result != kResultOk) {
            return result;
        }
    }
    return kResultOk;
}

int CHidTransport::CmdReadShort(uint8_t* destination, size_t length, uint16_t offset) {
    const size_t n = std::min(length, kFrameMaxData);
    const Frame request = BuildRequest(kCmdReadShort, static_cast<uint8_t>(n), offset, nullptr, 0);
    Frame reply{};
    int result;
    {
        std::lock_guard<std::mutex> lock(commandLock);
        result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
    }
    result = JudgeReply(result, reply.data());
    if (result == kResultOk) {
        std::memcpy(destination, reply.data() + kFrameData, n);
    }
    return result;
}

int CHidTransport::CmdWriteFrames(const uint8_t* source, size_t length,
                                  const ProgressSink* progress) {
    return Chunked(kCmdWriteFrames, source, nullptr, length, 0, chunkSize.load(),
                   PacketLock::Command, true, progress, true);
}

bool CHidTransport::CmdCheckWireless() {
    if (useReceiver.load() == 0) {
        return true;
    }
    const Frame request = BuildRequest(kCmdCheckWireless, 0, 0, nullptr, 0);
    Frame reply{};
    int result;
    {
        std::lock_guard<std::mutex> lock(commandLock);
        result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
    }
    return JudgeReply(result, reply.data()) == kResultOk && reply[kFrameData] == 0xFF;
}

}  // namespace m640::devlink
