// The profile panels of the device pages as the main window serves them: the
// delayed profile switch and the panel's buttons.
#include "ui/main_wnd.h"

#include "ui/macro_panel.h"

#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "ui/device_profile.h"
#include "ui/message_windows.h"
#include "ui/shoot_panel.h"
#include "ui/sync_follower.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;

std::pair<CDeviceProfileUI*, CVarkonUSBDevice*> CMainWnd::PageOf(tk::Control* control) const {
    CVarkonUSBDevice* device = nullptr;
    for (QWidget* w = control->GetWidget(); w != nullptr && device == nullptr;
         w = w->parentWidget()) {
        device = dynamic_cast<CVarkonUSBDevice*>(w);
    }
    if (device == nullptr) {
        return {nullptr, nullptr};
    }
    return {dynamic_cast<CDeviceProfileUI*>(device->profilePanel), device};
}

void CMainWnd::StartProfiles(CVarkonUSBDevice* device) {
    if (auto* panel = dynamic_cast<CDeviceProfileUI*>(device->profilePanel)) {
        panel->StartProfiles();
    }
    // The fire presets live in the same folder, made just now.
    if (auto* shoot = dynamic_cast<CShootControlUI*>(
            tk::PaintManager::FindSubControlByName(device, QStringLiteral("ShootControlItem")))) {
        if (!shoot->IsStarted()) {
            shoot->Start(device->DeviceDataFolder(), platform::ProgramFolder() + "DefaultData/");
        }
    }
    // So do the macros.
    if (auto* macros = dynamic_cast<CMacroControlUI*>(
            tk::PaintManager::FindSubControlByName(device, QStringLiteral("MacroControlItem")))) {
        if (!macros->IsStarted()) {
            macros->SetMacroFolder(device->DeviceDataFolder());
        }
    }
}

void CMainWnd::StartProfileSwitch(tk::Control* combo, int index) {
    const auto [panel, device] = PageOf(combo);
    if (panel == nullptr) {
        return;
    }
    // The device and the choice are taken now: the page may change before
    // the switch runs.
    profileSwitch_ = {panel, device, index};
    profileTimer_.start(kProfileSwitchMs);
}

void CMainWnd::RunProfileSwitch() {
    const ProfileSwitch s = profileSwitch_;
    if (s.panel == nullptr) {
        return;
    }
    profileSwitch_ = {};
    s.panel->SelectProfile(s.index, false);
    debuglog::Write(debuglog::kDevLink, "profile " + s.device->GetDefaultName() + " switched to " +
                                            std::to_string(s.index));
    if (!IsLinked(*s.device)) {
        return;  // gone meanwhile: it takes the selected profile when it links again
    }
    s.device->SetupProfilePaths();
    s.device->SwitchProfile([this](int result) {
        if (const char* message = profiles::ProfileSwitchMessage(result)) {
            if (result == -1) {
                ShowMessage(this, QString(), QString::fromLatin1(message));
            } else {
                ShowMessageNumber(this, QString::fromLatin1(message), result);
            }
        }
    });
}

void CMainWnd::RestoreDefaults(tk::Control* sender) {
    auto [panel, device] = PageOf(sender);
    (void)panel;
    if (device == nullptr) {
        return;
    }
    ProfileDialogs dialogs(this);
    // The device whose page the button is on, and only while it is still
    // there when the user says yes.
    if (!dialogs.Confirm("message_text_22") || !IsLinked(*device)) {
        return;
    }
    device->RestoreDefaults();
    RestoreMusicStyles();
    device->WriteExtraToDevice();
    device->WriteSettingsToDevice(0, 0, 1, screen_.width(), screen_.height());
}

bool CMainWnd::HandleProfileClick(tk::Control* sender, const QString& name) {
    using profiles::ProfileCommand;
    static const struct {
        const char* name;
        ProfileCommand command;
    } kCommands[] = {
        {"device_add_btn", ProfileCommand::kNew},
        {"device_sub_btn", ProfileCommand::kDelete},
        {"device_copy_btn", ProfileCommand::kCopy},
        {"device_import_btn", ProfileCommand::kImport},
        {"device_export_btn", ProfileCommand::kExport},
        {"device_reset_btn", ProfileCommand::kReset},
        {"device_profile_edit_save_btn", ProfileCommand::kRename},
    };
    if (name == QLatin1String("default_btn")) {
        RestoreDefaults(sender);
        return true;
    }
    if (name == QLatin1String("profile_fun_spread_btn")) {
        if (auto [panel, device] = PageOf(sender); panel != nullptr) {
            (void)device;
            panel->ShowMenu(!panel->IsMenuVisible());
        }
        return true;
    }
    for (const auto& c : kCommands) {
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) != 0) {
            continue;
        }
        auto [panel, device] = PageOf(sender);
        if (panel == nullptr || !panel->ProfilesStarted()) {
            return true;
        }
        ProfileDialogs dialogs(this);
        const auto result = profiles::RunProfileCommand(panel->List(), c.command, dialogs,
                                                        panel->GetNameEditText());
        // The device the box was opened for, and only while it is still there.
        if (c.command == ProfileCommand::kReset && result == profiles::ProfileResult::kDone &&
            IsLinked(*device)) {
            // Reset, then applied as a switch to it would be.
            device->SetupProfilePaths();
            device->SwitchProfile({});
        }
        return true;
    }
    return false;
}

}  // namespace m640::ui
