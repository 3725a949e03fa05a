/*
 * Creates the page object of a device kind, connects it to the panels in its layout and finds the
 * object that serves a slot. BuildDevicePage takes the kind's rows from the option and page
 * tables, has the layout's elements made through CreateDeviceControl, copies the table values into
 * the resulting device and ends with BindLightPanel, which depends on the device number set just
 * before. FindDeviceForSlot later compares slots with the identity stored during that build, so
 * both must choose the same row of the supported device table.
 */
#include "devices/device_classes.h"

#include "devices/keyboard/keyboard_effect_list.h"
#include "lighting/light_panel_rules.h"
#include "platform/app_paths.h"
#include "profiles/device_profile_data.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::devices {

int WirelessDeviceAnswers(devlink::CHidTransport& transport) {
    // The order matters: the wireless query is made only once the link is known to be open and to
    // run through the receiver.
    return transport.IsConnected() && transport.OnReceiver() && transport.CmdCheckWireless() ? 1
                                                                                             : 0;
}

void BindKeySetPanel(CVarkonUSBDevice& device) {
    if (device.keyAssignment == nullptr) {
        return;
    }
    // The result is null when the page has no such control or it is of another type, and that null
    // is passed on as the panel.
    auto* panel = dynamic_cast<IKeyAssignPanel*>(
        tk::PaintManager::FindSubControlByName(&device, QStringLiteral("KeySetControlItem")));
    device.keyAssignment->SetPanel(panel);
}

void BindLightPanel(CVarkonUSBDevice& device) {
    auto* panel = dynamic_cast<ILightPanel*>(
        tk::PaintManager::FindSubControlByName(&device, QStringLiteral("LightControlItem")));
    // Set even when null, so the device does not keep a panel from an earlier binding.
    device.SetLightPanel(panel);
    if (panel == nullptr) {
        return;
    }
    const auto list = keyboard::EffectList::Load(
        platform::ProgramFolder() + "DefaultData/default_light.json", device.deviceNumber);
    // Parallel lists: the same index in both describes one effect. Hidden effects are kept in the
    // list, so positions match the entries of the file.
    std::vector<std::string> names;
    std::vector<bool> visible;
    for (const keyboard::EffectEntry& e : list.Entries()) {
        names.push_back(e.name);
        visible.push_back(e.visible);
    }
    // Device number 0 is the keyboard in the option table. It is not the DeviceKind value, which
    // is 1 for the keyboard.
    const bool keyboardPage = device.deviceNumber == 0;
    const int levels = keyboardPage ? 5 : 4;
    panel->SetDeviceKind(lighting::LightPanelKindOfDevice(device.deviceNumber));
    panel->InitEffects(names, visible, levels, levels);
    // Comes last, when the panel already has its kind, effects and limits.
    device.ShowProfileLighting();
}

tk::Control* CreateDeviceControl(const QString& tag) {
    // These element names lack the leading C that the names registered with the factory have.
    auto is = [&tag](const char* name) {
        return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("VarkonMousePadDevice")) {
        return new CVarkonMousePadDevice();
    }
    if (is("VarkonHS6533Device")) {
        return new CVarkonHS6533Device();
    }
    if (is("VarkonMouseDevice")) {
        return new CVarkonMouseDevice();
    }
    if (is("VarkonKeyboardDevice")) {
        return new CVarkonKeyboardDevice();
    }
    return nullptr;
}

void RegisterDeviceClasses() {
    auto& factory = tk::ControlFactory::Instance();
    factory.RegistControl(QStringLiteral("CVarkonUSBDevice"),
                          [] { return new CVarkonUSBDevice(); });
    factory.RegistControl(QStringLiteral("CVarkonMousePadDevice"),
                          [] { return new CVarkonMousePadDevice(); });
    factory.RegistControl(QStringLiteral("CVarkonHS6533Device"),
                          [] { return new CVarkonHS6533Device(); });
}

CVarkonUSBDevice* BuildDevicePage(DeviceKind kind, const std::string& deviceFolder,
                                  const tk::BuilderCallback& callback) {
    const DeviceOptionRow& option = DeviceOptionTable()[kind];
    const DevicePageRow& page = DevicePageTable()[kind];
    tk::CDialogBuilder builder;
    tk::Control* root =
        builder.Create(QString::fromUtf8(page.pageLayout), [&callback](const QString& tag) {
            // Device classes are tried first, then picture controls, and the caller's callback
            // only for what is left, so a callback cannot replace a device element. The callback
            // may be empty and is tested before the call.
            tk::Control* c = CreateDeviceControl(tag);
            if (c == nullptr) {
                c = tk::CreatePictureControl(tag);
            }
            if (c == nullptr && callback) {
                c = callback(tag);
            }
            return c;
        });
    auto* device = dynamic_cast<CVarkonUSBDevice*>(root);
    if (device == nullptr) {
        // The layout may have been built with a root that is no device; its widget is then deleted
        // here, as the caller gets only nullptr.
        if (root != nullptr) {
            delete root->GetWidget();
        }
        return nullptr;
    }
    device->SetPageXmlPath(page.pageLayout);
    device->SetKeyCount(page.keyCount);
    device->SetLedCount(page.ledCount);
    device->hasWireless = page.hasWireless;
    device->deviceNumber = option.deviceNumber;
    device->SetDeviceFolder(deviceFolder);
    device->SetDefaultName(option.defaultName);
    device->SetLightingXmlName(page.lightingXmlName);
    // All four fields must match, since rows of one device can differ in channel role alone.
    // Without a match the object keeps the identity it was constructed with.
    for (const auto& row : devlink::SupportedDeviceTable()) {
        if (row.vendorId == option.vendorId && row.productId == option.productId &&
            row.deviceType == option.deviceType && row.channelRole == option.channelRole) {
            device->SetIdentity(row);
            break;
        }
    }
    device->BindPictureControls();
    BindLightPanel(*device);
    return device;
}

CVarkonUSBDevice* FindDeviceForSlot(const std::vector<CVarkonUSBDevice*>& devices,
                                    const devlink::DeviceIdentity& slot) {
    devlink::DeviceIdentity wanted = ObjectIdentityForSlot(slot);
    // Tested after the receiver slot has been replaced by its partner, so an event row reached
    // through a partner is handled here too.
    if (wanted.channelRole == devlink::kRoleEvent) {
        // The kind's command row stands for the device.
        const auto kind = DeviceKindForSlot(slot);
        if (!kind) {
            return nullptr;
        }
        // Objects carry the identity of a command row, so an event identity would not match them.
        // If no command row is found, the search below goes on with the event identity.
        for (const auto& row : devlink::SupportedDeviceTable()) {
            const DeviceOptionRow& option = DeviceOptionTable()[*kind];
            if (row.vendorId == option.vendorId && row.productId == option.productId &&
                row.deviceType == option.deviceType && row.channelRole == devlink::kRoleCommand) {
                wanted = row;
                break;
            }
        }
    }
    for (CVarkonUSBDevice* d : devices) {
        if (d != nullptr && d->GetIdentity() == wanted) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace m640::devices
