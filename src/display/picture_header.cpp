#include "display/picture_header.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace m640::display {
namespace {

// How far into a JPEG its frame header is looked for: past any number of
// 64 KiB metadata segments a camera writes first.
constexpr size_t kJpegScanLimit = 4 * 1024 * 1024;

uint32_t Be16(const uint8_t* p) {
    return (uint32_t{p[0]} << 8) | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return (Be16(p) << 16) | Be16(p + 2);
}
int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                (uint32_t{p[3]} << 24));
}

bool ReadAt(std::ifstream& in, std::streamoff at, uint8_t* out, size_t n) {
    in.clear();
    in.seekg(at);
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return in.gcount() == static_cast<std::streamsize>(n);
}

// The frame header (SOF0-SOF15, but DHT, JPG and DAC, which share the
// range): its height and width. Markers are walked by their lengths.
bool JpegSize(std::ifstream& in, PictureHeader& header) {
    std::streamoff at = 2;  // past the start-of-image marker
    uint8_t m[9];
    while (static_cast<size_t>(at) < kJpegScanLimit && ReadAt(in, at, m, 4)) {
        if (m[0] != 0xFF) {
            return false;
        }
        const uint8_t marker = m[1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;  // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return false;  // the image ended or its data began before any frame header
        }
        const uint32_t length = Be16(m + 2);
        if (length < 2) {
            return false;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (!ReadAt(in, at, m, 9)) {
                return false;
            }
            header.height = Be16(m + 5);
            header.width = Be16(m + 7);
            return true;
        }
        at += 2 + static_cast<std::streamoff>(length);
    }
    return false;
}

}  // namespace

PictureHeader ReadPictureHeader(const std::string& path) {
    PictureHeader header;
    std::ifstream in(path, std::ios::binary);
    uint8_t b[26];
    if (!in || !ReadAt(in, 0, b, 3)) {
        return header;
    }
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (ReadAt(in, 0, b, 24) && std::memcmp(b, kPng, 8) == 0 &&
        std::memcmp(b + 12, "IHDR", 4) == 0) {
        header = {PictureKind::kPng, Be32(b + 16), Be32(b + 20)};
    } else if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        PictureHeader jpeg{PictureKind::kJpeg, 0, 0};
        if (JpegSize(in, jpeg)) {
            header = jpeg;
        }
    } else if (ReadAt(in, 0, b, 26) && b[0] == 'B' && b[1] == 'M') {
        // The info header's width and height; a negative height is a
        // picture stored top row first.
        const int64_t width = Le32(b + 18);
        const int64_t height = Le32(b + 22);
        if (width > 0 && height != 0) {
            header = {PictureKind::kBmp, static_cast<uint32_t>(width),
                      static_cast<uint32_t>(height < 0 ? -height : height)};
        }
    }
    return header;
}

bool PictureFits(const PictureHeader& header) {
    return header.kind != PictureKind::kUnknown && header.width > 0 && header.height > 0 &&
           header.width <= kMaxPictureSide && header.height <= kMaxPictureSide &&
           uint64_t{header.width} * header.height <= kMaxPicturePixels;
}

}  // namespace m640::display
