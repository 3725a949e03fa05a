/*
 * Pure integer arithmetic for dragging, progress and panning: each function works only from its
 * arguments and keeps no state. A crop starts with InitialCrop and is then fed back through
 * PanCrop, which moves both axes independently by the same rule.
 */
#include "ui/controls/picture_geometry.h"

#include <algorithm>

namespace tk {

QRect SelectionRect(const QPoint& press, const QPoint& current) {
    const int left = std::min(press.x(), current.x());
    const int top = std::min(press.y(), current.y());
    const int right = std::max(press.x(), current.x());
    const int bottom = std::max(press.y(), current.y());
    return QRect(left, top, right - left, bottom - top);
}

bool SelectionCovers(const QRect& selection, const QRect& key) {
    return !selection.isEmpty() && !key.isEmpty() && selection.intersects(key);
}

int ProgressSweepDegrees(int value, int min, int max) {
    if (max == min) {
        return 0;
    }
    // Widened before subtracting, because the difference or its product with 360 can overflow int.
    // With value 1, min 0, max 3 the result is 360 / 3 = 120.
    const long long span = static_cast<long long>(max) - min;
    const long long degrees = (static_cast<long long>(value) - min) * 360 / span;
    return static_cast<int>(std::clamp<long long>(degrees, 0, 360));
}

CropRect InitialCrop(const QSize& control, const QSize& image) {
    return {0, 0, std::min(control.width(), image.width()),
            std::min(control.height(), image.height())};
}

namespace {

// Moves the span [low, high) by -delta, kept inside [0, limit) with its length.
void PanAxis(int& low, int& high, int delta, int limit) {
    const int length = high - low;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. Span
    // 10..110 with delta 30 and limit 200 clamps -20 to 0 and becomes 0..100.
    const int moved = std::clamp(low - delta, 0, std::max(0, limit - length));
    low = moved;
    high = moved + length;
}

}  // namespace

CropRect PanCrop(const CropRect& crop, int dx, int dy, const QSize& image) {
    CropRect out = crop;
    PanAxis(out.left, out.right, dx, image.width());
    PanAxis(out.top, out.bottom, dy, image.height());
    return out;
}

}  // namespace tk
