/*
 * Maps pointer positions to cells, paints or fills cells of a frame, keeps earlier frames for undo
 * and parses the typed frame interval. The painting functions report whether a cell really
 * changed, and FrameHistory stores whole copies of frames, so undoing is just taking back the
 * newest copy.
 */
#include "display/frame_edit.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace m640::display {

int CellSizeFor(int clientHeight, int rows) {
    if (rows <= 0) {
        return 1;
    }
    // Division rounds down so that all rows fit: 500 pixels over 64 rows gives 7, with 52 pixels
    // left over.
    return std::max(clientHeight / rows, 1);
}

std::optional<CellPos> CellAt(int px, int py, int cellSize, const ScreenFrame& frame) {
    // Must come before the division, which rounds towards zero: -3 / 8 is 0 and would hit the
    // first cell.
    if (px < 0 || py < 0) {
        return std::nullopt;
    }
    const int size = std::max(cellSize, 1);
    const CellPos cell{px / size, py / size};
    if (!frame.Contains(cell.x, cell.y)) {
        return std::nullopt;
    }
    return cell;
}

bool FloodFill(ScreenFrame& frame, CellPos at) {
    if (!frame.Contains(at.x, at.y)) {
        return false;
    }
    // Taken before anything is painted, because the starting cell is changed first and every
    // neighbour is compared with its old colour.
    const Rgb from = frame.Shown(at.x, at.y);
    const Cell fill{frame.pen, true};
    if (frame.At(at.x, at.y) == fill) {
        return false;
    }
    // Cells are marked as they are queued, so each is taken once; no
    // recursion, whatever the area's size.
    std::vector<uint8_t> seen(static_cast<size_t>(frame.Width()) * frame.Height(), 0);
    std::vector<CellPos> queue{at};
    seen[static_cast<size_t>(at.y) * frame.Width() + at.x] = 1;
    bool changed = false;
    while (!queue.empty()) {
        const CellPos c = queue.back();
        queue.pop_back();
        // A cell can already equal the fill while the start only shows the same colour unpainted.
        // It is passed through but does not count as a change.
        if (frame.At(c.x, c.y) != fill) {
            frame.Set(c.x, c.y, fill);
            changed = true;
        }
        for (const CellPos n : {CellPos{c.x - 1, c.y}, CellPos{c.x + 1, c.y}, CellPos{c.x, c.y - 1},
                                CellPos{c.x, c.y + 1}}) {
            if (!frame.Contains(n.x, n.y)) {
                continue;
            }
            uint8_t& mark = seen[static_cast<size_t>(n.y) * frame.Width() + n.x];
            if (mark == 0 && frame.Shown(n.x, n.y) == from) {
                mark = 1;
                queue.push_back(n);
            }
        }
    }
    return changed;
}

bool PaintSquare(ScreenFrame& frame, CellPos at, int penSize, Tool tool) {
    if (tool == Tool::kFill) {
        return FloodFill(frame, at);
    }
    const Cell stroke = tool == Tool::kPen ? Cell{frame.pen, true} : Cell{frame.background, false};
    // Held to the frame in 64 bits: a square reaching past the frame (or an
    // absurd pen size) only covers the cells it shares with it.
    const long long side = std::max(penSize, 1);
    // Left and top are inclusive, right and bottom exclusive: at.x = -2 with side 5 covers columns
    // 0 to 2. A square wholly outside gives an empty range and no change.
    const int left = static_cast<int>(std::max<long long>(at.x, 0));
    const int top = static_cast<int>(std::max<long long>(at.y, 0));
    const int right = static_cast<int>(std::min<long long>(at.x + side, frame.Width()));
    const int bottom = static_cast<int>(std::min<long long>(at.y + side, frame.Height()));
    bool changed = false;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (frame.At(x, y) != stroke) {
                frame.Set(x, y, stroke);
                changed = true;
            }
        }
    }
    return changed;
}

void FrameHistory::Push(const ScreenFrame& before) {
    steps_.push_back(before);
    while (steps_.size() > kMaxUndoSteps) {
        steps_.pop_front();
    }
}

std::optional<ScreenFrame> FrameHistory::Undo() {
    if (steps_.empty()) {
        return std::nullopt;
    }
    // The frame is moved out before pop_back destroys the emptied element.
    std::optional<ScreenFrame> before(std::move(steps_.back()));
    steps_.pop_back();
    return before;
}

// Surrounding spaces and one sign are accepted: " +250 " gives 250, while "12a" or a lone "-"
// gives the default.
int FrameIntervalFromText(std::string_view text) {
    // The cast matters because isspace is undefined for negative char values other than EOF.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return kDefaultFrameInterval;
    }
    // Any number with a minus sign, even "-0", becomes the minimum.
    if (negative) {
        return kMinFrameInterval;
    }
    // Digit by digit, stopping above the maximum: any longer number is held
    // to it without overflowing.
    long long value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        if (value > kMaxFrameInterval) {
            return kMaxFrameInterval;
        }
    }
    // The value is at most kMaxFrameInterval here, so the cast cannot overflow; the clamp only
    // lifts small values, such as 20 to 60.
    return std::clamp(static_cast<int>(value), kMinFrameInterval, kMaxFrameInterval);
}

}  // namespace m640::display
