// The frame list as the editor changes it: the limits of each mode, delete
// and select, undo of strokes, clears and imports, and what counts as saved.
#include "display/frame_set.h"

#include <gtest/gtest.h>

namespace m640::display {
namespace {

constexpr Rgb kRed{255, 0, 0};

// A new set starts with the larger limit: nothing calls SetMode before Add fills it to
// kFrameLimitLarge. The limit is checked when frames are added, so a list already longer than the
// limit of mode 0 stays whole.
TEST(FrameSet, TheModeLimitsAddingButKeepsFramesPastIt) {
    FrameSet set(4, 3);
    EXPECT_EQ(set.Count(), 1u);
    while (set.Add()) {
    }
    EXPECT_EQ(set.Count(), kFrameLimitLarge);
    set.Reset(std::vector<ScreenFrame>(40, ScreenFrame(4, 3)));
    set.SetMode(0);
    EXPECT_EQ(set.Count(), 40u) << "switching the mode keeps every frame";
    EXPECT_FALSE(set.Add());
    // With 40 frames past the limit the room is held at zero; a plain unsigned subtraction would
    // wrap to a huge number.
    EXPECT_EQ(set.Room(), 0u);
    EXPECT_FALSE(set.Append({ScreenFrame(4, 3)}));
    set.SetMode(1);
    // 40 + 20 frames land exactly on the larger limit, so the whole batch goes in and a single
    // frame more is refused.
    EXPECT_TRUE(set.Append(std::vector<ScreenFrame>(20, ScreenFrame(4, 3))));
    EXPECT_FALSE(set.Append({ScreenFrame(4, 3)}));
    EXPECT_EQ(set.Count(), kFrameLimitLarge);
}

TEST(FrameSet, DeleteKeepsOneFrameAndSelectsTheFirst) {
    FrameSet set(2, 2);
    EXPECT_FALSE(set.Delete()) << "the only frame";
    ASSERT_TRUE(set.Add());
    ASSERT_TRUE(set.Add());
    // Of frames 0, 1 and 2 the last is painted and the middle one deleted, so the painted frame
    // must move from index 2 to index 1.
    ASSERT_TRUE(set.Select(2));
    set.BeginStroke();
    set.Paint({0, 0}, 1, Tool::kPen);
    const ScreenFrame painted = set.Editing();
    ASSERT_TRUE(set.Select(1));
    EXPECT_TRUE(set.Delete());
    EXPECT_EQ(set.Count(), 2u);
    EXPECT_EQ(set.Selected(), 0u);
    EXPECT_EQ(set.Frame(1), painted);
    // Two frames are left, so index 2 is one past the end; the refused call leaves the selection
    // where it was.
    EXPECT_FALSE(set.Select(2));
    EXPECT_EQ(set.Selected(), 0u);
}

TEST(FrameSet, StrokesClearsAndImportsUndoInTurn) {
    FrameSet set(3, 3);
    set.SetPen(kRed);
    const ScreenFrame blank = set.Editing();
    set.BeginStroke();
    // Both Paint calls follow one BeginStroke, so they form one step and a single Undo takes back
    // both.
    EXPECT_TRUE(set.Paint({1, 1}, 1, Tool::kPen));
    EXPECT_TRUE(set.Paint({2, 2}, 3, Tool::kPen));  // only the corner is inside
    const ScreenFrame stroke = set.Editing();
    EXPECT_EQ(stroke.At(1, 1), (Cell{kRed, true}));
    set.Clear();
    ScreenFrame picture(3, 3);
    picture.Set(0, 0, {{1, 2, 3}, true});
    set.Import(picture);
    EXPECT_EQ(set.Editing().At(0, 0), (Cell{{1, 2, 3}, true}));
    EXPECT_EQ(set.Editing().pen, kRed) << "an import keeps the frame's colours";

    ASSERT_TRUE(set.Undo());  // the import
    EXPECT_FALSE(set.Editing().At(1, 1).painted);
    ASSERT_TRUE(set.Undo());  // the clear
    EXPECT_EQ(set.Editing(), stroke);
    ASSERT_TRUE(set.Undo());  // the stroke
    EXPECT_EQ(set.Editing().Bytes(), blank.Bytes());
    // The stroke, the clear and the import made three steps; SetPen added none, so a fourth Undo
    // has nothing to take.
    EXPECT_FALSE(set.Undo());
    // A stroke that changed nothing leaves nothing to undo.
    set.BeginStroke();
    // The undos left the frame blank, and erasing an unpainted cell changes nothing.
    EXPECT_FALSE(set.Paint({0, 0}, 1, Tool::kEraser));
    set.EndStroke();
    EXPECT_FALSE(set.CanUndo());
    // Another frame starts its own history.
    set.BeginStroke();
    ASSERT_TRUE(set.Add());
    ASSERT_TRUE(set.Select(1));
    EXPECT_FALSE(set.CanUndo());
}

TEST(FrameSet, ChangesAreUnsavedUntilTheirGenerationIsSaved) {
    FrameSet set(2, 2);
    set.Reset({ScreenFrame(2, 2)});
    EXPECT_FALSE(set.Unsaved()) << "as loaded";
    set.BeginStroke();
    set.Paint({0, 0}, 1, Tool::kPen);
    // The generation is taken when the save starts. Marking the current one at its end would count
    // the second stroke as saved although the file lacks it.
    const uint64_t saving = set.Generation();
    set.BeginStroke();
    set.Paint({1, 1}, 1, Tool::kPen);  // while the save runs
    set.MarkSaved(saving);
    EXPECT_TRUE(set.Unsaved()) << "the second stroke was not in the save";
    set.MarkSaved(set.Generation());
    EXPECT_FALSE(set.Unsaved());
    // The cell already has the pen's colour, so the generation stays and the set still counts as
    // saved.
    EXPECT_FALSE(set.Paint({1, 1}, 1, Tool::kPen)) << "nothing changed";
    EXPECT_FALSE(set.Unsaved());
}

TEST(FrameSet, LoadedFramesOfAnotherSizeAreFitted) {
    FrameSet set(3, 2);
    ScreenFrame wide(5, 1);
    // Column 2 is the last one inside the 3 × 2 set; column 4 lies beyond its right edge.
    wide.Set(2, 0, {kRed, true});
    wide.Set(4, 0, {kRed, true});
    set.Reset({wide, ScreenFrame()});
    ASSERT_EQ(set.Count(), 2u);
    EXPECT_EQ(set.Frame(0).Width(), 3);
    EXPECT_EQ(set.Frame(0).Height(), 2);
    EXPECT_TRUE(set.Frame(0).At(2, 0).painted);
    EXPECT_EQ(set.Frame(1).Width(), 3);
    // An empty list still leaves one frame, as after construction, so there is one to edit.
    set.Reset({});
    EXPECT_EQ(set.Count(), 1u);
}

}  // namespace
}  // namespace m640::display
