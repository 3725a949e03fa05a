// Music lighting as the main window runs it: the capture of what the PC
// plays runs only while something uses it (a linked device on the music
// effect, or a spectrum display on screen); each spectrum, computed on the
// capture thread, gives the keyboards their band levels there, and comes to
// this thread for the spectrum displays, with a keyboard's next picture.
#include "ui/main_wnd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "audio/loopback_capture.h"
#include "audio/spectrum.h"
#include "devices/keyboard/keyboard_device.h"
#include "devices/keyboard/keyboard_lighting.h"
#include "lighting/music_bands.h"
#include "platform/app_paths.h"
#include "ui/audio_record.h"
#include "ui/message_windows.h"
#include "ui/music_wnd.h"
#include "ui/sync_follower.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

namespace {

constexpr int kMusicEffect = devices::keyboard::kEffectMusic;

// The spectrum displays of this window.
std::vector<CAudioRecordUI*> AudioRecords(const QWidget& window) {
    std::vector<CAudioRecordUI*> found;
    for (CAudioRecordUI* r : CAudioRecordUI::All()) {
        if (r->window() == &window) {
            found.push_back(r);
        }
    }
    return found;
}

// A spectrum display on screen, or a linked keyboard on the music effect
// (the keyboard's own copy of the effect: asked a few times a second, so the
// profile is not parsed for it).
bool TakersWantAudio(const std::vector<devices::CVarkonKeyboardDevice*>& keyboards,
                     bool displayShown) {
    return displayShown ||
           std::any_of(keyboards.begin(), keyboards.end(), [](const auto* keyboard) {
               return keyboard->CurrentEffect() == kMusicEffect;
           });
}

std::string UserStylesPath() {
    return platform::AppDataFolder() + "AudioFile.json";
}
std::string TemplateStylesPath() {
    return platform::ProgramFolder() + "DefaultData/AudioFile.json";
}

}  // namespace

// What the capture thread and this one share: the thread adds bytes, this
// one takes spectra.
struct CMainWnd::AudioCapture {
    audio::LoopbackCapture capture;
    audio::SpectrumFramer framer;  // capture thread only
    // On the capture thread while it runs, so that only the spectra that
    // update something wake the window (a third of them).
    std::mutex bandsMutex;
    lighting::MusicBands bands;
    std::atomic<uint64_t> spectra{0};
    // Set by the window thread, read by the capture thread, both under
    // bandsMutex. The levels go to the keyboards from the capture thread:
    // their engines take them under a lock of their own, and the window
    // thread is woken only when a display shows the spectrum. The keyboard
    // objects live as long as the window; the capture stops first.
    std::vector<devices::CVarkonKeyboardDevice*> keyboards;
    bool displayShown = false;
    // The latest spectrum for the displays, under bandsMutex: while a
    // keyboard's picture animates it waits for the next frame, at most
    // kPictureWaitMs.
    std::array<int32_t, 500> waiting{};
    bool hasWaiting = false;
    bool waitingPosted = false;  // the window thread is to show it
    std::chrono::steady_clock::time_point waitingSince;
    std::chrono::steady_clock::time_point lastPicture;
    // Window thread.
    uint64_t shown = 0;
    uint64_t shownWithPicture = 0;
};

void CMainWnd::AudioCaptureDeleter::operator()(AudioCapture* capture) const {
    delete capture;  // its capture stops and joins its thread first
}

void CMainWnd::StartMusic() {
    musicStyles_ = lighting::LoadMusicStyles(UserStylesPath(), TemplateStylesPath());
    audio_.reset(new AudioCapture());
    audioTimer_.setInterval(kAudioCheckMs);
    connect(&audioTimer_, &QTimer::timeout, this, [this] { UpdateAudioCapture(); });
    audioTimer_.start();
}

void CMainWnd::StopMusic() {
    audioTimer_.stop();
    if (audio_) {
        audio_->capture.Stop();
    }
}

void CMainWnd::FindSpectrumTakers(std::vector<devices::CVarkonKeyboardDevice*>& keyboards,
                                  bool& displayShown) const {
    keyboards.clear();
    for (devices::CVarkonUSBDevice* d : AllDevices()) {
        auto* keyboard = dynamic_cast<devices::CVarkonKeyboardDevice*>(d);
        if (keyboard != nullptr && IsLinked(*d)) {
            keyboards.push_back(keyboard);
        }
    }
    displayShown = false;
    if (isVisible() && !isMinimized()) {
        for (CAudioRecordUI* r : AudioRecords(*this)) {
            displayShown = displayShown || r->isVisible();
        }
    }
}

bool CMainWnd::AudioWanted() const {
    std::vector<devices::CVarkonKeyboardDevice*> keyboards;
    bool displayShown = false;
    FindSpectrumTakers(keyboards, displayShown);
    return TakersWantAudio(keyboards, displayShown);
}

void CMainWnd::EffectChanged(devices::CVarkonUSBDevice& /*device*/) {
    UpdateAudioCapture();
}

void CMainWnd::UpdateAudioCapture() {
    if (!audio_) {
        return;
    }
    const int period = isVisible() && !isMinimized() ? kAudioCheckMs : kAudioCheckAwayMs;
    if (audioTimer_.isActive() && audioTimer_.interval() != period) {
        audioTimer_.setInterval(period);
    }
    std::vector<devices::CVarkonKeyboardDevice*> keyboards;
    bool displayShown = false;
    FindSpectrumTakers(keyboards, displayShown);
    const bool wanted = !shutDown_ && TakersWantAudio(keyboards, displayShown);
    if (wanted || audio_->capture.Running()) {
        // Nobody takes spectra while there are none.
        std::lock_guard lock(audio_->bandsMutex);
        audio_->keyboards = std::move(keyboards);
        audio_->displayShown = displayShown;
    }
    if (wanted == audio_->capture.Running()) {
        return;
    }
    if (!wanted) {
        audio_->capture.Stop();
        audio_->framer.Reset();
        return;
    }
    AudioCapture* a = audio_.get();
    (void)a->capture.Start([this, a](std::span<const uint8_t> bytes) {
        a->framer.Add(
            bytes, [this, a](const audio::SpectrumRecord& record) { OfferSpectrum(*a, record); });
    });
}

void CMainWnd::OfferSpectrum(AudioCapture& a, const std::array<int32_t, 500>& record) {
    if (WaitForPicture(a, record)) {
        QMetaObject::invokeMethod(
            this, [this] { ShowWaitingSpectrum(false); }, Qt::QueuedConnection);
    }
}

bool CMainWnd::WaitForPicture(AudioCapture& a, const std::array<int32_t, 500>& record) {
    const bool forDisplays = TakeBands(a, record);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(a.bandsMutex);
    if (forDisplays) {
        a.waiting = record;
        if (!a.hasWaiting) {
            a.hasWaiting = true;
            a.waitingSince = now;
        }
    }
    // Looked at with every spectrum (some ninety times a second), so that
    // a wait ends soon after its time.
    const auto wait = std::chrono::milliseconds(kPictureWaitMs);
    const bool pictureAnimates = now - a.lastPicture < wait;
    if (!a.hasWaiting || a.waitingPosted || (pictureAnimates && now - a.waitingSince < wait)) {
        return false;
    }
    a.waitingPosted = true;
    return true;
}

void CMainWnd::ShowWaitingSpectrum(bool withPicture) {
    if (!audio_) {
        return;
    }
    std::array<int32_t, 500> record;
    {
        std::lock_guard lock(audio_->bandsMutex);
        if (withPicture) {
            audio_->lastPicture = std::chrono::steady_clock::now();
        } else {
            audio_->waitingPosted = false;
        }
        if (!audio_->hasWaiting) {
            return;
        }
        audio_->hasWaiting = false;
        record = audio_->waiting;
    }
    ++audio_->shown;
    audio_->shownWithPicture += withPicture ? 1 : 0;
    ShowSpectrum(record);
}

void CMainWnd::PictureShown(devices::CVarkonUSBDevice& /*device*/) {
    ShowWaitingSpectrum(true);
}

uint64_t CMainWnd::SpectraShown() const {
    return audio_ ? audio_->shown : 0;
}

uint64_t CMainWnd::SpectraShownWithPicture() const {
    return audio_ ? audio_->shownWithPicture : 0;
}

bool CMainWnd::TakeBands(AudioCapture& a, const std::array<int32_t, 500>& record) {
    a.spectra.fetch_add(1);
    std::lock_guard lock(a.bandsMutex);
    const lighting::BandUpdate update = a.bands.Take(record);
    if (!update.keyboard) {
        return false;
    }
    const std::vector<uint8_t> levels = lighting::LevelBytes(*update.keyboard);
    // Each keyboard once, whichever of its links are there.
    for (devices::CVarkonKeyboardDevice* keyboard : a.keyboards) {
        keyboard->SetAudioLevels(levels.data(), levels.size());
    }
    return a.displayShown;
}

void CMainWnd::TakeSpectrum(const std::array<int32_t, 500>& record) {
    if (!audio_) {
        return;
    }
    {
        std::lock_guard lock(audio_->bandsMutex);
        FindSpectrumTakers(audio_->keyboards, audio_->displayShown);
    }
    OfferSpectrum(*audio_, record);
}

uint64_t CMainWnd::SpectraTaken() const {
    return audio_ ? audio_->spectra.load() : 0;
}

void CMainWnd::ShowSpectrum(const std::array<int32_t, 500>& record) {
    // The displays follow at the pace the devices do (every third spectrum,
    // some thirty times a second): enough for the eye.
    for (CAudioRecordUI* r : AudioRecords(*this)) {
        if (r->isVisible()) {
            r->SetValues(record);
        }
    }
}

bool CMainWnd::AudioCaptureRunning() const {
    return audio_ && audio_->capture.Running();
}

void CMainWnd::EditMusicStyles() {
    lighting::MusicStyles styles = musicStyles_;
    if (!ui::EditMusicStyles(this, styles)) {
        return;
    }
    musicStyles_ = styles;
    if (!lighting::SaveMusicStyles(UserStylesPath(), styles)) {
        ShowMessage(this, QString(), QStringLiteral("music_save_failed"));
    }
}

void CMainWnd::RestoreMusicStyles() {
    musicStyles_ = lighting::RestoreMusicStyles(UserStylesPath(), TemplateStylesPath());
}

}  // namespace m640::ui
