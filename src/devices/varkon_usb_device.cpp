/*
 * Supplies the behaviour device objects share as both a page in the window and a pair of links to
 * the hardware. Binding the picture connects numbered buttons to keys and LEDs; effect steps then
 * write LED records, and PushLighting copies these to the buttons. Loading a profile sets its
 * paths first, then reads it and refreshes key labels and lighting panel. Many virtual operations
 * are neutral defaults that do nothing or report a fixed result, and device I/O runs directly on
 * the caller's thread unless a derived class overrides it.
 */
#include "devices/varkon_usb_device.h"

#include <filesystem>

#include "platform/app_paths.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::devices {

CVarkonUSBDevice::CVarkonUSBDevice() : tk::CContainerUI(Kind::kHorizontal) {}

CVarkonUSBDevice::~CVarkonUSBDevice() {
    // The device classes stop their threads first; what is left is the
    // shared state and the links.
    commandTransport.CloseLink();
    eventTransport.CloseLink();
}

// GetClass is virtual, so a derived object answers to its own class name as well as to the base
// name. The result is the address of the CVarkonUSBDevice part and must be cast back to that type:
// with several base classes, another type's address may differ.
void* CVarkonUSBDevice::GetInterface(const QString& name) {
    return name == GetClass() || name == QLatin1String("VarkonUSBDevice")
               ? static_cast<void*>(this)
               : tk::CContainerUI::GetInterface(name);
}

void CVarkonUSBDevice::Notify(tk::TNotifyUI&) {}

// Assigning anew forgets every bound button, so BindPictureControls has to run after the counts
// are set.
void CVarkonUSBDevice::SetKeyCount(size_t count) {
    keyCount = count;
    keyButtons.assign(count, nullptr);
}

// Besides unbinding the buttons this reallocates the LED records, so no lighting or preview thread
// may be using them at the time.
void CVarkonUSBDevice::SetLedCount(size_t count) {
    ledCount = count;
    lightButtons.assign(count, nullptr);
    ledColours.Resize(count);
}

// Type and role are kept as separate copies. SetLightingControl and SetFunctionSwitch decide by
// the type copy, so the identity has to be set before they are called.
void CVarkonUSBDevice::SetIdentity(const devlink::DeviceIdentity& id) {
    identity = id;
    deviceType = id.deviceType;
    channelRole = id.channelRole;
}

// The value is stored for every device, but only the value 1 on a keyboard leads to a command.
void CVarkonUSBDevice::SetLightingControl(int on) {
    lightingControl = on;
    if (on == 1 && deviceType == devlink::DEVTYPE_KEYBOARD) {
        // The link is tested inside the function, not before it, because a device with a worker
        // may run it later, when the link has changed.
        RunDeviceIo([this] {
            // Only the keyboard on its cable link takes the command; through
            // the receiver the identity is still the cable row's, so the link
            // decides. A keyboard that missed it keeps its own effects.
            if (!commandTransport.OnReceiver()) {
                static_cast<void>(commandTransport.CmdLightingControl());
            }
        });
    }
}

// This version runs both functions at once, one after the other, on the calling thread. The second
// may be empty, the first may not.
void CVarkonUSBDevice::RunDeviceIo(std::function<void()> io, std::function<void()> then) {
    io();
    if (then) {
        then();
    }
}

void CVarkonUSBDevice::SaveKeysAndMacros(std::function<void(int)> done) {
    // The macros first: the key table refers to them by their place on the device.
    static_cast<void>(GetMacroList());
    const int result = WriteMacrosToDevice();
    // Results of 0 and -1 both go on to the remaining write and the save. A positive result, such
    // as 3 for macros 2 events too long, skips both, so the profile file keeps its former content;
    // the callback hears the result either way.
    if (result <= 0) {
        static_cast<void>(WriteExtraToDevice());
        SaveProfile();
    }
    if (done) {
        done(result);
    }
}

void CVarkonUSBDevice::SwitchProfile(std::function<void(int)> done) {
    const int result = LoadProfile();
    if (done) {
        done(result);
    }
}

// Without a worker RunDeviceIo has finished before it returns, so nothing can be pending.
bool CVarkonUSBDevice::WaitForDevice(int) {
    return true;
}

std::string CVarkonUSBDevice::DefaultDataPath() const {
    return platform::ProgramFolder() + "DefaultData/" + defaultName + ".Json";
}

// The device folder is appended directly to the root, so a root that was set by hand gets its
// slash first: "/tmp/t" with folder "abc" gives "/tmp/t/abc/".
std::string CVarkonUSBDevice::DeviceDataFolder() const {
    const std::string root =
        dataRoot_.empty() ? platform::AppDataFolder() : platform::WithTrailingSlash(dataRoot_);
    return platform::WithTrailingSlash(root + deviceFolder);
}

// nullptr means either a number out of range or a key that has no button in the picture, so
// callers must test the result.
tk::CDeviceKeyButtonUI* CVarkonUSBDevice::KeyButton(size_t n) const {
    return n < keyButtons.size() ? keyButtons[n] : nullptr;
}

tk::CDeviceKeyButtonUI* CVarkonUSBDevice::LightButton(size_t n) const {
    return n < lightButtons.size() ? lightButtons[n] : nullptr;
}

// Without a layout there is no picture: counts, button lists and LED records all drop to zero
// together, so the loops over them do nothing.
void CVarkonUSBDevice::BindPictureControls() {
    if (pageXmlPath.empty()) {
        keyCount = 0;
        ledCount = 0;
        keyButtons.clear();
        lightButtons.clear();
        ledColours.Resize(0);
        return;
    }
    selectPanel = dynamic_cast<tk::CSelectPanelUI*>(
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("SelectPanel")));
    // Counts and empty button slots stay as they were, and a later call can still bind them.
    if (selectPanel == nullptr) {
        return;
    }
    for (int i = 0; i < selectPanel->GetCount(); ++i) {
        auto* button = dynamic_cast<tk::CDeviceKeyButtonUI*>(selectPanel->GetItemAt(i));
        if (button == nullptr) {
            continue;
        }
        // The number may be in the name or in the user data.
        for (const QString& text : {button->GetName(), button->GetUserData()}) {
            const tk::ControlName split = tk::SplitControlName(text);
            if (!split.number) {
                continue;
            }
            // A negative number turns into a huge index here and fails the size tests below.
            const auto n = static_cast<size_t>(*split.number);
            if (split.prefix == QLatin1String("key_") && n < keyButtons.size()) {
                keyButtons[n] = button;
            } else if (split.prefix == QLatin1String("light_") && n < lightButtons.size()) {
                lightButtons[n] = button;
                // A bound light starts as full white until an effect step or SetLedColour writes
                // its record.
                ledColours.Set(n, lighting::PackLed(255, 255, 255, 255));
            }
        }
    }
}

bool CVarkonUSBDevice::OpenEventChannel(const std::string& path, bool receiver) {
    // One event link at a time, as for commands: opening one closes the other.
    const devlink::LinkTarget target{
        path, receiver ? devlink::LinkKind::kReceiver : devlink::LinkKind::kCable, 0};
    return eventTransport.OpenLink(target).Ok();
}

// Closes the link only if it is of the kind named. A late close for the cable thus leaves a
// receiver link alone that has replaced it in the meantime.
void CVarkonUSBDevice::CloseEventChannel(bool receiver) {
    if (eventTransport.IsConnected() && eventTransport.OnReceiver() == receiver) {
        eventTransport.CloseLink();
    }
}

lighting::LightingParams CVarkonUSBDevice::GetLightingParams() {
    return lighting.Params();
}

int CVarkonUSBDevice::RefreshPanels() {
    return 0;
}

// The step methods change only the LED records; the picture follows at the next PushLighting.
void CVarkonUSBDevice::StepBreathing() {
    lighting.StepBreathing(ledColours);
}
void CVarkonUSBDevice::StepColourCycle() {
    lighting.StepColourCycle(ledColours);
}
void CVarkonUSBDevice::StepStatic() {
    lighting.StepStatic(ledColours);
}
void CVarkonUSBDevice::StepRainbow() {
    lighting.StepRainbow(ledColours);
}
void CVarkonUSBDevice::StepFlashColourful() {
    lighting.StepFlashColourful(ledColours);
}
void CVarkonUSBDevice::StepFlashCycle() {
    lighting.StepFlashCycle(ledColours);
}
void CVarkonUSBDevice::StepOff() {
    lighting::SoftwareLighting::StepOff(ledColours);
}

// Works on page controls, so it belongs on the window thread. Each light is compared with what its
// button shows now, not with a remembered frame, so a button that was hidden catches up at the
// first push after it appears.
void CVarkonUSBDevice::PushLighting() {
    for (size_t i = 0; i < lightButtons.size(); ++i) {
        tk::CDeviceKeyButtonUI* button = lightButtons[i];
        if (button == nullptr || !button->IsVisible()) {
            continue;
        }
        const uint32_t led = ledColours.Get(i);
        const lighting::Rgb c = lighting::LedRgb(led);
        const quint32 colour = tk::PackLightColour(c.r, c.g, c.b);
        const int level = lighting::LedBrightness(led);
        // The shown flag is part of the test because a button whose light is off needs SetLight
        // even when colour and level already match.
        if (button->IsLightShown() && button->GetLightColour() == colour &&
            button->GetLightLevel() == level) {
            continue;  // unchanged: no repaint
        }
        button->SetLight(colour, level, true);
    }
}

// The value is a complete LED record with its brightness, not a bare RGB colour. Negative indices
// are stopped here, before the cast, and those past the end by Set.
void CVarkonUSBDevice::SetLedColour(int index, uint32_t colour) {
    if (index >= 0) {
        ledColours.Set(static_cast<size_t>(index), colour);
    }
}

uint32_t CVarkonUSBDevice::GetLedColour(int index) {
    return index >= 0 ? ledColours.Get(static_cast<size_t>(index)) : 0;
}

void CVarkonUSBDevice::LoadFromDevice() {}
void CVarkonUSBDevice::ReloadFromDevice() {}
void CVarkonUSBDevice::OnWirelessReady() {}
int CVarkonUSBDevice::IsWirelessReady() {
    return 1;
}
// Returns 0 when there is no profile object or no path, and 1 once a load was attempted; the 1
// does not tell how the reading went.
int CVarkonUSBDevice::LoadProfile() {
    if (profileData == nullptr) {
        return 0;
    }
    // The paths come first, since the test below and the load both use the path set here.
    SetupProfilePaths();
    if (profileData->GetProfilePath().empty()) {
        return 0;
    }
    profileData->LoadProfile(profileData->GetProfilePath());
    if (keyAssignment != nullptr) {
        // Macro names and keys are both renewed before the labels are drawn from them.
        keyAssignment->ReloadMacroNames(DeviceDataFolder());
        keyAssignment->LoadFrom(*profileData);
        RefreshKeyLabels();
    }
    ShowProfileLighting();
    return 1;
}

// Does nothing while the panel is not bound or no profile is chosen, so it may be called early,
// but has to be called again once the panel is there.
void CVarkonUSBDevice::ShowProfileLighting() {
    if (lightPanel == nullptr || profileData == nullptr || profileData->GetProfilePath().empty()) {
        return;
    }
    lightPanel->ShowLightInfo(profileData->GetLightInfo());
    lightPanel->ShowAudioLightInfo(profileData->GetAudioLightInfo());
}

void CVarkonUSBDevice::RefreshKeyLabels() {
    if (keyAssignment != nullptr) {
        // The list holds nullptr for every key without a button in the picture.
        keyAssignment->LabelKeys(keyButtons, this);
    }
}
int CVarkonUSBDevice::LoadProfileAlt() {
    return 0;
}
void CVarkonUSBDevice::RefreshPage() {}
void CVarkonUSBDevice::RefreshPageAlt() {}
void CVarkonUSBDevice::RefreshPageExtra() {
    // The macro list changed: keys of a macro that is gone get their default.
    if (keyAssignment == nullptr || profileData == nullptr) {
        return;
    }
    // The names are read again first, so that stale macros are judged by the current list.
    keyAssignment->ReloadMacroNames(DeviceDataFolder());
    // The file is rewritten only when a key really changed. The cleaned keys must go into the
    // profile data before the save, which writes that data.
    if (keyAssignment->DropStaleMacros()) {
        keyAssignment->SetKeys(*profileData, keyAssignment->Keys());
        SaveProfile();
    }
    RefreshKeyLabels();
}
void CVarkonUSBDevice::RestoreDefaults() {}
std::vector<std::string> CVarkonUSBDevice::GetMacroList() {
    return {};
}
int CVarkonUSBDevice::WriteKeysToDevice() {
    return 0;
}
int CVarkonUSBDevice::WriteExtraToDevice() {
    return 0;
}
// The 0 counts as sent, so SaveKeysAndMacros still saves the profile for a device class that
// writes no macros.
int CVarkonUSBDevice::WriteMacrosToDevice() {
    return 0;
}
int CVarkonUSBDevice::WriteSettingsToDevice(int, int, int, int, int) {
    return 0;
}
void CVarkonUSBDevice::LoadDefaults() {}
void CVarkonUSBDevice::SetKeyMap(const std::map<int, int>& map) {
    keyMap3 = map;
}

void CVarkonUSBDevice::FadeLed(int index, int mode) {
    if (index >= 0) {
        lighting.FadeLed(static_cast<size_t>(index), mode);
    }
}

void CVarkonUSBDevice::ResetLedLevels() {
    lighting.ResetLedLevels();
}
void CVarkonUSBDevice::RotateRow(int direction) {
    lighting.RotateRow(direction);
}
void CVarkonUSBDevice::ClearLedLevels() {
    lighting.ClearLedLevels();
}

// The type is remembered even if the tabs are not found, so GetFunctionSwitch answers correctly
// without them. Found tabs are kept for later calls; missing ones are looked up again next time.
void CVarkonUSBDevice::SetFunctionSwitch(int type) {
    functionSwitchType = type;
    if (functionSwitch == nullptr) {
        functionSwitch = dynamic_cast<tk::CTabLayoutUI*>(
            tk::PaintManager::FindSubControlByName(this, QStringLiteral("device_function_switch")));
    }
    if (keyFunctionSwitch == nullptr) {
        keyFunctionSwitch = dynamic_cast<tk::CTabLayoutUI*>(tk::PaintManager::FindSubControlByName(
            this, QStringLiteral("device_key_function_switch")));
    }
    if (functionSwitch == nullptr || keyFunctionSwitch == nullptr) {
        return;
    }
    const bool keyboardOrMouse =
        deviceType == devlink::DEVTYPE_KEYBOARD || deviceType == devlink::DEVTYPE_MOUSE;
    // Outer tabs 1 to 4 stand alone, while outer tab 0 has inner pages 0 to 2. The system type
    // depends on the device: a keyboard or mouse opens outer tab 3, any other device outer tab 0
    // with inner page 2. Types not named here, lighting among them, end at inner page 0.
    if (type == kSwitchMacros || type == kSwitchVirtual71) {
        functionSwitch->SelectItem(1);
    } else if (type == kSwitchPointer) {
        functionSwitch->SelectItem(2);
    } else if (type == kSwitchDisplay) {
        functionSwitch->SelectItem(4);
    } else if (type == kSwitchSystem && keyboardOrMouse) {
        functionSwitch->SelectItem(3);
    } else {
        functionSwitch->SelectItem(0);
        int page = 0;
        if (type == kSwitchKeys || type == kSwitchHeadsetVoice) {
            page = 1;
        } else if (type == kSwitchMagic || type == kSwitchSystem) {
            page = 2;
        }
        keyFunctionSwitch->SelectItem(page);
    }
}

int CVarkonUSBDevice::GetFunctionSwitch() {
    return functionSwitchType;
}
// Without a path source the profile keeps the paths it has. The source is asked on each call, so a
// changed selection takes effect at the next load.
void CVarkonUSBDevice::SetupProfilePaths() {
    if (profileData == nullptr || !profilePathSource_) {
        return;
    }
    profileData->SetDefaultDataPath(DefaultDataPath());
    profileData->SetProfilePath(profilePathSource_());
    static_cast<void>(profileData->SetDeviceIndex(0));  // the files keep every device at 0
}
std::string CVarkonUSBDevice::GetProfileName() {
    return {};
}
void CVarkonUSBDevice::SaveProfile() {
    if (profileData == nullptr || profileData->GetProfilePath().empty()) {
        return;
    }
    // A profile whose file is gone was deleted (a read from the device may
    // come back after that): it is not brought back.
    std::error_code error;
    // The overload with an error code does not throw, and a failed check counts as a missing file.
    // A save therefore never creates a profile: its file has to exist already.
    if (!std::filesystem::exists(profileData->GetProfilePath(), error)) {
        return;
    }
    static_cast<void>(profileData->SaveProfile());  // a failed write is logged there
}
void CVarkonUSBDevice::SetDeviceNumber(int n) {
    deviceNumber = n;
}
int CVarkonUSBDevice::GetDeviceNumber() {
    return deviceNumber;
}

void CVarkonUSBDevice::SetLightingParams(uint32_t mode, uint8_t speed, uint8_t brightness,
                                         uint32_t packedWord) {
    // Starts from the current parameters so that direction, colourful flag and colour, which are
    // not passed in, survive.
    lighting::LightingParams p = lighting.Params();
    // Only the low byte is kept as the effect code: a mode of 0x0103 gives effect 3. The full
    // packed word goes into the mode field.
    p.effect = static_cast<uint8_t>(mode);
    p.speed = speed;
    p.brightness = brightness;
    p.mode = packedWord;
    lighting.SetParams(p);
}

void CVarkonUSBDevice::SetColour(uint8_t red, uint8_t green, uint8_t blue) {
    lighting.SetColour({red, green, blue});
}

lighting::Rgb CVarkonUSBDevice::GetColour() {
    return lighting.Params().colour;
}

// The number is remembered even for a device without key assignments.
void CVarkonUSBDevice::SelectEntry(int n) {
    selectedEntry = n;
    if (keyAssignment != nullptr) {
        static_cast<void>(keyAssignment->Select(n));  // a key without an entry shows nothing
    }
}
void CVarkonUSBDevice::ExtraOperation1() {}
void CVarkonUSBDevice::ExtraOperation2() {}

}  // namespace m640::devices
