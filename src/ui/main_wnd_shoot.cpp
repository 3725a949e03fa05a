// The mouse's fire-key panel as the main window serves it: presets and shots
// chosen, each edit written to the preset's file at once, reset, import and
// export, and the presets written to the mouse.
#include "ui/main_wnd.h"

#include "ui/file_dialogs.h"
#include "ui/message_windows.h"
#include "ui/shoot_panel.h"
#include "ui/sync_follower.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;

namespace {

// Both spellings of the extension are listed because a file dialog may match case-sensitively, and
// export suggests a name ending in .Shoot.
QStringList ShootFilters() {
    return {FileFilter(QStringLiteral("shoot_file_filter"), QStringLiteral("*.shoot *.Shoot"))};
}

}  // namespace

// True means the message is dealt with, even when an action failed or was cancelled; false leaves
// it to the caller. Messages from outside a fire-key panel get false, as do those inside one that
// match no branch below.
bool CMainWnd::HandleShootNotify(tk::TNotifyUI& msg) {
    CShootControlUI* panel = tk::FindAbove<CShootControlUI>(msg.sender);
    if (panel == nullptr) {
        return false;
    }
    const auto [profilePanel, device] = PageOf(msg.sender);
    (void)profilePanel;
    if (device == nullptr || !panel->IsStarted()) {
        return true;  // nothing to edit before the mouse's folder exists
    }
    const QString name = msg.sender->GetName();
    const QString& type = msg.type;
    const bool click = type == QLatin1String("click");
    const bool select = type == QLatin1String("selectchanged");
    // Typed values are saved when the field loses focus or Return is pressed, not at each
    // keystroke.
    const bool typed = type == QLatin1String("killfocus") || type == QLatin1String("return");
    // Reads the sender's state at the time of the call; a sender that is not an option counts as
    // not selected.
    auto selected = [&msg] {
        auto* option = dynamic_cast<tk::IOption*>(msg.sender);
        return option != nullptr && option->IsSelected();
    };
    auto saveShot = [this, panel] {
        if (!panel->SaveShot()) {
            ShowMessage(this, QString(), QStringLiteral("shoot_write_failed"));
        }
    };

    // Only an option that is now selected may choose a preset or shot, so one being switched off
    // changes nothing here.
    if (select && selected()) {
        if (const auto n = tk::ElementNumber(name, QLatin1String("shoot_gun_op_"),
                                             CShootControlUI::kPresetCount)) {
            panel->SelectPreset(*n);
            panel->ShowShot();
            return true;
        }
        if (const auto s =
                tk::ElementNumber(name, QLatin1String("bullet_op_"), CShootControlUI::kShotCount)) {
            panel->SelectShot(*s);
            return true;
        }
    }
    // selected() is not asked here: clearing a direction check is as much an edit as setting it,
    // and both must be saved.
    if (select &&
        (name == QLatin1String("bullet_x_check") || name == QLatin1String("bullet_y_check"))) {
        // A direction is an edit like the others: kept at once.
        panel->UpdateDirectionTexts();
        saveShot();
        return true;
    }
    if (typed &&
        (name == QLatin1String("bullet_x_eidt") || name == QLatin1String("bullet_y_eidt") ||
         name == QLatin1String("bullet_delay_eidt"))) {
        saveShot();
        return true;
    }
    // Selection changes and finished edits that matched nothing above end here, so the names below
    // are compared for clicks only.
    if (!click) {
        return false;
    }
    if (name == QLatin1String("bullet_selected_prev")) {
        panel->PreviousShot();
    } else if (name == QLatin1String("bullet_selected_next")) {
        panel->NextShot();
    } else if (name == QLatin1String("shootdate_reset_btn")) {
        if (!panel->ResetPreset(panel->GetPresetIndex())) {
            ShowMessage(this, QString(), QStringLiteral("shoot_write_failed"));
        }
    } else if (name == QLatin1String("shootdate_import_btn")) {
        const QString path = AskOpenFile(this, ShootFilters());
        // An empty path means no file was chosen; the click still counts as handled.
        if (path.isEmpty()) {
            return true;
        }
        using Result = shoot::PresetStore::ImportResult;
        switch (panel->ImportPreset(path.toStdString())) {
            case Result::kOk:
                break;
            case Result::kForeign:
                ShowMessage(this, QString(), QStringLiteral("shoot_import_foreign"));
                break;
            case Result::kUnreadable:
                ShowMessage(this, QString(), QStringLiteral("shoot_import_unreadable"));
                break;
            case Result::kWriteFailed:
                ShowMessage(this, QString(), QStringLiteral("shoot_write_failed"));
                break;
        }
    } else if (name == QLatin1String("shootdate_export_btn")) {
        // With preset index 2 the suggested name is ShootData_2.Shoot.
        const QString suggested = QStringLiteral("ShootData_%1.Shoot").arg(panel->GetPresetIndex());
        const QString path = AskSaveFile(this, ShootFilters(), suggested);
        // The empty path is tested first, so cancelling neither exports nor shows a failure
        // message.
        if (!path.isEmpty() && !panel->ExportPreset(path.toStdString())) {
            ShowMessage(this, QString(), QStringLiteral("shoot_write_failed"));
        }
    } else if (name == QLatin1String("shootdate_save_btn")) {
        // The link is checked before the write, so an absent mouse gets its own message.
        // kNoShootBlock is then told apart from 0, which is the plain failure; other results show
        // nothing.
        if (!IsLinked(*device)) {
            ShowMessage(this, QString(), QStringLiteral("shoot_save_unavailable"));
        } else if (const int written = device->WriteShootToDevice();
                   written == CVarkonUSBDevice::kNoShootBlock) {
            ShowMessage(this, QString(), QStringLiteral("shoot_save_not_taken"));
        } else if (written == 0) {
            ShowMessage(this, QString(), QStringLiteral("shoot_save_failed"));
        }
    } else {
        // A click on a control with another name is left to the caller.
        return false;
    }
    return true;
}

}  // namespace m640::ui
