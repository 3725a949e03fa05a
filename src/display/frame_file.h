// "ScreenFrame.json" of the keyboard's device folder, and one bitmap per
// frame in its "ScreenFamres" folder.
//
// The file keeps the format other copies of the program read: an object with
// "Frame", one entry per frame with "PenColor", "BkGroundColor" (each with
// "Red", "Green", "Blue"), "SaveFameDir" ("ScreenFamres\k.bmp") and "Pixel"
// (H × W objects with "Red", "Green", "Blue" and "Flag", in row order). At
// 4.5 MB a frame it is read and written streaming, never as a JSON tree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "display/screen_frame.h"

namespace m640::display {

inline constexpr size_t kMaxFramesInFile = 60;
inline constexpr char kFrameFileName[] = "ScreenFrame.json";
inline constexpr char kBitmapFolder[] = "ScreenFamres";

enum class FrameLoad {
    kLoaded,      // the frames of the file
    kMissing,     // no file (or no "Frame" entries): one empty frame
    kKeptAside,   // the file did not parse: moved aside as ".bad", one empty frame
    kUnreadable,  // the file is there but cannot be read or moved: one empty frame, file untouched
};

struct LoadedFrames {
    FrameLoad status = FrameLoad::kMissing;
    std::vector<ScreenFrame> frames;  // never empty
    std::string keptAside;            // the ".bad" path when kKeptAside
};

// Reads the frames of `folder` (ending in '/'), each made width × height
// from its "Pixel" array (the file's pixels are what counts; the bitmaps are
// only written, never read back). At most kMaxFramesInFile frames.
LoadedFrames LoadScreenFrames(const std::string& folder, int width, int height);

// Writes every frame: entry k and the bitmap "ScreenFamres/k.bmp" for frame
// k, the bitmaps of frames past the last removed. The JSON file is replaced
// whole or not at all. False when it could not be written; a bitmap that
// cannot be written is reported on the error output and does not fail it.
bool SaveScreenFrames(const std::string& folder, const std::vector<ScreenFrame>& frames);

// The bitmap of a frame: 24 bits, rows top-down (negative height).
bool WriteFrameBitmap(const std::string& path, const ScreenFrame& frame);

// "ScreenFamres\k.bmp" as the file names it, and the path it is written to.
std::string FrameBitmapEntry(size_t k);
std::string FrameBitmapPath(const std::string& folder, size_t k);

}  // namespace m640::display
