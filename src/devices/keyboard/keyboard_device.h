// The keyboard's device object: its page, its profile, and the threads that
// talk to it. Command I/O runs on the keyboard's worker thread, never on the
// window thread; the lighting thread animates the picture and streams the
// colours of the effects the program drives itself; the event reader hands
// the keyboard's event reports on. Results come back to the window thread as
// queued calls on this object, so nothing off that thread touches a window.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/keyboard/keyboard_light_stream.h"
#include "devices/keyboard/keyboard_lighting.h"
#include "devices/keyboard/keyboard_lighting_thread.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "devices/worker_device.h"

namespace m640::platform {
class ScreenCapture;
}

namespace m640::devices {

class CVarkonKeyboardDevice : public CWorkerDevice {
  public:
    CVarkonKeyboardDevice();
    ~CVarkonKeyboardDevice() override;
    QString GetClass() const override { return QStringLiteral("VarkonKeyboardDevice"); }

    // ---- operations of the device base ----
    void BindPictureControls() override;
    int RefreshPanels() override;
    void PushLighting() override;
    void LoadFromDevice() override;
    void ReloadFromDevice() override;
    int LoadProfile() override;
    void RefreshPage() override;
    void LoadDefaults() override;
    int WriteExtraToDevice() override;
    int WriteSettingsToDevice(int slot, int slotByte, int, int, int) override;
    void SetFunctionSwitch(int type) override;
    void SaveKeysAndMacros(std::function<void(int)> done) override;
    void SwitchProfile(std::function<void(int)> done) override;
    int LightingPeriodMs(bool receiver) override;

    void RestoreDefaults() override;
    void ShowOptions() override;
    bool ApplyOption(tk::Control* control) override;
    const keyboard::KeyboardOptions& Options() const { return options_; }

    // ---- the keyboard's own ----
    // Custom colours of the custom colours effect (PackColor records, one per
    // key index). Each change is saved into the profile's current group and,
    // while that effect runs, written to the keyboard.
    const keyboard::KeyColours& CustomColours() const { return customColours_; }
    // Key k takes the lighting's fixed colour.
    void SetCustomKeyColour(size_t key);
    // Every key takes the fixed colour (on) or black (off).
    void FillCustomColours(bool on);
    // Group n becomes the profile's custom colour group; its colours show.
    void SelectCustomGroup(int group);
    // The colours of the profile's current group, shown and written.
    void LoadCustomGroup();
    // Music input for the lighting engine: 25 little-endian 32-bit levels.
    void SetAudioLevels(const uint8_t* levels, size_t count);
    // The effect list of "default_light.json" the page offers.
    const keyboard::EffectList& Effects() const { return effects_; }
    // What the keyboard reported at its last activation (window thread).
    const keyboard::KeyboardState& Known() const { return known_; }
    uint8_t ActiveSlot() const { return activeSlot_.load(); }
    bool RereadPending() const { return reread_.load(); }
    // The key colours the picture shows now (PackLed records).
    uint32_t ShownColour(size_t key) const;
    // Light buttons repainted since the start: each one that changed colour.
    uint64_t Repaints() const { return repaints_.load(); }
    // Stream frames sent and frames dropped (another command had the link).
    uint64_t FramesStreamed() const { return framesStreamed_.load(); }
    uint64_t FramesDropped() const { return framesDropped_.load(); }
    // Whether the lighting thread animates now.
    bool LightingActive() const { return lightingActive_.load(); }
    // The effect index the engine runs: the profile's, as last fed to it.
    uint8_t CurrentEffect() const { return effect_.load(); }

    // ---- the display ----
    // The frame interval of animations (window thread).
    uint16_t FrameInterval() const { return frameInterval_; }
    // Stores the interval (held to 60-65535 ms) in the profile and saves it.
    void SetFrameInterval(int milliseconds);
    // Sends display frames (an image of `frames` frames in the display's
    // format) on the worker, the light stream held meanwhile. Refused at
    // once, nothing started, for the reasons of CheckDisplayUpload or while
    // another upload runs (kOverLimit). `progress` gets the percentage on
    // the window thread; `done` gets the result once, on the worker thread
    // (a failure when the keyboard goes before the job ran), and must only
    // hand it on.
    keyboard::DisplayUploadCheck UploadDisplay(std::vector<uint8_t> image, size_t frames,
                                               std::optional<uint16_t> interval, bool agreedToWait,
                                               std::function<void(int percent)> progress,
                                               std::function<void(keyboard::KbResult)> done);
    // Stops a running upload between two packets.
    void CancelDisplayUpload();
    // The flag CancelDisplayUpload sets, for a thread that waits on the
    // upload (it outlives the device).
    std::shared_ptr<std::atomic<bool>> UploadCancelFlag() const { return cancelUpload_; }
    bool DisplayUploading() const { return uploading_; }

  protected:
    // The page showing or hiding starts or stops the picture's animation at
    // once; the lighting timer only catches what sends no such event.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Kinds of queued jobs that only count once: asked for again before it
    // ran, a job goes once with the newest values.
    enum KeyboardJob : int { kJobSettings = kFirstDeviceJob, kJobColours };

    struct Snapshot {
        // The profile the values came from: a result for another profile
        // (the user switched or deleted it meanwhile) is not stored.
        uint64_t generation = 0;
        uint64_t settingsGeneration = 0;
        profiles::LightInfoRecord light;
        keyboard::KeyboardOptions options;
        uint16_t frameInterval = 0;
        std::vector<uint8_t> codes;
        std::string macroFolder;
    };
    Snapshot TakeSnapshot();
    // Runs each job of the worker with the stream gate held, so no stream
    // packet cuts into its commands.
    void RunJob(const std::function<void()>& job) override;

    // Worker side.
    void ActivateOnWorker(const Snapshot& s, std::optional<keyboard::LinkVersion> cable,
                          std::optional<keyboard::LinkVersion> receiver);
    // The settings decoded, none when they could not be read.
    std::optional<keyboard::DecodedSettings> ReadSettingsOnWorker(const Snapshot& s);
    // Window side of a settings read.
    void TakeSettings(uint64_t generation, uint64_t settingsGeneration,
                      const keyboard::DecodedSettings& decoded,
                      std::optional<keyboard::KeyColours> colours);
    void PublishKnown();
    // Saves the custom colours into the profile's group, shows them and, for
    // the custom colours effect, writes them to the keyboard.
    void StoreCustomColours();

    void HandleEvent(uint16_t code) override;
    void LightingTurn();
    // Lighting thread, after each turn: asks the window to show the changed
    // colours, at most once a frame, while the page shows.
    void PostLights();
    // Any thread: the picture must follow (once, however often asked before
    // the window gets to it).
    void RequestLights();
    // Window thread: gives the light buttons the colours that changed.
    void ShowLights();
    void OnColourChanges(const std::vector<keyboard::KeyColourChange>& changes);
    // Lighting thread, each turn: an effect that changes the whole picture
    // turns at half the pace, a still one slowly until something happens.
    void PaceLighting();
    // Any thread: the engine has news (a key, settings); the next turn comes
    // at once, at the full pace.
    void WakeLighting();
    void UpdateLightingActivity();
    bool PageShown() const;
    // Options as the keyboard takes them: a polling rate it has no option
    // for is the first one, debounce fits its byte.
    static keyboard::KeyboardOptions Sane(keyboard::KeyboardOptions options);
    void StoreOptions(const keyboard::KeyboardOptions& options);
    template <class T>
    T* Find(const QString& name) const;
    // Puts the profile's lighting into the engine.
    void FeedEngine();

    // Window thread.
    bool uploading_ = false;
    // Set by the window, read by the worker between packets of an upload.
    std::shared_ptr<std::atomic<bool>> cancelUpload_ = std::make_shared<std::atomic<bool>>(false);
    keyboard::EffectList effects_ = keyboard::EffectList::KeyboardDefault();
    keyboard::KeyboardOptions options_;
    uint16_t frameInterval_ = 100;
    keyboard::KeyboardState known_;
    keyboard::KeyColours customColours_ = keyboard::KeyColours(keyboard::kKeyIndexCount, 0);
    bool fastTurns_ = true;  // the lighting thread turns every tick (window thread)
    // What each light button was last given (window thread).
    struct Given {
        const tk::CDeviceKeyButtonUI* button = nullptr;
        uint32_t led = 0;
    };
    std::vector<Given> given_;
    bool firstPush_ = true;
    uint64_t profileGeneration_ = 0;  // counts profile loads
    // Counts the profile's settings sent to the keyboard: a read that began
    // before is stale (the user changed something meanwhile).
    uint64_t settingsGeneration_ = 0;

    // Lighting thread only.
    std::chrono::steady_clock::time_point nextPost_{};
    size_t turnChanges_ = 0;  // keys changed in this turn
    int wideTurns_ = 0;       // turns in a row that changed most of the picture
    size_t postChanges_ = 0;  // key changes since the picture last followed
    int widePosts_ = 0;       // pictures in a row that changed most keys
    int quietTurns_ = 0;      // turns in a row that changed nothing
    int pace_ = -1;           // the turn period PaceLighting set (ms; 0 every tick)

    // Worker thread only.
    keyboard::KeyboardState state_;

    // Shared.
    std::atomic<uint8_t> activeSlot_{0};
    std::atomic<bool> reread_{false};
    std::atomic<uint8_t> effect_{0};
    std::atomic<bool> pageShown_{false};
    std::atomic<bool> lightingActive_{false};
    std::atomic<bool> dirty_{true};
    std::atomic<bool> lightsPosted_{false};
    std::atomic<bool> lightingInput_{false};  // a key or new settings for the engine
    std::array<std::atomic<uint32_t>, keyboard::kKeyIndexCount> shown_{};
    std::atomic<uint64_t> repaints_{0};
    std::atomic<uint64_t> framesStreamed_{0};
    std::atomic<uint64_t> framesDropped_{0};
    std::atomic<size_t> keyCount_{0};  // of the last information read
    std::atomic<uint32_t> fixedColour_{0};

    // Lighting thread only.
    std::unique_ptr<platform::ScreenCapture> capture_;
    bool captureFailed_ = false;
    std::chrono::steady_clock::time_point nextStream_{};
    std::optional<keyboard::LedFrame> lastFrame_;

    keyboard::StreamGate gate_;
    keyboard::KeyboardLightingEngine engine_;
    keyboard::KeyboardLightingThread lightingThread_;
};

}  // namespace m640::devices
