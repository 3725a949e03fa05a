// Pictures and videos to display frames and back: the cells take the
// picture's colours in the right channels, scaled to the nearest pixel and
// turned for a turned display; a video fills one frame a picture up to the
// room there is; what OpenCV cannot read or write is refused, never thrown.
#include "display/frame_media.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

namespace m640::display {
namespace {

namespace fs = std::filesystem;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kCyan{0, 255, 255};

// Lossy video codecs move a solid colour by a few steps; this is far below
// the distance between any two colours the tests use.
constexpr int kVideoTolerance = 40;

// The 4 × 3 picture the reading tests start from, row by row: every pixel
// a colour of its own, and in most of them red, green and blue differ, so a
// swapped channel shows.
const std::vector<std::vector<Rgb>> kPicture = {
    {kRed, kGreen, kBlue, kYellow},
    {kCyan, {255, 0, 255}, {10, 20, 30}, {200, 100, 50}},
    {{1, 2, 3}, {128, 64, 32}, {64, 128, 192}, {250, 240, 230}},
};

// OpenCV keeps a pixel as blue, green, red.
cv::Mat PictureOf(const std::vector<std::vector<Rgb>>& rows) {
    cv::Mat picture(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8UC3);
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            const Rgb c = rows[y][x];
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(c.blue, c.green, c.red);
        }
    }
    return picture;
}

// A frame whose every cell is painted in `colour`, all within the tolerance.
void ExpectSolid(const ScreenFrame& frame, Rgb colour, int tolerance) {
    for (int y = 0; y < frame.Height(); ++y) {
        for (int x = 0; x < frame.Width(); ++x) {
            SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
            const Cell cell = frame.At(x, y);
            EXPECT_TRUE(cell.painted);
            EXPECT_NEAR(cell.colour.red, colour.red, tolerance);
            EXPECT_NEAR(cell.colour.green, colour.green, tolerance);
            EXPECT_NEAR(cell.colour.blue, colour.blue, tolerance);
        }
    }
}

class FrameMediaTest : public testing::Test {
  protected:
    FrameMediaTest() {
        char pattern[] = "/tmp/m640_media_XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~FrameMediaTest() override {
        std::error_code ignored;  // a leftover temporary folder harms nothing
        fs::remove_all(folder_, ignored);
    }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    std::string WritePng(const std::string& name, const std::vector<std::vector<Rgb>>& rows) {
        const std::string path = Path(name);
        EXPECT_TRUE(cv::imwrite(path, PictureOf(rows)));
        return path;
    }

    // A 16 × 8 MJPEG video of one solid colour a picture.
    std::string WriteSolidVideo(const std::string& name, const std::vector<Rgb>& colours) {
        const std::string path = Path(name);
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               10.0, cv::Size(16, 8), true);
        EXPECT_TRUE(writer.isOpened());
        for (const Rgb& c : colours) {
            writer.write(cv::Mat(8, 16, CV_8UC3, cv::Scalar(c.blue, c.green, c.red)));
        }
        return path;
    }

  private:
    std::string folder_;
};

TEST_F(FrameMediaTest, PictureOfTheDisplaySizeFillsEveryCellInItsOwnColour) {
    const std::string path = WritePng("picture.png", kPicture);
    // A frame of another size: the picture replaces its cells, not its pen
    // and background.
    ScreenFrame frame(7, 7, kCyan);
    frame.pen = kYellow;

    ASSERT_EQ(ReadPicture(path, 4, 3, false, &frame), MediaResult::kDone);

    ASSERT_EQ(frame.Width(), 4);
    ASSERT_EQ(frame.Height(), 3);
    EXPECT_EQ(frame.pen, kYellow);
    EXPECT_EQ(frame.background, kCyan);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
            EXPECT_EQ(frame.At(x, y), (Cell{kPicture[y][x], true}));
        }
    }
}

TEST_F(FrameMediaTest, PictureOfAnotherSizeTakesTheNearestPixel) {
    const std::string path = WritePng("picture.png", kPicture);
    struct Sample {
        int x, y;          // the cell
        int fromX, fromY;  // the picture's pixel it shows
    };
    const struct {
        int width, height;
        std::vector<Sample> samples;
    } cases[] = {
        // Halved across, two thirds down: columns 0 and 2, rows 0 and 1.
        {2, 2, {{0, 0, 0, 0}, {1, 0, 2, 0}, {0, 1, 0, 1}, {1, 1, 2, 1}}},
        // Doubled: each pixel covers two by two cells.
        {8, 6, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 3, 1, 1}, {5, 0, 2, 0}, {7, 5, 3, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ScreenFrame frame;
        ASSERT_EQ(ReadPicture(path, c.width, c.height, false, &frame), MediaResult::kDone);
        ASSERT_EQ(frame.Width(), c.width);
        ASSERT_EQ(frame.Height(), c.height);
        for (const Sample& s : c.samples) {
            SCOPED_TRACE(testing::Message() << "cell " << s.x << "," << s.y);
            EXPECT_EQ(frame.At(s.x, s.y), (Cell{kPicture[s.fromY][s.fromX], true}));
        }
    }
}

TEST_F(FrameMediaTest, TurnedDisplayGetsThePictureAQuarterTurnAnticlockwise) {
    // The picture   A B C     becomes   C F
    //               D E F               B E
    //                                   A D
    // in the 2 × 3 frame: its right edge on top. On the display, mounted a
    // quarter turn the other way, the user sees the picture upright.
    const Rgb a{10, 0, 0}, b{20, 0, 0}, c{30, 0, 0}, d{0, 40, 0}, e{0, 50, 0}, f{0, 0, 60};
    const std::string path = WritePng("picture.png", {{a, b, c}, {d, e, f}});

    ScreenFrame frame;
    ASSERT_EQ(ReadPicture(path, 2, 3, true, &frame), MediaResult::kDone);

    const std::vector<std::vector<Rgb>> expected = {{c, f}, {b, e}, {a, d}};
    ASSERT_EQ(frame.Width(), 2);
    ASSERT_EQ(frame.Height(), 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
            EXPECT_EQ(frame.At(x, y), (Cell{expected[y][x], true}));
        }
    }
}

TEST_F(FrameMediaTest, AnimatedGifGivesOneFrameAPictureInItsExactColours) {
    std::vector<ScreenFrame> frames;
    ASSERT_EQ(ReadVideo(M640_DISPLAY_TEST_DATA "/red_green_blue.gif", 2, 2, false, 3, &frames),
              MediaResult::kDone);

    ASSERT_EQ(frames.size(), 3u);
    const Rgb colours[] = {kRed, kGreen, kBlue};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        ASSERT_EQ(frames[i].Width(), 2);
        ASSERT_EQ(frames[i].Height(), 2);
        ExpectSolid(frames[i], colours[i], 0);
    }
}

TEST_F(FrameMediaTest, VideoIsReadOnlyWhenItsFramesFitTheRoom) {
    const std::vector<Rgb> colours = {kRed, kGreen, kBlue, kYellow, kCyan};
    const std::string path = WriteSolidVideo("five.avi", colours);
    const struct {
        size_t room;
        MediaResult result;
    } cases[] = {
        {6, MediaResult::kDone},
        {5, MediaResult::kDone},
        {4, MediaResult::kTooMany},  // one picture over
        {0, MediaResult::kTooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.room);
        std::vector<ScreenFrame> frames(2, ScreenFrame(4, 2));  // what was there before
        ASSERT_EQ(ReadVideo(path, 4, 2, false, c.room, &frames), c.result);
        if (c.result != MediaResult::kDone) {
            EXPECT_TRUE(frames.empty());
            continue;
        }
        ASSERT_EQ(frames.size(), colours.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            ASSERT_EQ(frames[i].Width(), 4);
            ASSERT_EQ(frames[i].Height(), 2);
            ExpectSolid(frames[i], colours[i], kVideoTolerance);
        }
    }
}

TEST_F(FrameMediaTest, WhatIsNoPictureIsRefusedAndTheFrameKept) {
    std::ofstream(Path("text.png")) << "not a picture\n";
    std::ofstream(Path("empty.png")).flush();
    fs::create_directory(Path("folder.png"));
    const std::string picture = WritePng("picture.png", kPicture);
    const struct {
        std::string name;
        std::string path;
        int width, height;
    } cases[] = {
        {"missing file", Path("missing.png"), 4, 3},
        {"text file", Path("text.png"), 4, 3},
        {"empty file", Path("empty.png"), 4, 3},
        {"folder", Path("folder.png"), 4, 3},
        {"no width", picture, 0, 3},
        {"no height", picture, 4, 0},
        {"wider than a display can be", picture, kMaxDisplaySide + 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFrame frame(2, 2, kCyan);
        frame.Set(1, 1, {kRed, true});
        const ScreenFrame before = frame;
        EXPECT_EQ(ReadPicture(c.path, c.width, c.height, false, &frame), MediaResult::kCannotOpen);
        EXPECT_EQ(frame, before);

        std::vector<ScreenFrame> frames(1, before);
        EXPECT_EQ(ReadVideo(c.path, c.width, c.height, false, 10, &frames),
                  MediaResult::kCannotOpen);
        EXPECT_TRUE(frames.empty());
    }
}

TEST(PictureExportPathTest, PngIsAddedOnlyToANameWithoutExtension) {
    const struct {
        std::string path, expected;
    } cases[] = {
        {"x", "x.png"},
        {"x.jpg", "x.jpg"},
        {"shots/frame.bmp", "shots/frame.bmp"},
        {"a/b.c/frame", "a/b.c/frame.png"},  // the dot is the folder's
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictureExportPath(c.path), c.expected) << c.path;
    }
}

TEST_F(FrameMediaTest, WrittenPictureHoldsEveryCellsColourPaintedOrNot) {
    ScreenFrame frame(3, 2, kWhite);
    frame.Set(0, 0, {kRed, true});
    frame.Set(1, 0, {{10, 20, 30}, false});  // stored but not painted: written all the same
    frame.Set(2, 1, {kBlue, true});

    ASSERT_EQ(WritePicture(Path("x"), frame), MediaResult::kDone);

    // Read by OpenCV itself, so a channel order that a read would swap back
    // still shows.
    const cv::Mat picture = cv::imread(Path("x.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(picture.type(), CV_8UC3);
    ASSERT_EQ(picture.cols, 3);
    ASSERT_EQ(picture.rows, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const Rgb c = frame.At(x, y).colour;
            EXPECT_EQ(picture.at<cv::Vec3b>(y, x), cv::Vec3b(c.blue, c.green, c.red));
        }
    }
}

TEST_F(FrameMediaTest, PictureThatCannotBeWrittenIsRefused) {
    std::ofstream(Path("file")) << "a file, not a folder\n";
    const struct {
        std::string name;
        std::string path;
        ScreenFrame frame;
    } cases[] = {
        {"inside a file", Path("file/x.png"), ScreenFrame(3, 2)},
        {"no picture type", Path("x.nope"), ScreenFrame(3, 2)},
        {"empty frame", Path("x.png"), ScreenFrame()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WritePicture(c.path, c.frame), MediaResult::kCannotWrite) << c.name;
    }
}

TEST_F(FrameMediaTest, WrittenVideoRunsAtOneFrameAnInterval) {
    std::vector<ScreenFrame> frames;
    for (const Rgb& colour : {kRed, kGreen, kBlue}) {
        ScreenFrame frame(8, 6, colour);  // stored colours, not painted
        frames.push_back(frame);
    }
    const struct {
        int intervalMs;
        double fps;
    } cases[] = {
        {100, 10.0},
        {10, 1000.0 / 60},        // held to the shortest interval
        {65535, 1000.0 / 65535},  // the longest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.intervalMs);
        const std::string path = Path("video" + std::to_string(c.intervalMs) + ".avi");
        ASSERT_EQ(WriteVideo(path, frames, c.intervalMs), MediaResult::kDone);

        cv::VideoCapture capture(path, cv::CAP_FFMPEG);
        ASSERT_TRUE(capture.isOpened());
        // The container keeps the rate to a thousandth.
        EXPECT_NEAR(capture.get(cv::CAP_PROP_FPS), c.fps, 0.001);
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), 3.0);
        capture.release();

        std::vector<ScreenFrame> read;
        ASSERT_EQ(ReadVideo(path, 8, 6, false, 3, &read), MediaResult::kDone);
        ASSERT_EQ(read.size(), 3u);
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            ExpectSolid(read[i], frames[i].background, kVideoTolerance);
        }
    }
}

TEST_F(FrameMediaTest, VideoThatCannotBeWrittenIsRefused) {
    std::ofstream(Path("file")) << "a file, not a folder\n";
    const std::vector<ScreenFrame> three(3, ScreenFrame(8, 6, kRed));
    const struct {
        std::string name;
        std::string path;
        std::vector<ScreenFrame> frames;
        int intervalMs;
    } cases[] = {
        {"no frames", Path("none.avi"), {}, 100},
        {"inside a file", Path("file/video.avi"), three, 100},
        {"empty frames", Path("empty.avi"), {ScreenFrame()}, 100},
        // 16 pixels at the longest interval: a bit rate FFmpeg's encoders
        // round to nothing, and abort on, so no encoder is tried.
        {"tiny and slow", Path("tiny.avi"), {ScreenFrame(4, 4, kRed)}, 65535},
        {"one pixel high", Path("line.avi"), {ScreenFrame(8, 1, kRed)}, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteVideo(c.path, c.frames, c.intervalMs), MediaResult::kCannotWrite) << c.name;
    }
}

}  // namespace
}  // namespace m640::display
