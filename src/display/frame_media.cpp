#include "display/frame_media.h"

#include "display/picture_header.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace m640::display {
namespace {

namespace fs = std::filesystem;

constexpr int kMinIntervalMs = 60;
constexpr int kMaxIntervalMs = 65535;

bool SizeFits(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxDisplaySide && height <= kMaxDisplaySide;
}

// Only files are read: a directory or a missing path is refused before
// OpenCV sees it (its backends would each log their own complaint).
bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Any picture OpenCV hands us as 8-bit blue, green, red; empty when it has a
// layout we cannot take (two channels, say).
cv::Mat ToBgr8(const cv::Mat& picture) {
    if (picture.empty()) {
        return {};
    }
    cv::Mat bytes = picture;
    if (picture.depth() == CV_16U) {
        picture.convertTo(bytes, CV_8U, 1.0 / 257.0);
    } else if (picture.depth() != CV_8U) {
        picture.convertTo(bytes, CV_8U);
    }
    cv::Mat colour;
    switch (bytes.channels()) {
        case 3:
            return bytes;
        case 1:
            cv::cvtColor(bytes, colour, cv::COLOR_GRAY2BGR);
            return colour;
        case 4:
            cv::cvtColor(bytes, colour, cv::COLOR_BGRA2BGR);
            return colour;
        default:
            return {};
    }
}

// One picture as a width × height frame of painted cells; nullopt when the
// picture cannot be taken. The turn comes before the scaling, so a turned
// display gets the whole picture a quarter turn anticlockwise.
std::optional<ScreenFrame> ToFrame(const cv::Mat& picture, int width, int height, bool turned,
                                   Rgb pen, Rgb background) {
    cv::Mat colour = ToBgr8(picture);
    if (colour.empty()) {
        return std::nullopt;
    }
    if (turned) {
        cv::Mat transposed;
        cv::transpose(colour, transposed);
        cv::flip(transposed, colour, 0);
    }
    if (colour.cols != width || colour.rows != height) {
        cv::Mat scaled;
        cv::resize(colour, scaled, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
        colour = scaled;
    }
    ScreenFrame frame(width, height, background);
    frame.pen = pen;
    for (int y = 0; y < height; ++y) {
        const cv::Vec3b* row = colour.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            frame.Set(x, y, {{row[x][2], row[x][1], row[x][0]}, true});
        }
    }
    return frame;
}

// The frame's stored cell colours (painted or not) as a width × height
// picture; a frame of another size is cropped, or filled with its
// background.
cv::Mat ToPicture(const ScreenFrame& frame, int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            const Rgb c = frame.At(x, y).colour;
            row[x] = cv::Vec3b(c.blue, c.green, c.red);
        }
    }
    return picture;
}

// The encoders tried for a video, in order, both FFmpeg's. FFmpeg drops an
// odd last column or row and takes no side under two pixels. Its rate
// control aborts the whole process (an assertion, not an exception) when
// the bit rate it is given rounds to zero; OpenCV asks it for
// `bitsPerPixel` × fps × width × height bits a second, on the evened sides,
// so an encoder is only tried where that comes to a bit a second or more,
// which rules out a few pixels at a long interval. (OpenCV's own MJPEG
// writer is no way out: it washes out the colours of a one-pixel side.)
struct VideoEncoder {
    int fourcc;
    double bitsPerPixel;
    bool Suits(int width, int height, double fps) const {
        return bitsPerPixel * fps * (width & ~1) * (height & ~1) >= 1.0;
    }
};

const VideoEncoder kVideoEncoders[] = {
    {cv::VideoWriter::fourcc('X', 'V', 'I', 'D'), 1.0},
    {cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 3.0},
};

}  // namespace

MediaResult ReadPicture(const std::string& path, int width, int height, bool turned,
                        ScreenFrame* frame) {
    if (!SizeFits(width, height) || !IsFile(path)) {
        return MediaResult::kCannotOpen;
    }
    // Only a kind the import offers, of a size a display could want, goes
    // to the decoder, which then picks the decoder of that kind alone.
    if (!PictureFits(ReadPictureHeader(path))) {
        return MediaResult::kCannotOpen;
    }
    try {
        const std::optional<ScreenFrame> read =
            ToFrame(cv::imread(path, cv::IMREAD_COLOR), width, height, turned, frame->pen,
                    frame->background);
        if (!read) {
            return MediaResult::kCannotOpen;
        }
        *frame = *read;
        return MediaResult::kDone;
    } catch (const cv::Exception&) {
        return MediaResult::kCannotOpen;
    }
}

MediaResult ReadVideo(const std::string& path, int width, int height, bool turned, size_t room,
                      std::vector<ScreenFrame>* frames) {
    frames->clear();
    if (!SizeFits(width, height) || !IsFile(path)) {
        return MediaResult::kCannotOpen;
    }
    try {
        // FFmpeg alone: it reads animated GIFs, which imread does not, and
        // the other backends only add their complaints about what it
        // refuses.
        cv::VideoCapture capture(path, cv::CAP_FFMPEG);
        if (!capture.isOpened()) {
            return MediaResult::kCannotOpen;
        }
        std::vector<ScreenFrame> read;
        cv::Mat picture;
        // One picture at a time, so a long video costs no more than `room`
        // frames before it is refused.
        while (capture.read(picture)) {
            if (read.size() == room) {
                return MediaResult::kTooMany;
            }
            std::optional<ScreenFrame> frame =
                ToFrame(picture, width, height, turned, kBlack, kWhite);
            if (!frame) {
                return MediaResult::kCannotOpen;
            }
            read.push_back(std::move(*frame));
        }
        if (read.empty()) {
            return MediaResult::kCannotOpen;
        }
        *frames = std::move(read);
        return MediaResult::kDone;
    } catch (const cv::Exception&) {
        return MediaResult::kCannotOpen;
    }
}

std::string PictureExportPath(const std::string& path) {
    if (fs::path(path).filename().has_extension()) {
        return path;
    }
    return path + ".png";
}

MediaResult WritePicture(const std::string& path, const ScreenFrame& frame) {
    if (frame.Width() < 1 || frame.Height() < 1) {
        return MediaResult::kCannotWrite;
    }
    try {
        const cv::Mat picture = ToPicture(frame, frame.Width(), frame.Height());
        return cv::imwrite(PictureExportPath(path), picture) ? MediaResult::kDone
                                                             : MediaResult::kCannotWrite;
    } catch (const cv::Exception&) {
        return MediaResult::kCannotWrite;
    }
}

MediaResult WriteVideo(const std::string& path, const std::vector<ScreenFrame>& frames,
                       int intervalMs) {
    if (frames.empty() || frames.front().Width() < 1 || frames.front().Height() < 1) {
        return MediaResult::kCannotWrite;
    }
    const int width = frames.front().Width();
    const int height = frames.front().Height();
    const double fps = 1000.0 / std::clamp(intervalMs, kMinIntervalMs, kMaxIntervalMs);
    try {
        cv::VideoWriter writer;
        for (const VideoEncoder& encoder : kVideoEncoders) {
            if (encoder.Suits(width, height, fps) &&
                writer.open(path, cv::CAP_FFMPEG, encoder.fourcc, fps, cv::Size(width, height),
                            true)) {
                break;
            }
        }
        if (!writer.isOpened()) {
            return MediaResult::kCannotWrite;
        }
        for (const ScreenFrame& frame : frames) {
            writer.write(ToPicture(frame, width, height));
        }
        writer.release();
        return MediaResult::kDone;
    } catch (const cv::Exception&) {
        return MediaResult::kCannotWrite;
    }
}

}  // namespace m640::display
