/*
 * Keeps the panel, its thumbnail strip, the editor window and the saved folder in step with one
 * shared FrameSet. Start loads that set; later changes end in FramesChanged, which redraws strip
 * and editor and restarts the save timer while something is unsaved. When the timer fires, a
 * thread writes a copy of the frames and posts its result back to the panel's thread, where
 * SaveDone marks that generation as saved. The set and the flags are touched on the panel's
 * thread; the worker writes from its copies.
 */
#include "ui/screen_panel.h"

#include "ui/screen_view.h"
#include "ui/screen_wnd.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

CScreenControlUI::CScreenControlUI() {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    QObject::connect(&saveTimer_, &QTimer::timeout, [this] { SaveInBackground(); });
}

CScreenControlUI::~CScreenControlUI() {
    saveTimer_.stop();
    // What is not saved yet is written before the page goes (the keyboard
    // was unplugged, the program ends).
    (void)SaveNow();
    if (editor_) {
        // The editor points at frames_, a member of this panel, so it lets go of it before it is
        // deleted. It was created without a parent, so the panel deletes it itself.
        editor_->Attach(nullptr, {});
        delete editor_.data();
    }
}

void* CScreenControlUI::GetInterface(const QString& name) {
    if (name == QLatin1String("ScreenControl")) {
        return this;
    }
    return tk::CContainerUI::GetInterface(name);
}

void CScreenControlUI::DoInit() {
    if (built_ || GetCount() > 0) {
        return;
    }
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(
        QStringLiteral("XML\\CustomControlXML\\ScreenControl.xml"),
        [](const QString& tag) -> tk::Control* {
            if (tag.compare(QLatin1String("FrameStrip"), Qt::CaseInsensitive) == 0) {
                return new CFrameStripUI();
            }
            return nullptr;
        },
        this);
}

// Null when no control has that name, and also when the control is of another type than T, so
// callers test the result before use.
template <class T>
T* CScreenControlUI::Find(const char* name) const {
    return dynamic_cast<T*>(tk::PaintManager::FindSubControlByName(this, QLatin1String(name)));
}

display::LoadedFrames CScreenControlUI::Start(const std::string& folder, int width, int height) {
    display::LoadedFrames loaded;
    if (folder == folder_ && width == frames_.Width() && height == frames_.Height()) {
        loaded.status = display::FrameLoad::kLoaded;
        return loaded;
    }
    (void)SaveNow();
    loaded = display::LoadScreenFrames(folder, width, height);
    // The save above writes to folder_, so the old name has to stay in place until that save is
    // over.
    folder_ = folder;
    frames_ = display::FrameSet(width, height);
    frames_.Reset(loaded.frames);
    ShowFrames();
    if (editor_) {
        editor_->Attach(&frames_, [this] { FramesChanged(); });
    }
    return loaded;
}

void CScreenControlUI::ShowFrames() {
    auto* strip = Find<CFrameStripUI>("screen_view_tab");
    if (strip == nullptr) {
        return;
    }
    const int count = static_cast<int>(frames_.Count());
    strip->Truncate(count);
    // Thumbnails as wide as the display's shape at the strip's height.
    const int h = 92;
    // Allows for the margins in the thumbnail's PaintForeground: 22 pixels of the height and 8 of
    // the width are not picture. A 64 × 32 display gives 64 * 70 / 32 + 8 = 148; very narrow or
    // wide shapes are held between 48 and 200.
    const int w = frames_.Height() > 0
                      ? std::clamp(frames_.Width() * (h - 22) / frames_.Height() + 8, 48, 200)
                      : 96;
    for (int k = strip->GetCount(); k < count; ++k) {
        auto* item = new CScreenViewControlUI();
        item->SetFixedWidth(w);
        item->SetFixedHeight(h);
        strip->Add(item);
    }
    for (int k = 0; k < count; ++k) {
        CScreenViewControlUI* item = strip->GetItemAt(k);
        item->SetName(QStringLiteral("frame_option_%1").arg(k));
        item->SetNumber(k + 1);
        item->SetFrame(frames_.Frame(static_cast<size_t>(k)));
        item->Selected(static_cast<size_t>(k) == frames_.Selected());
    }
    if (tk::Control* label = Find<tk::Control>("frame_count_label")) {
        label->SetText(QString::number(count));
    }
    if (auto* mode = Find<tk::CComboUI>("screen_mode_combo_Select")) {
        mode->SelectItem(frames_.Mode());
    }
}

void CScreenControlUI::FramesChanged() {
    ShowFrames();
    if (editor_) {
        editor_->ShowFrame();
    }
    if (frames_.Unsaved()) {
        // Starting a running timer begins its interval anew, so a run of quick edits leads to one
        // save, kSaveDelayMs after the last of them.
        saveTimer_.start();
    }
}

bool CScreenControlUI::SelectFrame(size_t k) {
    if (!frames_.Select(k)) {
        return false;
    }
    FramesChanged();
    return true;
}

ScreenWnd* CScreenControlUI::OpenEditor() {
    if (!editor_) {
        auto* wnd = new ScreenWnd();
        if (!wnd->Create(nullptr, QStringLiteral("ScreenWnd"))) {
            delete wnd;
            return nullptr;
        }
        // Closing the window then only hides it: editor_ stays valid, and the next call shows the
        // same window with its tool and pen size kept.
        wnd->setAttribute(Qt::WA_DeleteOnClose, false);
        editor_ = wnd;
        editor_->Attach(&frames_, [this] { FramesChanged(); });
        editor_->CenterWindow();
    }
    editor_->ShowFrame();
    editor_->show();
    editor_->raise();
    editor_->activateWindow();
    return editor_.data();
}

void CScreenControlUI::SaveInBackground() {
    if (!IsStarted() || !frames_.Unsaved()) {
        return;
    }
    if (saving_) {
        saveTimer_.start();  // again once the running save is done
        return;
    }
    // A thread that has finished stays joinable until it is joined, and assigning to a joinable
    // std::thread ends the program.
    JoinSaver();
    saving_ = true;
    // Taken together with the copy of the frames, so that SaveDone names the state that was
    // written and not one edited since.
    const uint64_t generation = frames_.Generation();
    saver_ = std::thread([this, frames = frames_.Frames(), folder = folder_, generation] {
        const bool ok = display::SaveScreenFrames(folder, frames);
        // The destructor joins this thread before the panel goes, so the
        // call finds it (or is dropped with it).
        QMetaObject::invokeMethod(
            this, [this, generation, ok] { SaveDone(generation, ok); }, Qt::QueuedConnection);
    });
}

void CScreenControlUI::SaveDone(uint64_t generation, bool ok) {
    saving_ = false;
    JoinSaver();
    if (ok) {
        frames_.MarkSaved(generation);
    } else if (saveFailed_) {
        saveFailed_();
    }
}

void CScreenControlUI::JoinSaver() {
    if (saver_.joinable()) {
        saver_.join();
    }
}

bool CScreenControlUI::SaveNow() {
    saveTimer_.stop();
    // Waits for a running background write, so that two saves do not write the folder at the same
    // time.
    JoinSaver();
    if (saving_) {
        // The running save has ended; its result waits in the queue.
        saving_ = false;
    }
    if (!IsStarted() || !frames_.Unsaved()) {
        return true;
    }
    const uint64_t generation = frames_.Generation();
    if (!display::SaveScreenFrames(folder_, frames_.Frames())) {
        return false;
    }
    frames_.MarkSaved(generation);
    return true;
}

}  // namespace m640::ui
