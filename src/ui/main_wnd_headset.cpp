// The headset page's sound as the main window serves it: each equaliser,
// microphone, monitoring, voice-changer and surround control goes to the
// headset device, which writes it through the audio library and shows the
// outcome.
#include "ui/main_wnd.h"

#include "devices/headset/headset_device.h"
#include "ui/headset_panels.h"
#include "ui/message_windows.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

// False means that the page belongs to no such headset or that no branch took the message, so the
// caller can offer it elsewhere.
bool CMainWnd::HandleHeadsetNotify(tk::TNotifyUI& msg) {
    auto* headset = dynamic_cast<devices::CVarkonHS6533Device*>(PageOf(msg.sender).second);
    if (headset == nullptr) {
        return false;
    }
    const QString name = msg.sender->GetName();
    const QString& type = msg.type;
    auto* option = dynamic_cast<tk::IOption*>(msg.sender);
    // True for options being switched on and off alike; the branches that care test IsSelected
    // themselves.
    const bool select = type == QLatin1String("selectchanged") && option != nullptr;
    const bool released = type == QLatin1String("valuechanged");
    // Falls back to 0 when the sender is not a slider.
    auto sliderValue = [&msg] {
        auto* slider = dynamic_cast<tk::CSliderUI*>(msg.sender);
        return slider != nullptr ? slider->GetValue() : 0;
    };

    // Presets and voices are one choice out of many. Only the option gaining the selection may
    // act, or the one losing it would send its own number as well.
    if (select && option->IsSelected()) {
        if (const auto n = tk::ElementNumber(name, QLatin1String("6533_eq_option_"), 14)) {
            headset->SelectEqPreset(*n);
            return true;
        }
        if (const auto n = tk::ElementNumber(name, QLatin1String("magic_option_"), 5)) {
            headset->SelectVoice(*n);
            return true;
        }
    }
    if (released) {
        // The number in the slider's name is the band handed to the headset, so renaming a slider
        // changes which band it drives.
        if (const auto b = tk::ElementNumber(name, QLatin1String("6533_eq_hz_slider_"), 10)) {
            headset->EqBandChanged(*b, sliderValue());
            return true;
        }
        if (name == QLatin1String("6533_MicIn_slider")) {
            headset->SetMicLevel(sliderValue());
            return true;
        }
        if (name == QLatin1String("6533_MicMoniter_slider")) {
            headset->SetMonitorLevel(sliderValue());
            return true;
        }
    }
    if (type == QLatin1String("movevaluechanged")) {
        // The number beside a slider follows the thumb; the headset gets the
        // value when it is let go.
        QString label;
        if (const auto b = tk::ElementNumber(name, QLatin1String("6533_eq_hz_slider_"), 10)) {
            // The label shares its slider's number: moving 6533_eq_hz_slider_3 updates
            // 6533_eq_hz_value_3.
            label = QStringLiteral("6533_eq_hz_value_%1").arg(*b);
        } else if (name == QLatin1String("6533_MicIn_slider")) {
            label = QStringLiteral("6533_MicIn_value");
        } else if (name == QLatin1String("6533_MicMoniter_slider")) {
            label = QStringLiteral("6533_MicMoniter_value");
        }
        if (!label.isEmpty()) {
            if (tk::Control* value = tk::PaintManager::FindSubControlByName(headset, label)) {
                // Equaliser bands show the bare number and the two microphone sliders a
                // percentage: a value of 7 reads "7" for a band and "7%" for the others.
                const bool percent = !label.startsWith(QLatin1String("6533_eq"));
                value->SetText(percent ? QStringLiteral("%1%").arg(sliderValue())
                                       : QString::number(sliderValue()));
            }
            return true;
        }
    }
    // These switches act in both directions, so there is no IsSelected test in front of them as
    // there is for the presets.
    if (select) {
        if (name == QLatin1String("6533_MicIn_option")) {
            // No state is passed, here or for the monitor: each message flips what the headset
            // holds, so it must be delivered once per change.
            headset->ToggleMicMute();
            return true;
        }
        if (name == QLatin1String("6533_MicMoniter_option")) {
            headset->ToggleMonitorMute();
            return true;
        }
        if (name == QLatin1String("magic_enable_option")) {
            auto* panel = tk::FindAbove<CMagicControlUI>(msg.sender);
            // The panel's own state is preferred; the sender's mark is used only when no such
            // panel lies above it. The voice options are then enabled or disabled before the
            // headset is told.
            const bool on = panel != nullptr ? panel->IsMagicEnabled() : option->IsSelected();
            if (panel != nullptr) {
                panel->SetMagicOptionsEnabled(on);
            }
            headset->SetVoiceChanger(on);
            return true;
        }
        if (name == QLatin1String("6533_surround_option")) {
            headset->SetSurround(option->IsSelected());
            return true;
        }
    }
    if (type == QLatin1String("itemselect") && name == QLatin1String("custom_eq_name_combo")) {
        // The message's wParam is passed on as the number of the curve, so the combo's order has
        // to match the headset's.
        headset->SelectCustomCurve(static_cast<int>(msg.wParam));
        return true;
    }
    if (type == QLatin1String("click")) {
        if (name == QLatin1String("custom_eq_save_btn")) {
            // Saving and renaming report failure with 0, which brings up the message; deleting
            // gives no feedback here.
            if (headset->SaveCustomCurve() == 0) {
                ShowMessage(this, QString(), QStringLiteral("message_text_5"));
            }
            return true;
        }
        if (name == QLatin1String("custom_eq_rename_btn")) {
            if (headset->RenameCustomCurve() == 0) {
                ShowMessage(this, QString(), QStringLiteral("message_text_5"));
            }
            return true;
        }
        if (name == QLatin1String("custom_eq_delete_btn")) {
            headset->DeleteCustomCurve();
            return true;
        }
    }
    return false;
}

}  // namespace m640::ui
