// Painting in the frame editor: the cell under the pointer, pen and eraser
// strokes, the undo history and the frame interval as typed.
#include <gtest/gtest.h>

#include <string>

#include "display/frame_edit.h"

namespace m640::display {
namespace {

TEST(FrameEditTest, CellSizeSharesTheHeightAndIsAtLeastOne) {
    EXPECT_EQ(CellSizeFor(540, 135), 4);
    EXPECT_EQ(CellSizeFor(539, 135), 3);
    EXPECT_EQ(CellSizeFor(100, 135), 1);  // a window shorter than its rows
    EXPECT_EQ(CellSizeFor(540, 0), 1);    // a frame without rows
    EXPECT_EQ(CellSizeFor(540, -3), 1);
}

TEST(FrameEditTest, CellAtFindsTheCellUnderThePointOrNone) {
    const ScreenFrame frame(240, 135);
    struct Case {
        int px, py, cellSize;
        std::optional<CellPos> cell;
    };
    const Case cases[] = {
        {0, 0, 4, CellPos{0, 0}},
        {3, 3, 4, CellPos{0, 0}},
        {4, 7, 4, CellPos{1, 1}},
        {959, 539, 4, CellPos{239, 134}},  // the last pixel of the last cell
        {960, 0, 4, std::nullopt},         // right of the last column
        {0, 540, 4, std::nullopt},         // below the last row
        {-1, 0, 4, std::nullopt},          // -1 / 4 would round to cell 0
        {0, -3, 4, std::nullopt},
        {239, 134, 0, CellPos{239, 134}},  // a cell size below 1 counts as 1
        {240, 0, -5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py << " size " << c.cellSize);
        EXPECT_EQ(CellAt(c.px, c.py, c.cellSize, frame), c.cell);
    }
    EXPECT_EQ(CellAt(0, 0, 1, ScreenFrame()), std::nullopt);
}

TEST(FrameEditTest, PenSquareStaysInsideTheFrame) {
    ScreenFrame frame(5, 4);
    frame.pen = {10, 20, 30};
    const ScreenFrame before = frame;

    EXPECT_TRUE(PaintSquare(frame, {4, 3}, 3, Tool::kPen));
    int painted = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            painted += frame.At(x, y).painted ? 1 : 0;
        }
    }
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(frame.At(4, 3), (Cell{{10, 20, 30}, true}));

    // A square starting left of and above the frame covers only its corner.
    EXPECT_TRUE(PaintSquare(frame, {-1, -1}, 2, Tool::kPen));
    EXPECT_TRUE(frame.At(0, 0).painted);
    EXPECT_FALSE(frame.At(1, 0).painted);
    EXPECT_FALSE(frame.At(0, 1).painted);

    ScreenFrame untouched = before;
    EXPECT_FALSE(PaintSquare(untouched, {5, 0}, 3, Tool::kPen));
    EXPECT_FALSE(PaintSquare(untouched, {-3, 0}, 3, Tool::kPen));
    EXPECT_EQ(untouched, before);
}

TEST(FrameEditTest, PenSizeBelowOneIsOneAndHugeSizesDoNotOverflow) {
    ScreenFrame frame(3, 3);
    EXPECT_TRUE(PaintSquare(frame, {1, 1}, 0, Tool::kPen));
    EXPECT_TRUE(frame.At(1, 1).painted);
    EXPECT_FALSE(frame.At(2, 2).painted);

    EXPECT_TRUE(PaintSquare(frame, {2, 2}, 2147483647, Tool::kPen));
    EXPECT_TRUE(frame.At(2, 2).painted);
    EXPECT_FALSE(frame.At(0, 0).painted);
}

TEST(FrameEditTest, EraserEmptiesCellsInTheBackgroundColour) {
    ScreenFrame frame(3, 3, Rgb{1, 2, 3});
    frame.pen = {200, 0, 0};
    ASSERT_TRUE(PaintSquare(frame, {0, 0}, 3, Tool::kPen));
    frame.background = {4, 5, 6};

    EXPECT_TRUE(PaintSquare(frame, {1, 1}, 2, Tool::kEraser));
    EXPECT_EQ(frame.At(1, 1), (Cell{{4, 5, 6}, false}));
    EXPECT_EQ(frame.At(2, 2), (Cell{{4, 5, 6}, false}));
    EXPECT_EQ(frame.At(0, 0), (Cell{{200, 0, 0}, true}));
    // Erasing what is already erased changes nothing.
    EXPECT_FALSE(PaintSquare(frame, {1, 1}, 2, Tool::kEraser));
}

// A fill takes the area that shows the clicked colour, bounded by other
// colours and the frame's edges, and leaves the rest.
TEST(FrameEditTest, FillTakesTheAreaOfTheClickedColour) {
    // 5 × 3, a wall of red at column 2; the pen is blue.
    ScreenFrame frame(5, 3, kWhite);
    const Rgb red{255, 0, 0}, blue{0, 0, 255};
    for (int y = 0; y < 3; ++y) {
        frame.Set(2, y, {red, true});
    }
    frame.Set(4, 0, {kWhite, true});  // painted, but showing the same white
    frame.pen = blue;
    EXPECT_TRUE(PaintSquare(frame, {3, 1}, 4, Tool::kFill)) << "the pen size plays no part";
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        EXPECT_FALSE(frame.At(0, y).painted) << "behind the wall";
        EXPECT_EQ(frame.At(2, y).colour, red);
        EXPECT_EQ(frame.At(3, y), (Cell{blue, true}));
        EXPECT_EQ(frame.At(4, y), (Cell{blue, true}));
    }
    EXPECT_FALSE(FloodFill(frame, {3, 1})) << "already the pen colour";
    EXPECT_FALSE(FloodFill(frame, {5, 1})) << "outside";
    // A whole large frame fills without running out of stack.
    ScreenFrame big(255, 255);
    EXPECT_TRUE(FloodFill(big, {0, 0}));
    EXPECT_TRUE(big.At(254, 254).painted);
}

TEST(FrameEditTest, HistoryKeepsTheNewestStepsAndUndoesNewestFirst) {
    FrameHistory history;
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.Undo(), std::nullopt);

    // Each frame is told apart by its pen colour: step i has red i % 256,
    // green i / 256.
    const auto step = [](int i) {
        ScreenFrame frame(2, 2);
        frame.pen = {static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256), 0};
        return frame;
    };
    for (int i = 0; i < 600; ++i) {
        history.Push(step(i));
    }
    EXPECT_EQ(history.Size(), FrameHistory::kMaxUndoSteps);
    EXPECT_EQ(history.Undo(), step(599));
    EXPECT_EQ(history.Undo(), step(598));
    std::optional<ScreenFrame> oldest;
    while (history.CanUndo()) {
        oldest = history.Undo();
    }
    EXPECT_EQ(oldest, step(600 - 512));
}

TEST(FrameEditTest, IntervalTextIsHeldToItsRange) {
    struct Case {
        std::string text;
        int interval;
    };
    const Case cases[] = {
        {"100", 100},
        {"  250 ", 250},
        {"\t1000\n", 1000},
        {"", kDefaultFrameInterval},
        {"   ", kDefaultFrameInterval},
        {"abc", kDefaultFrameInterval},
        {"12abc", kDefaultFrameInterval},
        {"-", kDefaultFrameInterval},
        {"45", 60},
        {"0", 60},
        {"-5", 60},
        {"60", 60},
        {"65535", 65535},
        {"65536", 65535},
        {"99999999999999999999999999", 65535},  // past every integer type
        {"-99999999999999999999999999", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(FrameIntervalFromText(c.text), c.interval);
    }
}

}  // namespace
}  // namespace m640::display
