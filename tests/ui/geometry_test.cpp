/*
 * Checks the integer geometry behind drag selection, progress sweeps and picture panning with
 * tables of inputs and expected results. SelectionCovers works on the rectangle that SelectionRect
 * returns, and PanCrop moves the crop that InitialCrop starts with. The functions take plain
 * values, so no widget is needed.
 */
#include <gtest/gtest.h>

#include "ui/controls/picture_geometry.h"

namespace tk {
namespace {

// Width and height are the plain differences between the points: 50 - 10 gives 40, where QRect's
// own two-point constructor would give 41.
TEST(SelectionGeometry, RectangleSpansBothPointsInAnyDirection) {
    struct Case {
        QPoint press, current;
        QRect expected;
    };
    const Case cases[] = {
        {{10, 10}, {50, 40}, QRect(10, 10, 40, 30)},
        {{50, 40}, {10, 10}, QRect(10, 10, 40, 30)},
        {{50, 10}, {10, 40}, QRect(10, 10, 40, 30)},
        {{20, 20}, {20, 20}, QRect(20, 20, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectionRect(c.press, c.current), c.expected)
            << c.press.x() << "," << c.press.y();
    }
}

TEST(SelectionGeometry, KeyIsCoveredOnlyByARealOverlap) {
    const QRect selection = SelectionRect({10, 10}, {50, 40});
    struct Case {
        QRect key;
        bool covered;
    };
    const Case cases[] = {
        {QRect(0, 0, 20, 20), true},     // overlaps the top-left corner
        {QRect(20, 15, 10, 10), true},   // inside
        {QRect(50, 10, 10, 10), false},  // starts at the right edge
        {QRect(0, 0, 10, 10), false},    // ends at the top-left corner
        {QRect(10, 40, 10, 10), false},  // starts at the bottom edge
        {QRect(49, 39, 10, 10), true},   // one pixel in
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectionCovers(selection, c.key), c.covered)
            << c.key.x() << "," << c.key.y() << " " << c.key.width() << "x" << c.key.height();
    }
    // A press without movement gives an empty rectangle, which covers nothing even inside a key.
    EXPECT_FALSE(SelectionCovers(SelectionRect({20, 20}, {20, 20}), QRect(0, 0, 100, 100)));
}

TEST(ProgressGeometry, SweepIsTheFractionOfTheRange) {
    struct Case {
        int value, min, max, degrees;
    };
    // 60 in 50..150 is a tenth, so 36 degrees; 2 of 7 is 102.86, cut to 102. Values outside the
    // range stop at 0 or 360, an empty range gives 0, and a reversed one still works: 75 on the
    // way from 100 to 0 is a quarter.
    const Case cases[] = {
        {25, 0, 100, 90},  {0, 0, 100, 0},  {100, 0, 100, 360}, {50, 0, 100, 180},
        {60, 50, 150, 36}, {1, 0, 3, 120},  {2, 0, 7, 102},     {5, 5, 5, 0},
        {10, 10, 10, 0},   {-5, 0, 100, 0}, {150, 0, 100, 360}, {75, 100, 0, 90},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressSweepDegrees(c.value, c.min, c.max), c.degrees)
            << c.value << " of " << c.min << ".." << c.max;
    }
}

TEST(PanGeometry, CropFollowsTheHandAndStaysInsideThePicture) {
    const QSize image(400, 300);
    const CropRect start = InitialCrop(QSize(200, 150), image);
    EXPECT_EQ(start, (CropRect{0, 0, 200, 150}));
    struct Case {
        CropRect from;
        int dx, dy;
        CropRect expected;
    };
    // The crop is left, top, right, bottom and moves against the drag: -30 shifts left from 0 to
    // 30. Left can reach at most 400 - 200 = 200 and top 300 - 150 = 150, so the crop keeps its
    // size at the limits.
    const Case cases[] = {
        {start, -30, 0, {30, 0, 230, 150}},
        {{30, 0, 230, 150}, 50, 0, {0, 0, 200, 150}},
        {start, 10, 10, {0, 0, 200, 150}},          // never past the left or top edge
        {start, -500, -500, {200, 150, 400, 300}},  // never past the right or bottom edge
        {{190, 140, 390, 290}, -30, -30, {200, 150, 400, 300}},
        {{100, 50, 300, 200}, 40, -20, {60, 70, 260, 220}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanCrop(c.from, c.dx, c.dy, image), c.expected) << c.dx << "," << c.dy;
    }
}

TEST(PanGeometry, PictureNoLargerThanTheControlDoesNotMove) {
    const QSize image(64, 64);
    const CropRect crop = InitialCrop(QSize(200, 150), image);
    EXPECT_EQ(crop, (CropRect{0, 0, 64, 64}));
    // The crop already holds the whole 64 by 64 picture, which leaves no room to move.
    EXPECT_EQ(PanCrop(crop, -40, 25, image), crop);
}

}  // namespace
}  // namespace tk
