/*
 * Draws a field of hue against saturation and turns mouse positions on it into an opaque colour.
 * The mark's place is held as the fractions hue_, sat_ and val_, with colour_ as the packed
 * result: SetSelectColor works from the colour to the fractions, Pick from a point to the
 * fractions and on through Compose to the colour. The field's image is cached in field_ until its
 * size or the strip changes. A press sets drag_ before it calls Pick, which reads it to tell the
 * field from the strip.
 */
#include "ui/color_palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace m640::ui {

namespace {

constexpr int kStripWidth = 18;
constexpr int kStripGap = 10;

}  // namespace

CColorPaletteUI::CColorPaletteUI(QWidget* parent) : ControlWidget(parent) {
    setCursor(Qt::CrossCursor);
    setMinimumSize(40, 30);
}

void* CColorPaletteUI::GetInterface(const QString& name) {
    return name == QLatin1String("ColorPalette") ? this : ControlWidget::GetInterface(name);
}

bool CColorPaletteUI::SetAttribute(const QString& name, const QString& value) {
    if (name == QLatin1String("valuebar")) {
        SetValueBar(tk::ParseBool(value));
        return true;
    }
    return ControlWidget::SetAttribute(name, value);
}

void CColorPaletteUI::SetValueBar(bool on) {
    valueBar_ = on;
    if (!on) {
        // Without the strip SetSelectColor leaves val_ alone, so it has to be put back to full
        // here or the field would stay darkened.
        val_ = 1.0f;
    }
    field_ = QImage();
    SetSelectColor(colour_);
}

QRect CColorPaletteUI::Field() const {
    QRect f = rect().adjusted(1, 1, -1, -1);
    if (valueBar_) {
        // In a widget 200 wide this leaves the field columns 1 to 170, then a gap of ten and the
        // strip on 181 to 198.
        f.setRight(f.right() - kStripWidth - kStripGap);
    }
    return f;
}

QRect CColorPaletteUI::ValueStrip() const {
    if (!valueBar_) {
        return {};
    }
    const QRect all = rect().adjusted(1, 1, -1, -1);
    return QRect(all.right() - kStripWidth + 1, all.top(), kStripWidth, all.height());
}

QPoint CColorPaletteUI::Mark() const {
    const QRect f = Field();
    return QPoint(f.left() + int(hue_ * float(f.width() - 1) + 0.5f),
                  f.top() + int((1.0f - sat_) * float(f.height() - 1) + 0.5f));
}

// The fraction is scaled to stop at 359 degrees: a hue of a full 360 would be red again at the
// right edge.
uint32_t CColorPaletteUI::Compose() const {
    return QColor::fromHsvF(std::clamp(hue_, 0.0f, 1.0f) * 359.0f / 360.0f, sat_, val_).rgba() |
           0xFF000000u;
}

uint32_t CColorPaletteUI::ColorAt(const QPoint& p) const {
    const QRect f = Field();
    // The divisions below need at least two pixels each way; a smaller field answers with the
    // current selection.
    if (f.width() < 2 || f.height() < 2) {
        return colour_;
    }
    const int x = std::clamp(p.x(), f.left(), f.right()) - f.left();
    const int y = std::clamp(p.y(), f.top(), f.bottom()) - f.top();
    const double hue = double(x) / double(f.width() - 1) * 359.0;
    const double sat = 1.0 - double(y) / double(f.height() - 1);
    return QColor::fromHsvF(float(hue / 360.0), float(sat), val_).rgba() | 0xFF000000u;
}

void CColorPaletteUI::resizeEvent(QResizeEvent* event) {
    field_ = QImage();
    ControlWidget::resizeEvent(event);
}

void CColorPaletteUI::SetSelectColor(uint32_t argb) {
    colour_ = argb | 0xFF000000u;
    const QColor c = QColor::fromRgb(colour_);
    if (c.hsvHueF() >= 0.0f) {
        // Undoes the scaling in Compose. A hue past 359 degrees, such as that of 0xFFFF0001, comes
        // out just over 1, which Compose clamps.
        hue_ = c.hsvHueF() * 360.0f / 359.0f;
    }
    if (c.valueF() > 0.0f) {
        sat_ = c.hsvSaturationF();
    }
    if (valueBar_) {
        val_ = c.valueF();
    }
    update();
}

void CColorPaletteUI::paintEvent(QPaintEvent* /*event*/) {
    const QRect f = Field();
    if (field_.size() != f.size() && f.isValid()) {
        // Drawn once per size at full value: the value only darkens it.
        const float keep = val_;
        // ColorAt reads val_, so it is lent full value while the image fills and gets its own back
        // after.
        val_ = 1.0f;
        field_ = QImage(f.size(), QImage::Format_RGB32);
        for (int y = 0; y < f.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(field_.scanLine(y));
            for (int x = 0; x < f.width(); ++x) {
                line[x] = ColorAt(QPoint(f.left() + x, f.top() + y));
            }
        }
        val_ = keep;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x3a, 0x3e, 0x47));
    if (valueBar_) {
        p.fillRect(QRect(f.right() + 1, 0, kStripGap + 1, height()), QColor(0x23, 0x26, 0x2c));
    }
    p.drawImage(f.topLeft(), field_);
    if (val_ < 1.0f) {
        // Black at opacity 1 - val_ multiplies each channel by val_, as a lower HSV value does: at
        // 0.25 the alpha is 191 and a channel of 255 shows as 64.
        p.fillRect(f, QColor(0, 0, 0, int((1.0f - val_) * 255.0f + 0.5f)));
    }
    if (valueBar_) {
        const QRect s = ValueStrip();
        QLinearGradient g(s.topLeft(), s.bottomLeft());
        g.setColorAt(0.0,
                     QColor::fromHsvF(std::clamp(hue_, 0.0f, 1.0f) * 359.0f / 360.0f, sat_, 1.0f));
        g.setColorAt(1.0, Qt::black);
        p.fillRect(s, g);
        const int y = s.top() + int((1.0f - val_) * float(s.height() - 1) + 0.5f);
        p.setPen(QPen(QColor(0, 0, 0, 160), 3));
        p.drawLine(s.left() - 3, y, s.right() + 3, y);
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(s.left() - 3, y, s.right() + 3, y);
    }
    if (!isEnabled()) {
        // Laid down before the mark, so a disabled palette dims but its mark does not.
        p.fillRect(rect(), QColor(23, 25, 29, 170));
    }
    const QPoint mark = Mark();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 160), 3));
    p.drawEllipse(mark, 5, 5);
    p.setPen(QPen(Qt::white, 1.5));
    p.drawEllipse(mark, 5, 5);
}

void CColorPaletteUI::Pick(const QPoint& p) {
    if (drag_ == Drag::kValue) {
        const QRect s = ValueStrip();
        const int y = std::clamp(p.y(), s.top(), s.bottom()) - s.top();
        val_ = 1.0f - float(y) / float(std::max(1, s.height() - 1));
    } else {
        const QRect f = Field();
        const int x = std::clamp(p.x(), f.left(), f.right()) - f.left();
        const int y = std::clamp(p.y(), f.top(), f.bottom()) - f.top();
        hue_ = float(x) / float(std::max(1, f.width() - 1));
        sat_ = 1.0f - float(y) / float(std::max(1, f.height() - 1));
    }
    colour_ = Compose();
    update();
}

void CColorPaletteUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        // The gap counts as the strip, since whatever lies right of the field picks the value.
        drag_ = valueBar_ && at.x() > Field().right() ? Drag::kValue : Drag::kField;
        Pick(at);
        SendNotify(QStringLiteral("colorchanging"), quintptr(colour_));
    }
}

void CColorPaletteUI::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ != Drag::kNone) {
        Pick(event->position().toPoint());
        SendNotify(QStringLiteral("colorchanging"), quintptr(colour_));
    }
}

void CColorPaletteUI::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ != Drag::kNone && event->button() == Qt::LeftButton) {
        // Pick comes before drag_ is cleared: with kNone it would take a release on the strip as a
        // pick in the field.
        Pick(event->position().toPoint());
        drag_ = Drag::kNone;
        SendNotify(QStringLiteral("colorchanged"), quintptr(colour_));
    }
}

}  // namespace m640::ui
