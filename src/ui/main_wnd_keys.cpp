// The key set panels as the main window serves them: a key clicked on the
// keys tab's picture, the panel's buttons, and saving keys and macros to the
// device.
#include "ui/main_wnd.h"

#include <QPointer>

#include "devices/device_classes.h"
#include "ui/key_set_panel.h"
#include "ui/message_windows.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;

namespace {

// "key_<n>" of a device picture with a key n, -1 for any other name.
int PictureKeyNumber(const QString& name, const CVarkonUSBDevice& device) {
    return tk::ElementNumber(name, QLatin1String("key_"), static_cast<int>(device.GetKeyCount()))
        .value_or(-1);
}

}  // namespace

bool CMainWnd::HandleKeyNotify(tk::TNotifyUI& msg) {
    const QString name = msg.sender->GetName();
    CKeySetControlUI* panel = tk::FindAbove<CKeySetControlUI>(msg.sender);
    if (panel != nullptr && panel->HandleNotify(msg)) {
        return true;
    }
    if (msg.type != QLatin1String("click")) {
        return false;
    }
    const auto [profilePanel, device] = PageOf(msg.sender);
    (void)profilePanel;
    if (device == nullptr || device->KeyAssignment() == nullptr) {
        return false;
    }
    if (panel == nullptr) {
        // A key of the picture, while the keys tab is up.
        const int n = PictureKeyNumber(name, *device);
        if (n < 0 || device->GetFunctionSwitch() != devices::kSwitchKeys ||
            dynamic_cast<tk::CDeviceKeyButtonUI*>(msg.sender) == nullptr) {
            return false;
        }
        devices::CKeyAssignment& keys = *device->KeyAssignment();
        if (keys.Family() == devices::KeyFamily::kMouse && keys.IsOnlyPrimaryButton(n)) {
            ShowMessage(this, QString(), QStringLiteral("message_text_6"));
            return true;
        }
        device->SelectEntry(n);
        return true;
    }
    if (name.compare(QLatin1String("key_butt_keydefalut"), Qt::CaseInsensitive) == 0) {
        panel->ShowDefault();
        return true;
    }
    if (name.compare(QLatin1String("key_butt_keycancel"), Qt::CaseInsensitive) == 0) {
        panel->ShowCurrent();
        return true;
    }
    if (name.compare(QLatin1String("key_butt_keysave"), Qt::CaseInsensitive) == 0) {
        if (!panel->HasKey() || device->ProfileData() == nullptr) {
            return true;
        }
        const profiles::KeyAssignItem item = panel->BuildAssignment();
        if (!device->KeyAssignment()->ApplySelected(*device->ProfileData(), item)) {
            ShowMessage(this, QString(), QStringLiteral("keyset_save_failed"));
        }
        device->RefreshKeyLabels();
        return true;
    }
    if (name.compare(QLatin1String("key_butt_prosave"), Qt::CaseInsensitive) == 0) {
        SaveKeysToDevice(device, panel);
        return true;
    }
    return false;
}

void CMainWnd::SaveKeysToDevice(CVarkonUSBDevice* device, CKeySetControlUI* panel) {
    QPointer<CKeySetControlUI> shownPanel(panel);
    device->SaveKeysAndMacros([this, device, shownPanel](int result) {
        if (result == -1) {
            // The macros could not be sent; the keys were.
            ShowMessage(this, QString(), QStringLiteral("message_text_7"));
            return;
        }
        if (result <= 0) {
            return;
        }
        ShowMessageNumber(this, QStringLiteral("message_text_16"), result);
        // The key just edited asked for more than the device holds: it goes
        // back to its default.
        if (shownPanel != nullptr && shownPanel->HasKey() && device->ProfileData() != nullptr) {
            profiles::KeyAssignItem item = shownPanel->EditItem();
            const uint16_t key = item.Current().keyIndex;
            item.Current() = item.Default();
            item.Current().keyIndex = key;
            static_cast<void>(device->KeyAssignment()->ApplySelected(*device->ProfileData(), item));
            device->SelectEntry(device->KeyAssignment()->Selected());
            device->RefreshKeyLabels();
        }
    });
}

}  // namespace m640::ui
