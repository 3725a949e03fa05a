// The controls of the keyboard display's frames: a frame's thumbnail in the
// frame strip ("frame_option_" + k, an option of the strip's group), the
// strip that holds them ("screen_view_tab"), and the canvas of the editor
// window where cells are painted.
#pragma once

#include <QImage>
#include <QScrollArea>

#include <functional>
#include <optional>

#include "display/frame_edit.h"
#include "display/screen_frame.h"
#include "ui/toolkit/controls.h"

class QHBoxLayout;

namespace m640::ui {

// The picture of a frame as the display shows it: painted cells in their
// colour, empty ones in the background.
QImage FrameImage(const display::ScreenFrame& frame);

class CScreenViewControlUI : public tk::COptionUI {
  public:
    explicit CScreenViewControlUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("ScreenViewControl"); }
    void* GetInterface(const QString& name) override;
    void SetFrame(const display::ScreenFrame& frame);
    const QImage& Thumbnail() const { return image_; }
    // The number shown under the picture (frame k shows k + 1).
    void SetNumber(int number);

  protected:
    void PaintForeground(QPainter& painter) override;

  private:
    QImage image_;
    int number_ = 0;
};

// A row of frame thumbnails that scrolls sideways.
class CFrameStripUI : public tk::ControlWidget<QScrollArea> {
  public:
    explicit CFrameStripUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("FrameStrip"); }
    bool Add(tk::Control* child) override;
    int GetCount() const;
    CScreenViewControlUI* GetItemAt(int index) const;
    // Keeps the first `count` items; the rest are deleted.
    void Truncate(int count);

  private:
    QWidget* body_;
    QHBoxLayout* row_;
};

// The editor's grid of cells. What it shows and paints on belongs to its
// owner, which the callbacks reach; the canvas only maps the pointer to
// cells and draws.
class CScreenCanvasUI : public tk::ControlWidget<QWidget> {
  public:
    struct Callbacks {
        std::function<const display::ScreenFrame*()> frame;
        // A stroke begins at a cell, goes on to others, ends.
        std::function<void(display::CellPos)> begin;
        std::function<void(display::CellPos)> move;
        std::function<void()> end;
    };

    explicit CScreenCanvasUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("ScreenCanvas"); }
    void SetCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    void SetTool(display::Tool tool);
    // The side of a cell on screen now (at least 1).
    int CellSize() const;
    // Where the grid's top-left corner is: the grid is centred.
    QPoint Origin() const;
    bool Drawing() const { return drawing_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    std::optional<display::CellPos> CellUnder(const QPoint& point) const;
    void EndStroke();

    Callbacks callbacks_;
    bool drawing_ = false;
    std::optional<display::CellPos> last_;
};

}  // namespace m640::ui
