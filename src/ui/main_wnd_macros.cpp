// The macro editor as the main window serves it: the macro list (new,
// rename, delete), the event list's operations, each followed by a save of
// the macro's file, and the key set panel kept in step with the list.
#include "ui/main_wnd.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMetaObject>

#include "platform/x11_input.h"
#include "ui/device_profile.h"
#include "ui/file_dialogs.h"
#include "ui/key_set_panel.h"
#include "ui/macro_panel.h"
#include "ui/message_windows.h"
#include "ui/sync_follower.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;

namespace {

QStringList MacroFilters() {
    return {FileFilter(QStringLiteral("macro_file_filter"), QStringLiteral("*.mac"))};
}

bool Is(const QString& name, const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The input layer is kept after a session, so its existence alone does not mean that one is
// running.
bool CMainWnd::MacroRecording() const {
    return input_ != nullptr && input_->Active();
}

// Returns true once input is being recorded. A running session, or no selected macro, makes it
// return false with nothing changed. An explicit timing overrides the panel's check box.
bool CMainWnd::StartMacroRecording(CMacroControlUI& panel, macros::RecordPlace place,
                                   std::optional<macros::RecordTiming> timing) {
    if (MacroRecording() || panel.GetSelectedMacroIndex() < 0) {
        return false;
    }
    // Asked before any state is set, so these failures need no undoing. The panel is told the
    // reason, which differs for a missing display and a missing record extension.
    switch (platform::GlobalInput::Check()) {
        case platform::InputAvailability::kAvailable:
            break;
        case platform::InputAvailability::kNoDisplay:
            panel.SetRecordingUnavailable(QStringLiteral("macro_record_no_x"));
            return false;
        case platform::InputAvailability::kNoRecordExtension:
            panel.SetRecordingUnavailable(QStringLiteral("macro_record_no_record"));
            return false;
    }
    macros::CMacroRecorder::Options options;
    options.place = place;
    // Without a timing from the caller the check box decides between fixed and recorded delays. A
    // menu item that passes kNone gets kNone whatever the box says.
    options.timing = timing.value_or(panel.IsFixedTimeChecked() ? macros::RecordTiming::kFixed
                                                                : macros::RecordTiming::kRecorded);
    options.fixedDelay = panel.ReadFixedDelay();
    recorder_.Start(options, 0);
    // Has to be set before input_ is started, because TakeRecordedInput drops events while it is
    // null.
    recordingPanel_ = &panel;
    // The key set panels must not take the keys that are being typed for the macro.
    BlockKeyCapture(true);
    panel.SetRecordingView(true);
    if (input_ == nullptr) {
        // Made at the first recording and used again for later ones.
        input_ = std::make_unique<platform::GlobalInput>();
    }
    // The layer's thread hands each event to the window thread; an event
    // that arrives after the session ended finds no panel and is dropped.
    const bool started = input_->Start(
        [this](const platform::InputEvent& e) {
            // The event is copied into the queued call, since the reference need not outlive this
            // callback. Recorder and panel are thus touched on the window's thread alone.
            QMetaObject::invokeMethod(
                this, [this, e] { TakeRecordedInput(e); }, Qt::QueuedConnection);
        },
        winId());
    if (!started) {
        // The session did not begin, so the steps above are taken back: recorder, panel pointer,
        // key capture and view. Leaving the capture blocked would keep the key set panels from
        // taking keys.
        recorder_.Stop();
        recordingPanel_ = nullptr;
        BlockKeyCapture(false);
        panel.SetRecordingView(false);
        ShowMessage(this, QString(), QStringLiteral("macro_record_busy"));
        return false;
    }
    return true;
}

// Applies to the key set panel of each device, not just the one whose macro is recorded, because
// the keyboard is shared. A device without such a panel is passed over.
void CMainWnd::BlockKeyCapture(bool blocked) {
    for (CVarkonUSBDevice* d : AllDevices()) {
        if (auto* keys = dynamic_cast<CKeySetControlUI*>(
                tk::PaintManager::FindSubControlByName(d, QStringLiteral("KeySetControlItem")))) {
            keys->SetCaptureBlocked(blocked);
        }
    }
}

// The recording is stopped first because that also lifts the block on the key set panels. Their
// own capture is released after it.
void CMainWnd::LetGoOfInput() {
    StopMacroRecording();
    for (CVarkonUSBDevice* d : AllDevices()) {
        if (auto* keys = dynamic_cast<CKeySetControlUI*>(
                tk::PaintManager::FindSubControlByName(d, QStringLiteral("KeySetControlItem")))) {
            keys->ReleaseCapture();
        }
    }
}

// Runs on the window's thread for each queued input event.
void CMainWnd::TakeRecordedInput(const platform::InputEvent& e) {
    CMacroControlUI* panel = recordingPanel_;
    // An event can still be in the queue when its session has ended. Both conditions are needed,
    // as the panel and the recorder are let go at different moments.
    if (panel == nullptr || !recorder_.Recording()) {
        return;
    }
    bool changed = false;
    if (e.kind == platform::InputEvent::Kind::kKey) {
        changed = recorder_.Key(panel->EditableEvents(), e.code, e.press, e.timeMs);
    } else {
        // The click that ends the recording (its stop button, or the title
        // bar's buttons that put the window away) is not part of it.
        if (e.code == 1) {
            // A control that is missing or not visible cannot have been clicked and is passed
            // over. The pointer's place is turned into each control's own coordinates before it is
            // compared.
            const tk::Control* enders[] = {tk::PaintManager::FindSubControlByName(
                                               panel, QStringLiteral("macro_btn_stopredio")),
                                           FindControl(QStringLiteral("closebtn")),
                                           FindControl(QStringLiteral("minbtn"))};
            for (const tk::Control* c : enders) {
                const QWidget* w = c != nullptr ? c->GetWidget() : nullptr;
                if (w != nullptr && w->isVisibleTo(this) &&
                    w->rect().contains(w->mapFromGlobal(QCursor::pos()))) {
                    // Press and release are both tested here, so neither half of such a click
                    // reaches the recorder.
                    return;
                }
            }
        }
        changed = recorder_.Button(panel->EditableEvents(), e.code, e.press, e.timeMs);
    }
    // The list is redrawn only when the recorder took something from the event.
    if (changed) {
        panel->ShowEvents();
    }
}

// May be called with no session running: the panel is then null, and nothing is shown or saved.
// With one, the order matters: stop listening, take in what is still queued, let go of the panel,
// close the recorder, and save last.
void CMainWnd::StopMacroRecording() {
    if (input_ != nullptr) {
        // Stopped before the queue is emptied, so that no further input is added behind it.
        input_->Stop();
    }
    // Events heard before the stop may still wait in the queue (a loaded
    // machine): they belong to the recording, so they are taken first.
    if (recordingPanel_ != nullptr) {
        // recordingPanel_ must still be set here, or TakeRecordedInput would drop these events.
        // The call delivers the window's other queued calls as well, so a device notice waiting in
        // BlockingCall may run inside it.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    CMacroControlUI* panel = recordingPanel_;
    // Cleared before the rest, so that an event delivered from here on is ignored.
    recordingPanel_ = nullptr;
    // What was still held when the window was left (the click on its close
    // button) is not kept half.
    recorder_.Stop(panel != nullptr ? &panel->EditableEvents() : nullptr);
    BlockKeyCapture(false);
    if (panel != nullptr) {
        panel->SetRecordingView(false);
        panel->ShowEvents();
        // Saved after the recorder has tidied the list, so the file holds what the panel shows.
        if (!panel->SaveSelectedMacro()) {
            ShowMessage(this, QString(), QStringLiteral("macro_write_failed"));
        }
    }
}

// Carries out an item of the event list's menu on the panel that opened it. Returns false when no
// menu is open or the name is unknown, and true for a known item even if it changed nothing.
bool CMainWnd::HandleMacroMenu(const QString& item) {
    CMacroControlUI* panel = menuPanel_;
    if (panel == nullptr) {
        return false;
    }
    using macros::MouseInsert;
    using macros::RecordPlace;
    using macros::RecordTiming;
    // An empty timing leaves the choice to the panel's check box, as StartMacroRecording does for
    // the start button. The edit item records in place of the event and without delays.
    static const struct {
        const char* name;
        RecordPlace place;
        std::optional<RecordTiming> timing;
    } kRecordings[] = {
        {"redio_previous_record_time", RecordPlace::kBefore, std::nullopt},
        {"redio_previous_constant_time", RecordPlace::kBefore, RecordTiming::kFixed},
        {"redio_previous_ignore_time", RecordPlace::kBefore, RecordTiming::kNone},
        {"redio_later_record_time", RecordPlace::kAfter, std::nullopt},
        {"redio_later_constant_time", RecordPlace::kAfter, RecordTiming::kFixed},
        {"redio_later_ignore_time", RecordPlace::kAfter, RecordTiming::kNone},
        {"macro_action_edit", RecordPlace::kReplace, RecordTiming::kNone},
    };
    for (const auto& r : kRecordings) {
        if (Is(item, r.name)) {
            // The menu's work is over once an item is found, so the panel is let go before the
            // recording starts.
            menuPanel_ = nullptr;
            StartMacroRecording(*panel, r.place, r.timing);
            return true;
        }
    }
    // A click is two events, a press and its release. The single items leave the second empty, so
    // that a button can be held across other events.
    static const struct {
        const char* name;
        MouseInsert first;
        std::optional<MouseInsert> second;  // the release of a click
    } kInserts[] = {
        {"left_click", MouseInsert::kLeftDown, MouseInsert::kLeftUp},
        {"right_click", MouseInsert::kRightDown, MouseInsert::kRightUp},
        {"middle_click", MouseInsert::kMiddleDown, MouseInsert::kMiddleUp},
        {"forward_click", MouseInsert::kForwardDown, MouseInsert::kForwardUp},
        {"back_click", MouseInsert::kBackDown, MouseInsert::kBackUp},
        {"left_down", MouseInsert::kLeftDown, std::nullopt},
        {"left_up", MouseInsert::kLeftUp, std::nullopt},
        {"right_down", MouseInsert::kRightDown, std::nullopt},
        {"right_up", MouseInsert::kRightUp, std::nullopt},
        {"middle_down", MouseInsert::kMiddleDown, std::nullopt},
        {"middle_up", MouseInsert::kMiddleUp, std::nullopt},
        {"forward_down", MouseInsert::kForwardDown, std::nullopt},
        {"forward_up", MouseInsert::kForwardUp, std::nullopt},
        {"back_down", MouseInsert::kBackDown, std::nullopt},
        {"back_up", MouseInsert::kBackUp, std::nullopt},
    };
    for (const auto& i : kInserts) {
        if (Is(item, i.name)) {
            menuPanel_ = nullptr;
            if (panel->GetSelectedMacroIndex() < 0) {
                return true;
            }
            // At the limit nothing goes in, not half a click either.
            if (i.second && panel->Events().events.size() + 2 > macros::kMaxRecordedEvents) {
                return true;
            }
            bool inserted = panel->InsertMouseEvent(i.first);
            // The release goes in only after the press did, and both are written with the one save
            // below.
            if (inserted && i.second) {
                inserted = panel->InsertMouseEvent(*i.second);
            }
            if (inserted && !panel->SaveSelectedMacro()) {
                ShowMessage(this, QString(), QStringLiteral("macro_write_failed"));
            }
            return true;
        }
    }
    return false;
}

// Shared by new, copied and imported macros. The list is loaded before the selection is set,
// because added.index counts in the new list.
void CMainWnd::ShowAddedMacro(const macros::MacroAdded& added, CVarkonUSBDevice& device,
                              CMacroControlUI& panel) {
    switch (added.result) {
        case macros::MacroResult::kDone:
        // The macro was added here too, so the list and keys are brought up to date like after
        // kDone. The message is an addition, not a refusal.
        case macros::MacroResult::kManyEvents:
            panel.LoadMacroList();
            panel.SelectMacro(added.index);
            MacroListChanged(device, panel);
            if (added.result == macros::MacroResult::kManyEvents) {
                ShowMessage(this, QString(), QStringLiteral("message_text_17"));
            }
            break;
        case macros::MacroResult::kLimit:
            ShowMessage(this, QString(), QStringLiteral("message_text_32"));
            break;
        case macros::MacroResult::kNotAMacroFile:
            ShowMessage(this, QString(), QStringLiteral("macro_import_foreign"));
            break;
        // Nothing was added and there is nothing to tell, so no message appears.
        case macros::MacroResult::kNothing:
            break;
        default:
            ShowMessage(this, QString(), QStringLiteral("macro_write_failed"));
            break;
    }
}

// To be called after the macro files or the keys that use them have changed.
void CMainWnd::MacroListChanged(CVarkonUSBDevice& device, CMacroControlUI& panel) {
    // The keys tab offers the macros as they are now, and the device plays
    // the keys' macros by their new places.
    if (device.KeyAssignment() != nullptr) {
        // The names are read again before the labels, which may show them.
        device.KeyAssignment()->ReloadMacroNames(panel.MacroFolder());
        device.RefreshKeyLabels();
    }
    // A device that is not linked gets its labels updated and nothing is sent. The empty callback
    // means that the outcome of the sending is not reported here.
    if (IsLinked(device)) {
        device.SaveKeysAndMacros({});
    }
}

// Once the sender is known to lie in a macro panel the answer is true on each path, even when
// nothing was done, so macro controls go to no other handler. Notices other than clicks are
// settled first, then clicks on the event list, then those on the macro list.
bool CMainWnd::HandleMacroNotify(tk::TNotifyUI& msg) {
    CMacroControlUI* panel = tk::FindAbove<CMacroControlUI>(msg.sender);
    if (panel == nullptr) {
        return false;
    }
    const auto [profilePanel, device] = PageOf(msg.sender);
    if (device == nullptr || !panel->IsStarted()) {
        return true;  // nothing to edit before the device's folder exists
    }
    const QString name = msg.sender->GetName();
    const QString& type = msg.type;
    const bool click = type == QLatin1String("click");
    if (panel->IsRecordingView()) {
        // While recording only the stop button is offered.
        if (click && Is(name, "macro_btn_stopredio")) {
            StopMacroRecording();
        }
        // Other notices are swallowed, so the event list cannot be changed while the recorder is
        // writing to it.
        return true;
    }
    if (click && Is(name, "macro_btn_starredio")) {
        // Recording from the button adds at the end, with the timing left to the check box.
        StartMacroRecording(*panel, macros::RecordPlace::kAppend);
        return true;
    }
    auto save = [this, panel] {
        if (!panel->SaveSelectedMacro()) {
            ShowMessage(this, QString(), QStringLiteral("macro_write_failed"));
        }
    };

    if (type == QLatin1String("menu") && Is(name, "macro_action")) {
        auto* row = dynamic_cast<tk::CListElementUI*>(msg.sender);
        // The row under the pointer is selected first, so the menu acts on the event it was opened
        // over. Without a valid row the selection stays as it is.
        if (row != nullptr && row->GetIndex() >= 0) {
            panel->SelectEvent(static_cast<size_t>(row->GetIndex()));
        }
        // Set just around Exec: HandleMacroMenu finds the panel through it while the menu is up,
        // and afterwards no pointer is left behind.
        menuPanel_ = panel;
        tk::CMenuWnd menu(this);
        if (menu.Init(QStringLiteral("XML\\Menus\\macro_action_menu.xml"))) {
            menu.Exec(QCursor::pos());
        }
        menuPanel_ = nullptr;
        return true;
    }
    if (type == QLatin1String("itemselect")) {
        if (Is(name, "macro_name_list")) {
            panel->ShowSelectedMacro();
        } else if (Is(name, "macro_action_list")) {
            // A row number outside the list clears the selection: with 4 events, 0 to 3 select one
            // and 4 selects none.
            panel->SelectEvent(msg.wParam < panel->Events().events.size()
                                   ? std::optional<size_t>(msg.wParam)
                                   : std::nullopt);
        }
        return true;
    }
    if ((type == QLatin1String("killfocus") || type == QLatin1String("return")) &&
        Is(name, "macro_delay")) {
        // A typed delay is written to the file as soon as the edit is left or return is pressed.
        save();
        return true;
    }
    if ((type == QLatin1String("killfocus") || type == QLatin1String("return")) &&
        Is(name, "macro_fixed_time_edit")) {
        // The value is not needed yet; StartMacroRecording reads it again when a recording begins.
        panel->ReadFixedDelay();
        return true;
    }
    // The notices with a meaning of their own are done with. What follows deals with clicks alone.
    if (!click) {
        return true;
    }

    static const struct {
        const char* name;
        macros::MoveTo to;
    } kMoves[] = {{"macro_btn_up", macros::MoveTo::kUp},
                  {"macro_btn_down", macros::MoveTo::kDown},
                  {"macro_btn_uptop", macros::MoveTo::kTop},
                  {"macro_btn_downbottom", macros::MoveTo::kBottom}};
    for (const auto& m : kMoves) {
        if (Is(name, m.name)) {
            panel->MoveEvent(m.to);
            save();  // an unchanged list is saved all the same
            return true;
        }
    }
    static const struct {
        const char* name;
        macros::MouseInsert what;
    } kInserts[] = {{"macro_inset_moveleftkey_btn", macros::MouseInsert::kMoveLeft},
                    {"macro_inset_moverightkey_btn", macros::MouseInsert::kMoveRight},
                    {"macro_inset_moveupkey_btn", macros::MouseInsert::kMoveUp},
                    {"macro_inset_movedownkey_btn", macros::MouseInsert::kMoveDown}};
    for (const auto& i : kInserts) {
        if (Is(name, i.name)) {
            // With no macro selected there is no list to insert into, and a refused insert leaves
            // nothing to save.
            if (panel->GetSelectedMacroIndex() >= 0 && panel->InsertMouseEvent(i.what)) {
                save();
            }
            return true;
        }
    }
    if (Is(name, "macro_btn_delete") || Is(name, "macro_btn_deleteall")) {
        if (Is(name, "macro_btn_delete")) {
            panel->DeleteEvent();
        } else {
            panel->DeleteAllEvents();
        }
        save();
        return true;
    }
    if (Is(name, "macro_btn_save")) {
        save();
        return true;
    }
    if (Is(name, "macro_btn_cancel")) {
        panel->ShowSelectedMacro();  // delays typed and not saved are dropped
        return true;
    }

    // Works on the folder of this panel's device, so the operations below do not reach the macros
    // of another.
    macros::CMacroStore store(panel->MacroFolder());
    if (Is(name, "macro_btn_import")) {
        const QString path = AskOpenFile(this, MacroFilters());
        // An empty path means that the file window was cancelled.
        if (path.isEmpty()) {
            return true;
        }
        ShowAddedMacro(store.ImportMacro(path.toStdString()), *device, *panel);
        return true;
    }
    if (Is(name, "macro_btn_name_add")) {
        // Any answer but 1 counts as a refusal, and closing the question that way creates nothing.
        if (ShowMessage(this, QString(), QStringLiteral("message_text_29"), kConfirmAndCancel) !=
            1) {
            return true;
        }
        ShowAddedMacro(store.NewMacro(), *device, *panel);
        return true;
    }
    // The operations below need a selected macro. Import and new stand above this test because
    // they have to work with an empty list as well.
    const int index = panel->GetSelectedMacroIndex();
    if (index < 0) {
        return true;
    }
    if (Is(name, "macro_btn_name_copy")) {
        ShowAddedMacro(store.CopyMacro(index), *device, *panel);
        return true;
    }
    if (Is(name, "macro_btn_export")) {
        const std::vector<std::string> names = panel->GetMacroNames();
        // A macro named "Jump" is offered as "Jump.mac". Should the index lie beyond the names,
        // just ".mac" is offered, so the list is not read past its end.
        const QString suggested =
            QString::fromStdString(static_cast<size_t>(index) < names.size() ? names[size_t(index)]
                                                                             : std::string()) +
            QStringLiteral(".mac");
        const QString path = AskSaveFile(this, MacroFilters(), suggested);
        // A cancelled window ends the condition before the export is tried, so it brings no error
        // message.
        if (!path.isEmpty() &&
            store.ExportMacro(index, path.toStdString()) != macros::MacroResult::kDone) {
            ShowMessage(this, QString(), QStringLiteral("macro_write_failed"));
        }
        return true;
    }
    if (Is(name, "macro_btn_name_edit")) {
        auto* edit = dynamic_cast<tk::CEditUI*>(
            tk::PaintManager::FindSubControlByName(panel, QStringLiteral("macro_edit_macroname")));
        // A missing edit gives an empty name, and RenameMacro decides what becomes of that.
        const std::string typed = edit != nullptr ? edit->GetText().toStdString() : std::string();
        switch (store.RenameMacro(index, typed)) {
            case macros::MacroResult::kDone:
                // Reloaded from the store, so that the list shows the name as it was stored.
                panel->LoadMacroList();
                MacroListChanged(*device, *panel);
                break;
            case macros::MacroResult::kNameAmpersand:
                ShowMessage(this, QString(), QStringLiteral("message_text_5_3"));
                break;
            case macros::MacroResult::kNameUsed:
                ShowMessage(this, QString(), QStringLiteral("message_text_5"));
                break;
            case macros::MacroResult::kFailed:
                ShowMessage(this, QString(), QStringLiteral("macro_write_failed"));
                break;
            // The remaining results change nothing in the list and are passed over without a
            // message.
            default:
                break;
        }
        return true;
    }
    if (Is(name, "macro_btn_name_sub")) {
        if (ShowMessage(this, QString(), QStringLiteral("message_text_4"), kConfirmAndCancel) !=
            1) {
            return true;
        }
        if (device->ProfileData() == nullptr) {
            return true;
        }
        // A copy. It goes back to the device only after the macro was deleted, so a refusal or a
        // failure leaves the present assignment alone.
        std::vector<profiles::KeyAssignItem> keys = device->KeyAssignment() != nullptr
                                                        ? device->KeyAssignment()->Keys()
                                                        : std::vector<profiles::KeyAssignItem>{};
        // A second question, asked only when a key plays this macro, because deleting it affects
        // that key too.
        if (macros::CMacroStore::IsMacroUsed(keys, index) &&
            ShowMessage(this, QString(), QStringLiteral("message_text_2"), kConfirmAndCancel) !=
                1) {
            return true;
        }
        // Null when the device's page has no profile panel; the deletion then gets just the
        // current profile and the keys.
        profiles::CProfileList* list = profilePanel != nullptr ? &profilePanel->List() : nullptr;
        if (store.DeleteMacro(index, list, *device->ProfileData(), keys) !=
            macros::MacroResult::kDone) {
            ShowMessage(this, QString(), QStringLiteral("macro_write_failed"));
            return true;
        }
        if (device->KeyAssignment() != nullptr) {
            // Stored and saved before MacroListChanged below, which sends the keys to the device
            // and would otherwise send those from before the deletion.
            device->KeyAssignment()->SetKeys(*device->ProfileData(), keys);
            device->SaveProfile();
        }
        panel->LoadMacroList();
        // The old index no longer stands for the deleted macro: after deleting number 1 of 0 to 3
        // it would name the next one, and after deleting the last it would name none. The
        // selection therefore goes to the top.
        panel->SelectMacro(0);
        MacroListChanged(*device, *panel);
        return true;
    }
    // A click on a part of the panel with no function here ends as handled.
    return true;
}

}  // namespace m640::ui
