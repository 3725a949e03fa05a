#include "devices/keyboard/keyboard_device.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <random>

#include "devices/device_classes.h"
#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "platform/screen_capture.h"
#include "profiles/device_profile_data.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/window.h"

namespace m640::devices {

namespace kb = keyboard;

namespace {

// Window messages to the main window.
constexpr unsigned kMsgFirmwareOutdated = 0x0D05;

// Stream pace on each link, as the lighting timer of the window runs.
constexpr auto kCableStreamPeriod = std::chrono::milliseconds(20);
constexpr auto kReceiverStreamPeriod = std::chrono::milliseconds(50);
// After a failed stream packet the link gets this long before the next frame.
constexpr auto kStreamFailurePause = std::chrono::milliseconds(200);
constexpr int kRepaintPeriodMs = 40;
// An effect that changes most keys at every turn (a colour cycle, breathing,
// a wave) is shown at half that pace: its picture costs as much as the
// whole window, and a whole picture changing 12 times a second reads as
// smooth as 25. Kept after kWideTurns such turns in a row, left at the
// first narrow one.
constexpr int kWidePeriodMs = 80;
constexpr size_t kWideChange = 48;
constexpr int kWideTurns = 3;
// An effect that has changed nothing for kQuietTurns turns (a still colour,
// a reactive effect between key presses) turns only every kQuietPeriodMs;
// a key press or new settings wake it at once.
constexpr int kQuietPeriodMs = 250;
constexpr int kQuietTurns = 25;
constexpr auto kRepaintPeriod = std::chrono::milliseconds(kRepaintPeriodMs);
// A lighting turn that comes a little early still repaints.
constexpr auto kRepaintSlack = std::chrono::milliseconds(8);
// The lighting timer's period while the window is up: the page's show and
// hide events and the window's state changes wake the picture at once, so
// the timer is only a safety net.
constexpr int kIdlePeriodMs = 1000;
// Its period while the window is in the tray.
constexpr int kAwayPeriodMs = 10000;
// The key of the reference table that is the Fn key: the keys tab cannot
// assign it.
constexpr size_t kFnKey = 110;

void DebugText(const std::string& text) {
    debuglog::Write(debuglog::kDevLink, text);
}

bool Streams(uint8_t effect) {
    return effect == kb::kEffectMusic || effect == kb::kEffectScreenColour;
}

std::optional<kb::LinkVersion> VersionOf(devlink::CHidTransport& transport) {
    devlink::CHidChannel* channel = transport.ActiveChannel();
    if (channel == nullptr || !transport.IsConnected()) {
        return std::nullopt;
    }
    const devlink::HidAttributes& a = channel->Attributes();
    return kb::LinkVersion{a.vendorId, a.productId, a.versionNumber};
}

}  // namespace

CVarkonKeyboardDevice::CVarkonKeyboardDevice()
    : engine_(kb::SteadyTicks, std::random_device{}()),
      lightingThread_(engine_, [this](const std::vector<kb::KeyColourChange>& changes) {
          OnColourChanges(changes);
      }) {
    profileData = std::make_unique<profiles::CKeyboardProfiledata>();
    keyAssignment = std::make_unique<CKeyAssignment>(KeyFamily::kKeyboard);
    for (auto& c : shown_) {
        c.store(0);
    }
    lightingThread_.SetTurnHook([this] {
        LightingTurn();
        PostLights();
        PaceLighting();
    });
}

CVarkonKeyboardDevice::~CVarkonKeyboardDevice() {
    StopWorker();
    lightingThread_.Stop();
}

// ---- threads ----

void CVarkonKeyboardDevice::RunJob(const std::function<void()>& job) {
    auto hold = gate_.HoldForCommand();
    job();
}

CVarkonKeyboardDevice::Snapshot CVarkonKeyboardDevice::TakeSnapshot() {
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    Snapshot s;
    s.light = profile.GetLightInfo();
    s.options = options_;
    s.frameInterval = frameInterval_;
    s.codes = effects_.Codes();
    s.macroFolder = DeviceDataFolder();
    s.generation = profileGeneration_;
    s.settingsGeneration = settingsGeneration_;
    return s;
}

// ---- the display ----

void CVarkonKeyboardDevice::SetFrameInterval(int milliseconds) {
    frameInterval_ = static_cast<uint16_t>(std::clamp(milliseconds, 60, 0xFFFF));
    if (profileData != nullptr) {
        static_cast<profiles::CKeyboardProfiledata&>(*profileData)
            .SetFrameIntervalTime(frameInterval_);
        SaveProfile();
    }
}

kb::DisplayUploadCheck CVarkonKeyboardDevice::UploadDisplay(
    std::vector<uint8_t> image, size_t frames, std::optional<uint16_t> interval, bool agreedToWait,
    std::function<void(int)> progress, std::function<void(kb::KbResult)> done) {
    if (uploading_) {
        return kb::DisplayUploadCheck::kOverLimit;
    }
    const kb::DisplayUploadCheck check =
        kb::CheckDisplayUpload(known_, commandTransport.OnReceiver(), frames, agreedToWait);
    if (check != kb::DisplayUploadCheck::kOk) {
        return check;
    }
    uploading_ = true;
    cancelUpload_->store(false);
    kb::DisplayUpload upload;
    upload.image = std::move(image);
    upload.frames = static_cast<uint8_t>(frames);
    upload.interval = interval;
    upload.longTransfer = agreedToWait;
    const Snapshot s = TakeSnapshot();
    kb::SettingsWrite w;
    w.light = s.light;
    w.options = s.options;
    w.frameInterval = s.frameInterval;
    // `done` is called exactly once: with the result, or with a failure
    // when the job is dropped unrun (the keyboard went away first).
    struct DoneOnce {
        std::function<void(kb::KbResult)> fn;
        ~DoneOnce() {
            if (fn) {
                fn(kb::KbResult{kb::KbStep::kNotConnected, devlink::kResultNoReply});
            }
        }
        void Call(const kb::KbResult& r) {
            auto f = std::move(fn);
            fn = nullptr;
            if (f) {
                f(r);
            }
        }
    };
    auto once = std::make_shared<DoneOnce>();
    once->fn = std::move(done);
    PostIo([this, w, upload = std::move(upload), codes = s.codes, cancel = cancelUpload_,
            progress = std::move(progress), once]() mutable {
        w.clock = kb::LocalClockNow();
        // Percentages go to the window at most once per step.
        int shown = -1;
        const kb::KbResult r = kb::UploadDisplayFrames(
            commandTransport, state_, w, codes, upload,
            [this, &shown, &progress](int percent, bool end) {
                const int now = end ? 100 : percent;
                if (now != shown && progress) {
                    shown = now;
                    ToWindow([progress, now] { progress(now); });
                }
            },
            cancel.get());
        if (!r.Ok()) {
            DebugText("keyboard display: " + r.Text());
        }
        ToWindow([this] { uploading_ = false; });
        once->Call(r);
    });
    return check;
}

void CVarkonKeyboardDevice::CancelDisplayUpload() {
    cancelUpload_->store(true);
}

// ---- page ----

void CVarkonKeyboardDevice::BindPictureControls() {
    CVarkonUSBDevice::BindPictureControls();
    BindKeySetPanel(*this);
    LoadDefaults();
}

void CVarkonKeyboardDevice::LoadDefaults() {
    effects_ = kb::EffectList::Load(platform::ProgramFolder() + "DefaultData/default_light.json",
                                    deviceNumber);
    if (keyAssignment != nullptr) {
        keyAssignment->ReloadMacroNames(DeviceDataFolder());
    }
}

void CVarkonKeyboardDevice::SetFunctionSwitch(int type) {
    CVarkonUSBDevice::SetFunctionSwitch(type);
    if (tk::CDeviceKeyButtonUI* fn = KeyButton(kFnKey)) {
        if (type == kSwitchLighting) {
            fn->SetEnabled(true);
        } else if (type == kSwitchKeys) {
            fn->SetEnabled(false);
        }
    }
    RequestLights();  // the light buttons show the lighting only on its tab
}

void CVarkonKeyboardDevice::RefreshPage() {
    LoadDefaults();
    RefreshKeyLabels();
    FeedEngine();
    ShowOptions();
    ShowProfileLighting();
    RequestLights();
}

int CVarkonKeyboardDevice::LoadProfile() {
    ++profileGeneration_;
    if (CVarkonUSBDevice::LoadProfile() == 0) {
        return 0;
    }
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    options_ = Sane(kb::KeyboardOptions::FromWords(profile.GetSystemStages()));
    frameInterval_ = static_cast<uint16_t>(std::clamp(profile.GetFrameIntervalTime(), 0, 0xFFFF));
    RefreshPanels();
    return 1;
}

int CVarkonKeyboardDevice::RefreshPanels() {
    FeedEngine();
    return 1;
}

void CVarkonKeyboardDevice::FeedEngine() {
    if (profileData == nullptr || profileData->GetProfilePath().empty()) {
        return;
    }
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    const kb::LightingState state = kb::ReadLightingState(profile);
    customColours_ =
        profile.GetCustomLightColors(state.light.customGroup, static_cast<int>(kb::kKeyIndexCount));
    customColours_.resize(kb::kKeyIndexCount, 0);
    engine_.SetCustomColours(customColours_);
    engine_.Refresh(state);
    WakeLighting();
    const bool changed = effect_.exchange(state.light.selectItem) != state.light.selectItem;
    fixedColour_ = lighting::PackLed(state.light.red, state.light.green, state.light.blue, 255);
    UpdateLightingActivity();
    if (changed && Host() != nullptr) {
        Host()->EffectChanged(*this);
    }
}

// ---- activation and re-sync ----

void CVarkonKeyboardDevice::LoadFromDevice() {
    LoadProfile();
    const Snapshot s = TakeSnapshot();
    std::optional<kb::LinkVersion> cable, receiver;
    (commandTransport.OnReceiver() ? receiver : cable) = VersionOf(commandTransport);
    PostIo([this, s, cable, receiver] { ActivateOnWorker(s, cable, receiver); });
}

void CVarkonKeyboardDevice::ActivateOnWorker(const Snapshot& s,
                                             std::optional<kb::LinkVersion> cable,
                                             std::optional<kb::LinkVersion> receiver) {
    const kb::DeviceInfoRead info = kb::ReadDeviceInfo(commandTransport, state_, cable, receiver);
    if (info.outdated) {
        const kb::OutdatedFirmware o = *info.outdated;
        ToWindow([this, o] {
            if (tk::WindowImplBase* w = GetMainWindow()) {
                w->SendMessage(kMsgFirmwareOutdated, o.productId, o.version);
            }
        });
    }
    if (!info.io.Ok()) {
        DebugText("keyboard activation: " + info.io.Text());
    }
    const std::optional<kb::DecodedSettings> read = ReadSettingsOnWorker(s);
    ToWindow([this] {
        lightingThread_.Start();
        UpdateLightingActivity();
    });
    // The profile's settings, now those the keyboard had, go back with the
    // clock set. Nothing goes back when nothing was read.
    kb::SettingsWrite w;
    w.light = read ? read->light : s.light;
    w.options = read ? read->options : s.options;
    w.frameInterval = read ? read->frameInterval : s.frameInterval;
    w.clock = kb::LocalClockNow();
    if (const kb::KbResult r = kb::WriteSettingsToDevice(commandTransport, state_, w, s.codes);
        !r.Ok()) {
        DebugText("keyboard settings: " + r.Text());
    }
}

std::optional<kb::DecodedSettings> CVarkonKeyboardDevice::ReadSettingsOnWorker(const Snapshot& s) {
    const kb::SettingsRead read =
        kb::ReadSettingsBlock(commandTransport, state_, s.light, s.options, s.codes);
    activeSlot_ = read.activeSlot;
    if (!read.decoded) {
        // Nothing read: the profile keeps what it has.
        DebugText("keyboard settings read: " + read.io.Text());
        PublishKnown();
        return std::nullopt;
    }
    std::optional<kb::KeyColours> colours;
    const bool custom = read.decoded->light.selectItem == kb::kEffectCustomColours;
    if (custom) {
        const kb::ColoursRead got = kb::ReadCustomColours(
            commandTransport, state_, read.decoded->light.customGroup, kb::KeyColours{});
        if (got.colours) {
            colours = got.colours;
            // The keyboard plays slot 0: the group read goes there.
            static_cast<void>(kb::WriteCustomColours(commandTransport, state_, *got.colours));
        }
    }
    PublishKnown();
    const kb::DecodedSettings decoded = *read.decoded;
    ToWindow([this, generation = s.generation, settings = s.settingsGeneration, decoded, colours] {
        TakeSettings(generation, settings, decoded, colours);
    });
    return decoded;
}

void CVarkonKeyboardDevice::PublishKnown() {
    engine_.SetKeyMaps(state_.maps.keyToDevice, state_.maps.keyToLed);
    keyCount_ = state_.KeyCount();
    const kb::KeyboardState copy = state_;
    ToWindow([this, copy] { known_ = copy; });
}

void CVarkonKeyboardDevice::TakeSettings(uint64_t generation, uint64_t settingsGeneration,
                                         const kb::DecodedSettings& decoded,
                                         std::optional<kb::KeyColours> colours) {
    if (generation != profileGeneration_) {
        return;  // read for a profile that is no longer the current one
    }
    if (settingsGeneration != settingsGeneration_) {
        // The user changed a setting after the read began: the keyboard
        // gets the profile's value after it, so the profile keeps it.
        return;
    }
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    options_ = Sane(decoded.options);
    frameInterval_ = decoded.frameInterval;
    if (profile.GetProfilePath().empty()) {
        return;
    }
    profile.SetLightInfo(decoded.light);
    profile.SetSystemStages(decoded.options.Words());
    profile.SetFrameIntervalTime(decoded.frameInterval);
    if (colours) {
        static_cast<void>(profile.SetCustomLightColors(*colours, decoded.light.customGroup));
    }
    SaveProfile();  // RefreshPage below shows the group's colours
    RefreshPage();
}

void CVarkonKeyboardDevice::ReloadFromDevice() {
    if (reread_.exchange(false)) {
        if (Host() != nullptr) {
            Host()->ReloadProfileList(*this);
        }
        LoadProfile();
    }
    const Snapshot s = TakeSnapshot();
    PostIo([this, s] { static_cast<void>(ReadSettingsOnWorker(s)); });
}

// ---- writes ----

int CVarkonKeyboardDevice::WriteSettingsToDevice(int slot, int slotByte, int, int, int) {
    if (profileData == nullptr) {
        return 0;
    }
    ++settingsGeneration_;
    const Snapshot s = TakeSnapshot();
    kb::SettingsWrite w;
    w.slot = static_cast<uint16_t>(std::max(slot, 0));
    w.slotByte = static_cast<uint8_t>(slotByte);
    w.light = s.light;
    w.options = s.options;
    w.frameInterval = s.frameInterval;
    PostIoLatest(kJobSettings, [this, w, codes = s.codes]() mutable {
        w.clock = kb::LocalClockNow();
        if (const kb::KbResult r = kb::WriteSettingsToDevice(commandTransport, state_, w, codes);
            !r.Ok()) {
            DebugText("keyboard settings: " + r.Text());
        }
    });
    return 1;
}

int CVarkonKeyboardDevice::WriteExtraToDevice() {
    if (keyAssignment == nullptr) {
        return 0;
    }
    std::vector<profiles::KeyAssignItem> keys = keyAssignment->Keys();
    const std::string folder = DeviceDataFolder();
    const uint64_t generation = profileGeneration_;
    PostIo([this, keys, folder, generation]() mutable {
        const std::vector<profiles::KeyAssignItem> before = keys;
        if (const kb::KbResult r = kb::WriteKeysToDevice(commandTransport, state_, 0, keys, folder);
            !r.Ok()) {
            DebugText("keyboard keys: " + r.Text());
        }
        if (keys != before) {
            ToWindow([this, keys, generation] {
                if (generation != profileGeneration_) {
                    return;
                }
                keyAssignment->SetKeys(*profileData, keys);
                SaveProfile();
                RefreshKeyLabels();
            });
        }
    });
    return 1;
}

void CVarkonKeyboardDevice::SaveKeysAndMacros(std::function<void(int)> done) {
    if (keyAssignment == nullptr) {
        return;
    }
    std::vector<profiles::KeyAssignItem> keys = keyAssignment->Keys();
    const std::string folder = DeviceDataFolder();
    const uint64_t generation = profileGeneration_;
    PostIo([this, keys, folder, generation, done = std::move(done)]() mutable {
        const std::vector<profiles::KeyAssignItem> before = keys;
        const std::vector<int> list = kb::GetMacroList(state_, keys, folder);
        const kb::MacroWrite m = kb::WriteMacrosToDevice(commandTransport, state_, list, folder);
        if (!m.io.Ok()) {
            DebugText("keyboard macros: " + m.io.Text());
        }
        // Too long: nothing is sent. No memory for the image: the keys go
        // all the same, as the keyboard keeps its old macros.
        if (m.code <= 0) {
            if (const kb::KbResult r =
                    kb::WriteKeysToDevice(commandTransport, state_, 0, keys, folder);
                !r.Ok()) {
                DebugText("keyboard keys: " + r.Text());
            }
        }
        const bool changed = keys != before;
        ToWindow([this, keys, changed, generation, code = m.code, done] {
            const bool same = generation == profileGeneration_;
            if (changed && same) {
                keyAssignment->SetKeys(*profileData, keys);
                RefreshKeyLabels();
            }
            if (code <= 0 && same) {
                SaveProfile();
            }
            if (done) {
                done(code);
            }
        });
    });
}

void CVarkonKeyboardDevice::SwitchProfile(std::function<void(int)> done) {
    if (LoadProfile() == 0) {
        if (done) {
            done(0);
        }
        return;
    }
    RefreshPage();
    // The worker applies its own copy, read from the file just loaded: the
    // page may switch again meanwhile.
    auto copy = std::make_shared<profiles::CKeyboardProfiledata>();
    copy->SetDefaultDataPath(profileData->GetDefaultDataPath());
    copy->SetProfilePath(profileData->GetProfilePath());
    static_cast<void>(copy->SetDeviceIndex(0));
    copy->LoadProfile(profileData->GetProfilePath());
    const Snapshot s = TakeSnapshot();
    PostIo([this, copy, s, done = std::move(done)] {
        const kb::ProfileApplied applied = kb::ApplyProfile(
            commandTransport, state_, *copy, s.macroFolder, s.codes, kb::LocalClockNow());
        if (!applied.io.Ok()) {
            DebugText(std::string("keyboard profile: ") + applied.what + ": " + applied.io.Text());
        }
        activeSlot_ = state_.activeSlot;
        PublishKnown();
        ToWindow([done, code = applied.macroCode] {
            if (done) {
                done(code);
            }
        });
    });
}

void CVarkonKeyboardDevice::RestoreDefaults() {
    if (profileData == nullptr || profileData->GetProfilePath().empty()) {
        return;
    }
    // The default data becomes the profile entry and is saved in its place;
    // nothing is sent here (the window follows with the key map and settings).
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    ++profileGeneration_;
    profile.LoadProfile(profile.GetDefaultDataPath());
    keyAssignment->LoadFrom(profile);
    RefreshPanels();
    options_ = Sane(kb::KeyboardOptions::FromWords(profile.GetSystemStages()));
    SaveProfile();
    RefreshPage();
}

// ---- options ----

namespace {

constexpr uint16_t kPollingRates = 4;
constexpr uint16_t kRepeatDelays = 4;
constexpr int kMaxKeyShake = 255;  // one byte of the settings block

// What the debounce value means in time, as the page shows it.
QString KeyShakeText(int keyShake) {
    return QString::asprintf("%d%s", 3 * keyShake + 3, " ms");
}

}  // namespace

kb::KeyboardOptions CVarkonKeyboardDevice::Sane(kb::KeyboardOptions options) {
    if (options.pollingRate >= kPollingRates) {
        options.pollingRate = 0;
    }
    if (options.repeatDelay >= kRepeatDelays) {
        options.repeatDelay = 0;
    }
    options.keyShake = static_cast<uint16_t>(std::min<int>(options.keyShake, kMaxKeyShake));
    return options;
}

template <class T>
T* CVarkonKeyboardDevice::Find(const QString& name) const {
    return dynamic_cast<T*>(
        tk::PaintManager::FindSubControlByName(const_cast<CVarkonKeyboardDevice*>(this), name));
}

void CVarkonKeyboardDevice::ShowOptions() {
    const kb::KeyboardOptions& o = options_;
    auto select = [this](const QString& prefix, int count, int chosen) {
        for (int n = 0; n < count; ++n) {
            if (auto* option = Find<tk::COptionUI>(prefix + QString::number(n))) {
                option->Selected(n == chosen);
            }
        }
    };
    select(QStringLiteral("polling_rate_option_"), kPollingRates, o.pollingRate);
    select(QStringLiteral("repeat_delay_check_"), kRepeatDelays, o.repeatDelay);
    const std::pair<const char*, bool> flags[] = {{"winlockflag_option", o.winFlag != 0},
                                                  {"wflag_option", o.wFlag != 0},
                                                  {"6flag_option", o.key6Flag != 0}};
    for (const auto& [name, on] : flags) {
        if (auto* check = Find<tk::CCheckBoxUI>(QLatin1String(name))) {
            check->Selected(on);
        }
    }
    if (auto* slider = Find<tk::CSliderUI>(QStringLiteral("repeat_rate_slider"))) {
        slider->SetValue(o.repeat);
    }
    if (auto* label = Find<tk::CLabelUI>(QStringLiteral("repeat_delay_time_label1"))) {
        label->SetText(QString::fromStdString(TextOfKey("Repeat_Delay_Time")) +
                       QString::number(250 * (o.repeatDelay + 1)) + QStringLiteral("ms"));
    }
    if (auto* slider = Find<tk::CSliderUI>(QStringLiteral("key_shake_slider"))) {
        slider->SetValue(o.keyShake);
    }
    if (auto* label = Find<tk::CLabelUI>(QStringLiteral("key_shake_text"))) {
        label->SetText(KeyShakeText(o.keyShake));
    }
    if (auto* edit = Find<tk::CEditUI>(QStringLiteral("key_shake_edit"))) {
        edit->SetText(QString::asprintf("%d", o.keyShake));
    }
}

bool CVarkonKeyboardDevice::ApplyOption(tk::Control* control) {
    if (control == nullptr) {
        return false;
    }
    const QString name = control->GetName();
    kb::KeyboardOptions o = options_;
    auto numbered = [&name](const char* prefix, uint16_t count) -> std::optional<uint16_t> {
        const std::optional<int> n = tk::ElementNumber(name, QLatin1String(prefix), count);
        return n ? std::optional<uint16_t>(static_cast<uint16_t>(*n)) : std::nullopt;
    };
    auto selected = [control] {
        auto* option = dynamic_cast<tk::IOption*>(control);
        return option != nullptr && option->IsSelected() ? uint16_t{1} : uint16_t{0};
    };
    auto is = [&name](const char* n) {
        return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    };
    if (const auto n = numbered("polling_rate_option_", kPollingRates)) {
        if (selected() == 0) {
            return true;  // the option that lost its selection; the other one says which
        }
        o.pollingRate = *n;
    } else if (const auto d = numbered("repeat_delay_check_", kRepeatDelays)) {
        if (selected() == 0) {
            return true;
        }
        o.repeatDelay = *d;
    } else if (is("winlockflag_option")) {
        o.winFlag = selected();
    } else if (is("wflag_option")) {
        o.wFlag = selected();
    } else if (is("6flag_option")) {
        o.key6Flag = selected();
    } else if (is("repeat_rate_slider")) {
        auto* slider = dynamic_cast<tk::CSliderUI*>(control);
        o.repeat = static_cast<uint16_t>(std::max(slider != nullptr ? slider->GetValue() : 0, 0));
    } else if (is("key_shake_slider")) {
        auto* slider = dynamic_cast<tk::CSliderUI*>(control);
        o.keyShake = static_cast<uint16_t>(
            std::clamp(slider != nullptr ? slider->GetValue() : 0, 0, kMaxKeyShake));
    } else if (is("key_shake_edit")) {
        // Empty is 0; what is not a number or out of range is held to the byte.
        bool ok = false;
        const long long typed = control->GetText().trimmed().toLongLong(&ok, 10);
        o.keyShake = static_cast<uint16_t>(ok ? std::clamp<long long>(typed, 0, kMaxKeyShake) : 0);
    } else if (is("reset_repeat_btn")) {
        if (auto* edit = Find<tk::CEditUI>(QStringLiteral("repeat_input_richedit"))) {
            edit->SetText(QString());
        }
        return true;
    } else {
        return false;
    }
    StoreOptions(o);
    return true;
}

void CVarkonKeyboardDevice::StoreOptions(const kb::KeyboardOptions& options) {
    options_ = options;
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    if (!profile.GetProfilePath().empty()) {
        profile.SetSystemStages(options_.Words());
        SaveProfile();
    }
    ShowOptions();  // the radio groups, the debounce text and edit follow
    // The repeat values stay with the program; the block carries the rest.
    WriteSettingsToDevice(0, 0, 1, 0, 0);
}

// ---- custom colours ----

void CVarkonKeyboardDevice::StoreCustomColours() {
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    if (!profile.GetProfilePath().empty()) {
        static_cast<void>(
            profile.SetCustomLightColors(customColours_, profile.GetLightInfo().customGroup));
        SaveProfile();
    }
    engine_.SetCustomColours(customColours_);
    if (effect_.load() != kb::kEffectCustomColours) {
        return;  // the keyboard plays them only in that effect
    }
    PostIoLatest(kJobColours, [this, colours = customColours_] {
        if (const kb::KbResult r = kb::WriteCustomColours(commandTransport, state_, colours);
            !r.Ok()) {
            DebugText("keyboard custom colours: " + r.Text());
        }
    });
}

void CVarkonKeyboardDevice::SetCustomKeyColour(size_t key) {
    if (key >= customColours_.size() || profileData == nullptr) {
        return;
    }
    const profiles::LightInfoRecord light = profileData->GetLightInfo();
    customColours_[key] = profiles::PackColor(light.red, light.green, light.blue, 255);
    StoreCustomColours();
}

void CVarkonKeyboardDevice::FillCustomColours(bool on) {
    if (profileData == nullptr) {
        return;
    }
    const profiles::LightInfoRecord light = profileData->GetLightInfo();
    const uint32_t colour = on ? profiles::PackColor(light.red, light.green, light.blue, 255) : 0;
    std::fill(customColours_.begin(), customColours_.end(), colour);
    StoreCustomColours();
}

void CVarkonKeyboardDevice::SelectCustomGroup(int group) {
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    if (profile.GetProfilePath().empty() || !profile.SetCustomLightGroup(group)) {
        return;  // no such group: nothing changes
    }
    profiles::LightInfoRecord light = profile.GetLightInfo();
    light.customGroup = static_cast<uint8_t>(group);
    profile.SetLightInfo(light);
    SaveProfile();
    LoadCustomGroup();
}

void CVarkonKeyboardDevice::LoadCustomGroup() {
    auto& profile = static_cast<profiles::CKeyboardProfiledata&>(*profileData);
    if (profile.GetProfilePath().empty()) {
        return;
    }
    customColours_ = profile.GetCustomLightColors(profile.GetLightInfo().customGroup,
                                                  static_cast<int>(kb::kKeyIndexCount));
    customColours_.resize(kb::kKeyIndexCount, 0);
    StoreCustomColours();
}

// ---- events ----

void CVarkonKeyboardDevice::HandleEvent(uint16_t code) {
    const kb::KeyboardEvent e = kb::DecodeKeyboardEvent(code, commandTransport.IsConnected());
    switch (e.action) {
        case kb::EventAction::kIgnore:
            return;
        case kb::EventAction::kResyncAfterReread:
            reread_ = true;
            [[fallthrough]];
        case kb::EventAction::kResync:
            DebugText("接收到自动添加设备的同步信息要求");
            ToWindow([this] {
                if (Host() != nullptr) {
                    Host()->RequestResync(*this);
                }
            });
            break;
        case kb::EventAction::kKeyPress:
            engine_.KeyEvent(e.position, kb::kKeyPressed);
            WakeLighting();
            break;
        case kb::EventAction::kKeyRelease:
            engine_.KeyEvent(e.position, kb::kKeyReleased);
            WakeLighting();
            break;
        case kb::EventAction::kSlotSwitch:
            activeSlot_ = e.slot;
            if (e.eventValue) {
                const uint8_t value = *e.eventValue;
                PostIo([this, value] {
                    if (state_.block) {
                        (*state_.block)[kb::SettingsBlock::kEventValue] = value;
                    }
                });
            }
            ToWindow([this] { RefreshPage(); });
            break;
    }
    CountEvent();
}

// ---- lighting ----

void CVarkonKeyboardDevice::SetAudioLevels(const uint8_t* levels, size_t count) {
    engine_.SetAudioLevels(levels, count);
}

uint32_t CVarkonKeyboardDevice::ShownColour(size_t key) const {
    return key < shown_.size() ? shown_[key].load() : 0;
}

bool CVarkonKeyboardDevice::PageShown() const {
    const QWidget* page = GetWidget();
    // A minimised window is as unseen as one in the tray.
    return page != nullptr && page->isVisible() && !page->window()->isMinimized() &&
           windowHidden.load() == 0;
}

void CVarkonKeyboardDevice::UpdateLightingActivity() {
    pageShown_ = PageShown();
    // Nothing is animated that nobody sees, unless its colours go to the
    // keyboard.
    const bool active = commandTransport.IsConnected() && !commandTransport.syncLighting.load() &&
                        (pageShown_.load() || Streams(effect_.load()));
    if (active != lightingActive_.exchange(active)) {
        lightingThread_.SetActive(active);
        if (active) {
            dirty_ = true;
            WakeLighting();
        }
    }
    // The picture alone needs a turn per frame; a stream needs every tick.
    const bool streams = Streams(effect_.load());
    if (streams != fastTurns_) {
        fastTurns_ = streams;
        lightingThread_.SetTurnPeriod(streams ? 0.0 : kRepaintPeriodMs);
    }
}

void CVarkonKeyboardDevice::showEvent(QShowEvent* event) {
    CWorkerDevice::showEvent(event);
    UpdateLightingActivity();
    RequestLights();
}

void CVarkonKeyboardDevice::hideEvent(QHideEvent* event) {
    CWorkerDevice::hideEvent(event);
    UpdateLightingActivity();
}

int CVarkonKeyboardDevice::LightingPeriodMs(bool /*receiver*/) {
    // The lighting thread sends the stream and says when the picture must
    // follow; the timer only notices the page showing or hiding. While the
    // window is in the tray there is nothing to notice (its return wakes the
    // timer at once), so the program stays asleep.
    return windowHidden.load() != 0 ? kAwayPeriodMs : kIdlePeriodMs;
}

void CVarkonKeyboardDevice::OnColourChanges(const std::vector<kb::KeyColourChange>& changes) {
    for (const kb::KeyColourChange& c : changes) {
        shown_[c.key].store(c.colour, std::memory_order_relaxed);
    }
    turnChanges_ = changes.size();
    dirty_.store(true, std::memory_order_release);
}

void CVarkonKeyboardDevice::PaceLighting() {
    const size_t changed = std::exchange(turnChanges_, 0);
    if (Streams(effect_.load())) {
        // A stream needs every tick (the window thread says so too when the
        // effect changes; whichever comes last, both say the same).
        wideTurns_ = 0;
        quietTurns_ = 0;
        if (pace_ != 0) {
            pace_ = 0;
            lightingThread_.SetTurnPeriod(0.0);
        }
        return;
    }
    wideTurns_ = changed >= kWideChange ? wideTurns_ + 1 : 0;
    quietTurns_ = changed == 0 ? quietTurns_ + 1 : 0;
    if (lightingInput_.exchange(false)) {
        quietTurns_ = 0;
    }
    const int pace = wideTurns_ >= kWideTurns     ? kWidePeriodMs
                     : quietTurns_ >= kQuietTurns ? kQuietPeriodMs
                                                  : kRepaintPeriodMs;
    if (pace != pace_) {
        pace_ = pace;
        lightingThread_.SetTurnPeriod(pace);
    }
}

void CVarkonKeyboardDevice::WakeLighting() {
    lightingInput_ = true;
    lightingThread_.Nudge();
}

void CVarkonKeyboardDevice::PostLights() {
    postChanges_ += turnChanges_;
    if (!dirty_.load(std::memory_order_acquire) || !pageShown_.load()) {
        return;
    }
    // The picture follows at most 25 frames a second: smooth to the eye. A
    // picture that changes most of its keys each time follows at the pace
    // of the wide effects, however fast the stream runs.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextPost_) {
        return;
    }
    widePosts_ = std::exchange(postChanges_, 0) >= kWideChange ? widePosts_ + 1 : 0;
    const auto period =
        widePosts_ >= kWideTurns ? std::chrono::milliseconds(kWidePeriodMs) : kRepaintPeriod;
    nextPost_ = now + period - kRepaintSlack;
    RequestLights();
}

void CVarkonKeyboardDevice::RequestLights() {
    dirty_.store(true, std::memory_order_release);
    if (!lightsPosted_.exchange(true)) {
        // Not a result anybody waits for (WaitForDevice): queued directly.
        QMetaObject::invokeMethod(
            this,
            [this] {
                lightsPosted_ = false;
                ShowLights();
                if (Host() != nullptr) {
                    Host()->PictureShown(*this);
                }
            },
            Qt::QueuedConnection);
    }
}

void CVarkonKeyboardDevice::PushLighting() {
    UpdateLightingActivity();
    if (firstPush_) {
        // The thread was inactive until now: start from the engine's colours.
        firstPush_ = false;
        dirty_ = true;
    }
    ShowLights();
}

void CVarkonKeyboardDevice::ShowLights() {
    if (!pageShown_.load() || !dirty_.load(std::memory_order_acquire)) {
        return;
    }
    dirty_.store(false, std::memory_order_release);
    const bool onLightingTab = GetFunctionSwitch() == kSwitchLighting;
    given_.resize(lightButtons.size());
    for (size_t i = 0; i < lightButtons.size() && i < shown_.size(); ++i) {
        tk::CDeviceKeyButtonUI* button = lightButtons[i];
        const uint32_t led = onLightingTab ? shown_[i].load(std::memory_order_relaxed) : 0;
        // Unchanged keys are passed over without touching their widgets.
        if (given_[i].button == button && given_[i].led == led) {
            continue;
        }
        if (button == nullptr) {
            continue;
        }
        // A hidden key keeps its light unseen until it shows.
        given_[i] = {button, led};
        const lighting::Rgb c = lighting::LedRgb(led);
        const quint32 colour = tk::PackLightColour(c.r, c.g, c.b);
        const int level = lighting::LedBrightness(led);
        if (button->IsLightShown() && button->GetLightColour() == colour &&
            button->GetLightLevel() == level) {
            continue;
        }
        button->SetLight(colour, level, true);
        repaints_.fetch_add(1, std::memory_order_relaxed);
    }
}

void CVarkonKeyboardDevice::LightingTurn() {
    const uint8_t effect = effect_.load();
    if (!Streams(effect) || !commandTransport.IsConnected()) {
        // The next streamed effect starts afresh, and says again what it cannot do.
        lastFrame_.reset();
        capture_.reset();
        captureFailed_ = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < nextStream_) {
        return;
    }
    const bool receiver = commandTransport.OnReceiver();
    nextStream_ = now + (receiver ? kReceiverStreamPeriod : kCableStreamPeriod);
    if (effect == kb::kEffectScreenColour) {
        if (!capture_) {
            capture_ = std::make_unique<platform::ScreenCapture>();
        }
        if (!capture_->IsOpen() && !captureFailed_ && !capture_->Open()) {
            // Said once; the effect shows the fixed colour instead.
            captureFailed_ = true;
            DebugText("screen colour: " + capture_->ErrorDetail());
            const char* key = platform::CaptureErrorTextKey(capture_->Error());
            ToWindow([this, key] {
                if (Host() != nullptr) {
                    Host()->ShowNotice(*this, key);
                }
            });
        }
        const lighting::Rgb fixed = lighting::LedRgb(fixedColour_.load());
        const platform::Rgb c = capture_->IsOpen()
                                    ? capture_->CentreColourOr({fixed.r, fixed.g, fixed.b})
                                    : platform::Rgb{fixed.r, fixed.g, fixed.b};
        engine_.SetScreenColour({c.r, c.g, c.b});
    } else {
        capture_.reset();
        captureFailed_ = false;
    }
    const size_t keyCount = keyCount_.load();
    const kb::LedFrame frame = kb::BuildLedFrame(engine_.Colours(), engine_.KeyToLed(), keyCount);
    if (lastFrame_ && *lastFrame_ == frame) {
        return;  // the keyboard shows these colours already
    }
    const std::vector<devlink::Frame> packets =
        kb::StreamPackets(frame, keyCount, commandTransport.PacketSize());
    const kb::StreamGate::Outcome out =
        gate_.TrySend(packets, [this](const devlink::Frame& packet) {
            if (commandTransport.IsBusy()) {
                return false;
            }
            devlink::Frame reply{};
            const devlink::CmdResult r = devlink::JudgeReply(
                commandTransport.ExchangeQuick(packet.data(), packet.size(), reply.data(),
                                               reply.size(), nullptr),
                reply.data());
            return r.Ok();
        });
    if (out.sent == packets.size()) {
        lastFrame_ = frame;
        framesStreamed_.fetch_add(1, std::memory_order_relaxed);
    } else {
        lastFrame_.reset();  // sent again at the next turn that is due
        framesDropped_.fetch_add(1, std::memory_order_relaxed);
        if (out.failed && !gate_.Held()) {
            nextStream_ = now + kStreamFailurePause;
        }
    }
}

}  // namespace m640::devices
