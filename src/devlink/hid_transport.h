// The command transport of one device: its cable and 2.4 GHz receiver links,
// the request/reply exchange with its timeouts and result codes, and the
// command operations that the device classes call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "devlink/frame.h"
#include "devlink/hid_channel.h"

namespace m640::devlink {

// Set for the time of a confirmed long upload of all display frames: the
// reply wait on the cable link is then 50000 ms instead of 5000 ms.
extern std::atomic<int> g_longTransfer;

inline constexpr int kLinkCable = 1;
inline constexpr int kLinkReceiver = 2;
inline constexpr uint16_t kMaxBlockSize = 512;

// Message number of the upload progress notice: wParam 0 with lParam the
// integer percentage after every accepted packet, wParam 1 with lParam 0
// after the last one.
inline constexpr uint32_t WM_FRAME_PROGRESS = 0x4901;
// Receives the progress notices of CmdWriteFrames (posted, not waited for).
using ProgressSink = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Timeouts in milliseconds.
inline constexpr uint32_t kCableWriteTimeout = 1000;
inline constexpr uint32_t kReceiverTimeout = 5000;
inline constexpr uint32_t kReplyTimeout = 5000;
inline constexpr uint32_t kLongReplyTimeout = 50000;
inline constexpr uint32_t kQuickReceiverTimeout = 500;
inline constexpr uint32_t kQuickCableTimeout = 1000;

class CHidTransport {
  public:
    CHidTransport();
    ~CHidTransport();
    CHidTransport(const CHidTransport&) = delete;
    CHidTransport& operator=(const CHidTransport&) = delete;

    void SetLinkType(int type);
    bool SetBlockSize(uint16_t size);

    // One request/reply exchange; returns a result code. `transferred` gets
    // the byte count of the last read.
    int Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply, size_t replyLength,
                 size_t* transferred);
    // The same with short timeouts and no diagnostic output (lighting stream).
    int ExchangeQuick(const uint8_t* request, size_t requestLength, uint8_t* reply,
                      size_t replyLength, size_t* transferred);

    int CmdBegin();
    int CmdEnd();
    int CmdLightingControl();
    int CmdReadInfo(uint8_t* destination37);
    int CmdReadData(uint8_t* destination, size_t length, uint16_t baseOffset);
    int CmdWriteData(const uint8_t* source, size_t length, uint16_t baseOffset);
    int CmdReadKeyTable(uint8_t* destination);
    int CmdReadKeyTable2(uint8_t* destination);
    int CmdWriteKeyTable(const uint8_t* source, int bank);
    int CmdWriteMacros(const uint8_t* source, size_t length);
    int CmdWriteMacros56(const uint8_t* source, size_t length);
    int CmdReadBlock(uint8_t* destination, size_t length, uint32_t blockIndex,
                     uint32_t blockLength);
    int CmdWriteBlock(const uint8_t* source, size_t length, uint32_t blockIndex,
                      uint32_t blockLength);
    int CmdStreamLighting(const uint8_t* source, size_t length);
    int CmdReadShort(uint8_t* destination, size_t length, uint16_t offset);
    int CmdScreenPrepare();
    int CmdWriteFrames(const uint8_t* source, size_t length, const ProgressSink* progress);
    bool CmdCheckWireless();

    // Fields, in the order of the device's own data structure.
    std::atomic<uint16_t> blockSize{kMaxBlockSize};
    std::atomic<uint8_t> busy{0};
    std::atomic<int> connected{0};
    std::atomic<int> syncLighting{0};
    CHidChannel cableChannel;
    CHidChannel receiverChannel;
    std::mutex ioLock;
    std::mutex eventLock;
    std::mutex commandLock;
    std::mutex streamLock;
    std::atomic<int> useReceiver{0};
    std::atomic<uint8_t> chunkSize{24};

  private:
    enum class PacketLock { Command, Stream, None };

    // Moves `length` bytes in packets of `packetSize` starting at `baseOffset`:
    // the data of `source` goes out, the reply data comes into `destination`
    // (either may be null). `offset24` puts bits 16-23 of the offset into
    // byte 7.
    int Chunked(uint8_t command, const uint8_t* source, uint8_t* destination, size_t length,
                uint32_t baseOffset, size_t packetSize, PacketLock lock, bool offset24 = false,
                const ProgressSink* progress = nullptr, bool pauseAfterFirst = false);
    int Simple(uint8_t command);
    std::mutex* LockFor(PacketLock lock);
    int ExchangeImpl(const uint8_t* request, size_t requestLength, uint8_t* reply,
                     size_t replyLength, size_t* transferred, bool quick);
};

// Status byte of a reply judged as a result: −102/−103 or `result`.
int JudgeReply(int result, const uint8_t* reply);

}  // namespace m640::devlink
