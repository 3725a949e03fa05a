// What a picture file says of itself before any decoder sees it: the kind
// its signature names among those the display imports (PNG, JPEG, BMP) and
// the size its header gives. A decoder is then chosen by that kind alone,
// never by trying every decoder a library has (some abort the process on a
// crafted header), and a size no display needs is refused before anything
// is allocated for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace m640::display {

enum class PictureKind { kUnknown, kPng, kJpeg, kBmp };

struct PictureHeader {
    PictureKind kind = PictureKind::kUnknown;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The largest picture taken: 16384 pixels a side and 64 M pixels in all.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;

// Reads the header of the picture at `path`; kind kUnknown when the file is
// none of the kinds, or its header is cut short or gives no size (a JPEG
// without a frame header within its first 4 MiB).
PictureHeader ReadPictureHeader(const std::string& path);

// Whether a picture of that header may be decoded: a known kind, a size
// other than zero and within the limits above.
bool PictureFits(const PictureHeader& header);

}  // namespace m640::display
