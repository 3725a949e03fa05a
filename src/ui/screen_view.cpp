/*
 * Turns frames into pictures and pointer movement into cells. FrameImage makes an image of one
 * pixel per cell, which the thumbnails and the canvas scale to their own size. The strip keeps its
 * thumbnails in a layout that ends in a stretch, so counting, adding and removing work around that
 * last item. The canvas asks for the frame through a callback whenever it needs it, and uses the
 * same CellSize and Origin for drawing and for the pointer, so a click lands on the cell seen
 * there.
 */
#include "ui/screen_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace m640::ui {

QImage FrameImage(const display::ScreenFrame& frame) {
    // At least 1 × 1, so a frame without cells gives one black pixel and not a null image.
    QImage image(std::max(frame.Width(), 1), std::max(frame.Height(), 1), QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < frame.Height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < frame.Width(); ++x) {
            const display::Rgb c = frame.Shown(x, y);
            line[x] = qRgb(c.red, c.green, c.blue);
        }
    }
    return image;
}

// ---- thumbnails ----

CScreenViewControlUI::CScreenViewControlUI(QWidget* parent) : COptionUI(parent) {
    SetGroup(QStringLiteral("screen_frames"));
    setCheckable(true);
}

void* CScreenViewControlUI::GetInterface(const QString& name) {
    if (name == QLatin1String("ScreenViewControl")) {
        // The pointer has to leave as this exact class, because CFrameStripUI::Add casts the void*
        // straight back to it.
        return this;
    }
    return COptionUI::GetInterface(name);
}

void CScreenViewControlUI::SetFrame(const display::ScreenFrame& frame) {
    image_ = FrameImage(frame);
    update();
}

void CScreenViewControlUI::PaintForeground(QPainter& painter) {
    COptionUI::PaintForeground(painter);
    if (image_.isNull()) {
        return;
    }
    // The picture fitted inside a margin, its proportions kept.
    const QRect inner = rect().adjusted(4, 4, -4, -18);
    // An item of 148 × 92 leaves 140 × 70 here, which a 64 × 32 frame fills exactly. A square
    // frame becomes 70 × 70, centred sideways and set against the top.
    QSize size = image_.size().scaled(inner.size(), Qt::KeepAspectRatio);
    const QRect target(inner.x() + (inner.width() - size.width()) / 2, inner.y(), size.width(),
                       size.height());
    painter.drawImage(target, image_);
    painter.setPen(QColor(0x50, 0x54, 0x5e));
    // drawRect draws its outline one pixel beyond the given width and height, hence the -1 to stay
    // on the picture.
    painter.drawRect(target.adjusted(0, 0, -1, -1));
    painter.setPen(isChecked() ? QColor(0xff, 0xff, 0xff) : QColor(0xaa, 0xb0, 0xbc));
    painter.drawText(QRect(0, height() - 18, width(), 16), Qt::AlignCenter,
                     QString::number(number_));
}

void CScreenViewControlUI::SetNumber(int number) {
    number_ = number;
    update();
}

// ---- the strip ----

CFrameStripUI::CFrameStripUI(QWidget* parent)
    : ControlWidget(parent), body_(new QWidget), row_(new QHBoxLayout(body_)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    // Takes up the spare width so that the thumbnails stay together at the left. It must remain
    // the last item, as GetCount and Add rely on it.
    row_->addStretch(1);
    body_->setObjectName(QStringLiteral("tk_strip_body"));
    setWidget(body_);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// A null child or one of another class is refused: the result is false and the child still belongs
// to the caller. An accepted one gets the strip's body as its parent, which then owns it.
bool CFrameStripUI::Add(tk::Control* child) {
    auto* item = child != nullptr
                     ? static_cast<CScreenViewControlUI*>(child->GetInterface("ScreenViewControl"))
                     : nullptr;
    if (item == nullptr) {
        return false;
    }
    row_->insertWidget(row_->count() - 1, item);
    return true;
}

int CFrameStripUI::GetCount() const {
    return row_->count() - 1;  // the stretch at the end
}

CScreenViewControlUI* CFrameStripUI::GetItemAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return dynamic_cast<CScreenViewControlUI*>(row_->itemAt(index)->widget());
}

void CFrameStripUI::Truncate(int count) {
    while (GetCount() > std::max(count, 0)) {
        // takeAt only hands over the layout's entry and leaves the widget alive under its parent,
        // so both are deleted here.
        QLayoutItem* item = row_->takeAt(GetCount() - 1);
        delete item->widget();
        delete item;
    }
}

// ---- the canvas ----

CScreenCanvasUI::CScreenCanvasUI(QWidget* parent) : ControlWidget(parent) {
    setMouseTracking(true);
    SetTool(display::Tool::kPen);
}

void CScreenCanvasUI::SetTool(display::Tool tool) {
    setCursor(tool == display::Tool::kEraser ? Qt::PointingHandCursor : Qt::CrossCursor);
}

int CScreenCanvasUI::CellSize() const {
    const display::ScreenFrame* frame = callbacks_.frame ? callbacks_.frame() : nullptr;
    if (frame == nullptr || frame->Width() <= 0 || frame->Height() <= 0) {
        return 1;
    }
    // The whole frame fits: by the height as the editor measures it, and
    // never wider than the canvas.
    return std::max(1, std::min(display::CellSizeFor(height(), frame->Height()),
                                display::CellSizeFor(width(), frame->Width())));
}

QPoint CScreenCanvasUI::Origin() const {
    const display::ScreenFrame* frame = callbacks_.frame ? callbacks_.frame() : nullptr;
    if (frame == nullptr) {
        return {};
    }
    const int s = CellSize();
    // A canvas 640 wide showing 64 cells of 8 pixels starts its grid at (640 - 512) / 2 = 64. A
    // grid larger than the canvas starts at 0, which keeps its top-left corner in view.
    return {std::max(0, (width() - s * frame->Width()) / 2),
            std::max(0, (height() - s * frame->Height()) / 2)};
}

std::optional<display::CellPos> CScreenCanvasUI::CellUnder(const QPoint& point) const {
    const display::ScreenFrame* frame = callbacks_.frame ? callbacks_.frame() : nullptr;
    if (frame == nullptr) {
        return std::nullopt;
    }
    const QPoint p = point - Origin();
    return display::CellAt(p.x(), p.y(), CellSize(), *frame);
}

void CScreenCanvasUI::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x17, 0x19, 0x1d));
    const display::ScreenFrame* frame = callbacks_.frame ? callbacks_.frame() : nullptr;
    if (frame == nullptr || frame->Width() <= 0 || frame->Height() <= 0) {
        return;
    }
    const int s = CellSize();
    painter.translate(Origin());
    const QRect area(0, 0, s * frame->Width(), s * frame->Height());
    // One cell a block of s × s screen pixels, with grid lines where the
    // cells are large enough to show them.
    painter.drawImage(area, FrameImage(*frame));
    if (s >= 4) {
        painter.setPen(QColor(0x32, 0x32, 0x32));
        // One line more than there are cells, so that the last column and row are closed too.
        for (int x = 0; x <= frame->Width(); ++x) {
            painter.drawLine(x * s, 0, x * s, area.height());
        }
        for (int y = 0; y <= frame->Height(); ++y) {
            painter.drawLine(0, y * s, area.width(), y * s);
        }
    }
}

void CScreenCanvasUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::optional<display::CellPos> cell = CellUnder(event->position().toPoint());
    if (!cell) {
        return;
    }
    // drawing_ and last_ are set together here and cleared together in EndStroke, which lets
    // mouseMoveEvent read *last_ without a test.
    drawing_ = true;
    last_ = cell;
    if (callbacks_.begin) {
        callbacks_.begin(*cell);
    }
    update();
}

void CScreenCanvasUI::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking delivers moves with no button held as well; only a stroke begun by a press on
    // the grid paints.
    if (!drawing_) {
        return;
    }
    const std::optional<display::CellPos> cell = CellUnder(event->position().toPoint());
    // last_ is kept while the pointer is off the grid, so coming back draws a line from the last
    // cell inside.
    if (!cell || cell == last_) {
        return;  // outside the grid, or the same cell again
    }
    // Every cell on the way from the last one: a quick hand leaves a line,
    // not dots.
    const display::CellPos from = *last_;
    const int dx = std::abs(cell->x - from.x), dy = std::abs(cell->y - from.y);
    const int steps = std::max(dx, dy);
    for (int i = 1; i <= steps; ++i) {
        // From (2, 1) to (6, 3) there are 4 steps: (3, 1), (4, 2), (5, 2), (6, 3). The starting
        // cell is left out because it was handled before, and the last step lands exactly on the
        // new cell.
        const display::CellPos step{from.x + (cell->x - from.x) * i / steps,
                                    from.y + (cell->y - from.y) * i / steps};
        if (callbacks_.move) {
            callbacks_.move(step);
        }
    }
    last_ = cell;
    update();
}

void CScreenCanvasUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        EndStroke();
    }
}

void CScreenCanvasUI::leaveEvent(QEvent* event) {
    EndStroke();
    ControlWidget::leaveEvent(event);
}

void CScreenCanvasUI::EndStroke() {
    // A release and a leave can both follow one stroke; the flag, cleared before the callback,
    // lets the stroke end once.
    if (!drawing_) {
        return;
    }
    drawing_ = false;
    last_.reset();
    if (callbacks_.end) {
        callbacks_.end();
    }
}

}  // namespace m640::ui
