// The display frame editor window: the selected frame's cells as a grid,
// painted with the pen or the eraser in squares of one to five cells, the
// pen and background colours chosen in the colour window, undo and clear.
// It edits the frame list of the keyboard's display page; the page hears of
// every change and saves it.
#pragma once

#include <functional>

#include "display/frame_set.h"
#include "ui/toolkit/window.h"

namespace m640::ui {

class CScreenCanvasUI;

class ScreenWnd : public tk::WindowImplBase {
  public:
    QString GetSkinFile() const override { return QStringLiteral("XML/screen.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("ScreenWnd"); }
    tk::Control* CreateControl(const QString& tag) override;
    void InitWindow() override;
    void Notify(tk::TNotifyUI& msg) override;

    // The frames edited and what to call after each change (a stroke that
    // ended, a clear, an undo, a colour). Shows the selected frame.
    void Attach(display::FrameSet* frames, std::function<void()> changed);
    // The selected frame changed, or was changed elsewhere: shown again, the
    // colours and the undo button follow.
    void ShowFrame();

    display::Tool Tool() const { return tool_; }
    int PenSize() const { return penSize_; }
    CScreenCanvasUI* Canvas() const { return canvas_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void Changed();
    void ChooseColour(bool pen);

    display::FrameSet* frames_ = nullptr;
    std::function<void()> changed_;
    CScreenCanvasUI* canvas_ = nullptr;
    display::Tool tool_ = display::Tool::kPen;
    int penSize_ = 1;
};

}  // namespace m640::ui
