// One frame of the keyboard's colour display as the editor keeps it: W × H
// cells, each with a colour and a painted flag (an empty cell shows the
// frame's background), and the frame's pen and background colours. Compact:
// four bytes a cell, so sixty frames of 240 × 135 take under 8 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace m640::display {

// The information block gives the display's size in one byte each.
inline constexpr int kMaxDisplaySide = 255;

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

struct Cell {
    Rgb colour;
    bool painted = false;
    friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenFrame {
  public:
    ScreenFrame() = default;
    // A frame of empty cells in the background colour; sides are held to
    // 0..kMaxDisplaySide.
    ScreenFrame(int width, int height, Rgb background = kWhite);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Outside the frame: an empty cell of the background colour.
    Cell At(int x, int y) const;
    // Outside the frame: nothing happens.
    void Set(int x, int y, const Cell& cell);
    // The colour a cell shows: its own when painted, else the background.
    Rgb Shown(int x, int y) const;

    // Every cell empty, in the background colour.
    void Clear();
    // A new background: empty cells take it, painted ones keep theirs.
    void SetBackground(Rgb background);

    Rgb pen = kBlack;
    Rgb background = kWhite;

    // The cells in row order, four bytes each: red, green, blue, painted.
    const std::vector<uint8_t>& Bytes() const { return cells_; }
    std::vector<uint8_t>& MutableBytes() { return cells_; }

    friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;

  private:
    size_t Index(int x, int y) const {
        return (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> cells_;
};

}  // namespace m640::display
