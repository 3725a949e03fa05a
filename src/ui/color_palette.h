// A colour field to pick a colour from: hue runs across, saturation falls
// from top to bottom. By itself it picks at full value (the lights have
// their own brightness); with the attribute valuebar="true" a strip at its
// right picks the value too. A click or drag moves a mark; while dragging it
// raises "colorchanging", and letting go raises "colorchanged", each with
// the colour as 0xFFRRGGBB in wParam: one "colorchanged" per pick, so a drag
// does not send a stream of colours to a device.
#pragma once

#include <QImage>

#include "ui/toolkit/control.h"

namespace m640::ui {

class CColorPaletteUI : public tk::ControlWidget<QWidget> {
  public:
    explicit CColorPaletteUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("ColorPalette"); }
    void* GetInterface(const QString& name) override;
    bool SetAttribute(const QString& name, const QString& value) override;
    void SetValueBar(bool on);
    bool HasValueBar() const { return valueBar_; }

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
    enum class Drag { kNone, kField, kValue };
    QRect Field() const;
    QRect ValueStrip() const;
    QPoint Mark() const;
    void Pick(const QPoint& p);
    uint32_t Compose() const;

    QImage field_;  // at full value; a lower value darkens it when drawn
    uint32_t colour_ = 0xFFFF0000;
    // The mark's place: kept through colours that do not say it (grey has no
    // hue, black no saturation either).
    float hue_ = 0.0f;
    float sat_ = 1.0f;
    float val_ = 1.0f;
    bool valueBar_ = false;
    Drag drag_ = Drag::kNone;
};

}  // namespace m640::ui
