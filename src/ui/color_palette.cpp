#include "ui/color_palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace m640::ui {

CColorPaletteUI::CColorPaletteUI(QWidget* parent) : ControlWidget(parent) {
    setCursor(Qt::CrossCursor);
    setMinimumSize(40, 30);
}

void* CColorPaletteUI::GetInterface(const QString& name) {
    return name == QLatin1String("ColorPalette") ? this : ControlWidget::GetInterface(name);
}

QRect CColorPaletteUI::Field() const {
    return rect().adjusted(1, 1, -1, -1);
}

uint32_t CColorPaletteUI::ColorAt(const QPoint& p) const {
    const QRect f = Field();
    if (f.width() < 2 || f.height() < 2) {
        return colour_;
    }
    const int x = std::clamp(p.x(), f.left(), f.right()) - f.left();
    const int y = std::clamp(p.y(), f.top(), f.bottom()) - f.top();
    const double hue = double(x) / double(f.width() - 1) * 359.0;
    const double sat = 1.0 - double(y) / double(f.height() - 1);
    return QColor::fromHsvF(float(hue / 360.0), float(sat), 1.0f).rgba() | 0xFF000000u;
}

void CColorPaletteUI::resizeEvent(QResizeEvent* event) {
    field_ = QImage();
    SetSelectColor(colour_);
    ControlWidget::resizeEvent(event);
}

void CColorPaletteUI::SetSelectColor(uint32_t argb) {
    colour_ = argb | 0xFF000000u;
    const QColor c = QColor::fromRgb(colour_);
    const QRect f = Field();
    const float hue = std::max(0.0f, c.hsvHueF());  // grey has no hue: the left edge
    const float sat = c.hsvSaturationF();
    mark_ = QPoint(f.left() + int(hue * float(f.width() - 1) + 0.5f),
                   f.top() + int((1.0f - sat) * float(f.height() - 1) + 0.5f));
    update();
}

void CColorPaletteUI::paintEvent(QPaintEvent* /*event*/) {
    const QRect f = Field();
    if (field_.size() != f.size() && f.isValid()) {
        // Drawn once per size: the field never changes, only the mark moves.
        field_ = QImage(f.size(), QImage::Format_RGB32);
        for (int y = 0; y < f.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(field_.scanLine(y));
            for (int x = 0; x < f.width(); ++x) {
                line[x] = ColorAt(QPoint(f.left() + x, f.top() + y));
            }
        }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x3a, 0x3e, 0x47));
    p.drawImage(f.topLeft(), field_);
    if (!isEnabled()) {
        p.fillRect(f, QColor(23, 25, 29, 170));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 160), 3));
    p.drawEllipse(mark_, 5, 5);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(mark_, 5, 5);
}

void CColorPaletteUI::Pick(const QPoint& p) {
    const QRect f = Field();
    mark_ = QPoint(std::clamp(p.x(), f.left(), f.right()), std::clamp(p.y(), f.top(), f.bottom()));
    colour_ = ColorAt(mark_);
    update();
}

void CColorPaletteUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        Pick(event->position().toPoint());
    }
}

void CColorPaletteUI::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        Pick(event->position().toPoint());
    }
}

void CColorPaletteUI::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        Pick(event->position().toPoint());
        SendNotify(QStringLiteral("colorchanged"), quintptr(colour_));
    }
}

}  // namespace m640::ui
