// The 64-byte command report that every keyboard, mouse and mouse-pad command
// travels in, its checksum, the command bytes and the result codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace m640::devlink {

inline constexpr size_t kFrameSize = 64;
inline constexpr uint8_t kCommandReportId = 0x04;
inline constexpr size_t kFrameCommand = 3;
inline constexpr size_t kFrameLength = 4;
inline constexpr size_t kFrameOffsetLow = 5;
inline constexpr size_t kFrameOffsetHigh = 6;
inline constexpr size_t kFrameStatus = 7;
inline constexpr size_t kFrameData = 8;
inline constexpr size_t kFrameMaxData = kFrameSize - kFrameData;  // 56

using Frame = std::array<uint8_t, kFrameSize>;

// Command bytes.
enum Command : uint8_t {
    kCmdBegin = 0x01,
    kCmdEnd = 0x02,
    kCmdReadInfo = 0x03,
    kCmdReadData = 0x05,
    kCmdWriteData = 0x06,
    kCmdReadKeyTable = 0x07,
    kCmdWriteKeyTable = 0x09,
    kCmdReadBlock = 0x0A,
    kCmdWriteBlock = 0x0B,
    kCmdStreamLighting = 0x12,
    kCmdWriteMacros = 0x15,
    kCmdWriteMacros56 = 0x17,
    kCmdReadShort = 0x1A,
    kCmdReadKeyTable2 = 0x1B,
    kCmdLightingControl = 0x1C,
    kCmdWriteFrames = 0x21,
    kCmdScreenPrepare = 0x23,
    kCmdCheckWireless = 0xAA,
};

// Reply command byte of the 2.4 GHz receiver when its wireless device cannot
// be reached.
inline constexpr uint8_t kReplyUnreachable = 0xAA;
inline constexpr uint8_t kStatusRejected = 0xFF;
inline constexpr uint8_t kStatusRejected2 = 0xFE;

// Result codes of exchanges and command operations.
enum Result : int {
    kResultOk = 1,
    kResultNoReply = 0,
    kResultWriteFailed = -1,
    kResultUnreachable = -101,
    kResultStatusFF = -102,
    kResultStatusFE = -103,
    kResultBadBank = -201,
    kResultCancelled = -301,  // the caller stopped a chunked transfer between packets
};

// A short English text for a result code (diagnostics and m640ctl).
const char* ResultMeaning(int result);

// 16-bit sum of bytes 3..63.
uint16_t FrameChecksum(const uint8_t* frame);

// Stores the checksum of bytes 3..63 in bytes 1 (low) and 2 (high).
void SealFrame(uint8_t* frame);

// Builds a request as the command operations do: zeroed frame, report id,
// command, length, offset (bits 16-23 go to byte 7 only when `offset24` is
// set), `dataLen` data bytes (at most 56 are taken), sealed.
Frame BuildRequest(uint8_t command, uint8_t length, uint32_t offset, const uint8_t* data,
                   size_t dataLen, bool offset24 = false);

// The frame as 128 lowercase hexadecimal digits.
std::string FrameToHex(const uint8_t* frame);

// The frame as the diagnostic dump shows it: two lines of 32 bytes, eight
// groups of four bytes each, three blanks between the first four groups and
// two between the later ones. No trailing line end.
std::string FormatFrameDump(const uint8_t* frame);

}  // namespace m640::devlink
