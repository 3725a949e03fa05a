// The keyboard's display page ("ScreenControlItem"): its frames as a strip
// of thumbnails, the editor window of the selected frame, and the saving of
// the frames. Every change is saved in the background once edits settle
// (a copy of the frames is written, so the window never waits), and at the
// latest when the page goes away: a painted frame is never lost.
#pragma once

#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <thread>

#include "display/frame_file.h"
#include "display/frame_set.h"
#include "ui/screen_wnd.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

class CFrameStripUI;

class CScreenControlUI : public tk::CContainerUI {
  public:
    // Edits settle this long before they are saved.
    static constexpr int kSaveDelayMs = 800;

    CScreenControlUI();
    ~CScreenControlUI() override;
    QString GetClass() const override { return QStringLiteral("ScreenControl"); }
    void* GetInterface(const QString& name) override;
    // Builds "XML\CustomControlXML\ScreenControl.xml" into the panel.
    void DoInit() override;

    // Reads the frames of the keyboard's folder for a display of width ×
    // height. Nothing happens when the panel holds that folder at that size
    // already; otherwise unsaved frames are saved first.
    display::LoadedFrames Start(const std::string& folder, int width, int height);
    bool IsStarted() const { return !folder_.empty(); }
    const std::string& Folder() const { return folder_; }

    display::FrameSet& Frames() { return frames_; }
    // After a change of the frames: the strip, the count and the editor
    // follow, and a save is due.
    void FramesChanged();
    // Frame k becomes the selected one, in the strip and in the editor.
    bool SelectFrame(size_t k);

    // The editor window of the selected frame, opened when needed.
    ScreenWnd* OpenEditor();
    ScreenWnd* Editor() const { return editor_.data(); }

    // Writes unsaved frames now (after a save that runs). False when they
    // could not be written.
    bool SaveNow();
    bool Saving() const { return saving_; }
    // Called with false when a background save failed (the frames stay
    // unsaved and are tried again with the next change).
    void SetSaveFailedHandler(std::function<void()> handler) { saveFailed_ = std::move(handler); }

  private:
    template <class T>
    T* Find(const char* name) const;
    void ShowFrames();
    void SaveInBackground();
    void SaveDone(uint64_t generation, bool ok);
    void JoinSaver();

    display::FrameSet frames_;
    std::string folder_;
    bool built_ = false;
    QTimer saveTimer_;
    std::thread saver_;
    bool saving_ = false;
    std::function<void()> saveFailed_;
    QPointer<ScreenWnd> editor_;
};

}  // namespace m640::ui
