// Geometry of the device picture controls, free of widgets.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tk {

// The rectangle spanned by the press point and the current point (left/top the smaller
// coordinates); its right and bottom edges are exclusive, so a drag back to the start is empty.
QRect SelectionRect(const QPoint& press, const QPoint& current);

// Whether a key's rectangle is covered by a selection: the intersection must be non-empty
// (touching an edge is not enough).
bool SelectionCovers(const QRect& selection, const QRect& key);

// Degrees of the value sector of a circular progress: (value - min) / (max - min) * 360,
// truncated, limited to 0..360; 0 when max equals min.
int ProgressSweepDegrees(int value, int min, int max);

// A crop rectangle of an image, in left/top/right/bottom pixels (right and bottom exclusive).
struct CropRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const CropRect&) const = default;
};

// The first crop of a picture in a control: the control's size, no larger than the image.
CropRect InitialCrop(const QSize& control, const QSize& image);

// Pans the crop like a hand tool: it moves against the pointer by (dx, dy) and never leaves the
// image.
CropRect PanCrop(const CropRect& crop, int dx, int dy, const QSize& image);

}  // namespace tk
