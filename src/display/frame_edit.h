// Painting on a frame in the editor: which cell the pointer is on, the
// square a pen or eraser stroke covers, the undo history of a frame, and
// the frame interval as typed.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "display/screen_frame.h"

namespace m640::display {

enum class Tool : int { kEraser = 0, kPen = 1, kFill = 2 };

struct CellPos {
    int x = 0;
    int y = 0;
    friend bool operator==(const CellPos&, const CellPos&) = default;
};

// The side of a cell on screen: the client height shared by the rows, at
// least 1 (a window shorter than its rows, or a frame without rows).
int CellSizeFor(int clientHeight, int rows);

// The cell under a point of the editor's client area; none outside the
// frame (a negative point, or one right of or below the last cell).
std::optional<CellPos> CellAt(int px, int py, int cellSize, const ScreenFrame& frame);

// A stroke of the pen (the pen colour, painted) or the eraser (empty, the
// background colour) over the penSize × penSize square whose top-left cell
// is `at`; only cells inside the frame change. The fill tool fills from
// `at` (FloodFill). True when a cell changed.
bool PaintSquare(ScreenFrame& frame, CellPos at, int penSize, Tool tool);

// Fills the area around `at` with the pen colour: every cell reached
// through sides from `at` that shows the same colour as `at` does becomes
// painted. True when a cell changed.
bool FloodFill(ScreenFrame& frame, CellPos at);

// The undo history of the frame in the editor: the frame as it was before
// each change (a stroke, a clear, an import), newest last, at most
// kMaxUndoSteps (the oldest goes first).
class FrameHistory {
  public:
    static constexpr size_t kMaxUndoSteps = 512;

    void Clear() { steps_.clear(); }
    // Call before a change with the frame as it still is.
    void Push(const ScreenFrame& before);
    bool CanUndo() const { return !steps_.empty(); }
    // The frame before the latest change, removed from the history; none
    // when there is nothing to undo.
    std::optional<ScreenFrame> Undo();
    // Forgets the newest step (a change that changed nothing).
    void DropNewest() {
        if (!steps_.empty()) {
            steps_.pop_back();
        }
    }
    size_t Size() const { return steps_.size(); }

  private:
    std::deque<ScreenFrame> steps_;
};

inline constexpr int kMinFrameInterval = 60;
inline constexpr int kMaxFrameInterval = 65535;
inline constexpr int kDefaultFrameInterval = 100;

// The frame interval in milliseconds as typed in its edit: empty (or no
// number at all) is kDefaultFrameInterval, and the value is held to
// kMinFrameInterval..kMaxFrameInterval.
int FrameIntervalFromText(std::string_view text);

}  // namespace m640::display
