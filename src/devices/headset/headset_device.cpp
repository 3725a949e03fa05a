/*
 * Links the headset page with the audio library on top of what the mouse pad class already does
 * for lights, connection and profiles. OpenAudio starts the library once, lets audio_ choose the
 * endpoints, and has settings_ merge the headset's state with the profile. After that, page
 * actions pass through settings_, whose answer goes to Changed: it saves the profile on success
 * and repaints from settings_->View() either way. Surround is the exception: it goes straight to
 * audio_ and is read back from the headset. problem_ holds the text identifier shown when the
 * library cannot serve the headset.
 */
#include "devices/headset/headset_device.h"

#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "profiles/device_profile_data.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::devices {

namespace {

constexpr int kHeadsetEffectRow = 3;  // its row of the effect list file

void DebugText(const std::string& text) {
    debuglog::Write(debuglog::kDevLink, "headset: " + text);
}

}  // namespace

CVarkonHS6533Device::CVarkonHS6533Device()
    : CVarkonMousePadDevice(mouse::PreviewKind::kHeadset, kHeadsetEffectRow,
                            std::make_unique<profiles::CHs6533Profiledata>()) {
    // The cast relies on the constructor call above, which gives the base a CHs6533Profiledata;
    // change the two together.
    settings_ = std::make_unique<headset::HeadsetSettings>(
        static_cast<profiles::CHs6533Profiledata&>(*profileData), audio_);
}

CVarkonHS6533Device::~CVarkonHS6533Device() {
    // Members of this class are destroyed before the base destructor runs, so waiting for the base
    // to stop the threads would let one reach library_, audio_ or settings_ after they are gone.
    StopThreads();
}

void CVarkonHS6533Device::BindPictureControls() {
    CVarkonMousePadDevice::BindPictureControls();
    // Either pointer is null when the page lacks the control or it does not implement the
    // interface; users of both pointers test for that.
    audioPanel_ = dynamic_cast<IHeadsetAudioPanel*>(
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("Voice6533ControlItem")));
    magicPanel_ = dynamic_cast<IMagicPanel*>(
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("MagicControlItem")));
    ShowAudio();
}

void CVarkonHS6533Device::OpenAudio() {
    if (audioOpened_) {
        return;
    }
    // Set before the attempt, so a failed start is not tried again on the next connection and
    // problem_ keeps its reason.
    audioOpened_ = true;
    std::string why;
    switch (headset::StartConfLib(library_, headset::GetHeadsetAudioSetup(),
                                  platform::ProgramFolder(), &why)) {
        case headset::LibraryStart::kStarted:
            break;
        case headset::LibraryStart::kNoLibrary:
            DebugText("no audio library: " + why);
            problem_ = "hs_audio_no_library";
            ShowAudio();
            return;
        case headset::LibraryStart::kStartFailed:
            // No headset audio at all, rather than half of it.
            DebugText(why);
            problem_ = "hs_audio_start_failed";
            if (Host() != nullptr) {
                Host()->ShowNotice(*this, "hs_conflib_init_failed");
            }
            ShowAudio();
            return;
    }
    bool shortFeatures = false;
    switch (audio_.Open(&shortFeatures)) {
        case headset::HeadsetAudio::Opened::kReady:
            problem_.clear();
            break;
        case headset::HeadsetAudio::Opened::kNoHeadset:
            problem_ = "hs_audio_no_card";
            break;
        default:
            problem_ = "hs_audio_start_failed";
            break;
    }
    // Independent of the result above: a short feature list brings the notice even when Open
    // answered kReady.
    if (shortFeatures && Host() != nullptr) {
        Host()->ShowNotice(*this, "hs_update_apo_failed");
    }
    if (audio_.Ready() && HasProfile()) {
        // Takes the microphone, monitoring and voice changer from the headset over the stored
        // values, then saves, so the profile agrees with what the page shows.
        settings_->Load(true);
        SaveProfile();
    }
    ShowAudio();
}

void CVarkonHS6533Device::LoadFromDevice() {
    CVarkonMousePadDevice::LoadFromDevice();
    // Reached on each load, but the audioOpened_ flag lets only the first call do work.
    OpenAudio();
}

int CVarkonHS6533Device::LoadProfile() {
    const int loaded = CVarkonMousePadDevice::LoadProfile();
    if (loaded != 0) {
        // Stored values only, without asking the headset. When nothing was loaded (0), the view
        // stays as it was.
        settings_->Load(false);
        ShowAudio();
    }
    return loaded;
}

void CVarkonHS6533Device::RefreshPage() {
    CVarkonMousePadDevice::RefreshPage();
    ShowAudio();
}

void CVarkonHS6533Device::SwitchProfile(std::function<void(int)> done) {
    CVarkonMousePadDevice::SwitchProfile(std::move(done));
    // Without a ready library there is nothing to send to; the base has already done its part of
    // the switch.
    if (!audio_.Ready()) {
        return;
    }
    // The new profile's sound goes to the headset; what it refuses keeps
    // the headset's own setting.
    const headset::HeadsetView view = settings_->View();
    // The select stages are 1 for on and 0 for muted, the reverse of what the mute calls take:
    // kMicInSelect 1 gives WriteMicMuted(false).
    const auto& s = view.stages;
    (void)audio_.WriteBands(std::vector<int>(view.sliders.begin(), view.sliders.end()));
    (void)audio_.WriteMicMuted(s[headset::kMicInSelect] == 0);
    (void)audio_.WriteMicLevel(s[headset::kMicInValue]);
    (void)audio_.WriteMonitorMuted(s[headset::kMicMonitorSelect] == 0);
    (void)audio_.WriteMonitorLevel(s[headset::kMicMonitorValue]);
    if (audio_.Has(headset::AudioFeature::kVoiceChanger)) {
        (void)audio_.WriteVoiceChanger(s[headset::kMagicEnable] != 0);
        (void)audio_.WriteVoice(s[headset::kMagicType]);
    }
    // Reads back what the headset now reports, so a refused level or mute shows the real value.
    // Bands are not read back; their sliders come from the profile.
    settings_->Load(true);
    ShowAudio();
}

void CVarkonHS6533Device::ShowAudio() {
    if (audioPanel_ != nullptr) {
        audioPanel_->ShowFeatures(audio_, problem_);
        audioPanel_->ShowView(settings_->View());
    }
    if (magicPanel_ != nullptr) {
        const auto& s = settings_->View().stages;
        magicPanel_->SetMagicEnable(s[headset::kMagicEnable] != 0);
        magicPanel_->SelectMagicVoice(s[headset::kMagicType]);
        const bool has = audio_.Has(headset::AudioFeature::kVoiceChanger);
        // The reason is empty when the voice changer works. Otherwise a general problem such as a
        // missing library takes precedence over the narrower "hs_no_voice_changer".
        magicPanel_->SetAvailable(has, has                ? std::string()
                                       : problem_.empty() ? "hs_no_voice_changer"
                                                          : problem_);
    }
    ShowSurround();
}

void CVarkonHS6533Device::ShowSurround() {
    tk::Control* control =
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("6533_surround_option"));
    if (auto* option = dynamic_cast<tk::IOption*>(control)) {
        // Asked from the headset on each repaint, since the view does not hold it. An unreadable
        // state shows as off and disables the option.
        const std::optional<bool> on = audio_.ReadSurround();
        option->Selected(on.value_or(false), false);
        control->SetEnabled(on.has_value());
    }
    if (tk::Control* reason =
            tk::PaintManager::FindSubControlByName(this, QStringLiteral("hs_surround_reason"))) {
        const bool has = audio_.Has(headset::AudioFeature::kSurround);
        reason->SetText(QString::fromStdString(has                ? std::string()
                                               : problem_.empty() ? "hs_no_surround"
                                                                  : problem_));
        reason->SetVisible(!has);
    }
}

void CVarkonHS6533Device::Changed(bool saved) {
    if (saved && HasProfile()) {
        SaveProfile();
    }
    // Repaints after a refusal too: if the stored level is 50 and the headset refuses 80, the
    // slider returns to 50.
    ShowAudio();
}

void CVarkonHS6533Device::SelectEqPreset(int preset) {
    Changed(Settings().SelectPreset(preset));
}

void CVarkonHS6533Device::EqBandChanged(int band, int value) {
    Changed(Settings().MoveBand(band, value));
}

void CVarkonHS6533Device::SelectCustomCurve(int index) {
    Changed(Settings().SelectCurve(index));
}

int CVarkonHS6533Device::SaveCustomCurve() {
    // Without a panel the name is empty, which SaveCurve takes as overwriting the selected curve.
    const std::string name = audioPanel_ != nullptr ? audioPanel_->TypedCurveName() : std::string();
    const auto result = Settings().SaveCurve(name);
    // A duplicate or refused name stays in the box, so the user can correct it.
    if (result == headset::HeadsetSettings::SaveResult::kSaved && audioPanel_ != nullptr) {
        audioPanel_->ClearTypedCurveName();
    }
    Changed(result == headset::HeadsetSettings::SaveResult::kSaved);
    return static_cast<int>(result);
}

int CVarkonHS6533Device::RenameCustomCurve() {
    const std::string name = audioPanel_ != nullptr ? audioPanel_->TypedCurveName() : std::string();
    const auto result = Settings().RenameCurve(name);
    if (result == headset::HeadsetSettings::SaveResult::kSaved && audioPanel_ != nullptr) {
        audioPanel_->ClearTypedCurveName();
    }
    Changed(result == headset::HeadsetSettings::SaveResult::kSaved);
    return static_cast<int>(result);
}

void CVarkonHS6533Device::DeleteCustomCurve() {
    Changed(Settings().DeleteCurve());
}

void CVarkonHS6533Device::ToggleMicMute() {
    Changed(Settings().ToggleMicMute());
}

void CVarkonHS6533Device::SetMicLevel(int level) {
    Changed(Settings().SetMicLevel(level));
}

void CVarkonHS6533Device::ToggleMonitorMute() {
    Changed(Settings().ToggleMonitorMute());
}

void CVarkonHS6533Device::SetMonitorLevel(int level) {
    Changed(Settings().SetMonitorLevel(level));
}

void CVarkonHS6533Device::SetVoiceChanger(bool on) {
    Changed(Settings().SetVoiceChanger(on));
}

void CVarkonHS6533Device::SelectVoice(int voice) {
    // 0 is dropped without a repaint; other values outside 1-4 are refused by SetVoice and do
    // repaint.
    if (voice == 0) {
        return;
    }
    Changed(Settings().SetVoice(voice));
}

void CVarkonHS6533Device::SetSurround(bool on) {
    if (!audio_.WriteSurround(on)) {
        DebugText("the headset refused the surround setting");
    }
    // Rereads the headset, so after a refusal the option falls back to the actual state.
    ShowAudio();
}

}  // namespace m640::devices
