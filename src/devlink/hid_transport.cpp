/*
 * Packs commands into fixed-size frames, sends them over the cable or the receiver channel and
 * turns the answers into result codes. A link must be open first, or exchanges end with
 * kResultNoReply. The chunked operations fill a ChunkPlan, and Chunked cuts it into packets, each
 * sealed, exchanged and judged before the next goes out, so the first failure ends the transfer.
 * Locks nest from the packet lock down to ioLock_, which ExchangeImpl takes once to write and once
 * to read. The lighting stream has its own loop with short timeouts.
 */
#include "devlink/hid_transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "platform/debug_log.h"

namespace m640::devlink {

std::atomic<bool> g_longTransfer{false};

namespace {

void DumpFrame(const char* title, const uint8_t* frame) {
    // Tested before the text is built, so a disabled log costs one check per frame and no
    // formatting.
    if (!debuglog::Enabled()) {
        return;
    }
    std::string text(title);
    text.push_back('\n');
    text += FormatFrameDump(frame);
    debuglog::Write(debuglog::kDevLink, text);
}

// Clears `busy` on every way out of an exchange and counts the exchanges
// that run at once.
struct BusyScope {
    // fetch_add returns the count from before this exchange, so `others` is 0 for one that starts
    // alone; ExchangeImpl then knows that unread input belongs to nobody who still waits.
    BusyScope(std::atomic<bool>& b, std::atomic<int>& running)
        : busy(b), running(running), others(running.fetch_add(1)) {
        busy.store(true);
    }
    ~BusyScope() {
        busy.store(false);
        running.fetch_sub(1);
    }
    std::atomic<bool>& busy;
    std::atomic<int>& running;
    const int others;  // exchanges that were running when this one began
};

}  // namespace

bool IsReceiverType(uint16_t deviceType) {
    return deviceType == DEVTYPE_KEYBOARD_24G || deviceType == DEVTYPE_MOUSE_24G;
}

LinkTarget LinkTargetFor(const DeviceIdentity& slot) {
    LinkTarget target;
    target.path = slot.path;
    target.kind = IsReceiverType(slot.deviceType) ? LinkKind::kReceiver : LinkKind::kCable;
    // Only the devices that have both links switch to whole-frame packets on
    // the cable; the mouse pad keeps the packet size a transport starts with.
    const bool dualLink = slot.deviceType == DEVTYPE_KEYBOARD || slot.deviceType == DEVTYPE_MOUSE;
    target.packetSize = dualLink ? kCablePacketSize : kReceiverPacketSize;
    if (target.kind == LinkKind::kReceiver) {
        target.packetSize = kReceiverPacketSize;
    }
    return target;
}

std::string CmdResult::Text() const {
    std::string text = ResultMeaning(code_);
    if (error_ != 0) {
        text += ": ";
        text += std::strerror(error_);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const CmdResult& r) {
    return out << static_cast<int>(r.Code()) << " (" << r.Text() << ")";
}

bool LinkResult::NoAccess() const {
    return error == EACCES || error == EPERM;
}

CmdResult JudgeReply(CmdResult result, const uint8_t* reply) {
    // A failed exchange keeps its own code and errno, because its reply buffer holds no answer to
    // judge. The status byte matters once a reply has come, and turns an answered exchange into a
    // refusal.
    if (result.Code() != kResultOk) {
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

CHidTransport::CHidTransport(HidBus& bus) : cableChannel_(bus), receiverChannel_(bus) {}

CHidTransport::~CHidTransport() {
    CloseLink();
}

LinkResult CHidTransport::OpenLink(const LinkTarget& target) {
    std::lock_guard<std::mutex> lock(linkLock_);
    // Taken down before the channels close, so an exchange that begins from here on returns
    // kResultNoReply instead of using a channel that is being closed.
    connected_ = false;
    cableChannel_.Close();
    receiverChannel_.Close();
    CHidChannel& channel = ChannelOf(target.kind);
    if (!channel.Open(target.path, HidAccess::kReadWrite)) {
        return {channel.LastError()};
    }
    // Channel choice and packet size are stored before connected_, because an exchange tests
    // connected_ first and then takes the other two as they stand.
    useReceiver_ = target.kind == LinkKind::kReceiver;
    chunkSize_ = std::clamp<uint8_t>(target.packetSize, 1, kFrameMaxData);
    connected_ = true;
    return {};
}

LinkResult CHidTransport::SwitchLink(const LinkTarget& target) {
    std::lock_guard<std::mutex> lock(linkLock_);
    const LinkKind current = useReceiver_ ? LinkKind::kReceiver : LinkKind::kCable;
    // Each kind of link has its own channel, so a move between cable and receiver can open the new
    // one while the old one still works. Within one kind the single channel has to be reused, and
    // a failed open then leaves the transport unconnected.
    const bool sameChannel = target.kind == current;
    if (sameChannel) {
        connected_ = false;  // the open below closes the link in use
    }
    CHidChannel& channel = ChannelOf(target.kind);
    if (!channel.Open(target.path, HidAccess::kReadWrite)) {
        return {channel.LastError()};
    }
    // Down again while the old channel closes and the selection changes, so that no new exchange
    // starts on a half-made switch.
    connected_ = false;
    if (!sameChannel) {
        ChannelOf(current).Close();
    }
    useReceiver_ = target.kind == LinkKind::kReceiver;
    chunkSize_ = std::clamp<uint8_t>(target.packetSize, 1, kFrameMaxData);
    connected_ = true;
    return {};
}

void CHidTransport::CloseLink() {
    std::lock_guard<std::mutex> lock(linkLock_);
    connected_ = false;
    cableChannel_.Close();
    receiverChannel_.Close();
}

std::string CHidTransport::LinkPath() const {
    std::lock_guard<std::mutex> lock(linkLock_);
    if (!connected_) {
        return {};
    }
    return useReceiver_ ? receiverChannel_.Path() : cableChannel_.Path();
}

CHidChannel* CHidTransport::ActiveChannel() {
    if (!connected_) {
        return nullptr;
    }
    return useReceiver_ ? &receiverChannel_ : &cableChannel_;
}

bool CHidTransport::SetBlockSize(uint16_t size) {
    // A refused size leaves the previous one in force. The value becomes the length of the key
    // table transfers, so the buffers given to those must be at least this large.
    if (size > kMaxBlockSize) {
        return false;
    }
    blockSize_.store(size);
    return true;
}

CmdResult CHidTransport::Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                  size_t replyLength, size_t* transferred) {
    return ExchangeImpl(request, requestLength, reply, replyLength, transferred, false);
}

CmdResult CHidTransport::ExchangeQuick(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                       size_t replyLength, size_t* transferred) {
    return ExchangeImpl(request, requestLength, reply, replyLength, transferred, true);
}

// Writes one frame and reads its reply in two separate holds of ioLock_. Between them another
// exchange may write, which is why the read phase compares command bytes and why input is not
// discarded while others run.
CmdResult CHidTransport::ExchangeImpl(const uint8_t* request, size_t requestLength, uint8_t* reply,
                                      size_t replyLength, size_t* transferred, bool quick) {
    BusyScope scope(busy_, exchanges_);
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (!connected_.load()) {
        return kResultNoReply;
    }
    Frame out{};
    // A shorter request is filled up with zeros to a whole frame and a longer one is cut, so the
    // write below has a fixed size.
    std::memcpy(out.data(), request, std::min(requestLength, kFrameSize));
    if (!quick) {
        DumpFrame("命令", out.data());
    }
    // Read once, so that the write and the read use the same channel even if the link is switched
    // in between.
    const bool receiver = useReceiver_.load();
    CHidChannel& channel = receiver ? receiverChannel_ : cableChannel_;
    uint32_t writeTimeout = receiver ? kReceiverTimeout : kCableWriteTimeout;
    // The receiver waits 5000 ms whatever g_longTransfer says. On the cable the reply gets 5000
    // ms, or 50000 ms during a long upload. A quick exchange replaces both waits: 500 ms on the
    // receiver, 1000 ms on the cable.
    uint32_t readTimeout =
        receiver ? kReceiverTimeout : (g_longTransfer.load() ? kLongReplyTimeout : kReplyTimeout);
    if (quick) {
        writeTimeout = readTimeout = receiver ? kQuickReceiverTimeout : kQuickCableTimeout;
    }
    bool written;
    {
        std::lock_guard<std::mutex> lock(ioLock_);
        // With no other exchange waiting, what waits unread answers one that
        // gave up earlier: left there, it would be taken for this request's
        // reply. A reply for an exchange still running must stay.
        if (scope.others == 0) {
            channel.DiscardInput();
        }
        written = channel.Write(out.data(), kFrameSize, nullptr, writeTimeout);
    }
    if (!written) {
        return {kResultWriteFailed, channel.LastError()};
    }
    Frame in{};
    CmdResult result = kResultNoReply;
    {
        std::lock_guard<std::mutex> lock(ioLock_);
        // A reply of another command (a lighting packet in between) gets one
        // more read.
        for (int attempt = 0; attempt < 2; ++attempt) {
            in.fill(0);
            size_t got = 0;
            if (!channel.Read(in.data(), kFrameSize, &got, readTimeout)) {
                // Nothing will come: waiting again would only double the delay.
                result = {kResultNoReply, channel.LastError()};
                break;
            }
            result = kResultOk;
            if (transferred != nullptr) {
                *transferred = std::min(got, replyLength);
            }
            // Copied before the command byte is compared, so the caller also gets the frame of an
            // unreachable answer.
            std::memcpy(reply, in.data(), std::min(replyLength, kFrameSize));
            if (in[kFrameCommand] == out[kFrameCommand]) {
                break;
            }
            // This answer is final although its command byte differs from the request's. Without
            // the test it would count as the reply of another command and cost one more wait of up
            // to the full read timeout.
            if (receiver && in[kFrameCommand] == kReplyUnreachable) {
                result = kResultUnreachable;
                break;
            }
        }
    }
    if (!quick) {
        // Cut to replyLength like the caller's copy, so the dump shows zeros where the caller
        // received nothing.
        Frame shown{};
        std::memcpy(shown.data(), in.data(), std::min(replyLength, kFrameSize));
        DumpFrame("返回", shown.data());
    }
    return result;
}

std::mutex* CHidTransport::LockFor(PacketLock lock) {
    switch (lock) {
        case PacketLock::Command:
            return &commandLock_;
        case PacketLock::Stream:
            return &streamLock_;
        case PacketLock::None:
            // Ends in a null pointer, which Chunked takes as the sign to send its packets without
            // a packet lock.
            break;
    }
    return nullptr;
}

CmdResult CHidTransport::Simple(uint8_t command) {
    const Frame request = BuildRequest(command, 0, 0, nullptr, 0);
    Frame reply{};
    CmdResult result;
    {
        // Held from the request to its reply, so another operation under the same lock cannot put
        // its own request in between.
        std::lock_guard<std::mutex> lock(commandLock_);
        result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
    }
    return JudgeReply(result, reply.data());
}

CmdResult CHidTransport::Chunked(const ChunkPlan& plan) {
    // An empty transfer succeeds without I/O and without a progress call, not even the closing
    // one.
    if (plan.length == 0) {
        return kResultOk;
    }
    // A size of 0 would keep the loop at the same offset for ever, and one above kFrameMaxData
    // would copy past the data part of the frame.
    const size_t packetSize = std::clamp<size_t>(plan.packetSize, 1, kFrameMaxData);
    // Zeroed once: behind a shorter last packet the frame keeps data bytes of
    // the packet before, as the device expects them in the checksum.
    Frame request{};
    request[0] = kCommandReportId;
    request[kFrameCommand] = plan.command;
    Frame reply{};
    std::mutex* packetLock = LockFor(plan.lock);
    for (size_t offset = 0; offset < plan.length; offset += packetSize) {
        if (plan.cancel != nullptr && plan.cancel->load()) {
            return kResultCancelled;
        }
        // For 512 bytes in packets of 56, nine full packets cover 504 bytes and the tenth carries
        // the last 8. Its offset 504 is 0x1F8, so the low byte is 0xF8 and the high byte 0x01.
        const size_t n = std::min(packetSize, plan.length - offset);
        const uint32_t at = plan.baseOffset + static_cast<uint32_t>(offset);
        request[kFrameLength] = static_cast<uint8_t>(n);
        request[kFrameOffsetLow] = static_cast<uint8_t>(at & 0xFF);
        request[kFrameOffsetHigh] = static_cast<uint8_t>((at >> 8) & 0xFF);
        // In such a request the status position carries offset bits: 0x12345 goes out as 0x45 low,
        // 0x23 high and 0x01 here.
        if (plan.offset24) {
            request[kFrameStatus] = static_cast<uint8_t>((at >> 16) & 0xFF);
        }
        if (plan.source != nullptr) {
            std::memcpy(request.data() + kFrameData, plan.source + offset, n);
        }
        // Sealed after header and data are in place, and anew for each packet, because the same
        // frame is reused with other contents.
        SealFrame(request.data());
        reply.fill(0);
        CmdResult result;
        // Taken per packet and not for the whole transfer, so other operations can get their turn
        // between two packets of a long one.
        if (packetLock != nullptr) {
            std::lock_guard<std::mutex> lock(*packetLock);
            result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
        } else {
            result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
        }
        result = JudgeReply(result, reply.data());
        // Packets before the failed one have taken effect: for a read, the first part of the
        // destination is already overwritten.
        if (!result.Ok()) {
            return result;
        }
        if (plan.destination != nullptr) {
            std::memcpy(plan.destination + offset, reply.data() + kFrameData, n);
        }
        // The pause falls outside the packet lock, so it holds up this transfer but no other
        // command, and the first progress call comes after it.
        if (plan.pauseAfterFirst && offset == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (plan.progress != nullptr && *plan.progress) {
            // Widened to 64 bits, since 100 times a size of 50000000 no longer fits in 32. The
            // percentage is rounded down: 56 of 512 bytes give 5600 / 512 = 10.
            const uint64_t sent = offset + n;
            (*plan.progress)(static_cast<int>(sent * 100 / plan.length), false);
        }
    }
    // Reached when every packet was accepted; the closing call carries percent 0, so a receiver of
    // it must go by `done`.
    if (plan.progress != nullptr && *plan.progress) {
        (*plan.progress)(0, true);
    }
    return kResultOk;
}

CmdResult CHidTransport::CmdBegin() {
    return Simple(kCmdBegin);
}

CmdResult CHidTransport::CmdEnd() {
    // Waits before the lock is taken, so other commands are not held up by it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Simple(kCmdEnd);
}

CmdResult CHidTransport::CmdLightingControl() {
    return Simple(kCmdLightingControl);
}

CmdResult CHidTransport::CmdScreenPrepare() {
    return Simple(kCmdScreenPrepare);
}

CmdResult CHidTransport::CmdReadInfo(InfoBytes& destination) {
    // Read into a local block first, so a failure in a later packet leaves the caller's bytes
    // unchanged instead of half replaced.
    InfoBytes info{};
    const CmdResult result = Chunked({.command = kCmdReadInfo,
                                      .destination = info.data(),
                                      .length = info.size(),
                                      .packetSize = chunkSize_.load()});
    if (result.Ok()) {
        destination = info;
    }
    return result;
}

CmdResult CHidTransport::CmdReadData(uint8_t* destination, size_t length, uint16_t baseOffset) {
    return Chunked({.command = kCmdReadData,
                    .destination = destination,
                    .length = length,
                    .baseOffset = baseOffset,
                    .packetSize = chunkSize_.load()});
}

CmdResult CHidTransport::CmdWriteData(const uint8_t* source, size_t length, uint16_t baseOffset) {
    return Chunked({.command = kCmdWriteData,
                    .source = source,
                    .length = length,
                    .baseOffset = baseOffset,
                    .packetSize = chunkSize_.load()});
}

CmdResult CHidTransport::CmdReadKeyTable(uint8_t* destination) {
    // The length comes from the block size and not from the caller, whose buffer must hold
    // BlockSize() bytes.
    return Chunked({.command = kCmdReadKeyTable,
                    .destination = destination,
                    .length = blockSize_.load(),
                    .packetSize = chunkSize_.load()});
}

CmdResult CHidTransport::CmdReadKeyTable2(uint8_t* destination) {
    // A third of the block size, rounded down: at the default of 512 this reads 170 bytes.
    return Chunked({.command = kCmdReadKeyTable2,
                    .destination = destination,
                    .length = static_cast<size_t>(blockSize_.load() / 3),
                    .packetSize = chunkSize_.load()});
}

CmdResult CHidTransport::CmdWriteKeyTable(const uint8_t* source, int bank) {
    // Any bank but 0 is refused before a packet goes out.
    if (bank != 0) {
        return kResultBadBank;
    }
    return Chunked({.command = kCmdWriteKeyTable,
                    .source = source,
                    .length = blockSize_.load(),
                    .packetSize = chunkSize_.load()});
}

CmdResult CHidTransport::CmdWriteMacros(const uint8_t* source, size_t length) {
    return Chunked({.command = kCmdWriteMacros,
                    .source = source,
                    .length = length,
                    .packetSize = chunkSize_.load()});
}

CmdResult CHidTransport::CmdWriteMacros56(const uint8_t* source, size_t length) {
    // Uses the full data part of a frame on either link, whatever chunkSize_ says, and takes no
    // packet lock, so it waits for other exchanges at ioLock_ alone.
    return Chunked({.command = kCmdWriteMacros56,
                    .source = source,
                    .length = length,
                    .packetSize = kFrameMaxData,
                    .lock = PacketLock::None});
}

CmdResult CHidTransport::CmdReadBlock(uint8_t* destination, size_t length, uint32_t blockIndex,
                                      uint32_t blockLength) {
    // The position comes from blockLength and the amount from length: block 3 with blocks of 512
    // bytes starts at offset 1536, however many bytes are read there.
    return Chunked({.command = kCmdReadBlock,
                    .destination = destination,
                    .length = length,
                    .baseOffset = blockIndex * blockLength,
                    .packetSize = chunkSize_.load()});
}

CmdResult CHidTransport::CmdWriteBlock(const uint8_t* source, size_t length, uint32_t blockIndex,
                                       uint32_t blockLength) {
    // Shares the stream lock with the lighting stream, so the two take turns packet by packet
    // while command operations go by another lock.
    return Chunked({.command = kCmdWriteBlock,
                    .source = source,
                    .length = length,
                    .baseOffset = blockIndex * blockLength,
                    .packetSize = chunkSize_.load(),
                    .lock = PacketLock::Stream});
}

CmdResult CHidTransport::CmdStreamLighting(const uint8_t* source, size_t length) {
    if (length == 0) {
        return kResultOk;
    }
    const size_t packetSize = std::clamp<size_t>(chunkSize_.load(), 1, kFrameMaxData);
    Frame request{};
    request[0] = kCommandReportId;
    request[kFrameCommand] = kCmdStreamLighting;
    Frame reply{};
    for (size_t offset = 0; offset < length; offset += packetSize) {
        const size_t n = std::min(packetSize, length - offset);
        // A dropped packet is not a failure. The loop goes on with the next offset and the call
        // can still return kResultOk, so that result does not tell that all the data went out. An
        // exchange that starts after this test is not noticed here but waited for at the locks.
        if (busy_.load()) {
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
        CmdResult result;
        {
            std::lock_guard<std::mutex> lock(streamLock_);
            result = ExchangeQuick(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
        }
        result = JudgeReply(result, reply.data());
        if (!result.Ok()) {
            return result;
        }
    }
    return kResultOk;
}

CmdResult CHidTransport::CmdReadShort(uint8_t* destination, size_t length, uint16_t offset) {
    // One packet is all this reads: a longer request is cut to kFrameMaxData, and the rest of the
    // destination stays untouched.
    const size_t n = std::min(length, kFrameMaxData);
    const Frame request = BuildRequest(kCmdReadShort, static_cast<uint8_t>(n), offset, nullptr, 0);
    Frame reply{};
    CmdResult result;
    {
        std::lock_guard<std::mutex> lock(commandLock_);
        result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
    }
    result = JudgeReply(result, reply.data());
    if (result.Ok()) {
        std::memcpy(destination, reply.data() + kFrameData, n);
    }
    return result;
}

CmdResult CHidTransport::CmdWriteFrames(const uint8_t* source, size_t length,
                                        const ProgressFn& progress,
                                        const std::atomic<bool>* cancel) {
    // The address of `progress` may be handed on, even for the default argument, because Chunked
    // has finished with it before this call returns. An empty function is skipped there.
    return Chunked({.command = kCmdWriteFrames,
                    .source = source,
                    .length = length,
                    .packetSize = chunkSize_.load(),
                    .offset24 = true,
                    .progress = &progress,
                    .pauseAfterFirst = true,
                    .cancel = cancel});
}

bool CHidTransport::CmdCheckWireless() {
    // On the cable the answer is true without asking the device, and without a look at whether a
    // link is open.
    if (!useReceiver_.load()) {
        return true;
    }
    const Frame request = BuildRequest(kCmdCheckWireless, 0, 0, nullptr, 0);
    Frame reply{};
    CmdResult result;
    {
        std::lock_guard<std::mutex> lock(commandLock_);
        result = Exchange(request.data(), kFrameSize, reply.data(), kFrameSize, nullptr);
    }
    // The command must be accepted and the first data byte must be 0xFF; a timeout, a refusal or
    // another value all give false.
    return JudgeReply(result, reply.data()).Ok() && reply[kFrameData] == 0xFF;
}

}  // namespace m640::devlink
