// The display's upload image: RGB565 high byte first, frames padded with
// 0xFF to whole 32768-byte pages.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/display_image.h"

namespace m640::display {
namespace {

TEST(DisplayImageTest, Rgb565PacksFiveSixFiveBits) {
    struct Case {
        Rgb colour;
        uint16_t packed;
    };
    const Case cases[] = {
        {{255, 255, 255}, 0xFFFF},
        {{255, 0, 0}, 0xF800},
        {{0, 255, 0}, 0x07E0},
        {{0, 0, 255}, 0x001F},
        // Low bits dropped: 7 of red, 3 of green, 7 of blue are nothing.
        {{7, 3, 7}, 0x0000},
        {{8, 4, 8}, 0x0821},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colour.red) << "," << int(c.colour.green) << ","
                                        << int(c.colour.blue));
        EXPECT_EQ(Rgb565(c.colour), c.packed);
    }
}

TEST(DisplayImageTest, SmallFrameIsPackedRowByRowAndPaddedWithFF) {
    // 3 × 2: red, green, blue on top; an empty cell (its stored background
    // colour counts, not only painted ones), white, black below.
    ScreenFrame frame(3, 2, Rgb{0, 0, 255});
    frame.Set(0, 0, {{255, 0, 0}, true});
    frame.Set(1, 0, {{0, 255, 0}, true});
    frame.Set(2, 0, {{0, 0, 255}, false});
    frame.Set(1, 1, {{255, 255, 255}, true});
    frame.Set(2, 1, {{0, 0, 0}, true});

    const std::vector<uint8_t> image = BuildUploadImage({frame, frame});
    ASSERT_EQ(image.size(), 2u * 32768);
    const std::vector<uint8_t> pixels = {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F,
                                         0x00, 0x1F, 0xFF, 0xFF, 0x00, 0x00};
    for (size_t frameStart : {size_t{0}, size_t{32768}}) {
        SCOPED_TRACE(frameStart);
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + frameStart,
                                       image.begin() + frameStart + pixels.size()),
                  pixels);
        const auto padding = image.begin() + frameStart + pixels.size();
        EXPECT_TRUE(std::all_of(padding, image.begin() + frameStart + 32768,
                                [](uint8_t b) { return b == 0xFF; }));
    }
}

TEST(DisplayImageTest, FramesTakeWholePages) {
    struct Case {
        int width, height;
        size_t frames, bytes;
    };
    const Case cases[] = {
        {240, 135, 1, 65536},    // 64800 bytes of pixels
        {240, 135, 10, 655360},  // frames back to back
        {128, 128, 2, 65536},    // exactly one page: not enlarged
        {1, 1, 1, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " × " << c.frames);
        const std::vector<ScreenFrame> frames(c.frames, ScreenFrame(c.width, c.height));
        EXPECT_EQ(BuildUploadImage(frames).size(), c.bytes);
    }
    EXPECT_TRUE(BuildUploadImage({}).empty());
}

TEST(DisplayImageTest, FrameOfAnotherSizeTakesTheFirstsShape) {
    // The second frame is larger (its extra cells are dropped) and the
    // third smaller (its missing cells read as its background).
    ScreenFrame first(2, 1);
    ScreenFrame larger(3, 3);
    larger.Set(1, 0, {{255, 0, 0}, true});
    larger.Set(0, 1, {{0, 255, 0}, true});
    ScreenFrame smaller(1, 1, Rgb{0, 0, 255});

    const std::vector<uint8_t> image = BuildUploadImage({first, larger, smaller});
    ASSERT_EQ(image.size(), 3u * 32768);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 32768, image.begin() + 32768 + 6),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xF8, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 65536, image.begin() + 65536 + 6),
              (std::vector<uint8_t>{0x00, 0x1F, 0x00, 0x1F, 0xFF, 0xFF}));
}

TEST(DisplayImageTest, TextIsTwoLowercaseHexDigitsPerByte) {
    EXPECT_EQ(UploadImageText({0x00, 0x0A, 0xF8, 0xFF, 0x1F}), "000af8ff1f");
    EXPECT_EQ(UploadImageText({}), "");
}

}  // namespace
}  // namespace m640::display
