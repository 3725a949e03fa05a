// A colour field to pick a lighting colour from: hue runs across, saturation
// falls from top to bottom, at full value (the lights have their own
// brightness). A click or drag moves the mark; letting go raises
// "colorchanged" with the colour as 0xFFRRGGBB in wParam, once per pick, so
// a drag does not send a stream of colours to the device.
#pragma once

#include <QImage>

#include "ui/toolkit/control.h"

namespace m640::ui {

class CColorPaletteUI : public tk::ControlWidget<QWidget> {
  public:
    explicit CColorPaletteUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("ColorPalette"); }
    void* GetInterface(const QString& name) override;

    // Shows `argb` as the selection (no notification); its mark sits at the
    // colour's hue and saturation.
    void SetSelectColor(uint32_t argb);
    uint32_t GetSelectColor() const { return colour_; }
    // The colour under a point of the field (clamped into it).
    uint32_t ColorAt(const QPoint& p) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRect Field() const;
    void Pick(const QPoint& p);

    QImage field_;
    uint32_t colour_ = 0xFFFF0000;
    QPoint mark_;
    bool dragging_ = false;
};

}  // namespace m640::ui
