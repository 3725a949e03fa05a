// The lighting panels as the main window serves them: a change of effect,
// brightness, speed, direction or colour on a device's page is stored in
// that device's profile and sent to it at once; the keyboard's custom colour
// groups and the music colours; the same effect on every device.
#include "ui/main_wnd.h"

#include "devices/device_tables.h"
#include "lighting/light_panel_rules.h"
#include "ui/color_select_wnd.h"
#include "ui/light_panel.h"
#include "ui/sync_follower.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;

namespace {

// Names are matched without regard to case, so "Deng_Same_Mode" would pass for "deng_same_mode".
bool Is(const QString& name, const char* wanted) {
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// Each cast keeps the lowest eight bits, so the top byte of argb is dropped: 0xFF3366CC gives red
// 51, green 102 and blue 204.
void TakeColour(profiles::LightInfoRecord& light, uint32_t argb) {
    light.red = static_cast<uint8_t>(argb >> 16);
    light.green = static_cast<uint8_t>(argb >> 8);
    light.blue = static_cast<uint8_t>(argb);
    light.multiColor = 0;  // a chosen colour is meant to show
}

}  // namespace

// Returns false when the notice is not a lighting one, and true once it is dealt with, even when
// nothing changed. The swatch windows and the music colours come first because they need their own
// handling. The remaining branches edit a copy of the light record, which ApplyLighting then
// stores and sends.
bool CMainWnd::HandleLightingNotify(tk::TNotifyUI& msg) {
    CLightControlUI* panel = tk::FindAbove<CLightControlUI>(msg.sender);
    if (panel == nullptr) {
        return false;
    }
    // The device whose page holds the panel, whichever is selected now.
    const auto [profilePanel, device] = PageOf(msg.sender);
    (void)profilePanel;
    // The branches below store into the profile and save it, so a device without a profile, or
    // with one that has no path yet, is turned away here.
    if (device == nullptr || device->ProfileData() == nullptr ||
        device->ProfileData()->GetProfilePath().empty()) {
        return false;
    }
    const QString name = msg.sender->GetName();
    const QString& type = msg.type;
    const bool item = type == QLatin1String("itemselect");
    const bool select = type == QLatin1String("selectchanged");
    const bool value = type == QLatin1String("valuechanged");
    // Leaving an edit and pressing return count the same.
    const bool typed = type == QLatin1String("killfocus") || type == QLatin1String("return");
    const bool click = type == QLatin1String("click");
    const bool picked = type == QLatin1String("colorchanged");
    // A sender that is no option control counts as not selected.
    auto selected = [&msg] {
        auto* option = dynamic_cast<tk::IOption*>(msg.sender);
        return option != nullptr && option->IsSelected();
    };

    // The swatches open the colour window; what it gives goes the way of a
    // colour picked on the panel.
    const bool chooseAudio = click && Is(name, "deng_audiocolordp_btn");
    // Stays empty unless a swatch was clicked. The last branch of the chain below relies on that
    // to recognise the plain swatch, as the audio swatch has returned by then.
    std::optional<ColourChoice> chosen;
    if (chooseAudio || (click && Is(name, "deng_colordp_btn"))) {
        const uint32_t shown = chooseAudio ? panel->GetAudioSwatchColor() : panel->GetSwatchColor();
        const bool offered =
            chooseAudio ? panel->IsAudioMultiColorOffered() : panel->IsMultiColorOffered();
        const bool on = chooseAudio ? panel->GetAudioMultiColor() : panel->GetMultiColor();
        chosen = ShowColourDialog(this, shown, offered, on);
        // The window was modal: the profile may have gone meanwhile.
        if (!chosen->accepted || device->ProfileData() == nullptr ||
            device->ProfileData()->GetProfilePath().empty()) {
            // A cancelled window still used up the click, so it counts as handled and nothing is
            // stored.
            return true;
        }
    }
    // The chosen colour goes onto the panel first, because the record stored below is read back
    // from the panel. With the rainbow chosen there is no single colour to show, and the reading
    // is told not to take one.
    if (chooseAudio) {
        if (!chosen->rainbow) {
            const uint32_t c = chosen->colour;
            panel->ShowAudioColour(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        }
        panel->SetAudioMultiColor(chosen->rainbow);
        device->ProfileData()->SetAudioLightInfo(panel->ReadAudioLightInfo(!chosen->rainbow));
        device->SaveProfile();
        device->RefreshPanels();
        return true;
    }

    // The music colours: stored, not sent (the keyboard's music effect reads them).
    if ((item && Is(name, "light_combo_audiomodeSelect")) ||
        (select && (Is(name, "deng_7audiocolor_check") || Is(name, "audio_BkColor_check") ||
                    Is(name, "audio_FgColor_check"))) ||
        (typed && name.startsWith(QLatin1String("deng_audioedit_"), Qt::CaseInsensitive)) ||
        (click && tk::ElementNumber(name, QLatin1String("audiocolor_option_"),
                                    CLightControlUI::kColourOptions)) ||
        (picked && Is(name, "deng_audioColor_Pallet"))) {
        // A click or a palette pick has to be put into the panel's colour controls before the
        // record is read from them. A typed value is there already.
        if (click) {
            const uint32_t c = panel->GetAudioColorOption(*tk::ElementNumber(
                name, QLatin1String("audiocolor_option_"), CLightControlUI::kColourOptions));
            panel->ShowAudioColour(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        } else if (picked) {
            const uint32_t c = panel->GetAudioPalletColor();
            panel->ShowAudioColour(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        }
        // False for the mode list and the check boxes, which change something other than the
        // colour.
        const bool takeColour = click || picked || typed;
        device->ProfileData()->SetAudioLightInfo(panel->ReadAudioLightInfo(takeColour));
        device->SaveProfile();
        device->RefreshPanels();
        return true;
    }

    if (click && Is(name, "deng_same_mode")) {
        SameEffectOnAllDevices(*device);
        return true;
    }

    // A copy, so a name that matches no branch leaves the stored record as it was.
    profiles::LightInfoRecord light = device->ProfileData()->GetLightInfo();
    if (item && Is(name, "light_combo_modeSelect")) {
        // The old effect has to be kept before selectItem is overwritten: going from effect 3 to 5
        // leaves oldLedMode 3 and selectItem 5.
        light.oldLedMode = light.selectItem;
        // A list with nothing selected may give a negative index. Cast straight to eight bits, -1
        // would become 255, so it is raised to 0 first.
        light.selectItem = static_cast<uint8_t>(std::max(panel->GetModeSelect(), 0));
    } else if (item && Is(name, "light_combo_ZZCCmodeSelect")) {
        light.zzccLedMode = static_cast<uint8_t>(std::max(panel->GetZZCCMode(), 0));
    } else if (item && Is(name, "light_combo_custommodeSelect")) {
        light.customGroup = static_cast<uint8_t>(std::max(panel->GetCustomMode(), 0));
        if (auto* keyboard = dynamic_cast<devices::CVarkonKeyboardDevice*>(device)) {
            keyboard->SelectCustomGroup(light.customGroup);
            // Read again after the group is selected, so that ApplyLighting stores the record as
            // SelectCustomGroup left it and not the copy taken before.
            light = device->ProfileData()->GetLightInfo();
        }
    } else if (value && Is(name, "deng_light_slider")) {
        light.light = static_cast<uint8_t>(std::max(panel->GetLight(), 0));
    } else if (value && Is(name, "deng_speed_slider")) {
        light.speed = static_cast<uint8_t>(std::max(panel->GetSpeed(), 0));
    } else if (select && (Is(name, "deng_FXL_check") || Is(name, "deng_FXR_check"))) {
        // Changing over from one option to the other can bring a notice from both. Acting on the
        // selected one alone stores and sends the change once.
        if (!selected()) {
            return true;  // the other one of the pair says which
        }
        light.fx = Is(name, "deng_FXL_check") ? 1 : 0;
    } else if (select && Is(name, "deng_7color_check")) {
        light.multiColor = selected() ? 1 : 0;
    } else if (typed &&
               (Is(name, "deng_edit_R") || Is(name, "deng_edit_G") || Is(name, "deng_edit_B"))) {
        // Each edit corrects what it shows (300 reads 255, "abc" 0).
        light.red = panel->GetColorR();
        light.green = panel->GetColorG();
        light.blue = panel->GetColorB();
        light.multiColor = 0;
    } else if (const auto n = click ? tk::ElementNumber(name, QLatin1String("color_option_"),
                                                        CLightControlUI::kColourOptions)
                                    : std::nullopt) {
        TakeColour(light, panel->GetColorOption(*n));
    } else if (picked && Is(name, "deng_Color_Pallet")) {
        TakeColour(light, panel->GetPalletColor());
    } else if (chosen) {
        // The rainbow sets just the flag. Red, green and blue keep their stored values for when
        // the flag is cleared.
        if (chosen->rainbow) {
            light.multiColor = 1;
        } else {
            TakeColour(light, chosen->colour);
        }
    } else {
        return false;
    }
    ApplyLighting(*device, light);
    return true;
}

// The record is put into the profile before the device is written to, because
// WriteSettingsToDevice is not handed the record. Callers must have checked that the device has a
// profile.
void CMainWnd::ApplyLighting(CVarkonUSBDevice& device, const profiles::LightInfoRecord& light) {
    // A change of its own takes the device out of the synchronised lighting.
    SetFollowsSync(device, false);
    device.ProfileData()->SetLightInfo(light);
    device.SaveProfile();
    device.RefreshPanels();
    if (device.LightPanel() != nullptr) {
        device.LightPanel()->ShowLightInfo(light);  // the rules and the colour controls follow
    }
    device.WriteSettingsToDevice(0, 0, 1, screen_.width(), screen_.height());
}

// Effect numbers differ between kinds of device, so the source's number is turned into a common
// one, and that into the number each target kind uses. The source device is not left out of the
// loop.
void CMainWnd::SameEffectOnAllDevices(CVarkonUSBDevice& from) {
    const profiles::LightInfoRecord source = from.ProfileData()->GetLightInfo();
    const int fromKind = lighting::LightPanelKindOfDevice(from.GetDeviceNumber());
    const std::optional<int> common = lighting::CommonEffectOf(fromKind, source.selectItem);
    // An effect with no common number has no counterpart elsewhere, so no device is touched.
    if (!common) {
        return;
    }
    for (auto kind : {devices::kKindKeyboard, devices::kKindMouse, devices::kKindMousePad,
                      devices::kKindHeadset}) {
        for (CVarkonUSBDevice* d : kinds_[kind].devices) {
            // A device that is not linked, or has no stored profile, is passed over and keeps its
            // lighting.
            if (d == nullptr || !IsLinked(*d) || d->ProfileData() == nullptr ||
                d->ProfileData()->GetProfilePath().empty()) {
                continue;
            }
            const std::optional<int> effect = lighting::EffectOfCommon(
                lighting::LightPanelKindOfDevice(d->GetDeviceNumber()), *common);
            // This kind of device lacks the effect; the others still get it.
            if (!effect) {
                continue;
            }
            // Starts from the device's own record, so fields not copied below, such as customGroup
            // and zzccLedMode, keep that device's values.
            profiles::LightInfoRecord light = d->ProfileData()->GetLightInfo();
            light.oldLedMode = light.selectItem;
            light.selectItem = static_cast<uint8_t>(*effect);
            light.light = source.light;
            light.speed = source.speed;
            light.fx = source.fx;
            light.multiColor = source.multiColor;
            light.red = source.red;
            light.green = source.green;
            light.blue = source.blue;
            // Saves and sends per device, and takes each one out of the synchronised lighting as a
            // change made by hand would.
            ApplyLighting(*d, light);
        }
    }
}

}  // namespace m640::ui
