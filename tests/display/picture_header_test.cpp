// A picture's header is read from hand-written bytes, not from a decoder: the
// kind comes from the signature alone and the size from the header, so a
// file that only resembles a picture, or one of a size no display needs,
// never reaches a decoder.
#include "display/picture_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace m640::display {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Builds only the first 29 bytes of a PNG: signature, IHDR length and type, then the 13 header
// bytes. No checksum or pixel data follows, so a case passes only if the reader needs nothing
// beyond the header.
Bytes Png(uint32_t w, uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h}) {
        // PNG stores numbers high byte first: 16385 becomes 0, 0, 0x40, 0x01.
        for (int shift = 24; shift >= 0; shift -= 8) {
            b.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    b.insert(b.end(), {8, 2, 0, 0, 0});
    return b;
}

// The 54 bytes are the 14-byte file header and the 40-byte info header; everything but the
// signature and the two sizes stays zero.
Bytes Bmp(int32_t w, int32_t h) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    // Low byte first, through uint32_t so that a negative size keeps its two's complement bits:
    // -480 is stored as 20 FE FF FF.
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i));
        b[22 + i] = static_cast<uint8_t>(static_cast<uint32_t>(h) >> (8 * i));
    }
    return b;
}

// Start of image, an APP0 segment of `app` bytes, then a baseline frame
// header of h x w.
Bytes Jpeg(uint16_t w, uint16_t h, size_t app = 16, uint8_t frameMarker = 0xC0) {
    // The segment length counts its own two bytes, hence app + 2: 60000 gives 60002, or 0xEA 0x62.
    // An `app` above 65533 would wrap.
    Bytes b = {0xFF,
               0xD8,
               0xFF,
               0xE0,
               static_cast<uint8_t>((app + 2) >> 8),
               static_cast<uint8_t>(app + 2)};
    // The filler holds no 0xFF, so nothing inside the segment looks like a marker.
    b.insert(b.end(), app, 0x41);
    // Height comes before width here. The length 17 covers three component records, but the bytes
    // stop at the component count.
    b.insert(b.end(),
             {0xFF, frameMarker, 0, 17, 8, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
              static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 3});
    return b;
}

TEST(PictureHeader, KindAndSizeComeFromTheHeaderAlone) {
    const fs::path file = fs::temp_directory_path() / ("m640-header-" + std::to_string(::getpid()));
    Bytes notQuitePng = Png(4, 3);
    notQuitePng.insert(notQuitePng.begin(), 0x07);  // a decoder-hopping file seen by the fuzzer
    Bytes cutPng = Png(4, 3);
    // Signature, chunk start and width take 20 bytes, so the cut falls just before the height.
    cutPng.resize(20);
    // A size that does not fit is still reported with its kind; only `fits` turns false. Both
    // sides may be within 16384 and the area still too large: 16384 x 4096 passes, 16384 x 16384
    // does not.
    const struct {
        const char* name;
        Bytes bytes;
        PictureKind kind;
        uint32_t width, height;
        bool fits;
    } cases[] = {
        {"png", Png(240, 135), PictureKind::kPng, 240, 135, true},
        {"png at the side limit", Png(16384, 4096), PictureKind::kPng, 16384, 4096, true},
        {"png one past the side limit", Png(16385, 1), PictureKind::kPng, 16385, 1, false},
        {"png of too many pixels", Png(16384, 16384), PictureKind::kPng, 16384, 16384, false},
        {"png of no pixels", Png(0, 5), PictureKind::kPng, 0, 5, false},
        {"png behind another byte", notQuitePng, PictureKind::kUnknown, 0, 0, false},
        {"png cut short", cutPng, PictureKind::kUnknown, 0, 0, false},
        {"bmp", Bmp(640, 480), PictureKind::kBmp, 640, 480, true},
        {"bmp stored top row first", Bmp(640, -480), PictureKind::kBmp, 640, 480, true},
        {"bmp of a negative width", Bmp(-5, 5), PictureKind::kUnknown, 0, 0, false},
        {"jpeg", Jpeg(1920, 1080), PictureKind::kJpeg, 1920, 1080, true},
        {"jpeg behind 60 KB of metadata", Jpeg(800, 600, 60000), PictureKind::kJpeg, 800, 600,
         true},
        {"progressive jpeg", Jpeg(10, 20, 16, 0xC2), PictureKind::kJpeg, 10, 20, true},
        {"jpeg whose only 0xC4 is a table", Jpeg(10, 20, 16, 0xC4), PictureKind::kUnknown, 0, 0,
         false},
        {"gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0}, PictureKind::kUnknown, 0, 0,
         false},
        {"dicom", Bytes(200, 0), PictureKind::kUnknown, 0, 0, false},
        {"empty", Bytes{}, PictureKind::kUnknown, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner scope closes the stream, which flushes the bytes before the header is
            // read. Truncating drops the longer content of an earlier case.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.bytes.data()),
                      static_cast<std::streamsize>(c.bytes.size()));
        }
        const PictureHeader h = ReadPictureHeader(file.string());
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(PictureFits(h), c.fits);
    }
    EXPECT_EQ(ReadPictureHeader((file.string() + "-missing")).kind, PictureKind::kUnknown);
    // The checks above are EXPECTs, so a mismatch does not skip this removal.
    fs::remove(file);
}

}  // namespace
}  // namespace m640::display
