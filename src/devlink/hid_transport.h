// The command transport of one device: its cable and 2.4 GHz receiver links,
// the request/reply exchange with its timeouts and result codes, and the
// command operations that the device classes call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

#include "devlink/device_identity.h"
#include "devlink/frame.h"
#include "devlink/hid_channel.h"
#include "devlink/info_block.h"

namespace m640::devlink {

// Set for the time of a confirmed long upload of all display frames: the
// reply wait on the cable link is then 50000 ms instead of 5000 ms.
extern std::atomic<bool> g_longTransfer;

inline constexpr uint16_t kMaxBlockSize = 512;

// Progress of CmdWriteFrames: the integer percentage of the bytes sent after
// every accepted packet, then `done` once after the last one.
using ProgressFn = std::function<void(int percent, bool done)>;

// Timeouts in milliseconds.
inline constexpr uint32_t kCableWriteTimeout = 1000;
inline constexpr uint32_t kReceiverTimeout = 5000;
inline constexpr uint32_t kReplyTimeout = 5000;
inline constexpr uint32_t kLongReplyTimeout = 50000;
inline constexpr uint32_t kQuickReceiverTimeout = 500;
inline constexpr uint32_t kQuickCableTimeout = 1000;

// Data bytes per packet of the chunked commands: a whole frame's worth on a
// cable, what the 2.4 GHz receiver carries through it.
inline constexpr uint8_t kCablePacketSize = 56;
inline constexpr uint8_t kReceiverPacketSize = 24;

enum class LinkKind : uint8_t { kCable, kReceiver };

// A link of a device: its interface path, whether it goes through the
// receiver, and the data bytes per packet that the device takes on it.
struct LinkTarget {
    std::string path;
    LinkKind kind = LinkKind::kCable;
    uint8_t packetSize = kReceiverPacketSize;
};

// The link of a claimed slot. The keyboard and the mouse take 56 data bytes a
// packet on their cable and 24 through the receiver; the mouse pad takes 24
// on its cable.
LinkTarget LinkTargetFor(const DeviceIdentity& slot);
bool IsReceiverType(uint16_t deviceType);

// The result of a command operation: its result code and, when a hidraw call
// failed, the errno that call left.
class [[nodiscard]] CmdResult {
  public:
    constexpr CmdResult(Result code = kResultNoReply, int error = 0)  // NOLINT: a code is a result
        : code_(code), error_(error) {}
    constexpr Result Code() const { return code_; }
    constexpr bool Ok() const { return code_ == kResultOk; }
    constexpr int Error() const { return error_; }
    constexpr bool operator==(Result code) const { return code_ == code; }
    // "timeout", "no access", ... for messages.
    std::string Text() const;

  private:
    Result code_;
    int error_;
};
std::ostream& operator<<(std::ostream& out, const CmdResult& r);

// Why a link could not be opened: 0, or the errno of the failed open.
struct [[nodiscard]] LinkResult {
    int error = 0;
    bool Ok() const { return error == 0; }
    // The device is there but this user may not open it (udev rule missing).
    bool NoAccess() const;
};

class CHidTransport {
  public:
    explicit CHidTransport(HidBus& bus = HidBus::Instance());
    ~CHidTransport();
    CHidTransport(const CHidTransport&) = delete;
    CHidTransport& operator=(const CHidTransport&) = delete;

    // ---- links: one open at a time ----
    // Opens `target` with read and write access, closing whatever link was
    // open first; connected afterwards when it succeeds.
    LinkResult OpenLink(const LinkTarget& target);
    // Moves to `target`: opens it first and closes the link in use only then,
    // so a failed switch leaves the old link working.
    LinkResult SwitchLink(const LinkTarget& target);
    // Closes the link; later exchanges return kResultNoReply without I/O.
    // Ends an exchange that waits for a reply at once.
    void CloseLink();
    bool IsConnected() const { return connected_.load(); }
    // While an exchange runs (the lighting stream drops its packets then).
    bool IsBusy() const { return busy_.load(); }
    bool OnReceiver() const { return useReceiver_.load(); }
    uint8_t PacketSize() const { return chunkSize_.load(); }
    // The path of the open link, empty when none.
    std::string LinkPath() const;
    // The channel of the open link, for a thread that reads the event
    // reports of an event transport; nullptr when no link is open. The
    // channel lives as long as the transport: once the link closes, its
    // reads fail at once.
    CHidChannel* ActiveChannel();

    bool SetBlockSize(uint16_t size);
    uint16_t BlockSize() const { return blockSize_.load(); }

    // One request/reply exchange. `transferred` gets the byte count of the
    // last read.
    CmdResult Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply,
                       size_t replyLength, size_t* transferred);
    // The same with short timeouts and no diagnostic output (lighting stream).
    CmdResult ExchangeQuick(const uint8_t* request, size_t requestLength, uint8_t* reply,
                            size_t replyLength, size_t* transferred);

    CmdResult CmdBegin();
    CmdResult CmdEnd();
    CmdResult CmdLightingControl();
    CmdResult CmdReadInfo(InfoBytes& destination);
    CmdResult CmdReadData(uint8_t* destination, size_t length, uint16_t baseOffset);
    CmdResult CmdWriteData(const uint8_t* source, size_t length, uint16_t baseOffset);
    CmdResult CmdReadKeyTable(uint8_t* destination);
    CmdResult CmdReadKeyTable2(uint8_t* destination);
    CmdResult CmdWriteKeyTable(const uint8_t* source, int bank);
    CmdResult CmdWriteMacros(const uint8_t* source, size_t length);
    CmdResult CmdWriteMacros56(const uint8_t* source, size_t length);
    CmdResult CmdReadBlock(uint8_t* destination, size_t length, uint32_t blockIndex,
                           uint32_t blockLength);
    CmdResult CmdWriteBlock(const uint8_t* source, size_t length, uint32_t blockIndex,
                            uint32_t blockLength);
    CmdResult CmdStreamLighting(const uint8_t* source, size_t length);
    CmdResult CmdReadShort(uint8_t* destination, size_t length, uint16_t offset);
    CmdResult CmdScreenPrepare();
    // `cancel`, when given and set, stops the transfer before its next
    // packet with kResultCancelled (no final progress call).
    CmdResult CmdWriteFrames(const uint8_t* source, size_t length, const ProgressFn& progress = {},
                             const std::atomic<bool>* cancel = nullptr);
    [[nodiscard]] bool CmdCheckWireless();

    // Set while the device follows the synchronised lighting of all devices;
    // the transport itself does not read it.
    std::atomic<bool> syncLighting{false};

  private:
    enum class PacketLock { Command, Stream, None };

    // Moves `length` bytes in packets of `packetSize` starting at `baseOffset`:
    // the data of `source` goes out, the reply data comes into `destination`
    // (either may be null). `offset24` puts bits 16-23 of the offset into
    // byte 7.
    struct ChunkPlan {
        uint8_t command = 0;
        const uint8_t* source = nullptr;
        uint8_t* destination = nullptr;
        size_t length = 0;
        uint32_t baseOffset = 0;
        size_t packetSize = kReceiverPacketSize;
        PacketLock lock = PacketLock::Command;
        bool offset24 = false;
        const ProgressFn* progress = nullptr;
        bool pauseAfterFirst = false;
        const std::atomic<bool>* cancel = nullptr;
    };
    CmdResult Chunked(const ChunkPlan& plan);
    CmdResult Simple(uint8_t command);
    std::mutex* LockFor(PacketLock lock);
    CmdResult ExchangeImpl(const uint8_t* request, size_t requestLength, uint8_t* reply,
                           size_t replyLength, size_t* transferred, bool quick);
    CHidChannel& ChannelOf(LinkKind kind) {
        return kind == LinkKind::kReceiver ? receiverChannel_ : cableChannel_;
    }

    // Fields, in the order of the device's own data structure.
    std::atomic<uint16_t> blockSize_{kMaxBlockSize};
    std::atomic<bool> busy_{false};
    std::atomic<bool> connected_{false};
    CHidChannel cableChannel_;
    CHidChannel receiverChannel_;
    std::mutex ioLock_;            // around each write and each read phase of an exchange
    mutable std::mutex linkLock_;  // around opening, switching and closing the links
    std::mutex commandLock_;       // around each packet of the command operations
    std::mutex streamLock_;        // around each packet of the lighting stream (0x0B, 0x12)
    std::atomic<bool> useReceiver_{false};
    std::atomic<uint8_t> chunkSize_{kReceiverPacketSize};
    std::atomic<int> exchanges_{0};  // running at once (stream and command packets)
};

// Status byte of a reply judged as a result: −102/−103 or `result`.
CmdResult JudgeReply(CmdResult result, const uint8_t* reply);

}  // namespace m640::devlink
