/*
 * Edits a list that holds one or more frames at all times, so selected_ stays a valid index.
 * Frames handed in pass through Fitted, which gives them the set's own size. Edits go through
 * Changed(), and Unsaved() compares that running count with the one last saved. The undo history
 * belongs to the selected frame, so it is emptied when another frame is selected or the list is
 * replaced. A stroke is BeginStroke, then Paint calls, then EndStroke.
 */
#include "display/frame_set.h"

#include <utility>

namespace m640::display {

namespace {

// A frame of another size is made width × height: what fits is kept.
ScreenFrame Fitted(const ScreenFrame& frame, int width, int height) {
    if (frame.Width() == width && frame.Height() == height) {
        return frame;
    }
    // Cells beyond the source stay empty in its background: a 100-wide frame made 240 wide gets
    // empty columns 100 to 239.
    ScreenFrame fitted(width, height, frame.background);
    fitted.pen = frame.pen;
    for (int y = 0; y < height && y < frame.Height(); ++y) {
        for (int x = 0; x < width && x < frame.Width(); ++x) {
            fitted.Set(x, y, frame.At(x, y));
        }
    }
    return fitted;
}

}  // namespace

FrameSet::FrameSet(int width, int height)
    : width_(width), height_(height), frames_{ScreenFrame(width, height)} {}

void FrameSet::Reset(std::vector<ScreenFrame> frames) {
    frames_.clear();
    for (const ScreenFrame& f : frames) {
        frames_.push_back(Fitted(f, width_, height_));
    }
    if (frames_.empty()) {
        frames_.push_back(Blank());
    }
    selected_ = 0;
    history_.Clear();
    Changed();
    // Taken after Changed(), or the fresh load would count as unsaved. The count runs on across
    // loads, so a late MarkSaved() with a count from the old frames cannot pass for these.
    savedGeneration_ = generation_;  // as on disk
}

void FrameSet::SetMode(int mode) {
    mode_ = mode == 0 ? 0 : 1;
}

bool FrameSet::Add() {
    if (Count() >= Limit()) {
        return false;
    }
    frames_.push_back(Blank());
    Changed();
    return true;
}

bool FrameSet::Delete() {
    if (frames_.size() <= 1 || selected_ >= frames_.size()) {
        return false;
    }
    frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(selected_));
    selected_ = 0;
    history_.Clear();
    Changed();
    return true;
}

bool FrameSet::Select(size_t k) {
    if (k >= frames_.size()) {
        return false;
    }
    selected_ = k;
    history_.Clear();
    return true;
}

void FrameSet::Clear() {
    history_.Push(frames_[selected_]);
    frames_[selected_].Clear();
    Changed();
}

void FrameSet::ClearAll() {
    for (ScreenFrame& f : frames_) {
        f.Clear();
    }
    history_.Clear();
    Changed();
}

void FrameSet::BeginStroke() {
    history_.Push(frames_[selected_]);
    strokeGeneration_ = generation_;
}

void FrameSet::EndStroke() {
    // Paint() raises the count only when a cell changed, so an equal count means the snapshot from
    // BeginStroke() has nothing to restore.
    if (generation_ == strokeGeneration_) {
        history_.DropNewest();
    }
}

bool FrameSet::Paint(CellPos at, int penSize, Tool tool) {
    if (!PaintSquare(frames_[selected_], at, penSize, tool)) {
        return false;
    }
    Changed();
    return true;
}

void FrameSet::Import(const ScreenFrame& picture) {
    ScreenFrame& target = frames_[selected_];
    history_.Push(target);
    ScreenFrame filled = Fitted(picture, width_, height_);
    filled.pen = target.pen;
    filled.background = target.background;
    target = std::move(filled);
    Changed();
}

bool FrameSet::Append(const std::vector<ScreenFrame>& pictures) {
    // Checked before anything is added: with 58 of 60 frames, three pictures are refused and none
    // goes in.
    if (pictures.size() > Room()) {
        return false;
    }
    for (const ScreenFrame& p : pictures) {
        ScreenFrame f = Fitted(p, width_, height_);
        f.pen = kBlack;
        f.background = kWhite;
        frames_.push_back(std::move(f));
    }
    if (!pictures.empty()) {
        Changed();
    }
    return true;
}

void FrameSet::SetPen(Rgb pen) {
    frames_[selected_].pen = pen;
    Changed();
}

void FrameSet::SetBackground(Rgb background) {
    frames_[selected_].SetBackground(background);
    Changed();
}

bool FrameSet::Undo() {
    std::optional<ScreenFrame> before = history_.Undo();
    if (!before) {
        return false;
    }
    // The whole frame is replaced, pen and background included, and the undo itself counts as a
    // change to save.
    frames_[selected_] = std::move(*before);
    Changed();
    return true;
}

}  // namespace m640::display
