/*
 * Keeps a frame's cells in one byte buffer, four bytes a cell. At and Set check the position
 * before indexing, while Clear and SetBackground walk the bytes directly and write the background
 * colour into unpainted cells.
 */
#include "display/screen_frame.h"

#include <algorithm>

namespace m640::display {

// The sides are clamped before they size the buffer: 300 × -5 becomes 255 × 0 with no cells.
ScreenFrame::ScreenFrame(int width, int height, Rgb back)
    : background(back),
      width_(std::clamp(width, 0, kMaxDisplaySide)),
      height_(std::clamp(height, 0, kMaxDisplaySide)),
      cells_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) {
    Clear();
}

Cell ScreenFrame::At(int x, int y) const {
    if (!Contains(x, y)) {
        return {background, false};
    }
    const uint8_t* c = cells_.data() + Index(x, y);
    return {{c[0], c[1], c[2]}, c[3] != 0};
}

void ScreenFrame::Set(int x, int y, const Cell& cell) {
    if (!Contains(x, y)) {
        return;
    }
    uint8_t* c = cells_.data() + Index(x, y);
    c[0] = cell.colour.red;
    c[1] = cell.colour.green;
    c[2] = cell.colour.blue;
    c[3] = cell.painted ? 1 : 0;
}

Rgb ScreenFrame::Shown(int x, int y) const {
    const Cell c = At(x, y);
    return c.painted ? c.colour : background;
}

void ScreenFrame::Clear() {
    for (size_t i = 0; i < cells_.size(); i += 4) {
        cells_[i] = background.red;
        cells_[i + 1] = background.green;
        cells_[i + 2] = background.blue;
        cells_[i + 3] = 0;
    }
}

void ScreenFrame::SetBackground(Rgb back) {
    background = back;
    for (size_t i = 0; i < cells_.size(); i += 4) {
        // The flag decides, not the colour: a cell painted white on white stays white when the
        // background turns black.
        if (cells_[i + 3] == 0) {
            cells_[i] = back.red;
            cells_[i + 1] = back.green;
            cells_[i + 2] = back.blue;
        }
    }
}

}  // namespace m640::display
