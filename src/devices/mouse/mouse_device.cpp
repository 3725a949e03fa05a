/*
 * Keeps the pointer values the page shows and moves them between the profile, the page's controls
 * and the mouse. An edit enters through ApplyOption or SetStageColour, changes the page's copy,
 * and StorePointerValues then saves it to the profile, redraws the page and queues a mode record
 * for the mouse. In the other direction a record is read in a posted job, handed back to the
 * window and stored if both generation counters still match the values taken before the read.
 * Posted jobs work on copies of profile data, and results for the page return through ToWindow.
 */
#include "devices/mouse/mouse_device.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>

#include "devices/device_classes.h"
#include "devices/mouse/mouse_blocks.h"
#include "macros/macro_model.h"
#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::devices {

namespace {

// Signed, so that checks such as stage < 0 and the clamp to kStages - 1 work on plain int stage
// numbers.
constexpr int kStages = static_cast<int>(mouse::kStageCount);
constexpr int kMouseDeviceNumber = 1;  // its row of the effect list file

void DebugText(const std::string& text) {
    debuglog::Write(debuglog::kDevLink, "mouse: " + text);
}

// Builds a control name from a prefix and a number counted from 0: "DPI_slider_" and 2 give
// "DPI_slider_2".
QString Numbered(const char* prefix, int n) {
    return QLatin1String(prefix) + QString::number(n);
}

// Red is the high byte here, the reverse of PackLed: red 0x12, green 0x34, blue 0x56 give
// 0x123456.
uint32_t StageRgb(const profiles::DpiStageRecord& s) {
    return uint32_t{s.red} << 16 | uint32_t{s.green} << 8 | s.blue;
}

}  // namespace

// The base class's pointers receive the mouse's own types here; the unchecked cast in Profile()
// depends on it.
CVarkonMouseDevice::CVarkonMouseDevice() : CPeripheralDevice(mouse::PreviewKind::kMouse) {
    profileData = std::make_unique<profiles::CMouseProfiledata>();
    keyAssignment = std::make_unique<CKeyAssignment>(KeyFamily::kMouse);
}

// Posted jobs use this object's members, which are destroyed before the base class's destructor
// runs, so the threads have to stop first.
CVarkonMouseDevice::~CVarkonMouseDevice() {
    StopThreads();
}

// Gives null when the control found is not a T. Callers test the result, so a control of the wrong
// type is skipped instead of misused.
template <class T>
T* CVarkonMouseDevice::Find(const QString& name) const {
    return dynamic_cast<T*>(
        tk::PaintManager::FindSubControlByName(const_cast<CVarkonMouseDevice*>(this), name));
}

profiles::CMouseProfiledata& CVarkonMouseDevice::Profile() const {
    return static_cast<profiles::CMouseProfiledata&>(*profileData);
}

// The profile object exists from construction on, so it is the path that tells whether a profile
// has been chosen.
bool CVarkonMouseDevice::HasProfile() const {
    return profileData != nullptr && !profileData->GetProfilePath().empty();
}

// Copies what a read job needs before it is posted. The two counters travel along so that
// TakeModeRecord can tell whether the page has moved on since.
CVarkonMouseDevice::Snapshot CVarkonMouseDevice::TakeSnapshot() const {
    Snapshot s;
    s.generation = profileGeneration_;
    s.settingsGeneration = settingsGeneration_;
    s.light = profileData->GetLightInfo();
    s.macroFolder = DeviceDataFolder();
    return s;
}

// ---- page ----

void CVarkonMouseDevice::BindPictureControls() {
    CVarkonUSBDevice::BindPictureControls();
    BindKeySetPanel(*this);
    effects_ = keyboard::EffectList::Load(
        platform::ProgramFolder() + "DefaultData/default_light.json", kMouseDeviceNumber);
    // Until an information read has delivered a scale, this leaves the stage sliders with the
    // range 0 to 0.
    ShowScale();
}

int CVarkonMouseDevice::LoadProfile() {
    // Raised before the load and even if the load fails, so reads still running for the earlier
    // profile no longer match and are dropped.
    ++profileGeneration_;
    if (CVarkonUSBDevice::LoadProfile() == 0) {
        return 0;
    }
    // A profile made elsewhere (a default or an imported one) may leave the
    // mouse without a primary button: its left button gets it back.
    if (keyAssignment != nullptr) {
        std::vector<profiles::KeyAssignItem> keys = keyAssignment->Keys();
        if (mouse::KeepPrimaryButton(keys)) {
            // The corrected keys go into the profile before it is saved, and the labels are
            // redrawn last so they show the restored button.
            keyAssignment->SetKeys(*profileData, keys);
            SaveProfile();
            RefreshKeyLabels();
        }
    }
    ReadPointerValues();
    RefreshPanels();
    return 1;
}

void CVarkonMouseDevice::ReadPointerValues() {
    profiles::CMouseProfiledata& p = Profile();
    const std::vector<profiles::DpiStageRecord> stages = p.GetDpiStages();
    // Clearing first means a profile with three stage records leaves stages 3 and 4 zeroed and
    // off, not holding the previous profile's values. Records beyond the array's size are ignored.
    stages_ = {};
    std::copy_n(stages.begin(), std::min<size_t>(stages.size(), stages_.size()), stages_.begin());
    // A stored number out of range is pulled to the nearest stage, so activeStage_ can index
    // stages_ without another check: 7 becomes 4, -1 becomes 0.
    activeStage_ = std::clamp(p.GetActiveStage(), 0, kStages - 1);
    // The stage in use is always on, and one stage at least is.
    stages_[static_cast<size_t>(activeStage_)].enabled = 1;
    system_ = p.GetSystemStages();
    // The report rate sits in the high half of this word and the scroll speed in the low half. An
    // unknown rate falls back to option 0.
    const int rate = static_cast<int>(system_[2] >> 16);
    reportRate_ = rate < mouse::kReportRates ? rate : 0;
}

int CVarkonMouseDevice::RefreshPanels() {
    if (!HasProfile()) {
        return 0;
    }
    Preview().SetLight(profileData->GetLightInfo());
    Preview().SetSteps(profileData->GetEffectSteps());
    return 1;
}

void CVarkonMouseDevice::RefreshPage() {
    RefreshKeyLabels();
    ShowProfileLighting();
    RefreshPanels();
    ShowOptions();
}

// The sliders count in steps of the mouse's scale, not in DPI, so their range ends at the highest
// step.
void CVarkonMouseDevice::ShowScale() {
    const int highest = scale_ ? scale_->highest : 0;
    for (int n = 0; n < kStages; ++n) {
        if (auto* slider = Find<tk::CSliderUI>(Numbered("DPI_slider_", n))) {
            slider->SetRange(0, std::max(highest, 0));
        }
    }
    // Without a scale the stages cannot be shown as DPI values.
    if (auto* hint = Find<tk::CLabelUI>(QStringLiteral("device_tishi_info"))) {
        hint->SetVisible(!scale_.has_value() && commandTransport.IsConnected());
    }
}

void CVarkonMouseDevice::ShowStage(int n) {
    const profiles::DpiStageRecord& s = stages_[static_cast<size_t>(n)];
    const bool active = n == activeStage_;
    if (auto* check = Find<tk::CCheckBoxUI>(Numbered("DPI_enable_check_", n))) {
        check->Selected(s.enabled != 0);
    }
    if (auto* row = Find<tk::Control>(Numbered("DPI_layout_", n))) {
        // The row is usable when its stage is on and a scale is known, since without one a step
        // cannot be turned into DPI.
        row->SetEnabled(s.enabled != 0 && scale_.has_value());
    }
    if (auto* select = Find<tk::COptionUI>(Numbered("DPI_select_check_", n))) {
        select->Selected(active);
    }
    if (auto* slider = Find<tk::CSliderUI>(Numbered("DPI_slider_", n))) {
        // The slider takes the stored step as it is, while the edit below shows the DPI that the
        // scale gives for it, or stays empty without a scale.
        slider->SetValue(s.dpiX);
    }
    if (auto* edit = Find<tk::CEditUI>(Numbered("DPI_edit_", n))) {
        edit->SetText(scale_ ? QString::number(scale_->DpiOf(s.dpiX)) : QString());
    }
    if (auto* colour = Find<tk::Control>(Numbered("DPI_color_option_", n))) {
        // The stage colour has no alpha, so the top byte is filled with FF to make it opaque.
        colour->SetBkColor(QColor::fromRgb(0xFF000000u | StageRgb(s)));
    }
}

void CVarkonMouseDevice::ShowOptions() {
    // Counted before the loop, because whether one stage may be switched off depends on how many
    // are on in total.
    int enabled = 0;
    for (const auto& s : stages_) {
        enabled += s.enabled != 0 ? 1 : 0;
    }
    for (int n = 0; n < kStages; ++n) {
        ShowStage(n);
        // The stage in use cannot be switched off, nor can the last one on.
        if (auto* check = Find<tk::CCheckBoxUI>(Numbered("DPI_enable_check_", n))) {
            const bool on = stages_[static_cast<size_t>(n)].enabled != 0;
            // With stages 0 and 2 on and 2 in use, the check of stage 0 can be cleared and that of
            // stage 2 cannot.
            check->SetEnabled(n != activeStage_ && !(on && enabled <= 1));
        }
    }
    for (int n = 0; n < mouse::kReportRates; ++n) {
        if (auto* option = Find<tk::COptionUI>(Numbered("polling_rate_option_", n))) {
            option->Selected(n == reportRate_);
        }
    }
    // Each word of system_ packs two values. For example 0x000A0005 in word 0 means pointer speed
    // 10 and double click 5.
    const std::pair<const char*, int> sliders[] = {
        {"pointer_speed_slider", int(system_[0] >> 16)},
        {"double_click_slider", int(system_[0] & 0xFFFF)},
        {"scroll_speed_slider", int(system_[2] & 0xFFFF)}};
    for (const auto& [name, value] : sliders) {
        if (auto* slider = Find<tk::CSliderUI>(QLatin1String(name))) {
            slider->SetValue(value);
        }
    }
    const std::pair<const char*, bool> checks[] = {
        {"scrolls_page_check", (system_[1] >> 16) != 0},
        {"pointer_precision_check", (system_[1] & 0xFFFF) != 0}};
    for (const auto& [name, on] : checks) {
        if (auto* check = Find<tk::CCheckBoxUI>(QLatin1String(name))) {
            check->Selected(on);
        }
    }
}

std::optional<uint32_t> CVarkonMouseDevice::StageColour(int stage) const {
    if (stage < 0 || stage >= kStages) {
        return std::nullopt;
    }
    return StageRgb(stages_[static_cast<size_t>(stage)]);
}

bool CVarkonMouseDevice::ShowDraggedStage(tk::Control* control) {
    auto* slider = dynamic_cast<tk::CSliderUI*>(control);
    const std::optional<int> n =
        slider != nullptr
            ? tk::ElementNumber(slider->GetName(), QLatin1String("DPI_slider_"), kStages)
            : std::nullopt;
    // True means the control is a stage slider, even when no text could be shown. Nothing is saved
    // or sent while dragging; that happens in ApplyOption.
    if (!n) {
        return false;
    }
    if (auto* edit = Find<tk::CEditUI>(Numbered("DPI_edit_", *n)); edit != nullptr && scale_) {
        edit->SetText(QString::number(scale_->DpiOf(slider->GetValue())));
    }
    return true;
}

void CVarkonMouseDevice::SetStageColour(int stage, uint32_t rgb) {
    if (stage < 0 || stage >= kStages || !HasProfile()) {
        return;
    }
    auto& s = stages_[static_cast<size_t>(stage)];
    // Takes the colour apart in the order StageRgb joins it; bits above the low 24 are dropped.
    s.red = uint8_t(rgb >> 16);
    s.green = uint8_t(rgb >> 8);
    s.blue = uint8_t(rgb);
    StorePointerValues();
}

// Maps a control to its value by name. True means the control belongs to this tab, even if nothing
// changed. Branches that do change something fall through to the single StorePointerValues at the
// end, while the early returns avoid a needless save and write to the mouse.
bool CVarkonMouseDevice::ApplyOption(tk::Control* control) {
    if (control == nullptr) {
        return false;
    }
    const QString name = control->GetName();
    auto numbered = [&name](const char* prefix, int count) {
        return tk::ElementNumber(name, QLatin1String(prefix), count);
    };
    auto selected = [control] {
        auto* option = dynamic_cast<tk::IOption*>(control);
        return option != nullptr && option->IsSelected();
    };
    // The bounds matter for the packed words: a value above 0xFFFF would spill into the
    // neighbouring half.
    auto sliderValue = [control](int low, int high) {
        auto* slider = dynamic_cast<tk::CSliderUI*>(control);
        return std::clamp(slider != nullptr ? slider->GetValue() : 0, low, high);
    };
    auto is = [&name](const char* n) {
        return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    };
    if (!HasProfile()) {
        return false;
    }
    const int highest = scale_ ? scale_->highest : 0;
    if (const auto n = numbered("DPI_enable_check_", kStages)) {
        auto& s = stages_[static_cast<size_t>(*n)];
        const bool on = selected();
        int enabled = 0;
        for (const auto& st : stages_) {
            enabled += st.enabled != 0 ? 1 : 0;
        }
        // The stage in use and the last stage on stay on.
        if (!on && (*n == activeStage_ || (s.enabled != 0 && enabled <= 1))) {
            // The refused change is undone on the page by showing the check again from stages_,
            // which was not touched.
            ShowOptions();
            return true;
        }
        if ((s.enabled != 0) == on) {
            return true;
        }
        s.enabled = on ? 1 : 0;
    } else if (const auto n = numbered("DPI_select_check_", kStages)) {
        if (!selected() || *n == activeStage_) {
            return true;  // the option that lost its selection; the other one says which
        }
        activeStage_ = *n;
        // Choosing a stage that was off turns it on, which keeps the rule that the stage in use is
        // enabled.
        stages_[static_cast<size_t>(*n)].enabled = 1;
        // Every stage takes the step its slider shows.
        for (int k = 0; k < kStages; ++k) {
            if (auto* slider = Find<tk::CSliderUI>(Numbered("DPI_slider_", k))) {
                stages_[static_cast<size_t>(k)].dpiX =
                    static_cast<uint16_t>(std::clamp(slider->GetValue(), 0, highest));
            }
        }
    } else if (const auto n = numbered("DPI_slider_", kStages)) {
        // A slider position has no meaning without a scale, so the event is taken but nothing is
        // stored.
        if (!scale_) {
            return true;
        }
        stages_[static_cast<size_t>(*n)].dpiX = static_cast<uint16_t>(sliderValue(0, highest));
    } else if (const auto n = numbered("DPI_edit_", kStages)) {
        if (!scale_) {
            return true;
        }
        // Empty is 0; what is not a number counts as 0 too, and a typed
        // value is held to the scale.
        bool ok = false;
        const long long typed = control->GetText().trimmed().toLongLong(&ok, 10);
        // The limit keeps the number within int before it is turned into a step: 5000000000
        // becomes 1048576, and StepOf then finds the step.
        const int dpi = ok ? int(std::clamp<long long>(typed, 0, 1 << 20)) : 0;
        stages_[static_cast<size_t>(*n)].dpiX = static_cast<uint16_t>(scale_->StepOf(dpi));
    } else if (const auto n = numbered("polling_rate_option_", mouse::kReportRates)) {
        if (!selected() || *n == reportRate_) {
            return true;
        }
        reportRate_ = *n;
    } else if (is("pointer_speed_slider")) {
        // Replaces the high half and keeps the low one: speed 20 turns 0x000A0005 into 0x00140005,
        // leaving double click at 5.
        system_[0] = uint32_t(sliderValue(0, 0xFFFF)) << 16 | (system_[0] & 0xFFFF);
    } else if (is("double_click_slider")) {
        system_[0] = (system_[0] & 0xFFFF0000u) | uint32_t(sliderValue(0, 0xFFFF));
    } else if (is("scroll_speed_slider")) {
        system_[2] = (system_[2] & 0xFFFF0000u) | uint32_t(sliderValue(0, 0xFFFF));
    } else if (is("scrolls_page_check")) {
        system_[1] = uint32_t(selected() ? 1 : 0) << 16 | (system_[1] & 0xFFFF);
    } else if (is("pointer_precision_check")) {
        system_[1] = (system_[1] & 0xFFFF0000u) | uint32_t(selected() ? 1 : 0);
    } else {
        // A colour control is recognised but stores nothing here; the chosen colour arrives
        // through SetStageColour.
        return numbered("DPI_color_option_", kStages).has_value();
    }
    StorePointerValues();
    return true;
}

void CVarkonMouseDevice::StorePointerValues() {
    if (auto* hint = Find<tk::CLabelUI>(QStringLiteral("device_tishi_info"))) {
        hint->SetVisible(!scale_.has_value() && commandTransport.IsConnected());
    }
    // The report rate lives in its own member while the page is in use and is merged into its word
    // here, so the word's high half may be out of date until this line.
    system_[2] = uint32_t(reportRate_) << 16 | (system_[2] & 0xFFFF);
    profiles::CMouseProfiledata& p = Profile();
    p.SetDpiStages({stages_.begin(), stages_.end()});
    static_cast<void>(p.SetActiveStage(activeStage_));
    p.SetSystemStages(system_);
    SaveProfile();
    ShowOptions();
    // Comes after the profile has been updated, because the mode record is built from the profile
    // and not from the page's members. The zero screen size makes LearnScreen keep the size it
    // knows.
    WriteSettingsToDevice(0, 0, 1, 0, 0);
}

// ---- connection and the mode record ----

void CVarkonMouseDevice::LoadFromDevice() {
    // The page is filled from the profile before any command is posted, so it has something to
    // show even if the mouse does not answer.
    LoadProfile();
    RefreshPage();
    PostIo([this] {
        const mouse::KbResult r = mouse::ReadMouseInfo(commandTransport, state_);
        if (!r.Ok()) {
            DebugText("reading the mouse: " + r.Text());
            return;
        }
        // Copied out of state_ because the window must not read the worker's state. The range is
        // then set before the values that are shown in it.
        const std::optional<mouse::DpiScale> scale = state_.scale;
        ToWindow([this, scale] {
            scale_ = scale;
            ShowScale();
            ShowOptions();
        });
    });
    // Posted after the information read, whose results in state_ this second job uses.
    ReloadFromDevice();
}

void CVarkonMouseDevice::ReloadFromDevice() {
    if (!HasProfile()) {
        return;
    }
    const Snapshot s = TakeSnapshot();
    PostIo([this, s] {
        const mouse::ModeRead read =
            mouse::ReadMouseMode(commandTransport, state_, effects_, s.light);
        // Both a completed transfer and a decoded record are needed; otherwise the slot, the page
        // and the profile stay as they are.
        if (!read.io.Ok() || !read.decoded) {
            DebugText("reading the mode record: " + read.io.Text());
            return;
        }
        // Stored from the job straight away, so the slot is kept even when TakeModeRecord drops
        // the record as stale.
        activeSlot_ = read.slot;
        const mouse::ModeRecordRead decoded = *read.decoded;
        ToWindow([this, s, decoded] { TakeModeRecord(s, decoded); });
    });
}

void CVarkonMouseDevice::TakeModeRecord(const Snapshot& s, const mouse::ModeRecordRead& read) {
    // A read for a profile the user left meanwhile, or one older than what
    // the user sent since, is not stored.
    if (s.generation != profileGeneration_ || s.settingsGeneration != settingsGeneration_ ||
        !HasProfile()) {
        return;
    }
    profiles::CMouseProfiledata& p = Profile();
    const profiles::LightInfoRecord before = p.GetLightInfo();
    // The record may carry no stage, in which case the page's stage stands.
    const bool stageChanged = read.activeStage && *read.activeStage != activeStage_;
    // Compares the lighting byte by byte, so reading back what is already stored does not save the
    // profile again.
    if (std::memcmp(&before, &read.light, sizeof before) != 0 || stageChanged) {
        p.SetLightInfo(read.light);
        if (stageChanged) {
            activeStage_ = *read.activeStage;
            // The stage the mouse reports is enabled as well, and stages_ goes into the profile
            // with it so that both agree.
            stages_[static_cast<size_t>(activeStage_)].enabled = 1;
            static_cast<void>(p.SetActiveStage(activeStage_));
            p.SetDpiStages({stages_.begin(), stages_.end()});
        }
        SaveProfile();
    }
    RefreshPage();
}

void CVarkonMouseDevice::LearnScreen(int width, int height) {
    // A size counts if both sides are positive. After 2560 by 1440, a call with 0 and 0 keeps
    // those numbers; the primary screen is asked while the width is still 0. Values are limited to
    // what 16 bits hold.
    if (width > 0 && height > 0) {
        screenWidth_ = static_cast<uint16_t>(std::min(width, 0xFFFF));
        screenHeight_ = static_cast<uint16_t>(std::min(height, 0xFFFF));
    } else if (screenWidth_ == 0) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            screenWidth_ = static_cast<uint16_t>(std::clamp(screen->size().width(), 0, 0xFFFF));
            screenHeight_ = static_cast<uint16_t>(std::clamp(screen->size().height(), 0, 0xFFFF));
        }
    }
}

int CVarkonMouseDevice::WriteSettingsToDevice(int, int, int, int screenWidth, int screenHeight) {
    if (!HasProfile()) {
        return 0;
    }
    LearnScreen(screenWidth, screenHeight);
    RefreshPanels();
    // From here on, a read begun earlier would bring back settings older than those being sent, so
    // TakeModeRecord has to reject it.
    ++settingsGeneration_;
    // Built before posting, so the job carries a finished record and does not touch the profile.
    const auto record = mouse::BuildModeRecord(
        mouse::ModeInputOf(Profile(), screenWidth_, screenHeight_), effects_);
    PostIoLatest(kJobMode, [this, record] {
        if (const mouse::KbResult r = mouse::WriteMouseMode(commandTransport, record); !r.Ok()) {
            DebugText("writing the mode record: " + r.Text());
        }
    });
    // Means the write was queued, not that it succeeded; a failure goes to the debug log.
    return 1;
}

// ---- keys, macros, profiles ----

void CVarkonMouseDevice::SaveKeysAndMacros(std::function<void(int)> done) {
    if (keyAssignment == nullptr) {
        return;
    }
    const std::vector<profiles::KeyAssignItem> keys = keyAssignment->Keys();
    const std::string folder = DeviceDataFolder();
    // Remembered so that the save at the end can tell whether the same profile is still loaded.
    const uint64_t generation = profileGeneration_;
    PostIo([this, keys, folder, generation, done = std::move(done)] {
        // The macros the buttons use follow from the assignments alone; they
        // go first, as the key table refers to them by their place.
        const mouse::KeyTableWrite plan = mouse::BuildKeyTable(
            state_.keyTable, state_.buttonSlots, keys, macros::ReadMacroList(folder).size());
        const mouse::MacroWrite m =
            mouse::WriteMouseMacros(commandTransport, state_, plan.macros, folder);
        if (!m.io.Ok()) {
            DebugText("writing the macros: " + m.io.Text());
        }
        // The key table refers to macros by place, so it is left unwritten when the macros did not
        // go through.
        if (m.code == 0) {
            if (const mouse::KbResult r =
                    mouse::WriteMouseKeys(commandTransport, state_, plan.image);
                !r.Ok()) {
                DebugText("writing the key table: " + r.Text());
            }
        }
        ToWindow([this, generation, code = m.code, done] {
            // A positive code leaves the profile unsaved. So does a changed generation, since
            // SaveProfile would then act on a different profile from the one these keys came from.
            if (code <= 0 && generation == profileGeneration_) {
                SaveProfile();
            }
            if (done) {
                // Receives the macro code alone; a failed key table write shows in the log but not
                // here.
                done(code);
            }
        });
    });
}

void CVarkonMouseDevice::SwitchProfile(std::function<void(int)> done) {
    if (LoadProfile() == 0) {
        if (done) {
            done(0);
        }
        return;
    }
    RefreshPage();
    // The worker applies its own copy, read from the file just loaded: the
    // page may switch again meanwhile.
    auto copy = std::make_shared<profiles::CMouseProfiledata>();
    copy->SetDefaultDataPath(profileData->GetDefaultDataPath());
    copy->SetProfilePath(profileData->GetProfilePath());
    copy->LoadProfile(profileData->GetProfilePath());
    // Done before posting, as the job receives the screen size as plain values and does not ask
    // for it itself.
    LearnScreen(0, 0);
    ++settingsGeneration_;  // a read begun before the switch is not shown
    const uint16_t width = screenWidth_, height = screenHeight_;
    const std::string folder = DeviceDataFolder();
    PostIo([this, copy, folder, width, height, done = std::move(done)] {
        const mouse::MouseApplied applied = mouse::ApplyMouseProfile(
            commandTransport, state_, *copy, folder, effects_, width, height);
        if (!applied.io.Ok()) {
            DebugText(std::string(applied.what) + ": " + applied.io.Text());
        }
        ToWindow([done, code = applied.macroCode] {
            if (done) {
                done(code);
            }
        });
    });
}

int CVarkonMouseDevice::WriteExtraToDevice() {
    // The empty function means no one is told the outcome, and the 1 below is returned before the
    // job has finished.
    SaveKeysAndMacros({});
    return 1;
}

int CVarkonMouseDevice::WriteShootToDevice() {
    if (!commandTransport.IsConnected()) {
        return 0;
    }
    const shoot::PresetStore store(DeviceDataFolder(), platform::ProgramFolder() + "DefaultData/");
    // The block is built before the job starts. Shared ownership keeps it and the result flag
    // alive after this function returns, as both functions below may run later.
    auto block = std::make_shared<const std::vector<uint8_t>>(mouse::BuildShootBlock(store));
    auto written = std::make_shared<bool>(false);
    RunDeviceIo(
        [this, block, written] { *written = mouse::SendShootBlock(commandTransport, *block); },
        [this, written] {
            if (!*written && Host() != nullptr) {
                Host()->ShowNotice(*this, "shoot_save_failed");
            }
        });
    return 1;
}

// ---- events ----

void CVarkonMouseDevice::HandleEvent(uint16_t code) {
    // One code can ask for several things at once, so the tests below are independent and not
    // alternatives.
    const mouse::SyncRequest r = mouse::DecodeSyncWord(code);
    if (r.triggerReactive) {
        Preview().Trigger();
    }
    if (r.reread) {
        // Passed to the window because the host answers a resync there; the host is looked up when
        // the call runs, since it may be absent by then.
        ToWindow([this] {
            if (Host() != nullptr) {
                Host()->RequestResync(*this);
            }
        });
    }
    if (r.slot && commandTransport.IsConnected()) {
        activeSlot_ = static_cast<uint8_t>(*r.slot);
        const std::optional<int> stage = r.stage;
        ToWindow([this, stage] {
            if (stage && HasProfile()) {
                // Changes the page's state without saving the profile or sending a record, as the
                // mouse has already switched by itself.
                activeStage_ = *stage;
                stages_[static_cast<size_t>(activeStage_)].enabled = 1;
            }
            ShowOptions();
        });
    }
    CountEvent();
}

}  // namespace m640::devices
