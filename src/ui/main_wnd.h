// The main window: one page and selector entry per device kind, and the
// dispatch of notifications and of the messages from other programs
// (main_wnd.cpp). Its parts live in rooms of their own: the device links,
// from the scan's notices to the link switch between cable and receiver
// (main_wnd_links.cpp); the selector entries (main_wnd_entries.cpp); the
// profile panels (main_wnd_profiles.cpp); the tray (tray.h), game-event
// lighting (game_lighting.h), suspend and resume (sleep_watch.h) and the
// synchronised lighting's thread (lighting/sync_lighting_thread.h, fed
// through sync_follower.h).
#pragma once

#include <QPointer>
#include <QTimer>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/update_list.h"
#include "devices/device_classes.h"
#include "devlink/device_scan.h"
#include "lighting/music_bands.h"
#include "lighting/music_styles.h"
#include "lighting/sync_lighting_thread.h"
#include "macros/macro_recorder.h"
#include "ui/device_option.h"
#include "ui/game_lighting.h"
#include "ui/skin_frame.h"
#include "ui/sleep_watch.h"
#include "ui/toolkit/window.h"
#include "ui/tray.h"

namespace m640::platform {
class GlobalInput;
struct InputEvent;
}  // namespace m640::platform

namespace m640::macros {
struct MacroAdded;
}  // namespace m640::macros

namespace m640::devices {
class CVarkonKeyboardDevice;
}  // namespace m640::devices

namespace m640::ui {

class CScreenControlUI;

// Window messages (senders inside the process).
inline constexpr unsigned kMsgTray = 0x0401;
inline constexpr unsigned kMsgHook = 0x041E;
inline constexpr unsigned kMsgMenu = 0x0479;
inline constexpr unsigned kMsgSettingProgress = 0x0C00;
inline constexpr unsigned kMsgLanguage = 0x0C11;
// The scan's notices, wParam = slot index.
inline constexpr unsigned kMsgDeviceArrival = 0x0C12;
inline constexpr unsigned kMsgDeviceRemoval = 0x0C13;
// An update of the settings window ended (no reaction).
inline constexpr unsigned kMsgUpdateDone = 0x0C14;
inline constexpr unsigned kMsgOpenSettings = 0x0C15;
inline constexpr unsigned kMsgClearSetImage = 0x0C16;
inline constexpr unsigned kMsgEntry = 0x0D03;
inline constexpr unsigned kMsgFirmware = 0x0D05;
// Registered messages from other programs get numbers of our own.
inline constexpr unsigned kMsgInstance = 0xC100;
inline constexpr unsigned kMsgForward = 0xC101;
inline constexpr unsigned kMsgAnnounce = 0xC102;
inline constexpr unsigned kMsgLightingControl = 0xC103;
inline constexpr unsigned kMsgGameStart = 0xC110;
inline constexpr unsigned kMsgGameEnd = 0xC111;
inline constexpr unsigned kMsgGameKill = 0xC112;
inline constexpr unsigned kMsgGameDeath = 0xC113;
// The window message of a registered message name, 0 for none.
unsigned MessageNumberOf(const std::string& registeredName);

// Window timers.
inline constexpr int kTimerUpdateList = 1011;
inline constexpr int kTimerTrayMenu = 1032;
inline constexpr int kTimerProfileSwitch = 1055;
inline constexpr int kTimerGameRestore = 1066;
// A window started with its pages after the first paint has them by then even
// when it is not shown.
inline constexpr int kPagesAtTheLatestMs = 1000;
inline constexpr int kProfileSwitchMs = 400;

class CDeviceProfileUI;
class CKeySetControlUI;
class CMacroControlUI;

class CMainWnd : public tk::WindowImplBase,
                 public devlink::IDeviceScanListener,
                 public devices::IDeviceHost {
    Q_OBJECT

  public:
    CMainWnd();
    ~CMainWnd() override;

    QString GetSkinFile() const override { return QStringLiteral("XML_MAIN"); }
    QString GetWindowClassName() const override { return QStringLiteral("MainWnd"); }
    tk::Control* CreateControl(const QString& tag) override;
    void InitWindow() override;
    void Notify(tk::TNotifyUI& msg) override;
    qintptr HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) override;

    // Scan thread side: each notice runs on the window thread while the scan
    // waits, unless the window is closing.
    void OnDeviceArrival(size_t slot) override;
    void OnDeviceRemoval(size_t slot) override;
    void OnFirstPass() override;

    // devices::IDeviceHost
    void RequestResync(devices::CVarkonUSBDevice& device) override;
    void ReloadProfileList(devices::CVarkonUSBDevice& device) override;
    void ShowPowerStatus(devices::CVarkonUSBDevice& device, const uint8_t* block,
                         size_t length) override;
    void WirelessChanged(devices::CVarkonUSBDevice& device, bool reachable) override;
    void ShowNotice(devices::CVarkonUSBDevice& device, const char* textKey) override;
    void EffectChanged(devices::CVarkonUSBDevice& device) override;
    void PictureShown(devices::CVarkonUSBDevice& device) override;

    devices::CVarkonUSBDevice* SelectedDevice() const;
    // The first visible entry (-1: none) and how many are visible.
    std::pair<int, int> AnyDeviceConnected() const;
    void ShowDeviceEntry(int entry, bool show, bool select);
    void HideDeviceEntry(int entry);
    void CloseSecondaryWindows();
    void SetLightingControlAll(int on);
    void SyncLightingFromSelected();
    // Another program's game event: the selected device shows `mode` for a
    // while, then its own lighting comes back.
    void GameEvent(quintptr wParam, qintptr mode);
    // Stops the threads, drops the tray icon and ends the program's loop.
    void Shutdown();
    // Brings the window to the front (a second start, the tray).
    void BringToFront();
    // The red dot on the settings gear, shown while the settings have
    // something new to see (an update notice); none at start.
    void SetSettingsBadge(bool show);
    bool SettingsBadgeShown() const;
    // The close button: into the tray, or where the desktop has no tray, the
    // user is asked whether to quit.
    void CloseToTray();
    // Closes the secondary windows, stops the threads and ends the program's
    // loop with 0 (the tray menu's "exit").
    void Quit();
    // Test seam: what ends the program's loop in Quit (by default the
    // application's exit with 0).
    void SetEndLoop(std::function<void()> endLoop) { endLoop_ = std::move(endLoop); }

    // Builds the standing device pages and starts the scan just after the
    // first paint instead of before it: the program's start does so, as the
    // pages are hidden until a device links and take most of the start-up
    // time. A window that is not painted soon gets them all the same.
    void SetPagesAfterFirstPaint(bool later) { pagesLater_ = later; }
    bool StartFinished() const { return started_; }

    // For tests and tools.
    devlink::DeviceSlotList& Slots() { return slots_; }
    const std::vector<CDeviceOptionUI*>& Entries() const { return entries_; }
    devices::CVarkonUSBDevice* DeviceOfKind(devices::DeviceKind kind) const;
    CDeviceOptionUI* EntryOf(const devices::CVarkonUSBDevice* device) const;
    bool NoDeviceLinkShown() const;
    bool ScanRunning() const { return scan_ && scan_->Running(); }
    bool GameRestorePending() const { return gameLighting_.RestorePending(); }
    bool ProfileSwitchPending() const { return profileTimer_.isActive(); }
    int GameRestoreRemainingMs() const { return gameLighting_.RestoreRemainingMs(); }
    int GameQuietTimeStarts(const devices::CVarkonUSBDevice* device) const {
        return gameLighting_.QuietTimeStarts(device);
    }
    void SetAwake(bool awake);
    // ---- settings window and firmware updates (main_wnd_update.cpp) ----
    // The update list of the linked devices and of the program.
    std::vector<app::UpdateEntry> BuildUpdateList() const;
    // Where the updaters are looked for: the program's folder (tests give
    // one of their own).
    void SetUpdaterFolder(std::string programFolder) { updaterFolder_ = std::move(programFolder); }
    void OpenSettingsWindow();
    // A linked keyboard's firmware is older than the program supports:
    // offered its updater, once per connection.
    void OnFirmwareOutdated(unsigned productId, unsigned version);
    // ForwardMessage: to the settings window, when it is open.
    void ForwardToSettings(quintptr wParam, qintptr lParam);
    // ---- music lighting (main_wnd_music.cpp) ----
    // The capture checks this often whether something uses it (a spectrum
    // display coming into view). While the window is away only a keyboard's
    // effect can, and a change of effect, a keyboard's link going and the
    // window going away check at once: the timer is a safety net then.
    static constexpr int kAudioCheckMs = 400;
    static constexpr int kAudioCheckAwayMs = 5000;
    bool AudioCaptureRunning() const;
    uint64_t SpectraTaken() const;
    const lighting::MusicStyles& MusicStyleRecord() const { return musicStyles_; }
    // A spectrum as the capture delivers it: the band levels follow it, and
    // on every third the keyboards get the levels and the displays show it
    // (with a keyboard's next picture while one animates).
    void TakeSpectrum(const std::array<int32_t, 500>& record);
    // While a keyboard's picture animates (a frame came within this time),
    // a spectrum for the displays waits as long for the next frame, to be
    // drawn in the same paint: one paint where each would cost its own. The
    // picture's frames come every 40 or 80 ms.
    static constexpr int kPictureWaitMs = 100;
    // Spectra the displays showed, and how many of them went with a picture.
    uint64_t SpectraShown() const;
    uint64_t SpectraShownWithPicture() const;
    // Whether a linked keyboard runs the music effect or a spectrum display
    // is on screen.
    bool AudioWanted() const;
    void UpdateAudioCapture();
    void EditMusicStyles();
    void RestoreMusicStyles();

    // The display page of a device's page, if it has one.
    CScreenControlUI* DisplayPanelOf(devices::CVarkonUSBDevice* device) const;
    // Reads the keyboard's frames into its display page once the keyboard
    // told its display's size (the display tab is opened).
    CScreenControlUI* StartDisplayPanel(devices::CVarkonUSBDevice* device);
    // Writes every display page's unsaved frames now.
    void SaveDisplayFrames();
    // Before the screen locks or the system sleeps: a recording ends (and is
    // saved) and the key box lets go of the keyboard, so that the locker can
    // take it.
    void LetGoOfInput();
    // The window's background: a picture, or a colour without one.
    void ApplyBackground(const CSkinFrame::Change& change);
    CSkinFrame* SkinFrame() const { return skinFrame_; }
    bool Awake() const { return awake_; }
    lighting::SyncSettings SyncSettingsNow() const { return syncLighting_.Settings(); }

    // Macro recording on the panel of a device page: only inside this
    // session, visible on the panel, does the program hear the keyboard.
    // False (and the panel says why, or a message does) when it cannot.
    // `timing` none: as the panel's fixed-delay check says.
    bool StartMacroRecording(CMacroControlUI& panel, macros::RecordPlace place,
                             std::optional<macros::RecordTiming> timing = std::nullopt);
    // An item of the event rows' action menu; false for another menu's.
    bool HandleMacroMenu(const QString& item);
    // Ends a recording (the macro is saved); nothing without one. Called by
    // the stop button and whenever the window is deactivated, hidden or
    // closed, so the recording never outlives what the user sees.
    void StopMacroRecording();
    bool MacroRecording() const;
    // While recording no key set panel takes a pressed key as its key.
    void BlockKeyCapture(bool blocked);
    // One event of the recording session, on the window thread.
    void TakeRecordedInput(const platform::InputEvent& e);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    struct KindData {
        std::vector<devices::CVarkonUSBDevice*> devices;
    };

    devices::CVarkonUSBDevice* CreateDeviceObject(devices::DeviceKind kind);
    // The standing pages and the threads that use them; once.
    void FinishStart();
    std::vector<devices::CVarkonUSBDevice*> AllDevices() const;
    void HandleArrival(size_t slotIndex);
    void HandleRemoval(size_t slotIndex);
    // Moves the device to its other link; `inUseGone` when the link in use
    // was unplugged (a failed switch then leaves the device unlinked).
    void LinkSwitch(devices::CVarkonUSBDevice* device, bool inUseGone);
    // Opens the command link of a claimed slot; an entry whose link this
    // user may not open says so.
    bool OpenCommandLink(devices::CVarkonUSBDevice* device, const devlink::DeviceIdentity& slot);
    void RetryAccess(CDeviceOptionUI& entry);
    // Says in the debug log which link of the device is in use now.
    static void LogLink(const devices::CVarkonUSBDevice& device, bool receiver);
    void OnEntryTimer(CDeviceOptionUI& entry, int id);
    void UpdateNoDeviceLink();
    int EntryIndexOf(const CDeviceOptionUI* entry) const;
    bool IsReceiverLink(const devices::CVarkonUSBDevice* d) const;
    // The entry and the power panel say which link the device uses.
    void ShowLinkState(CDeviceOptionUI& entry);
    // A tray click hides the shown window with its companions.
    void PutAway();
    void OpenSkinFrame();
    void HandleSelectChanged(tk::Control* sender);
    // Selects the next (+1) or previous (-1) visible entry.
    void StepSelectedEntry(int step);
    std::pair<CDeviceProfileUI*, devices::CVarkonUSBDevice*> PageOf(tk::Control* control) const;
    void StartProfileSwitch(tk::Control* combo, int index);
    // Makes the device's profile folder and list at its first link.
    void StartProfiles(devices::CVarkonUSBDevice* device);
    void RunProfileSwitch();
    // "default_btn": after the user's yes, the page's device takes its
    // default profile data and writes it.
    void RestoreDefaults(tk::Control* sender);
    bool HandleProfileClick(tk::Control* sender, const QString& name);
    // Key set panels and the keys of the pictures on the keys tab.
    bool HandleKeyNotify(tk::TNotifyUI& msg);
    // The option controls of a device page (the keyboard's options).
    bool HandleOptionNotify(tk::TNotifyUI& msg);
    // The lighting panel of a device page: every change is stored in that
    // device's profile and sent to it.
    bool HandleLightingNotify(tk::TNotifyUI& msg);
    void ApplyLighting(devices::CVarkonUSBDevice& device, const profiles::LightInfoRecord& light);
    // The mouse's fire-key panel: each edit goes to its preset file at once.
    bool HandleShootNotify(tk::TNotifyUI& msg);
    // The headset page's sound, voice changer and surround controls.
    bool HandleHeadsetNotify(tk::TNotifyUI& msg);
    // The macro editor: the macro list and the event list, each change saved.
    bool HandleMacroNotify(tk::TNotifyUI& msg);
    // ---- the keyboard's display page (main_wnd_display.cpp) ----
    bool HandleDisplayNotify(tk::TNotifyUI& msg);
    void ImportDisplayPicture(CScreenControlUI& panel, devices::CVarkonKeyboardDevice& keyboard);
    void ImportDisplayVideo(CScreenControlUI& panel, devices::CVarkonKeyboardDevice& keyboard);
    // One frame (the selected) or all of them to the keyboard, with the
    // progress box; refusals and failures are said.
    void UploadDisplayFrames(CScreenControlUI& panel, devices::CVarkonKeyboardDevice& keyboard,
                             bool all);
    // After the macro list changed: the keys tab and the device follow.
    void MacroListChanged(devices::CVarkonUSBDevice& device, CMacroControlUI& panel);
    // Shows a macro that new, import or copy added, selected, or says why
    // none was.
    void ShowAddedMacro(const macros::MacroAdded& added, devices::CVarkonUSBDevice& device,
                        CMacroControlUI& panel);
    // The device's effect, in each kind's own number, on every linked device.
    void SameEffectOnAllDevices(devices::CVarkonUSBDevice& from);
    void SaveKeysToDevice(devices::CVarkonUSBDevice* device, CKeySetControlUI* panel);
    // Runs `work` on the window thread and waits, unless the window closes.
    void BlockingCall(std::function<void()> work);

    devlink::DeviceSlotList slots_;
    std::array<KindData, devices::kDeviceKindCount> kinds_;
    std::vector<CDeviceOptionUI*> entries_;
    std::vector<tk::Control*> powerPanels_;
    std::unique_ptr<devlink::DeviceScanThread> scan_;
    // The recording session: the input layer, the recorder and its panel.
    std::unique_ptr<platform::GlobalInput> input_;
    macros::CMacroRecorder recorder_;
    // Music lighting.
    struct AudioCapture;
    struct AudioCaptureDeleter {
        void operator()(AudioCapture* capture) const;
    };
    void StartMusic();
    void StopMusic();
    std::unique_ptr<AudioCapture, AudioCaptureDeleter> audio_;
    // The bands of one spectrum (any thread); on every third spectrum the
    // linked keyboards get the levels at once, and the result says whether
    // a display shows (so the window has something to do with it).
    static bool TakeBands(AudioCapture& capture, const std::array<int32_t, 500>& record);
    // Who takes spectra (window thread): the linked keyboards, and whether
    // a display shows.
    void FindSpectrumTakers(std::vector<devices::CVarkonKeyboardDevice*>& keyboards,
                            bool& displayShown) const;
    // Any thread: a spectrum as the capture delivers it (TakeBands); true
    // when the one for the displays is not to wait (longer) for a picture:
    // the window thread is to show it now (ShowWaitingSpectrum).
    static bool WaitForPicture(AudioCapture& capture, const std::array<int32_t, 500>& record);
    // Any thread: WaitForPicture, and the window thread told when it is time.
    void OfferSpectrum(AudioCapture& capture, const std::array<int32_t, 500>& record);
    // Window thread: the spectrum that waits, if any, to the displays.
    void ShowWaitingSpectrum(bool withPicture);
    // Window thread: a spectrum for the displays that show.
    void ShowSpectrum(const std::array<int32_t, 500>& record);
    QTimer audioTimer_;
    lighting::MusicStyles musicStyles_;
    std::string updaterFolder_;
    // Product ids whose outdated firmware was offered on their current link.
    std::vector<unsigned> firmwareOffered_;
    QPointer<CMacroControlUI> recordingPanel_;
    // The panel whose action menu is open.
    QPointer<CMacroControlUI> menuPanel_;
    CTray tray_;
    CSleepWatch sleepWatch_;
    CGameLighting gameLighting_;
    // The profile switch of timer 1055: what was chosen when it started.
    struct ProfileSwitch {
        CDeviceProfileUI* panel = nullptr;
        devices::CVarkonUSBDevice* device = nullptr;
        int index = -1;
    };
    ProfileSwitch profileSwitch_;
    QTimer profileTimer_;
    QSize screen_;
    bool awake_ = true;
    int lightingControl_ = 1;

    // Closing: blocking calls from threads give up instead of waiting.
    std::mutex callMutex_;
    std::condition_variable callDone_;
    bool closing_ = false;
    bool shutDown_ = false;
    bool painted_ = false;
    bool pagesLater_ = false;
    bool started_ = false;
    QPointer<CSkinFrame> skinFrame_;
    std::function<void()> endLoop_;
    // Stopped before the pages go: its followers use them.
    lighting::SyncLightingThread syncLighting_;
};

}  // namespace m640::ui
