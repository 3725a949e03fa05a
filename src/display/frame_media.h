// Pictures and videos to and from display frames, through OpenCV: a picture
// becomes one frame, a video (an animated GIF too) one frame per picture;
// each is scaled to the display with nearest-neighbour sampling and turned
// for a display mounted turned. Frames are written as a picture or a video.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "display/screen_frame.h"

namespace m640::display {

enum class MediaResult {
    kDone,
    kCannotOpen,   // not a picture or video OpenCV can read (or no such file)
    kTooMany,      // the video has more frames than there is room for: nothing read
    kCannotWrite,  // the file could not be written
};

// The picture at `path` as a width × height frame, every cell painted with
// the picture's colour. `turned`: the display is mounted turned (the
// picture is transposed, then flipped top to bottom, before scaling).
MediaResult ReadPicture(const std::string& path, int width, int height, bool turned,
                        ScreenFrame* frame);

// The pictures of a video, read one by one: at most `room` frames; a video
// with more gives kTooMany and no frames. A video of no readable picture is
// kCannotOpen.
MediaResult ReadVideo(const std::string& path, int width, int height, bool turned, size_t room,
                      std::vector<ScreenFrame>* frames);

// The path a picture is exported to: ".png" added when it has no extension.
std::string PictureExportPath(const std::string& path);

// The frame's cell colours (painted or not) as a picture; the type follows
// the extension of PictureExportPath(path).
MediaResult WritePicture(const std::string& path, const ScreenFrame& frame);

// The frames as a video at 1000 / intervalMs frames a second.
MediaResult WriteVideo(const std::string& path, const std::vector<ScreenFrame>& frames,
                       int intervalMs);

}  // namespace m640::display
