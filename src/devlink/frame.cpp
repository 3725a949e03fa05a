/*
 * Builds the fixed-size request frames sent to a device and turns frames and result codes into
 * text. BuildRequest fills the fields and ends with SealFrame, which stores the sum from
 * FrameChecksum in the header. The functions taking a raw pointer expect a whole frame behind it
 * and check neither null nor size.
 */
#include "devlink/frame.h"

#include <algorithm>
#include <cstring>

namespace m640::devlink {

const char* ResultMeaning(int result) {
    switch (result) {
        case kResultOk:
            return "success";
        case kResultNoReply:
            return "no reply (device not connected, timeout or aborted)";
        case kResultWriteFailed:
            return "writing the request failed";
        case kResultUnreachable:
            return "the wireless device is not reachable through the receiver";
        case kResultStatusFF:
            return "the device rejected the command (status 0xFF)";
        case kResultStatusFE:
            return "the device rejected the command (status 0xFE)";
        case kResultBadBank:
            return "key table bank other than 0";
        case kResultCancelled:
            return "cancelled";
        default:
            return "unknown result";
    }
}

uint16_t FrameChecksum(const uint8_t* frame) {
    uint32_t sum = 0;
    for (size_t i = kFrameCommand; i < kFrameSize; ++i) {
        sum += frame[i];
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

void SealFrame(uint8_t* frame) {
    // The sum is stored low byte first: two 0xFF bytes and zeros add up to 0x01FE, stored as 0xFE,
    // 0x01. It covers the bytes from kFrameCommand on, so a change there needs a new seal.
    const uint16_t sum = FrameChecksum(frame);
    frame[1] = static_cast<uint8_t>(sum & 0xFF);
    frame[2] = static_cast<uint8_t>(sum >> 8);
}

Frame BuildRequest(uint8_t command, uint8_t length, uint32_t offset, const uint8_t* data,
                   size_t dataLen, bool offset24) {
    // Starts zeroed, so bytes without a value go out, and into the sum, as 0.
    Frame f{};
    f[0] = kCommandReportId;
    f[kFrameCommand] = command;
    // Sent as given and not derived from dataLen, so a request can name a length without carrying
    // data.
    f[kFrameLength] = length;
    f[kFrameOffsetLow] = static_cast<uint8_t>(offset & 0xFF);
    f[kFrameOffsetHigh] = static_cast<uint8_t>((offset >> 8) & 0xFF);
    // A 24-bit offset puts its top byte in the status field: 0x012345 is stored as 0x45, 0x23 and
    // 0x01. Without the flag, bits above 16 are dropped.
    if (offset24) {
        f[kFrameStatus] = static_cast<uint8_t>((offset >> 16) & 0xFF);
    }
    if (data != nullptr && dataLen > 0) {
        // Data beyond kFrameMaxData is cut off without an error.
        std::memcpy(f.data() + kFrameData, data, std::min(dataLen, kFrameMaxData));
    }
    SealFrame(f.data());
    return f;
}

std::string FrameToHex(const uint8_t* frame) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(kFrameSize * 2);
    for (size_t i = 0; i < kFrameSize; ++i) {
        out.push_back(kDigits[frame[i] >> 4]);
        out.push_back(kDigits[frame[i] & 0x0F]);
    }
    return out;
}

std::string FormatFrameDump(const uint8_t* frame) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Room for two lines of 64 digits with seven gaps of up to three spaces, plus the line break.
    out.reserve(2 * (64 + 7 * 3) + 1);
    for (size_t line = 0; line < 2; ++line) {
        if (line == 1) {
            out.push_back('\n');
        }
        for (size_t group = 0; group < 8; ++group) {
            if (group > 0) {
                out.append(group < 4 ? "   " : "  ");
            }
            for (size_t b = 0; b < 4; ++b) {
                const uint8_t v = frame[line * 32 + group * 4 + b];
                out.push_back(kDigits[v >> 4]);
                out.push_back(kDigits[v & 0x0F]);
            }
        }
    }
    return out;
}

}  // namespace m640::devlink
