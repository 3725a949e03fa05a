/*
 * Keeps the pad's lighting and the loaded profile in step across two threads. The profile, the
 * preview and both generation counters are handled on the window thread, while transport commands
 * run in jobs posted to the worker, which hand a record back through ToWindow. A read carries the
 * counter values from when it was posted, and its result is dropped if either has moved since.
 * Failed transfers are only logged.
 */
#include "devices/mousepad/pad_device.h"

#include <cstring>

#include "devices/device_classes.h"
#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "profiles/profile_data.h"

namespace m640::devices {

namespace {

constexpr int kPadDeviceNumber = 2;  // its row of the effect list file
constexpr uint16_t kSyncWord = 0x0401;
constexpr uint16_t kPadWord = 0x0404;

void DebugText(const std::string& text) {
    debuglog::Write(debuglog::kDevLink, "mouse pad: " + text);
}

}  // namespace

CVarkonMousePadDevice::CVarkonMousePadDevice()
    : CVarkonMousePadDevice(mouse::PreviewKind::kPad, kPadDeviceNumber,
                            std::make_unique<profiles::CBasicProfiledata>()) {}

CVarkonMousePadDevice::CVarkonMousePadDevice(mouse::PreviewKind kind, int effectListRow,
                                             std::unique_ptr<profiles::CBasicProfiledata> profile)
    : CPeripheralDevice(kind), effectListRow_(effectListRow) {
    profileData = std::move(profile);
}

// The worker's jobs use `state_` and other members of this class, which are destroyed before the
// base destructor runs, so the threads have to stop here.
CVarkonMousePadDevice::~CVarkonMousePadDevice() {
    StopThreads();
}

// The profile object is handed over at construction, before any file is loaded, so the path is
// tested as well.
bool CVarkonMousePadDevice::HasProfile() const {
    return profileData != nullptr && !profileData->GetProfilePath().empty();
}

void CVarkonMousePadDevice::BindPictureControls() {
    CVarkonUSBDevice::BindPictureControls();
    effects_ = keyboard::EffectList::Load(
        platform::ProgramFolder() + "DefaultData/default_light.json", effectListRow_);
}

int CVarkonMousePadDevice::LoadProfile() {
    // Raised before the load, so reads still under way for the previous profile are dropped even
    // if this load fails.
    ++profileGeneration_;
    if (CVarkonUSBDevice::LoadProfile() == 0) {
        return 0;
    }
    RefreshPanels();
    return 1;
}

int CVarkonMousePadDevice::RefreshPanels() {
    if (!HasProfile()) {
        return 0;
    }
    Preview().SetLight(profileData->GetLightInfo());
    Preview().SetSteps(profileData->GetEffectSteps());
    return 1;
}

void CVarkonMousePadDevice::RefreshPage() {
    ShowProfileLighting();
    RefreshPanels();
}

// The profile is loaded before ReloadFromDevice is called, because that call copies the profile
// counter; a copy taken before the increment would get the answer thrown away. A failed
// information read does not hold back the record read.
void CVarkonMousePadDevice::LoadFromDevice() {
    LoadProfile();
    RefreshPage();
    PostIo([this] {
        if (const mousepad::KbResult r = mousepad::ReadPadInfo(commandTransport, state_); !r.Ok()) {
            DebugText("reading the pad: " + r.Text());
        }
    });
    ReloadFromDevice();
}

void CVarkonMousePadDevice::ReloadFromDevice() {
    const uint64_t generation = profileGeneration_;
    const uint64_t settingsGeneration = settingsGeneration_;
    PostIo([this, generation, settingsGeneration] {
        const mousepad::PadModeRead read = mousepad::ReadPadMode(commandTransport, state_);
        if (!read.io.Ok() || !state_.record) {
            DebugText("reading the lighting record: " + read.io.Text());
            return;
        }
        activeSlot_ = read.slot;
        // Copied here because `state_` belongs to the worker, while the lambda below runs on the
        // window thread.
        const mousepad::PadRecord record = *state_.record;
        ToWindow([this, generation, settingsGeneration, record] {
            TakeRecord(generation, settingsGeneration, record);
        });
    });
}

void CVarkonMousePadDevice::TakeRecord(uint64_t generation, uint64_t settingsGeneration,
                                       const mousepad::PadRecord& record) {
    // A read for a profile the user left meanwhile, or one older than what
    // the user sent since, is not stored.
    if (generation != profileGeneration_ || settingsGeneration != settingsGeneration_ ||
        !HasProfile()) {
        return;
    }
    const profiles::LightInfoRecord before = profileData->GetLightInfo();
    const profiles::LightInfoRecord read = mousepad::DecodePadRecord(record, effects_, before);
    // Decoding started from `before`, so fields the record does not carry compare equal, and the
    // profile is saved only when the pad's lighting really differs.
    if (std::memcmp(&before, &read, sizeof before) != 0) {
        profileData->SetLightInfo(read);
        SaveProfile();
    }
    ShowProfileLighting();
    // The preview plays what the pad plays, its own effects included.
    profiles::LightInfoRecord shown = read;
    shown.selectItem = mousepad::PreviewEffectOf(record, effects_);
    Preview().SetLight(shown);
}

int CVarkonMousePadDevice::WriteSettingsToDevice(int, int, int, int, int) {
    if (!HasProfile()) {
        return 0;
    }
    RefreshPanels();
    // Marks reads posted earlier as stale: one that carries 4 is dropped once this makes it 5.
    // Otherwise its older record could overwrite the settings the user has just sent. The lighting
    // is then copied, so the job writes the values of this moment.
    ++settingsGeneration_;
    const profiles::LightInfoRecord light = profileData->GetLightInfo();
    PostIoLatest(kJobMode, [this, light] {
        if (const mousepad::KbResult r =
                mousepad::WritePadMode(commandTransport, state_, light, effects_, 0);
            !r.Ok()) {
            DebugText("writing the lighting record: " + r.Text());
        }
    });
    return 1;
}

// `done` receives 0 whether or not a profile was loaded, and it says nothing about whether the pad
// took the write, whose failure is only logged.
void CVarkonMousePadDevice::SwitchProfile(std::function<void(int)> done) {
    const int loaded = LoadProfile();
    if (loaded != 0) {
        RefreshPage();
        WriteSettingsToDevice(0, 0, 1, 0, 0);
    }
    if (done) {
        done(0);
    }
}

void CVarkonMousePadDevice::HandleEvent(uint16_t code) {
    // A sync word that arrives without a connection asks for nothing but is still counted below.
    // The request goes through the window thread, where a missing host is simply skipped.
    if (code == kSyncWord && commandTransport.IsConnected()) {
        ToWindow([this] {
            if (Host() != nullptr) {
                Host()->RequestResync(*this);
            }
        });
    } else if (code == kPadWord) {
        padEvents_.fetch_add(1);
    }
    CountEvent();
}

}  // namespace m640::devices
