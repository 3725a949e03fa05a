// The keyboard's display page as the main window serves it: the frame list
// and its operations, pictures and videos in and out through the file
// dialogs, the frame interval and mode, and the upload to the keyboard with
// its progress box.
#include "ui/main_wnd.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "devices/keyboard/keyboard_device.h"
#include "display/display_image.h"
#include "display/frame_media.h"
#include "platform/atomic_file.h"
#include "platform/debug_log.h"
#include "ui/file_dialogs.h"
#include "ui/message_windows.h"
#include "ui/screen_panel.h"
#include "ui/screen_wnd.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonKeyboardDevice;
namespace kb = devices::keyboard;

namespace {

// Control names are matched without regard to case here, whereas the numbered frame_option_ names
// in HandleDisplayNotify are matched with it.
bool Is(const QString& name, const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

QStringList PictureFilters() {
    return {FileFilter(QStringLiteral("screen_picture_filter"),
                       QStringLiteral("*.png *.jpg *.jpeg *.bmp"))};
}
QStringList VideoFilters() {
    return {FileFilter(QStringLiteral("screen_video_filter"),
                       QStringLiteral("*.gif *.avi *.mp4 *.mkv *.webm *.mov"))};
}

// The end of an upload as the device reports it, for the progress box's
// wait on its own thread.
struct UploadEnd {
    // Guards done and ok, which the upload's callback writes and the progress box's worker reads.
    std::mutex mutex;
    std::condition_variable changed;
    // The waiter loops on this flag and not on the signal alone, so an upload that ends before the
    // wait begins is still noticed, and a spurious wakeup is not taken for the end.
    bool done = false;
    // Means something only once done is true; both are set under one lock.
    bool ok = false;
};

}  // namespace

// Gives null for a null device, and also for one whose page holds no control of that name or holds
// one of another type.
CScreenControlUI* CMainWnd::DisplayPanelOf(devices::CVarkonUSBDevice* device) const {
    return device != nullptr
               ? dynamic_cast<CScreenControlUI*>(tk::PaintManager::FindSubControlByName(
                     device, QStringLiteral("ScreenControlItem")))
               : nullptr;
}

// Null means the device is no keyboard or has no display panel. A panel that comes back may still
// be unstarted, so callers have to ask IsStarted before they touch its frames.
CScreenControlUI* CMainWnd::StartDisplayPanel(devices::CVarkonUSBDevice* device) {
    auto* keyboard = dynamic_cast<CVarkonKeyboardDevice*>(device);
    CScreenControlUI* panel = DisplayPanelOf(device);
    if (keyboard == nullptr || panel == nullptr) {
        return nullptr;
    }
    const kb::KeyboardState& known = keyboard->Known();
    // The frames are loaded for a given width and height, so a zero in either one puts off the
    // start. Until then HandleDisplayNotify swallows the panel's messages.
    if (known.displayWidth == 0 || known.displayHeight == 0) {
        return panel;  // the keyboard has not told its display's size yet
    }
    const display::LoadedFrames loaded =
        panel->Start(device->DeviceDataFolder(), known.displayWidth, known.displayHeight);
    // This is only a notice: the panel is set up in the same way afterwards.
    if (loaded.status == display::FrameLoad::kKeptAside) {
        ShowMessage(this, QString(), QStringLiteral("screen_file_kept_aside"));
    }
    // The handler keeps a bare pointer to this window, so the panel must not call it once the
    // window is gone.
    panel->SetSaveFailedHandler(
        [this] { ShowMessage(this, QString(), QStringLiteral("screen_save_failed")); });
    if (auto* edit = tk::PaintManager::FindSubControlByName(
            panel, QStringLiteral("frame_interval_time_edit"))) {
        // The interval comes from the keyboard object, not from the loaded frames.
        edit->SetText(QString::number(keyboard->FrameInterval()));
    }
    // The dump of the upload bytes is a tool for finding faults.
    if (tk::Control* dump =
            tk::PaintManager::FindSubControlByName(panel, QStringLiteral("save_to_bin"))) {
        dump->SetVisible(debuglog::Enabled());
    }
    return panel;
}

// Goes through every device and drops each result, so one panel that fails to save does not keep
// the others from being saved.
void CMainWnd::SaveDisplayFrames() {
    for (devices::CVarkonUSBDevice* d : AllDevices()) {
        if (CScreenControlUI* panel = DisplayPanelOf(d)) {
            (void)panel->SaveNow();
        }
    }
}

// False means only that the sender sits outside a display panel. Everything from inside one counts
// as handled, even when no branch below matches, so a new control needs its own branch here.
bool CMainWnd::HandleDisplayNotify(tk::TNotifyUI& msg) {
    CScreenControlUI* panel = tk::FindAbove<CScreenControlUI>(msg.sender);
    if (panel == nullptr) {
        return false;
    }
    auto* keyboard = dynamic_cast<CVarkonKeyboardDevice*>(PageOf(msg.sender).second);
    if (keyboard == nullptr || !panel->IsStarted()) {
        return true;  // nothing to edit before the keyboard told its display
    }
    display::FrameSet& frames = panel->Frames();
    const QString name = msg.sender->GetName();
    const QString& type = msg.type;

    if (type == QLatin1String("selectchanged") && name.startsWith(QLatin1String("frame_option_"))) {
        const std::optional<int> k = tk::ElementNumber(name, QLatin1String("frame_option_"),
                                                       static_cast<int>(frames.Count()));
        auto* option = dynamic_cast<tk::IOption*>(msg.sender);
        // Only the option that is now selected moves the editing; a message from one that has just
        // lost its selection is swallowed.
        if (k && option != nullptr && option->IsSelected()) {
            panel->SelectFrame(static_cast<size_t>(*k));
        }
        return true;
    }
    if (type == QLatin1String("itemselect") && Is(name, "screen_mode_combo_Select")) {
        auto* combo = dynamic_cast<tk::CComboUI*>(msg.sender);
        // The combo's index is passed on as the mode itself, so the order of its items matters.
        // Mode 1 is the fallback when the sender is not a combo.
        frames.SetMode(combo != nullptr ? combo->GetCurSel() : 1);
        return true;
    }
    if ((type == QLatin1String("killfocus") || type == QLatin1String("return")) &&
        Is(name, "frame_interval_time_edit")) {
        // The typed text goes through the parser and the keyboard's setter, then the edit is
        // rewritten from the keyboard. What the user sees is therefore the value in force, not
        // what was typed.
        keyboard->SetFrameInterval(
            display::FrameIntervalFromText(msg.sender->GetText().toStdString()));
        msg.sender->SetText(QString::number(keyboard->FrameInterval()));
        return true;
    }
    // An itemactivate opens the editor whatever the sender is called; only the click is tied to
    // the button's name.
    if (type == QLatin1String("itemactivate") ||
        (type == QLatin1String("click") && Is(name, "screen_edit_btn"))) {
        panel->OpenEditor();
        return true;
    }
    // From here on the branches test names alone, so other message types have to leave first.
    if (type != QLatin1String("click")) {
        return true;
    }
    if (Is(name, "add_frame_btn")) {
        // A refused add leaves the selection as it was and skips the refresh.
        if (!frames.Add()) {
            ShowMessage(this, QString(), QStringLiteral("message_erro_over_text"));
            return true;
        }
        // Selects the last frame: with 4 frames after the add, index 3. The panel is told
        // afterwards, so that it redraws with the new selection.
        frames.Select(frames.Count() - 1);
        panel->FramesChanged();
    } else if (Is(name, "delete_frame_btn")) {
        if (!frames.Delete()) {
            ShowMessage(this, QString(), QStringLiteral("delete_erro_text"));
            return true;
        }
        panel->FramesChanged();
    } else if (Is(name, "clear_frame_btn")) {
        frames.Clear();
        panel->FramesChanged();
    } else if (Is(name, "clear_all_frame_btn")) {
        // Only the answer 1 clears the frames; any other result of the box leaves them untouched.
        if (ShowMessage(this, QString(), QStringLiteral("screen_clear_all_confirm"),
                        kConfirmAndCancel) == 1) {
            frames.ClearAll();
            panel->FramesChanged();
        }
    } else if (Is(name, "save_all_frame_btn") || Is(name, "save_frame_btn")) {
        // Both buttons save the whole set through the panel. The save runs before the box opens,
        // because its result picks the text.
        ShowMessage(this, QString(),
                    panel->SaveNow() ? QStringLiteral("save_succeed")
                                     : QStringLiteral("screen_save_failed"));
    } else if (Is(name, "import_pictrue_btn")) {
        ImportDisplayPicture(*panel, *keyboard);
    } else if (Is(name, "import_gif_btn")) {
        ImportDisplayVideo(*panel, *keyboard);
    } else if (Is(name, "save_pictrue_btn")) {
        // Writes just the frame being edited. An empty path means no file was chosen, and then
        // nothing is written and no failure is shown.
        const QString path = AskSaveFile(this, PictureFilters(), QStringLiteral("frame.png"));
        if (!path.isEmpty() && display::WritePicture(path.toStdString(), frames.Editing()) !=
                                   display::MediaResult::kDone) {
            ShowMessage(this, QString(), QStringLiteral("screen_export_failed"));
        }
    } else if (Is(name, "save_gif_btn")) {
        const QString path = AskSaveFile(
            this, {FileFilter(QStringLiteral("screen_video_filter"), QStringLiteral("*.avi"))},
            QStringLiteral("frames.avi"));
        // The keyboard's current interval goes into the video with the frames, so a changed
        // interval changes the exported file.
        if (!path.isEmpty() &&
            display::WriteVideo(path.toStdString(), frames.Frames(), keyboard->FrameInterval()) !=
                display::MediaResult::kDone) {
            ShowMessage(this, QString(), QStringLiteral("screen_export_failed"));
        }
    } else if (Is(name, "save_to_bin")) {
        // The bytes an upload of every frame would send, as hex text, for
        // comparing with what a keyboard shows.
        const QString path = AskSaveFile(
            this, {FileFilter(QStringLiteral("screen_dump_filter"), QStringLiteral("*.txt"))},
            QStringLiteral("frames.txt"));
        // The path is tested first, so the upload image is not built when the dialog gave none.
        if (!path.isEmpty() &&
            !platform::WriteFileAtomic(
                path.toStdString(),
                display::UploadImageText(display::BuildUploadImage(frames.Frames())))) {
            ShowMessage(this, QString(), QStringLiteral("screen_export_failed"));
        }
    } else if (Is(name, "uploading_frame_btn")) {
        UploadDisplayFrames(*panel, *keyboard, false);
    } else if (Is(name, "uploading_all_frame_btn")) {
        UploadDisplayFrames(*panel, *keyboard, true);
    }
    return true;
}

// The picture is read into a copy and handed to the set only on success, so an unreadable file
// leaves the edited frame as it was.
void CMainWnd::ImportDisplayPicture(CScreenControlUI& panel, CVarkonKeyboardDevice& keyboard) {
    const QString path = AskOpenFile(this, PictureFilters());
    if (path.isEmpty()) {
        return;
    }
    display::FrameSet& frames = panel.Frames();
    // The copy starts from the edited frame, so whatever the reader does not overwrite carries
    // over.
    display::ScreenFrame picture = frames.Editing();
    if (display::ReadPicture(path.toStdString(), frames.Width(), frames.Height(),
                             keyboard.Known().displayTurned,
                             &picture) != display::MediaResult::kDone) {
        ShowMessage(this, QString(), QStringLiteral("import_erro_text"));
        return;
    }
    frames.Import(picture);
    panel.FramesChanged();
}

// The pictures are collected in a vector of their own and appended in one go; a failed read
// returns before the frame set is touched.
void CMainWnd::ImportDisplayVideo(CScreenControlUI& panel, CVarkonKeyboardDevice& keyboard) {
    const QString path = AskOpenFile(this, VideoFilters());
    if (path.isEmpty()) {
        return;
    }
    display::FrameSet& frames = panel.Frames();
    std::vector<display::ScreenFrame> pictures;
    // The set's remaining room goes in as the limit, so a video that is too long gets its own
    // message, apart from that of an unreadable one.
    switch (display::ReadVideo(path.toStdString(), frames.Width(), frames.Height(),
                               keyboard.Known().displayTurned, frames.Room(), &pictures)) {
        case display::MediaResult::kDone:
            break;
        case display::MediaResult::kTooMany:
            ShowMessage(this, QString(), QStringLiteral("message_erro_over_text"));
            return;
        default:
            ShowMessage(this, QString(), QStringLiteral("import_erro_text"));
            return;
    }
    // Taken before the append, because the old count is the index of the first new frame: with 5
    // frames and 3 read, the new ones are 5 to 7 and frame 5 gets selected.
    const size_t first = frames.Count();
    if (!frames.Append(pictures)) {
        ShowMessage(this, QString(), QStringLiteral("message_erro_over_text"));
        return;
    }
    frames.Select(first);
    panel.FramesChanged();
}

// Starts the upload, asking for consent when the device wants it, then holds the user in a
// progress box until the device reports the end. With all false, just the edited frame is sent.
void CMainWnd::UploadDisplayFrames(CScreenControlUI& panel, CVarkonKeyboardDevice& keyboard,
                                   bool all) {
    // The interval as the edit holds it now.
    if (auto* edit = tk::PaintManager::FindSubControlByName(
            &panel, QStringLiteral("frame_interval_time_edit"))) {
        // Read again here so that the upload does not depend on the edit having lost the focus
        // first.
        keyboard.SetFrameInterval(display::FrameIntervalFromText(edit->GetText().toStdString()));
        edit->SetText(QString::number(keyboard.FrameInterval()));
    }
    const display::FrameSet& frames = panel.Frames();
    // A copy, so both possible calls of start below send the same frames.
    std::vector<display::ScreenFrame> sending =
        all ? frames.Frames() : std::vector<display::ScreenFrame>{frames.Editing()};
    // A single frame is sent without an interval; the full set carries the keyboard's.
    const std::optional<uint16_t> interval =
        all ? std::optional<uint16_t>(keyboard.FrameInterval()) : std::nullopt;
    // Shared because the callback holds it too: it stays valid even if this method returns before
    // the device has reported.
    auto end = std::make_shared<UploadEnd>();
    // The lambda captures locals by reference and must be called only within this method. The
    // callbacks it hands over hold no such references: one captures nothing, the other owns a
    // share of the end state.
    auto start = [&](bool agreed) {
        return keyboard.UploadDisplay(
            display::BuildUploadImage(sending), sending.size(), interval, agreed,
            [](int percent) {
                // The box is looked up for each report because it opens only after the upload has
                // started; a percentage that finds no box is dropped.
                if (CMsgProgressWnd* box = CurrentProgressWindow()) {
                    box->PostMessage(kProgressMessage, 0, percent);
                }
            },
            [end](const kb::KbResult& r) {
                std::lock_guard lock(end->mutex);
                end->done = true;
                end->ok = r.Ok();
                end->changed.notify_all();
            });
    };
    // The first try is made without consent. Only if the device answers kAskFirst is the user
    // asked and the call repeated with agreed set.
    kb::DisplayUploadCheck check = start(false);
    if (check == kb::DisplayUploadCheck::kAskFirst) {
        if (ShowMessage(this, QString(), QStringLiteral("message_wait_text"), kConfirmAndCancel) !=
            1) {
            return;
        }
        check = start(true);
    }
    // Only kOk may reach the progress box. The wait there ends solely when the callback sets done,
    // so a refused upload has to return here.
    switch (check) {
        case kb::DisplayUploadCheck::kOk:
            break;
        case kb::DisplayUploadCheck::kOverLimit:
            ShowMessageNumber(this, QStringLiteral("upload_erro_over_text"),
                              keyboard.Known().uploadLimit);
            return;
        case kb::DisplayUploadCheck::kReceiverLink:
            ShowMessage(this, QString(), QStringLiteral("screen_upload_receiver"));
            return;
        case kb::DisplayUploadCheck::kNoDisplay:
            ShowMessage(this, QString(), QStringLiteral("screen_no_display"));
            return;
        case kb::DisplayUploadCheck::kAskFirst:  // not after a yes; said as a failure
            ShowMessage(this, QString(), QStringLiteral("upload_erro_text"));
            return;
    }
    // Held as a shared pointer and copied into the worker, which sets it when the user stops the
    // upload.
    const std::shared_ptr<std::atomic<bool>> cancel = keyboard.UploadCancelFlag();
    const ProgressResult result = ShowProgress(
        this, QStringLiteral("message_text_38"), [end, cancel](ProgressReporter& reporter) {
            std::unique_lock lock(end->mutex);
            while (!end->done) {
                // Only the upload's callback signals this condition, so a stop by the user has to
                // be polled, here about every 50 ms. The wait releases the mutex, which lets the
                // callback in.
                end->changed.wait_for(lock, std::chrono::milliseconds(50));
                if (reporter.StopRequested()) {
                    // Stopping only raises the flag. The loop goes on until the device reports its
                    // end, so the box does not finish while the upload is still running.
                    cancel->store(true);
                }
            }
            return end->ok;
        });
    // Only a failure gets a message; other outcomes pass silently. The frames are saved afterwards
    // in every case.
    if (result == ProgressResult::Failed) {
        ShowMessage(this, QString(), QStringLiteral("upload_erro_text"));
    }
    (void)panel.SaveNow();
}

}  // namespace m640::ui
