// The keyboard's list of display frames as the editor works on it: the
// frames, the selected one, the editor's frame limit, the undo history of
// the selected frame, and whether there are changes not yet saved.
// Plain C++: the keyboard page and the editor window show and change it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/frame_edit.h"
#include "display/screen_frame.h"

namespace m640::display {

// The editor holds 60 frames in its usual mode and 30 in the other.
inline constexpr size_t kFrameLimitLarge = 60;
inline constexpr size_t kFrameLimitSmall = 30;

class FrameSet {
  public:
    // One empty frame of width × height.
    FrameSet(int width = 0, int height = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The frames as loaded: each made width × height; at least one.
    void Reset(std::vector<ScreenFrame> frames);

    size_t Count() const { return frames_.size(); }
    size_t Selected() const { return selected_; }
    const ScreenFrame& Frame(size_t k) const { return frames_.at(k); }
    const std::vector<ScreenFrame>& Frames() const { return frames_; }
    const ScreenFrame& Editing() const { return frames_[selected_]; }

    // The editor mode of the mode choice: 0 holds kFrameLimitSmall frames,
    // any other kFrameLimitLarge. Frames past a smaller limit stay; only no
    // more can be added.
    void SetMode(int mode);
    int Mode() const { return mode_; }
    size_t Limit() const { return mode_ == 0 ? kFrameLimitSmall : kFrameLimitLarge; }
    size_t Room() const { return Count() >= Limit() ? 0 : Limit() - Count(); }

    // An empty frame at the end (white background); false at the limit.
    bool Add();
    // Removes the selected frame and selects the first; false when it is the
    // only one.
    bool Delete();
    // False, and nothing changes, for a frame that is not there. The undo
    // history starts again.
    bool Select(size_t k);

    // Changes to the selected frame, each undoable.
    void Clear();
    // Every cell of every frame empty; the undo history starts again.
    void ClearAll();
    // A stroke begins: the frame as it is goes into the undo history.
    void BeginStroke();
    // Paints on the selected frame (after BeginStroke); true when a cell
    // changed.
    bool Paint(CellPos at, int penSize, Tool tool);
    // The stroke is over: one that changed nothing leaves no undo step.
    void EndStroke();
    // A picture replaces the cells of the selected frame; its pen and
    // background colours stay.
    void Import(const ScreenFrame& picture);
    // Frames added at the end, each filled from a picture; false, and
    // nothing added, when they do not fit under the limit.
    bool Append(const std::vector<ScreenFrame>& pictures);
    void SetPen(Rgb pen);
    // Empty cells of the selected frame take the new background.
    void SetBackground(Rgb background);

    bool CanUndo() const { return history_.CanUndo(); }
    bool Undo();

    // Counts every change; what was saved is known by the count it had.
    uint64_t Generation() const { return generation_; }
    bool Unsaved() const { return savedGeneration_ != generation_; }
    void MarkSaved(uint64_t generation) {
        savedGeneration_ = std::max(savedGeneration_, generation);
    }

  private:
    void Changed() { ++generation_; }
    ScreenFrame Blank() const { return ScreenFrame(width_, height_); }

    int width_ = 0;
    int height_ = 0;
    std::vector<ScreenFrame> frames_;
    size_t selected_ = 0;
    int mode_ = 1;
    FrameHistory history_;
    uint64_t generation_ = 0;
    uint64_t savedGeneration_ = 0;
    uint64_t strokeGeneration_ = 0;
};

}  // namespace m640::display
