/*
 * Edits frames that belong to another object and are reached through frames_. The canvas callbacks
 * paint into them with the current tool and pen size; a finished stroke, an undo, a clear or a new
 * colour then goes through Changed, which refreshes this window and tells the owner. Attach has to
 * come after the window is created, because it sets its callbacks on the canvas that InitWindow
 * looks up. Attach with null lets go of the frames.
 */
#include "ui/screen_wnd.h"

#include <QEvent>

#include "ui/color_select_wnd.h"
#include "ui/screen_view.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"

namespace m640::ui {

namespace {

QColor ColourOf(display::Rgb c) {
    return QColor(c.red, c.green, c.blue);
}

}  // namespace

tk::Control* ScreenWnd::CreateControl(const QString& tag) {
    if (tag.compare(QLatin1String("ScreenCanvas"), Qt::CaseInsensitive) == 0) {
        return new CScreenCanvasUI();
    }
    return nullptr;
}

void ScreenWnd::InitWindow() {
    canvas_ = Find<CScreenCanvasUI>(QStringLiteral("screen_canvas"));
}

void ScreenWnd::Attach(display::FrameSet* frames, std::function<void()> changed) {
    frames_ = frames;
    changed_ = std::move(changed);
    if (canvas_ != nullptr) {
        // The callbacks read frames_, tool_ and penSize_ when they run, so a new choice holds from
        // the next cell on. While frames_ is null the canvas gets no frame, finds no cell under
        // the pointer and begins no stroke.
        canvas_->SetCallbacks({
            .frame = [this]() -> const display::ScreenFrame* {
                return frames_ != nullptr ? &frames_->Editing() : nullptr;
            },
            .begin =
                [this](display::CellPos cell) {
                    frames_->BeginStroke();
                    frames_->Paint(cell, penSize_, tool_);
                },
            .move =
                [this](display::CellPos cell) {
                    if (tool_ != display::Tool::kFill) {  // a fill is one click
                        frames_->Paint(cell, penSize_, tool_);
                    }
                },
            .end =
                [this] {
                    frames_->EndStroke();
                    // Once for a stroke and not for each cell: the owner rebuilds its thumbnails
                    // and restarts its save timer on this call, while the canvas repaints itself
                    // as the stroke goes on.
                    Changed();
                },
        });
    }
    ShowFrame();
}

// Must not call Changed: the page answers changed_ with ShowFrame, and the two would call each
// other without end.
void ScreenWnd::ShowFrame() {
    if (frames_ == nullptr) {
        return;
    }
    const display::ScreenFrame& f = frames_->Editing();
    if (tk::Control* pen = FindControl(QStringLiteral("Pen_Color_Opation"))) {
        pen->SetBkColor(ColourOf(f.pen));
    }
    if (tk::Control* back = FindControl(QStringLiteral("Bkground_Color_Opation"))) {
        back->SetBkColor(ColourOf(f.background));
    }
    if (tk::Control* undo = FindControl(QStringLiteral("screen_undo_btn"))) {
        undo->SetEnabled(frames_->CanUndo());
    }
    if (tk::Control* status = FindControl(QStringLiteral("screen_status_label"))) {
        // Each arg fills the lowest marker left in the text, so the order counts: the second of 5
        // frames on a 64 × 32 display gives 2, 5, 64, 32.
        status->SetText(tk::ResourceManager::Instance()
                            .Text(QStringLiteral("screen_status_text"))
                            .arg(frames_->Selected() + 1)
                            .arg(frames_->Count())
                            .arg(f.Width())
                            .arg(f.Height()));
    }
    if (canvas_ != nullptr) {
        canvas_->update();
    }
}

void ScreenWnd::Changed() {
    ShowFrame();
    if (changed_) {
        changed_();
    }
}

void ScreenWnd::ChooseColour(bool pen) {
    const display::ScreenFrame& f = frames_->Editing();
    const display::Rgb now = pen ? f.pen : f.background;
    // Red 0x12, green 0x34 and blue 0x56 go in as 0xFF123456. On the way back each cast to uint8_t
    // keeps just the low byte after the shift, so the alpha part drops out.
    const ColourChoice choice = ShowColourDialog(
        this, 0xFF000000u | uint32_t{now.red} << 16 | uint32_t{now.green} << 8 | now.blue);
    if (!choice.accepted) {
        return;
    }
    const display::Rgb c{static_cast<uint8_t>(choice.colour >> 16),
                         static_cast<uint8_t>(choice.colour >> 8),
                         static_cast<uint8_t>(choice.colour)};
    if (pen) {
        frames_->SetPen(c);
    } else {
        frames_->SetBackground(c);
    }
    Changed();
}

void ScreenWnd::Notify(tk::TNotifyUI& msg) {
    // Past this test frames_ is set, so ChooseColour and the branches below use it without asking
    // again.
    if (msg.sender == nullptr || frames_ == nullptr) {
        WindowImplBase::Notify(msg);
        return;
    }
    const QString name = msg.sender->GetName();
    if (msg.type == QLatin1String("itemselect")) {
        auto* combo = dynamic_cast<tk::CComboUI*>(msg.sender);
        const int index = combo != nullptr ? combo->GetCurSel() : 0;
        if (name == QLatin1String("Screen_tool_combo_Select")) {
            tool_ = index == 0   ? display::Tool::kPen
                    : index == 1 ? display::Tool::kEraser
                                 : display::Tool::kFill;
            if (canvas_ != nullptr) {
                canvas_->SetTool(tool_);
            }
        } else if (name == QLatin1String("Pixel_size_combo_Select")) {
            // Index 0 is a pen of one cell. An index of -1 also gives 1, and one above 4 gives 5.
            penSize_ = std::clamp(index + 1, 1, 5);
        }
        return;
    }
    if (msg.type != QLatin1String("click")) {
        WindowImplBase::Notify(msg);
        return;
    }
    if (name == QLatin1String("Pen_Color_Opation") ||
        name == QLatin1String("Bkground_Color_Opation")) {
        ChooseColour(name == QLatin1String("Pen_Color_Opation"));
    } else if (name == QLatin1String("screen_undo_btn")) {
        // When nothing was undone, nothing is redrawn and the owner is not told, so no save is
        // started.
        if (frames_->Undo()) {
            Changed();
        }
    } else if (name == QLatin1String("screen_clear_btn")) {
        frames_->Clear();
        Changed();
    } else {
        WindowImplBase::Notify(msg);
    }
}

void ScreenWnd::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // Follows the window's real state and not a click on the buttons, so they also swap when
        // the desktop maximises or restores the window.
        const bool maximised = isMaximized();
        if (tk::Control* max = FindControl(QStringLiteral("maxbtn"))) {
            max->SetVisible(!maximised);
        }
        if (tk::Control* restore = FindControl(QStringLiteral("restorebtn"))) {
            restore->SetVisible(maximised);
        }
    }
    WindowImplBase::changeEvent(event);
}

}  // namespace m640::ui
