// The settings window as the main window serves it, the update list it is
// given, and the offer to update a keyboard whose firmware is too old.
#include <QProcess>

#include <algorithm>

#include "app/language.h"
#include "platform/app_paths.h"
#include "ui/app_setup.h"
#include "ui/main_wnd.h"
#include "ui/message_windows.h"
#include "ui/set_wnd.h"
#include "ui/sync_follower.h"

namespace m640::ui {

namespace {

// The HID version number of the link a device uses now, 0 without one.
int LinkVersion(devices::CVarkonUSBDevice& device) {
    devlink::CHidChannel* channel = device.commandTransport.ActiveChannel();
    if (channel == nullptr || !device.commandTransport.IsConnected()) {
        return 0;
    }
    return channel->Attributes().versionNumber;
}

}  // namespace

std::vector<app::UpdateEntry> CMainWnd::BuildUpdateList() const {
    const std::string folder = updaterFolder_.empty() ? platform::ProgramFolder() : updaterFolder_;
    std::vector<app::UpdateEntry> entries;
    auto add = [&](app::UpdateRow row) {
        app::UpdateEntry e;
        e.updaterPath = app::UpdaterPath(folder, row.updater);
        e.row = std::move(row);
        e.state = app::UpdaterInstalled(e.updaterPath) ? app::UpdateState::kNeedUpdate
                                                       : app::UpdateState::kNoUpdater;
        entries.push_back(std::move(e));
    };
    const auto& table = app::UpdateTable();
    // The device rows by kind (the table's order), whatever order the
    // selector shows them in.
    const devices::DeviceKind kinds[] = {devices::kKindMouse, devices::kKindKeyboard,
                                         devices::kKindMousePad};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        devices::CVarkonUSBDevice* d = DeviceOfKind(kinds[i]);
        if (d == nullptr || !IsLinked(*d)) {
            continue;  // only devices whose firmware is known
        }
        app::UpdateRow row = table[i];
        row.version = LinkVersion(*d);
        if (row.version == 0) {
            continue;
        }
        if (IsReceiverLink(d)) {
            row.flag = -1;
            if (row.updater == app::UpdaterKind::kKeyboard) {
                row.updater = app::UpdaterKind::kReceiver;
            }
        }
        add(row);
    }
    app::UpdateRow program = table.back();
    program.version = app::GetInstalledVersion();
    program.versionText = std::string("V") + app::ProgramVersion();
    add(program);
    return entries;
}

void CMainWnd::OpenSettingsWindow() {
    OpenSettings(this, CurrentLanguage(), BuildUpdateList(),
                 platform::AppDataFolder() + "updatetime.config");
    // What the list offered is seen now.
    SetSettingsBadge(false);
}

void CMainWnd::ForwardToSettings(quintptr wParam, qintptr lParam) {
    if (CSetWnd* w = OpenSettingsWindowNow()) {
        w->PostMessage(kMsgForward, wParam, lParam);
    }
}

void CMainWnd::OnFirmwareOutdated(unsigned productId, unsigned version) {
    const std::optional<app::UpdaterKind> kind = app::OutdatedKeyboardFirmware(productId, version);
    if (!kind) {
        return;  // the firmware is current
    }
    // Once per connection, not at every activation.
    if (std::find(firmwareOffered_.begin(), firmwareOffered_.end(), productId) !=
        firmwareOffered_.end()) {
        return;
    }
    firmwareOffered_.push_back(productId);
    if (tk::Control* c = FindControl(QStringLiteral("No_device_Link"))) {
        c->SetVisible(true);
    }
    if (ShowMessage(this, QStringLiteral("tips_text"), QStringLiteral("message_text_24"),
                    kConfirmAndCancel) == 0) {
        return;  // declined: the program goes on with the firmware it has
    }
    const std::string folder = updaterFolder_.empty() ? platform::ProgramFolder() : updaterFolder_;
    const std::string path = app::UpdaterPath(folder, *kind);
    if (!app::UpdaterInstalled(path)) {
        ShowMessage(this, QString(), QStringLiteral("updater_missing"));
        return;
    }
    QStringList arguments;
    for (const std::string& a : app::UpdaterArguments(*kind, static_cast<int>(version))) {
        arguments << QString::fromStdString(a);
    }
    const QString program = QString::fromStdString(path);
    // The updater itself with fixed arguments, in its own folder: no shell.
    if (!QProcess::startDetached(program, arguments,
                                 QString::fromStdString(folder + "UpdateData"))) {
        ShowMessage(this, QString(), QStringLiteral("updater_start_failed"));
    }
}

}  // namespace m640::ui
