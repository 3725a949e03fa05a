/*
 * Shows the state of a headset's sound functions in two panels built from XML, one for microphone,
 * monitoring and equaliser and one for the voice changer. Values come in through ShowView and the
 * setters, while availability comes in through ShowFeatures and SetAvailable, which grey controls
 * out and give a reason. The two kinds of call depend on each other: switching a function off
 * disables its detail controls, but a later value call is needed to enable them again. Controls
 * are looked up by name at each use, and absent ones are skipped.
 */
#include "ui/headset_panels.h"

#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

namespace {

using devices::headset::AudioFeature;
using devices::headset::HeadsetView;

// Used to show a state that was set elsewhere, hence the false passed as second argument. A null
// control, or one that is no option, is ignored.
void SelectQuietly(tk::Control* control, bool selected) {
    if (auto* option = dynamic_cast<tk::IOption*>(control)) {
        option->Selected(selected, false);
    }
}

void Enable(tk::Control* control, bool on, const QString& reason) {
    if (control == nullptr) {
        return;
    }
    control->SetEnabled(on);
    // The tooltip is cleared when the control is enabled, or an old reason would stay on a control
    // that works again.
    control->SetToolTip(on ? QString() : reason);
}

}  // namespace

// ---- microphone, monitoring and equaliser ----

void CVoice6533ControlUI::DoInit() {
    if (built_ || GetCount() > 0) {
        return;
    }
    // Set before the build, so that a second call arriving during it does not build the panel
    // twice.
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(QStringLiteral("XML\\CustomControlXML\\Voice6533Control.xml"), {}, this);
}

tk::Control* CVoice6533ControlUI::Find(const QString& name) {
    return tk::PaintManager::FindSubControlByName(this, name);
}

void CVoice6533ControlUI::ShowView(const HeadsetView& view) {
    using namespace devices::headset;
    const auto& s = view.stages;
    // The options count from 1, and the comparison clears each one that does not match, so a type
    // outside 1..kCustomEq leaves none selected.
    for (int n = 1; n <= kCustomEq; ++n) {
        SelectQuietly(Find(QStringLiteral("6533_eq_option_%1").arg(n)), s[kEqType] == n);
    }
    // Unlike the options, the bands count from 0: sliders[0] goes to "6533_eq_hz_slider_0" and its
    // number to "6533_eq_hz_value_0".
    for (size_t b = 0; b < view.sliders.size(); ++b) {
        if (auto* slider =
                dynamic_cast<tk::CSliderUI*>(Find(QStringLiteral("6533_eq_hz_slider_%1").arg(b)))) {
            slider->SetValue(view.sliders[b], false);
        }
        if (tk::Control* value = Find(QStringLiteral("6533_eq_hz_value_%1").arg(b))) {
            value->SetText(QString::number(view.sliders[b]));
        }
    }
    if (auto* combo = dynamic_cast<tk::CComboUI*>(Find(QStringLiteral("custom_eq_name_combo")))) {
        combo->RemoveAll();
        for (const std::string& name : view.curves) {
            // Curve names go in as plain items, and the selection is set after the refill because
            // RemoveAll has dropped the entries it refers to.
            combo->AddPlainItem(QString::fromStdString(name));
        }
        combo->SelectItem(view.curve, false);
    }
    if (tk::Control* layout = Find(QStringLiteral("custom_eq_option_layout"))) {
        // The view alone cannot enable the custom controls: option 13 must exist and be enabled
        // too. This keeps a ShowView that follows ShowFeatures from undoing the greying of a
        // headset without an equaliser.
        layout->SetEnabled(view.customLayout &&
                           Find(QStringLiteral("6533_eq_option_13")) != nullptr &&
                           Find(QStringLiteral("6533_eq_option_13"))->IsEnabled());
    }
    SelectQuietly(Find(QStringLiteral("6533_MicIn_option")), s[kMicInSelect] != 0);
    SelectQuietly(Find(QStringLiteral("6533_MicMoniter_option")), s[kMicMonitorSelect] != 0);
    const struct {
        const char* slider;
        const char* value;
        int level;
    } levels[] = {{"6533_MicIn_slider", "6533_MicIn_value", s[kMicInValue]},
                  {"6533_MicMoniter_slider", "6533_MicMoniter_value", s[kMicMonitorValue]}};
    for (const auto& l : levels) {
        if (auto* slider = dynamic_cast<tk::CSliderUI*>(Find(QLatin1String(l.slider)))) {
            slider->SetValue(l.level, false);
        }
        if (tk::Control* value = Find(QLatin1String(l.value))) {
            // The first %1 is replaced and the last percent sign stays, as no digit follows it:
            // level 35 shows as "35%".
            value->SetText(QStringLiteral("%1%").arg(l.level));
        }
    }
}

void CVoice6533ControlUI::ShowFeatures(const devices::headset::HeadsetAudio& audio,
                                       const std::string& reason) {
    const QString why = QString::fromStdString(reason);
    // A reason given by the caller applies to the whole panel and replaces the text of the single
    // feature; that text is used only when the reason is empty.
    auto reasonFor = [&why](const char* absent) {
        return why.isEmpty() ? QLatin1String(absent) : why;
    };
    const bool eq = audio.Has(AudioFeature::kEqualiser);
    for (int n = 1; n <= devices::headset::kCustomEq; ++n) {
        Enable(Find(QStringLiteral("6533_eq_option_%1").arg(n)), eq, reasonFor("hs_no_equaliser"));
    }
    for (int b = 0; b < static_cast<int>(profiles::kEqBandCount); ++b) {
        Enable(Find(QStringLiteral("6533_eq_hz_slider_%1").arg(b)), eq,
               reasonFor("hs_no_equaliser"));
    }
    // The layout is only ever disabled here. Enabling it is left to ShowView, which also knows
    // whether the custom curve is in use, so ShowView should follow when the equaliser becomes
    // available.
    if (!eq) {
        Enable(Find(QStringLiteral("custom_eq_option_layout")), false,
               reasonFor("hs_no_equaliser"));
    }
    // Mute and level of the microphone are separate features, so one can be greyed out without the
    // other; the monitoring switch and its slider share a single feature.
    Enable(Find(QStringLiteral("6533_MicIn_option")), audio.Has(AudioFeature::kMicMute),
           reasonFor("hs_no_mic_mute"));
    Enable(Find(QStringLiteral("6533_MicIn_slider")), audio.Has(AudioFeature::kMicLevel),
           reasonFor("hs_no_mic_level"));
    const bool monitor = audio.Has(AudioFeature::kMonitor);
    Enable(Find(QStringLiteral("6533_MicMoniter_option")), monitor, reasonFor("hs_no_monitor"));
    Enable(Find(QStringLiteral("6533_MicMoniter_slider")), monitor, reasonFor("hs_no_monitor"));
    if (tk::Control* label = Find(QStringLiteral("hs_audio_reason"))) {
        // One line under the panel says why anything is greyed out.
        QString text = why;
        if (text.isEmpty() && (!eq || !monitor || !audio.Has(AudioFeature::kMicLevel))) {
            text = QStringLiteral("hs_some_absent");
        }
        label->SetText(text);
        label->SetVisible(!text.isEmpty());
    }
}

std::string CVoice6533ControlUI::TypedCurveName() const {
    const tk::Control* edit = tk::PaintManager::FindSubControlByName(
        const_cast<CVoice6533ControlUI*>(this), QStringLiteral("custom_eq_name_edit"));
    // Surrounding spaces are trimmed, so a name of spaces alone comes back empty, just as a
    // missing box does.
    return edit != nullptr ? edit->GetText().trimmed().toStdString() : std::string();
}

void CVoice6533ControlUI::ClearTypedCurveName() {
    if (tk::Control* edit = Find(QStringLiteral("custom_eq_name_edit"))) {
        edit->SetText(QString());
    }
}

// ---- voice changer ----

void CMagicControlUI::DoInit() {
    if (built_ || GetCount() > 0) {
        return;
    }
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(QStringLiteral("XML\\CustomControlXML\\MagicControl.xml"), {}, this);
}

tk::Control* CMagicControlUI::Find(const QString& name) const {
    return tk::PaintManager::FindSubControlByName(const_cast<CMagicControlUI*>(this), name);
}

// Moves the switch and the voice options together; SetMagicOptionsEnabled alone leaves the switch
// as it is.
void CMagicControlUI::SetMagicEnable(bool on) {
    SelectQuietly(Find(QStringLiteral("magic_enable_option")), on);
    SetMagicOptionsEnabled(on);
}

void CMagicControlUI::SetMagicOptionsEnabled(bool on) {
    if (tk::Control* layout = Find(QStringLiteral("magic_option_layout"))) {
        layout->SetEnabled(on);
    }
}

bool CMagicControlUI::IsMagicEnabled() const {
    const auto* option =
        dynamic_cast<const tk::IOption*>(Find(QStringLiteral("magic_enable_option")));
    // A missing switch counts as off.
    return option != nullptr && option->IsSelected();
}

void CMagicControlUI::SelectMagicVoice(int voice) {
    // All voices are cleared first, so an invalid number ends with none selected: 5 clears the
    // four options and stores 0.
    for (int v = 1; v <= kVoiceCount; ++v) {
        SelectQuietly(Find(QStringLiteral("magic_option_%1").arg(v)), false);
    }
    selectedVoice_ = voice >= 1 && voice <= kVoiceCount ? voice : 0;
    if (selectedVoice_ != 0) {
        SelectQuietly(Find(QStringLiteral("magic_option_%1").arg(selectedVoice_)), true);
    }
}

void CMagicControlUI::SetAvailable(bool available, const std::string& reason) {
    Enable(Find(QStringLiteral("magic_enable_option")), available, QString::fromStdString(reason));
    // Becoming available enables the switch only. The voice options stay disabled until
    // SetMagicEnable or SetMagicOptionsEnabled turns them on.
    if (!available) {
        SetMagicOptionsEnabled(false);
    }
    if (tk::Control* label = Find(QStringLiteral("magic_reason"))) {
        label->SetText(available ? QString() : QString::fromStdString(reason));
        label->SetVisible(!available);
    }
}

}  // namespace m640::ui
