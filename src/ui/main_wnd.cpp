/*
 * Runs the program's main window: it builds a page and a selector entry per device kind, routes
 * control events and window messages to their handlers, and takes the window between screen, tray
 * and exit. InitWindow prepares the window; FinishStart then creates the mouse and keyboard pages
 * and, after them, starts the device scan and the synchronised lighting. From there messages come
 * in through HandleMessage and control events through Notify, which offers an event to its
 * handlers in a fixed order. The lists kinds_ and entries_ tie pages and entries together.
 * Shutdown stops what was started and does its work once, however the program ends.
 */
#include "ui/main_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <chrono>

#include "devices/device_tables.h"
#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "platform/message_socket.h"
#include "platform/x11_input.h"
#include "ui/app_setup.h"
#include "ui/color_select_wnd.h"
#include "ui/controls/picture_controls.h"
#include "ui/device_profile.h"
#include "ui/headset_panels.h"
#include "ui/key_set_panel.h"
#include "ui/light_panel.h"
#include "ui/macro_panel.h"
#include "ui/message_windows.h"
#include "ui/power_panel.h"
#include "ui/screen_panel.h"
#include "ui/shoot_panel.h"
#include "ui/sync_follower.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;
using devices::DeviceKind;
using devlink::DeviceIdentity;

namespace {

void DebugText(const std::string& text) {
    debuglog::Write(debuglog::kDevLink, text);
}

// The red dot on the settings gear: something new to see there.
constexpr int kDpiStages = static_cast<int>(devices::mouse::kStageCount);
constexpr const char* kSettingsBadge = "file='common/title/badge.png' dest='22,5,28,11'";

}  // namespace

// Turns a registered message name into the window's message number by an exact, case-sensitive
// comparison. 0 means the name is not in the table, so no message in it may be given the number 0.
unsigned MessageNumberOf(const std::string& name) {
    using namespace platform;
    static const std::pair<std::string_view, unsigned> kNumbers[] = {
        {kInstanceMessage, kMsgInstance}, {kForwardMessage, kMsgForward},
        {kAnnounceMessage, kMsgAnnounce}, {kLightingControlMessage, kMsgLightingControl},
        {kGameStart, kMsgGameStart},      {kGameEnd, kMsgGameEnd},
        {kGameKill, kMsgGameKill},        {kGameDeath, kMsgGameDeath},
    };
    for (const auto& [registered, number] : kNumbers) {
        if (name == registered) {
            return number;
        }
    }
    return 0;
}

// The tray and the sleep watch act through callbacks that hold this window, so neither may call
// back once it is gone. On the way to sleep the input is let go first, before SetAwake switches
// the lighting control off; on waking only SetAwake runs.
CMainWnd::CMainWnd()
    : tray_(*this, {[this] { PutAway(); }, [this] { BringToFront(); }}),
      sleepWatch_(
          [this](bool awake) {
              if (!awake) {
                  LetGoOfInput();
              }
              SetAwake(awake);
          },
          [this] { LetGoOfInput(); }) {
    // Single shot: starting the timer again while it runs only puts the switch off, so several
    // quick profile choices end in one RunProfileSwitch.
    profileTimer_.setSingleShot(true);
    connect(&profileTimer_, &QTimer::timeout, this, [this] { RunProfileSwitch(); });
}

// Covers a window destroyed without Quit; after a Quit, Shutdown finds shutDown_ set and returns
// at once.
CMainWnd::~CMainWnd() {
    Shutdown();
}

// Makes the control for a layout tag. The picture controls and the device controls are asked
// first, so a tag they know never reaches the comparisons below. Those ignore case, and a tag
// unknown to all of them gives nullptr.
tk::Control* CMainWnd::CreateControl(const QString& tag) {
    if (tk::Control* c = tk::CreatePictureControl(tag)) {
        return c;
    }
    if (tk::Control* c = devices::CreateDeviceControl(tag)) {
        return c;
    }
    if (tag.compare(QLatin1String("DeviceOption"), Qt::CaseInsensitive) == 0) {
        return new CDeviceOptionUI();
    }
    if (tag.compare(QLatin1String("MpDevicePower"), Qt::CaseInsensitive) == 0) {
        return new CMpDevicePowerUI();
    }
    if (tag.compare(QLatin1String("DeviceProfile"), Qt::CaseInsensitive) == 0) {
        return new CDeviceProfileUI();
    }
    if (tag.compare(QLatin1String("KeySetControl"), Qt::CaseInsensitive) == 0) {
        return new CKeySetControlUI();
    }
    if (tag.compare(QLatin1String("LightControl"), Qt::CaseInsensitive) == 0) {
        return new CLightControlUI();
    }
    // Two tags for the same class: layouts may use either name.
    if (tag.compare(QLatin1String("MacroControl"), Qt::CaseInsensitive) == 0 ||
        tag.compare(QLatin1String("MacroSetControlUI"), Qt::CaseInsensitive) == 0) {
        return new CMacroControlUI();
    }
    if (tag.compare(QLatin1String("ScreenControl"), Qt::CaseInsensitive) == 0) {
        return new CScreenControlUI();
    }
    if (tag.compare(QLatin1String("Voice6533Control"), Qt::CaseInsensitive) == 0) {
        return new CVoice6533ControlUI();
    }
    if (tag.compare(QLatin1String("MagicControl"), Qt::CaseInsensitive) == 0) {
        return new CMagicControlUI();
    }
    if (tag.compare(QLatin1String("ShootControl"), Qt::CaseInsensitive) == 0 ||
        tag.compare(QLatin1String("ShootKeySetControlUI"), Qt::CaseInsensitive) == 0) {
        return new CShootControlUI();
    }
    // Panels built from their own layouts.
    static const struct {
        const char* tag;
        const char* layout;
    } kPanels[] = {
        {"DeviceProfileUI", "XML\\CustomControlXML\\DeviceProfile.xml"},
        {"LightSetControlUI", "XML\\CustomControlXML\\LightControl.xml"},
        {"Voice6533SetControlUI", "XML\\CustomControlXML\\Voice6533Control.xml"},
        {"MagicSetControlUI", "XML\\CustomControlXML\\MagicControl.xml"},
        {"KeySetControlUI", "XML\\CustomControlXML\\KeySetControl.xml"},
        {"VirtualSetControlUI", "XML\\CustomControlXML\\VirtualSet.xml"},
    };
    // These tags stand for whole layouts, and the result is the root control of the built layout.
    // The builder gets CreateControl again for the tags inside, so a layout that contained its own
    // tag would recurse without end.
    for (const auto& p : kPanels) {
        if (tag.compare(QLatin1String(p.tag), Qt::CaseInsensitive) == 0) {
            tk::CDialogBuilder builder;
            return builder.Create(QString::fromLatin1(p.layout),
                                  [this](const QString& t) { return CreateControl(t); });
        }
    }
    return nullptr;
}

void CMainWnd::InitWindow() {
    DebugText("InitWindow");
    // Without a primary screen screen_ keeps the value it had. The size is passed on to the game
    // lighting here and goes out with the settings written to devices later.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screen_ = screen->size();
    }
    gameLighting_.SetScreenSize(screen_);
    // The desktop's task bar and window list show the program's own icon.
    SetIcon(QStringLiteral("common/app_icon.png"));
    // The window's icon becomes the application's only if it could be loaded and no application
    // icon is set yet, so one set earlier is kept.
    if (!windowIcon().isNull() && QApplication::windowIcon().isNull()) {
        QApplication::setWindowIcon(windowIcon());
    }
    SetDefaultOwner(this);
    SetSettingsBadge(false);
    UpdateNoDeviceLink();
    // With no saved choice the background stays as the layout defines it.
    if (const auto background = CSkinFrame::SavedChoice(platform::AppDataFolder())) {
        ApplyBackground(*background);
    }

    tray_.Show(kMsgTray);
    // Timer 1011: a look at the update list once the window is up; the
    // settings button is marked while something could be updated.
    QTimer::singleShot(100, this, [this] {
        // Only ever sets the badge, never clears it: one entry that can be updated is enough.
        // Clearing is left to kMsgClearSetImage.
        for (const app::UpdateEntry& e : BuildUpdateList()) {
            if (app::UpdateCheckable(e.state)) {
                SetSettingsBadge(true);
            }
        }
    });

    // Without a system bus the program stays awake throughout: nothing to undo.
    (void)sleepWatch_.Start();
    StartMusic();

    // With pagesLater_ set, the device pages wait until the window has been painted once, so that
    // building them does not delay its appearance. This timer is the fallback for a window that is
    // not painted in time; paintEvent normally gets there first.
    if (pagesLater_) {
        // Normally the first paint calls for the pages long before this.
        QTimer::singleShot(kPagesAtTheLatestMs, this, [this] { FinishStart(); });
    } else {
        FinishStart();
    }
}

// Second half of the start-up. With pagesLater_ set it is scheduled twice, by the first paint and
// by the fallback timer in InitWindow; whichever comes second finds started_ set and does nothing.
void CMainWnd::FinishStart() {
    if (started_) {
        return;
    }
    // Set before the work begins, so that a second call arriving while the pages are being built
    // cannot start another scan.
    started_ = true;
    QElapsedTimer pagesTime;
    pagesTime.start();
    // The first two kinds (mouse and keyboard) always have their page.
    CreateDeviceObject(devices::kKindMouse);
    // Both pages must stand before the scan starts, as it may report a device at once. Creating
    // them also registers their lighting followers before syncLighting_ starts.
    CreateDeviceObject(devices::kKindKeyboard);
    UpdateNoDeviceLink();
    DebugText("start-up: standing device pages took " + std::to_string(pagesTime.elapsed()) +
              " ms");

    // The scan works with slots_ and calls into this window, so both have to outlive it; Shutdown
    // stops it. Until this point scan_ is null.
    scan_ = std::make_unique<devlink::DeviceScanThread>(slots_, *this);
    scan_->Start();
    syncLighting_.Start();
}

// Builds page, selector entry and power panel for a kind and links them with each other. A kind
// has at most one device object here: a second call returns the first one. On failure the result
// is nullptr, and neither kinds_ nor entries_ has changed.
CVarkonUSBDevice* CMainWnd::CreateDeviceObject(DeviceKind kind) {
    if (!kinds_[kind].devices.empty()) {
        return kinds_[kind].devices.front();
    }
    const auto& option = devices::DeviceOptionTable()[kind];
    auto* pageTabs = Find<tk::CTabLayoutUI>(QStringLiteral("device_switch"));
    auto* powerTabs = Find<tk::CTabLayoutUI>(QStringLiteral("device_power_switch"));
    auto* selector = Find<tk::CContainerUI>(QStringLiteral("device_select_layout"));
    // The page tabs and the selector are required. powerTabs is not checked here, because a device
    // can do without a power panel and then keeps power index -1.
    if (pageTabs == nullptr || selector == nullptr) {
        return nullptr;
    }
    const tk::BuilderCallback callback = [this](const QString& t) { return CreateControl(t); };
    tk::CDialogBuilder builder;
    tk::Control* power =
        builder.Create(QStringLiteral("XML\\CustomControlXML\\MpDevicePower.xml"), callback);
    auto* entry = dynamic_cast<CDeviceOptionUI*>(
        builder.Create(QString::fromLatin1(option.optionLayout), callback));
    CVarkonUSBDevice* device = devices::BuildDevicePage(kind, option.defaultName, callback);
    // None of the three parts has been added to the window yet, so nothing else would free them.
    // The entry and the power panel go through their widgets, the device directly; a null device
    // is harmless to delete.
    if (entry == nullptr || device == nullptr) {
        delete device;
        if (entry != nullptr) {
            delete entry->GetWidget();
        }
        if (power != nullptr) {
            delete power->GetWidget();
        }
        return nullptr;
    }
    // -1 stands for "no power panel". HandleSelectChanged reads it back through PowerIndex() and
    // hides the power tabs for such an entry.
    int powerIndex = -1;
    if (power != nullptr && powerTabs != nullptr) {
        powerTabs->Add(power);
        // The panel was just appended, so it is the last one: with three panels after the Add its
        // index is 2. Taking the count before the Add, or adding something in between, would point
        // the entry at the wrong panel.
        powerIndex = powerTabs->count() - 1;
        powerPanels_.push_back(power);
        device->SetPowerPanel(power);
        if (auto* panel = dynamic_cast<CMpDevicePowerUI*>(power)) {
            // The device type code (1 keyboard, 2 mouse, 3 mouse pad, 7
            // headset), not the kind's place in the tables.
            panel->SetDeviceKind(option.deviceType);
        }
    }
    // Same rule as for the power panel: add first, then take the last index. The entry uses this
    // number to find its page in "device_switch".
    pageTabs->Add(device);
    const int pageIndex = pageTabs->count() - 1;
    // The device's profiles are only named here; folder and list are made
    // when the device first links (StartProfiles).
    if (auto* panel = dynamic_cast<CDeviceProfileUI*>(
            tk::PaintManager::FindSubControlByName(device, QStringLiteral("device_profile")))) {
        device->profilePanel = panel;
        panel->SetDeviceKind(option.deviceType);
        panel->SetPaths(device->DeviceDataFolder(), device->DefaultDataPath());
        // The source asks the panel each time, so the device gets the profile chosen at that
        // moment and not the one from start-up. The lambda holds the bare panel pointer, which is
        // good as long as the device's page keeps its panel.
        device->SetProfilePathSource([panel] { return panel->GetCurrentProfilePath(); });
        panel->HideUnusedTabs();
        panel->ShowTab(1);
    }
    device->SetMainWindow(this);
    device->SetHost(this);
    // Every page may put its effect on all devices.
    if (auto* lights = dynamic_cast<CLightControlUI*>(
            tk::PaintManager::FindSubControlByName(device, QStringLiteral("LightControlItem")))) {
        lights->SetSameEffectAllowed(true);
    }
    device->SetOptionItem(entry);
    // From here AllDevices and DeviceOfKind find the device. It is entered only once its host and
    // panels are connected.
    kinds_[kind].devices.push_back(device);
    syncLighting_.AddFollower(std::make_unique<CDeviceSyncFollower>(*device));
    selector->Add(entry);
    entries_.push_back(entry);
    // The position in entries_, the same number kMsgEntry carries and ShowDeviceEntry takes.
    // Entries are therefore only appended: taking one out of the middle would shift the later ones
    // and leave their devices with wrong indices.
    device->entryIndex = static_cast<int>(entries_.size()) - 1;
    entry->Setup(device, option.deviceType, option.channelRole, QStringLiteral("device_switch"),
                 pageIndex, QStringLiteral("device_power_switch"), powerIndex,
                 [this](CDeviceOptionUI& e, int id) { OnEntryTimer(e, id); });
    entry->SetVisible(false);  // until the device is linked
    return device;
}

// The devices in the order of the kinds. The list is a copy, so a caller can loop over it even if
// a device object is added meanwhile, but the pointers still belong to the window.
std::vector<CVarkonUSBDevice*> CMainWnd::AllDevices() const {
    std::vector<CVarkonUSBDevice*> all;
    for (const auto& k : kinds_) {
        all.insert(all.end(), k.devices.begin(), k.devices.end());
    }
    return all;
}

// nullptr for a kind whose page has not been created. Having a device object does not mean that a
// device is linked.
CVarkonUSBDevice* CMainWnd::DeviceOfKind(DeviceKind kind) const {
    return kinds_[kind].devices.empty() ? nullptr : kinds_[kind].devices.front();
}

CDeviceOptionUI* CMainWnd::EntryOf(const CVarkonUSBDevice* device) const {
    for (CDeviceOptionUI* e : entries_) {
        if (e->Device() == device) {
            return e;
        }
    }
    return nullptr;
}

// The reverse of indexing entries_; -1 for an entry that is not in the list, null included as long
// as no null is stored.
int CMainWnd::EntryIndexOf(const CDeviceOptionUI* entry) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] == entry) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool CMainWnd::IsReceiverLink(const CVarkonUSBDevice* d) const {
    return d->commandTransport.OnReceiver();
}

// ---- synchronised lighting ----

void CMainWnd::SyncLightingFromSelected() {
    // Copies the selected device's lighting to every linked device, the selected one among them,
    // and makes them follow the synchronised lighting.
    CVarkonUSBDevice* selected = SelectedDevice();
    if (selected == nullptr) {
        return;
    }
    const lighting::LightingParams p = selected->GetLightingParams();
    // Mode numbers belong to a device type, so the mode is first translated into the shared
    // effect. A mode without a shared counterpart ends the call here, before any device has been
    // touched.
    const auto effect = lighting::SyncEffectOfMode(selected->GetDeviceType(), p.effect);
    if (!effect) {
        return;
    }
    lighting::SyncSettings s;
    s.effect = *effect;
    s.brightness = p.brightness;
    s.speed = p.speed;
    s.direction = p.direction;
    s.colourful = p.colourful;
    s.colour = p.colour;
    for (CVarkonUSBDevice* d : AllDevices()) {
        if (!IsLinked(*d)) {
            continue;
        }
        // Speed, brightness, colour and the rest are taken over as they are; only the effect is
        // translated back, into this device's own mode number. Passing p.effect on directly could
        // pick a different effect on another device type.
        lighting::LightingParams mine = p;
        mine.effect = static_cast<uint8_t>(lighting::ModeOfSyncEffect(d->GetDeviceType(), *effect));
        d->SetLightingParams(mine.effect, mine.speed, mine.brightness, mine.mode);
        d->SetColour(mine.colour.r, mine.colour.g, mine.colour.b);
        // The write comes last, after effect, colour and the follow flag are set, so that it works
        // from the complete new state.
        SetFollowsSync(*d, true);
        d->WriteSettingsToDevice(0, 0, 1, screen_.width(), screen_.height());
    }
    syncLighting_.SetSettings(s);
}

// ---- game events ----

void CMainWnd::GameEvent(quintptr wParam, qintptr mode) {
    // The selected device may be null; the call is passed on all the same.
    gameLighting_.OnEvent(SelectedDevice(), wParam, mode);
}

// ---- window ----

void CMainWnd::BringToFront() {
    // Cleared before the window is shown, the counterpart of PutAway and CloseToTray, which set
    // it.
    for (CVarkonUSBDevice* d : AllDevices()) {
        d->windowHidden = 0;
    }
    // The lighting timers slowed down while the window was away: the
    // pictures follow their devices again at once.
    tk::PaintManager& pm = GetPaintManager();
    // A period above 0 means the entry's lighting timer is running. Only those are shortened, so
    // an entry whose timer is stopped is not started by bringing the window up.
    for (CDeviceOptionUI* entry : entries_) {
        if (pm.TimerPeriod(entry, kTimerLighting) > 0) {
            pm.SetTimer(entry, kTimerLighting, 5);
        }
    }
    UpdateNoDeviceLink();
    show();
    Restore();
    raise();
    activateWindow();
    UpdateAudioCapture();  // a spectrum display may show again
}

// The badge is the button's fore image itself; an empty string removes it. SettingsBadgeShown
// reads the same image, so there is no separate flag to keep in step.
void CMainWnd::SetSettingsBadge(bool show) {
    if (tk::Control* c = FindControl(QStringLiteral("setbtn"))) {
        c->SetForeImage(show ? QString::fromLatin1(kSettingsBadge) : QString());
        c->GetWidget()->update();
    }
}

bool CMainWnd::SettingsBadgeShown() const {
    tk::Control* c = FindControl(QStringLiteral("setbtn"));
    return c != nullptr && !c->GetForeImage().isEmpty();
}

void CMainWnd::CloseToTray() {
    if (!tray_.HasTray()) {
        // Hidden or minimised without a tray icon, the program would go on
        // where the user can no longer find it: ask instead.
        if (ShowMessage(this, QString(), QStringLiteral("message_quit_no_tray"),
                        kConfirmAndCancel) == 1) {
            Quit();
        }
        return;
    }
    CloseSecondaryWindows();
    for (CVarkonUSBDevice* d : AllDevices()) {
        d->windowHidden = 1;
    }
    tray_.HideWindow();
    UpdateAudioCapture();  // no spectrum display shows now
}

// Shutdown comes before the loop ends, so recording, frames and threads are dealt with while the
// window still exists. If endLoop_ is set, it ends the loop in place of the application's own
// exit.
void CMainWnd::Quit() {
    CloseSecondaryWindows();
    Shutdown();
    if (endLoop_) {
        endLoop_();
    } else {
        // exit, not quit: quit asks every window to close first, and the
        // main window only ever hides when asked.
        QCoreApplication::exit(0);
    }
}

void CMainWnd::changeEvent(QEvent* event) {
    // A recording ends when the window is no longer the one the user works
    // in: another window took the focus, or this one was minimised.
    if ((event->type() == QEvent::ActivationChange && !isActiveWindow()) ||
        (event->type() == QEvent::WindowStateChange && isMinimized())) {
        StopMacroRecording();
    }
    if (event->type() == QEvent::WindowStateChange) {
        // Minimised or back: the pictures stop or go on at once.
        for (CVarkonUSBDevice* d : AllDevices()) {
            // Devices without a link are passed over, since there is nothing to show for them.
            if (IsLinked(*d)) {
                d->PushLighting();
            }
        }
    }
    tk::WindowImplBase::changeEvent(event);
}

void CMainWnd::hideEvent(QHideEvent* event) {
    // A hide need not come with a change of activation, so changeEvent alone would not catch every
    // case. Shutdown hides the window too, after it has stopped the recording itself, so stopping
    // has to tolerate a second call.
    StopMacroRecording();
    tk::WindowImplBase::hideEvent(event);
}

void CMainWnd::closeEvent(QCloseEvent* event) {
    // The window manager's close (Alt+F4, a task bar) goes the way of "closebtn".
    event->ignore();
    // The event is ignored in either case, so Qt never closes the window by itself. After Shutdown
    // nothing more happens; otherwise a late close could ask about quitting a second time.
    if (!shutDown_) {
        CloseToTray();
    }
}

// The tray's way of hiding the window, handed to tray_ in the constructor. Like CloseToTray it
// marks the devices as hidden before the audio capture is looked at again.
void CMainWnd::PutAway() {
    CloseSecondaryWindows();
    hide();
    for (CVarkonUSBDevice* d : AllDevices()) {
        d->windowHidden = 1;
    }
    UpdateAudioCapture();  // no spectrum display shows now
}

void CMainWnd::paintEvent(QPaintEvent* event) {
    tk::WindowImplBase::paintEvent(event);
    if (!painted_) {
        // Set on the first paint and never reset, so the start is scheduled and the time logged
        // once only. A delay of 0 runs FinishStart from the event loop, after this handler has
        // returned, and not in the middle of painting.
        painted_ = true;
        if (pagesLater_) {
            // Once this paint is on the screen.
            QTimer::singleShot(0, this, [this] { FinishStart(); });
        }
        // Read by the start-up measurement in bench/.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        DebugText(
            "first paint at " +
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    }
}

// The panel and device of a control inside a device page.
void CMainWnd::HandleSelectChanged(tk::Control* sender) {
    // Handles three sorts of selection: the choice of synchronised devices, which refreshes the
    // entries' icons; a device entry, which brings its power panel; and a function tab inside a
    // device page.
    const QString name = sender->GetName();
    if (name == QLatin1String("synchro_device_select")) {
        for (CDeviceOptionUI* e : entries_) {
            e->UpdateIcon();
        }
        return;
    }
    if (name == QLatin1String("device_select")) {
        // The chosen entry's power panel comes with its page.
        for (CDeviceOptionUI* e : entries_) {
            if (e->SelectOption() == sender && e->IsEntrySelected()) {
                if (auto* power = Find<tk::CTabLayoutUI>(e->PowerTab())) {
                    // An entry with power index -1 gets the tabs hidden and item 0 selected, so no
                    // negative index reaches SelectItem.
                    power->setVisible(e->PowerIndex() >= 0);
                    power->SelectItem(e->PowerIndex() >= 0 ? e->PowerIndex() : 0);
                }
            }
        }
        UpdateNoDeviceLink();
        return;
    }
    // The page tabs switch the device page's function pages.
    constexpr int kDisplayTab = 9;
    // Tab name to function number, 1 to 9. The number goes to the device as its function switch,
    // and kDisplayTab must stay equal to the number of "screen_Op_tab", as that tab also starts
    // the display panel.
    static const std::pair<const char*, int> kTabs[] = {
        {"deng_Op_tab", 1},   {"key_Op_tab", 2},        {"macro_Op_tab", 3},
        {"system_Op_tab", 4}, {"cursor_Op_tab", 5},     {"6533_voice_Op_tab", 6},
        {"magic_Op_tab", 7},  {"Virtual7.1_Op_tab", 8}, {"screen_Op_tab", 9},
    };
    auto* option = dynamic_cast<tk::IOption*>(sender);
    for (const auto& [tab, type] : kTabs) {
        // Only the tab that is now selected counts. A tab reporting that it lost the selection
        // does not match and must not switch the page back.
        if (name.compare(QLatin1String(tab), Qt::CaseInsensitive) == 0 && option != nullptr &&
            option->IsSelected()) {
            if (auto [panel, device] = PageOf(sender); device != nullptr) {
                (void)panel;
                device->SetFunctionSwitch(type);
                if (type == kDisplayTab) {
                    StartDisplayPanel(device);
                }
            }
            return;
        }
    }
}

// Moves the selection through the visible entries only, going round at both ends. visible holds
// positions in entries_, while current counts within visible.
void CMainWnd::StepSelectedEntry(int step) {
    std::vector<int> visible;
    int current = -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->IsVisible()) {
            if (entries_[i]->IsEntrySelected()) {
                current = static_cast<int>(visible.size());
            }
            visible.push_back(static_cast<int>(i));
        }
    }
    if (visible.empty()) {
        return;
    }
    const int n = static_cast<int>(visible.size());
    // The added n keeps the result from going negative, as % does for a negative left side. With
    // entries 0, 2 and 3 visible and 0 selected, a step of -1 gives (-1 % 3 + 3) % 3 = 2, which is
    // entry 3; from there +1 gives 0 again. With nothing selected the first visible entry is
    // taken, whatever the step.
    const int next = current < 0 ? 0 : ((current + step) % n + n) % n;
    ShowDeviceEntry(visible[static_cast<size_t>(next)], true, true);
}

void CMainWnd::OpenSkinFrame() {
    // Closing the chooser only hides it: the same one comes back.
    CSkinFrame* frame = skinFrame_;
    if (frame == nullptr) {
        frame = new CSkinFrame(platform::AppDataFolder());
        // A chooser that could not be created is deleted and skinFrame_ is left alone, so the next
        // click tries again. The observer is added only to a new chooser; adding it on every
        // opening would apply each change several times.
        if (!frame->Create(this, QStringLiteral("UISkinFrame"))) {
            delete frame;
            return;
        }
        frame->AddObserver([this](const CSkinFrame::Change& change) { ApplyBackground(change); });
    }
    // Below the button that opened it, inside the window and moving with it.
    QPoint at = geometry().center();
    if (tk::Control* button = FindControl(QStringLiteral("skinbtn"))) {
        // Four pixels below the button's lower edge, in screen coordinates: for a button 24 high,
        // the point (0, 28) of the button. Without the button the middle of the window is used.
        at = button->GetWidget()->mapToGlobal(QPoint(0, button->GetPos().height() + 4));
    }
    frame->FollowOwner(this, at);
    skinFrame_ = frame;
    frame->show();
    frame->raise();
}

void CMainWnd::ApplyBackground(const CSkinFrame::Change& change) {
    tk::Control* root = FindControl(QStringLiteral("root"));
    if (root == nullptr) {
        return;
    }
    // A valid colour wins over an image. The other one is cleared each time, so that an old
    // picture does not cover a new colour.
    if (change.colour.isValid()) {
        root->SetBkImage(QString());
        root->SetBkColor(change.colour);
    } else {
        root->SetBkColor(QColor());
        root->SetBkImage(change.image);
    }
    root->GetWidget()->update();
}

// lightingControl_ itself is not changed by sleep: the devices get 0 while asleep and the
// remembered choice on waking. awake_ also makes HandleMessage drop device and game messages.
void CMainWnd::SetAwake(bool awake) {
    awake_ = awake;
    SetLightingControlAll(awake ? lightingControl_ : 0);
}

// Gives a control's event to the device whose page holds it. True means it was used, and Notify
// then skips its own click and selection handling.
bool CMainWnd::HandleOptionNotify(tk::TNotifyUI& msg) {
    // While a DPI slider is dragged, its edit follows; the value is taken
    // when the slider is let go.
    if (msg.type == QLatin1String("movevaluechanged")) {
        // A control outside any device page, or on a page that is not a mouse's, gives a null
        // pointer here and the event is left to others.
        auto* mouse = dynamic_cast<devices::CVarkonMouseDevice*>(PageOf(msg.sender).second);
        return mouse != nullptr && mouse->ShowDraggedStage(msg.sender);
    }
    static const QLatin1String kTypes[] = {
        QLatin1String("selectchanged"), QLatin1String("valuechanged"), QLatin1String("killfocus"),
        QLatin1String("return"), QLatin1String("click")};
    if (std::find(std::begin(kTypes), std::end(kTypes), msg.type) == std::end(kTypes)) {
        return false;
    }
    // The device whose page holds the control, whichever is selected now.
    const auto [panel, device] = PageOf(msg.sender);
    (void)panel;
    if (device == nullptr) {
        return false;
    }
    auto* mouse = dynamic_cast<devices::CVarkonMouseDevice*>(device);
    // A stage's colour is chosen in the colour window.
    if (mouse != nullptr && msg.type == QLatin1String("click")) {
        // The stage number comes from the control's name. A name without this prefix gives no
        // stage, and the click goes on to ApplyOption like that of an ordinary option.
        const auto stage = tk::ElementNumber(msg.sender->GetName(),
                                             QLatin1String("DPI_color_option_"), kDpiStages);
        if (const std::optional<uint32_t> shown =
                stage ? mouse->StageColour(*stage) : std::nullopt) {
            QPointer<devices::CVarkonMouseDevice> alive(mouse);
            const ColourChoice chosen = ShowColourDialog(this, *shown);
            // The window was modal: the mouse may have gone meanwhile.
            if (chosen.accepted && alive != nullptr) {
                alive->SetStageColour(*stage, chosen.colour);
            }
            // Handled even when the colour window was cancelled, so that the click is not applied
            // as an option as well.
            return true;
        }
    }
    return device->ApplyOption(msg.sender);
}

// Passes a control's event to the handlers in a fixed order, and the first one that takes it ends
// the search. Some paths still call the base class, others return directly, so moving a block can
// change who sees an event.
void CMainWnd::Notify(tk::TNotifyUI& msg) {
    // Timer events are left out because they would fill the log.
    if (msg.type != QLatin1String("timer") && msg.sender != nullptr) {
        DebugText((msg.type + QLatin1Char(' ') + msg.sender->GetName()).toStdString());
    }
    // No return here: after the profile switch is started, the event still goes through the
    // handlers below.
    if (msg.type == QLatin1String("itemselect") && msg.sender != nullptr &&
        msg.sender->GetName() == QLatin1String("device_profile_combo")) {
        StartProfileSwitch(msg.sender, static_cast<int>(msg.wParam));
    }
    // Enter in the name edit does the same as a click on the save button.
    if (msg.type == QLatin1String("return") && msg.sender != nullptr &&
        msg.sender->GetName() == QLatin1String("device_profile_name_edit")) {
        HandleProfileClick(msg.sender, QStringLiteral("device_profile_edit_save_btn"));
        return;
    }
    if (msg.type == QLatin1String("click") && msg.sender != nullptr &&
        msg.sender->GetName() == QLatin1String("music_setting_btn")) {
        EditMusicStyles();
        return;
    }
    if (msg.sender != nullptr && HandleKeyNotify(msg)) {
        WindowImplBase::Notify(msg);
        return;
    }
    // The chain stops at the first handler that returns true. HandleOptionNotify stands last
    // because it accepts the general event types of any control on a device page; placed earlier
    // it could take events meant for the specialised handlers.
    if (msg.sender != nullptr &&
        (HandleShootNotify(msg) || HandleHeadsetNotify(msg) || HandleMacroNotify(msg) ||
         HandleDisplayNotify(msg) || HandleLightingNotify(msg) || HandleOptionNotify(msg))) {
        WindowImplBase::Notify(msg);
        return;
    }
    if (msg.type == QLatin1String("click") && msg.sender != nullptr) {
        const QString name = msg.sender->GetName();
        if (HandleProfileClick(msg.sender, name)) {
            return;
        }
        if (name.compare(QLatin1String("skinbtn"), Qt::CaseInsensitive) == 0) {
            OpenSkinFrame();
            return;
        }
        if (name.compare(QLatin1String("setbtn"), Qt::CaseInsensitive) == 0) {
            // Posted rather than called, so that the settings open after this click has been dealt
            // with.
            PostMessage(kMsgOpenSettings, 0, 0);
            return;
        }
        if (name == QLatin1String("device_select_prev") ||
            name == QLatin1String("device_select_next")) {
            StepSelectedEntry(name == QLatin1String("device_select_next") ? 1 : -1);
            return;
        }
        if (name.compare(QLatin1String("nodevice_ok_btn"), Qt::CaseInsensitive) == 0) {
            tray_.HideWindow();
            return;
        }
        if (name.compare(QLatin1String("closebtn"), Qt::CaseInsensitive) == 0) {
            CloseToTray();
            return;
        }
    }
    // Reached only when no handler above took the event, so a tab or entry whose selection one of
    // them claims does not get here.
    if (msg.type == QLatin1String("selectchanged") && msg.sender != nullptr) {
        HandleSelectChanged(msg.sender);
    }
    WindowImplBase::Notify(msg);
}

// The window's message switch. Messages handled here return 0, and unknown ones go to the base
// class.
qintptr CMainWnd::HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    // The game messages are tested as a range, so their numbers have to stay together between
    // kMsgGameStart and kMsgGameDeath. Other messages, such as tray, menu or settings, still work
    // while asleep.
    const bool custom = msg == kMsgDeviceArrival || msg == kMsgDeviceRemoval ||
                        (msg >= kMsgGameStart && msg <= kMsgGameDeath);
    if (!awake_ && custom) {
        return 0;  // ignored while the system sleeps
    }
    switch (msg) {
        case kMsgDeviceArrival:
            HandleArrival(wParam);
            return 0;
        case kMsgDeviceRemoval:
            HandleRemoval(wParam);
            return 0;
        case kMsgEntry:
            // lParam 0 hides the entry, any other value shows it. An index beyond the list or an
            // entry already visible is ignored when showing.
            if (lParam == 0) {
                HideDeviceEntry(static_cast<int>(wParam));
            } else if (wParam < entries_.size() && !entries_[wParam]->IsVisible()) {
                // Asked before the entry is shown, as afterwards the count would include it. The
                // last argument is thus true only if no entry was visible, and a device arriving
                // later does not take the user's selection away.
                const auto [first, visible] = AnyDeviceConnected();
                (void)first;
                ShowDeviceEntry(static_cast<int>(wParam), true, visible == 0);
            }
            return 0;
        case kMsgTray:
            tray_.OnClick(lParam);
            return 0;
        case kMsgMenu: {
            // wParam carries a pointer, not a number: the command must stay alive until this
            // message has been handled. The macro menus get it first, and the names below are
            // compared only if they decline.
            const auto* command = reinterpret_cast<const tk::MenuCommand*>(wParam);
            if (command == nullptr || HandleMacroMenu(command->name)) {
                return 0;
            }
            if (command->name == QLatin1String("exit")) {
                Quit();
            } else if (command->name == QLatin1String("about_menu")) {
                ShowAbout(this, QString::fromLatin1(M640_VERSION_TEXT));
            } else if (command->name == QLatin1String("setwnd_menu")) {
                HandleMessage(kMsgOpenSettings, 0, 0);
            }
            return 0;
        }
        case kMsgOpenSettings:
            OpenSettingsWindow();
            return 0;
        case kMsgFirmware:
            OnFirmwareOutdated(static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
            return 0;
        case kMsgForward:
            ForwardToSettings(wParam, lParam);
            return 0;
        case kMsgLanguage:
            ApplyLanguage(static_cast<int>(wParam));
            // A selected keyboard that is not on a receiver gets its settings written again after
            // the language change. The mouse and keyboard pages are then refreshed whether or not
            // they are selected.
            if (CVarkonUSBDevice* d = SelectedDevice();
                d != nullptr && d->GetDeviceType() == devlink::DEVTYPE_KEYBOARD &&
                !IsReceiverLink(d)) {
                d->WriteSettingsToDevice(0, 0, 1, screen_.width(), screen_.height());
            }
            for (auto kind : {devices::kKindMouse, devices::kKindKeyboard}) {
                for (CVarkonUSBDevice* d : kinds_[kind].devices) {
                    d->RefreshPage();
                }
            }
            return 0;
        case kMsgSettingProgress:
            if (tk::Control* c = FindControl(QStringLiteral("setting_progress"))) {
                c->SetVisible(true);
            }
            return 0;
        case kMsgClearSetImage:
            SetSettingsBadge(false);
            return 0;
        case kMsgInstance:
            DebugText("软件标示 " + std::to_string(msg) + "，" + std::to_string(wParam) +
                      std::to_string(lParam));
            BringToFront();
            return 0;
        case kMsgLightingControl:
            // Other values of wParam are ignored. lParam is reduced to 0 or 1, so 5 counts as on;
            // the result is kept for SetAwake, which restores it after sleep.
            if (wParam == 1) {
                lightingControl_ = lParam == 0 ? 0 : 1;
                if (tk::Control* c = FindControl(QStringLiteral("control_light_status"))) {
                    c->SetText(lightingControl_ == 0 ? QStringLiteral("light_control_off")
                                                     : QStringLiteral("light_control_on"));
                }
                SetLightingControlAll(lightingControl_);
            }
            return 0;
        case kMsgGameStart:
        case kMsgGameEnd:
        case kMsgGameKill:
        case kMsgGameDeath:
            GameEvent(wParam, lParam);
            return 0;
        default:
            return WindowImplBase::HandleMessage(msg, wParam, lParam);
    }
}

// Ends the window's work in a fixed order: recording, display frames and music first, then the
// waiting threads, the scan, the lighting and last the tray icon. Quit and the destructor both
// call it.
void CMainWnd::Shutdown() {
    if (shutDown_) {
        return;
    }
    // Set first, so that calls arriving while the steps below run return at once and closeEvent no
    // longer asks anything.
    shutDown_ = true;
    StopMacroRecording();
    SaveDisplayFrames();
    StopMusic();
    DebugText("退出测试");
    hide();
    {
        // Threads waiting for the window give up from here on.
        std::lock_guard<std::mutex> lock(callMutex_);
        // Changed under callMutex_, so that a thread cannot check the flag, find it false and miss
        // the wake-up before it starts to wait.
        closing_ = true;
    }
    callDone_.notify_all();
    // Only after the waiters have been woken: a scan thread still waiting for an answer from this
    // thread could not come to an end. scan_ is null if the program quits before FinishStart has
    // run.
    if (scan_) {
        scan_->Stop();
    }
    syncLighting_.Stop();
    gameLighting_.Stop();
    tray_.Remove();
}

}  // namespace m640::ui
