// The base of every device object: at once the device's page (a horizontal
// container of the window toolkit, built from the device's layout file) and
// its connection (the command and event transports), with the state all
// device kinds share: identity, picture buttons, LED colours, the software
// lighting, file locations. The device classes override its virtual
// operations.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/device_tables.h"
#include "devices/key_assignment.h"
#include "devices/light_panel_link.h"
#include "devices/software_lighting.h"
#include "devlink/device_identity.h"
#include "devlink/hid_transport.h"
#include "profiles/profile_data.h"
#include "ui/controls/picture_controls.h"
#include "ui/toolkit/controls.h"

namespace tk {
class WindowImplBase;
}

namespace m640::devices {

class CVarkonUSBDevice;

// What a device asks of the window that shows it. Called on the window
// thread only.
class IDeviceHost {
  public:
    virtual ~IDeviceHost() = default;
    // The device asks to be read again soon (its re-sync timer).
    virtual void RequestResync(CVarkonUSBDevice& device) = 0;
    // The device's profiles changed on the device side: read the list again.
    virtual void ReloadProfileList(CVarkonUSBDevice& device) = 0;
    // A power-status block for the device's power panel.
    virtual void ShowPowerStatus(CVarkonUSBDevice& device, const uint8_t* block, size_t length) = 0;
    // The wireless device behind the receiver became reachable or went.
    virtual void WirelessChanged(CVarkonUSBDevice& device, bool reachable) = 0;
    // Something the user should know, as a text key of the language files.
    virtual void ShowNotice(CVarkonUSBDevice& device, const char* textKey) = 0;
    // The device runs another lighting effect now (what it needs from the
    // program may have changed: the music capture).
    virtual void EffectChanged(CVarkonUSBDevice& /*device*/) {}
    // The device's picture was just brought up to date: what else waits to
    // be drawn can go with it, in the same paint.
    virtual void PictureShown(CVarkonUSBDevice& /*device*/) {}
};

// Page tabs of the function switch, by type.
enum FunctionSwitchType : int {
    kSwitchLighting = 1,
    kSwitchKeys = 2,
    kSwitchMacros = 3,
    kSwitchSystem = 4,
    kSwitchPointer = 5,
    kSwitchHeadsetVoice = 6,
    kSwitchMagic = 7,
    kSwitchVirtual71 = 8,
    kSwitchDisplay = 9,
};

class CVarkonUSBDevice : public tk::CContainerUI, public tk::INotifyUI {
  public:
    CVarkonUSBDevice();
    ~CVarkonUSBDevice() override;

    QString GetClass() const override { return QStringLiteral("VarkonUSBDevice"); }
    void* GetInterface(const QString& name) override;
    void Notify(tk::TNotifyUI& msg) override;

    // ---- non-virtual operations ----
    void SetOptionItem(tk::Control* item) { optionItem = item; }
    tk::Control* GetOptionItem() const { return optionItem; }
    void SetPowerPanel(tk::Control* panel) { powerPanel = panel; }
    tk::Control* GetPowerPanel() const { return powerPanel; }
    void SetMainWindow(tk::WindowImplBase* window) { mainWindow = window; }
    tk::WindowImplBase* GetMainWindow() const { return mainWindow; }
    void SetDeviceFolder(const std::string& folder) { deviceFolder = folder; }
    const std::string& GetDeviceFolder() const { return deviceFolder; }
    void SetLightingXmlName(const std::string& name) { lightingXmlName = name; }
    const std::string& GetLightingXmlName() const { return lightingXmlName; }
    void SetDefaultName(const std::string& name) { defaultName = name; }
    const std::string& GetDefaultName() const { return defaultName; }
    void SetPageXmlPath(const std::string& path) { pageXmlPath = path; }
    const std::string& GetPageXmlPath() const { return pageXmlPath; }
    void SetKeyCount(size_t count);
    void SetLedCount(size_t count);
    size_t GetKeyCount() const { return keyCount; }
    size_t GetLedCount() const { return ledCount; }
    void SetIdentity(const devlink::DeviceIdentity& id);
    const devlink::DeviceIdentity& GetIdentity() const { return identity; }
    uint16_t GetDeviceType() const { return deviceType; }
    void SetLightingControl(int on);
    // "<program folder>/DefaultData/<defaultName>.Json".
    std::string DefaultDataPath() const;
    // "<data folder>/M640-ARC-ONE/<deviceFolder>/". Only named: the profile
    // list makes it when the device first links.
    std::string DeviceDataFolder() const;
    // The base for the folders above; tests point it elsewhere.
    void SetDataRoot(const std::string& root) { dataRoot_ = root; }
    // Where SetupProfilePaths learns the current profile's file: the page's
    // profile panel, which lives in the window layer.
    void SetProfilePathSource(std::function<std::string()> source) {
        profilePathSource_ = std::move(source);
    }

    void SetHost(IDeviceHost* host) { host_ = host; }
    IDeviceHost* Host() const { return host_; }

    // Runs `io` where the device's command I/O runs (on its worker thread for
    // a device that has one, else at once), then `then` on the window thread.
    virtual void RunDeviceIo(std::function<void()> io, std::function<void()> then = {});
    // Writes the macros the keys use, then the key map, and saves the
    // profile; `done` gets the macro download's result on the window thread
    // (0 sent, -1 no memory for the macros, n > 0 too long by n - 1 events:
    // nothing sent).
    virtual void SaveKeysAndMacros(std::function<void(int macroResult)> done);
    // Loads the current profile (after a profile switch) and sends it to the
    // device; `done` gets the download's result as above.
    virtual void SwitchProfile(std::function<void(int result)> done);
    // The device's option controls of its page show its values.
    virtual void ShowOptions() {}
    // One of the page's option controls changed: the value is stored, saved
    // and sent. False when `control` is none of the device's options.
    virtual bool ApplyOption(tk::Control* /*control*/) { return false; }
    // How soon the window's lighting timer should call PushLighting again:
    // every 20 ms on the cable and 50 ms through the receiver, or seldom
    // when there is nothing to show or send.
    virtual int LightingPeriodMs(bool receiver) { return receiver ? 50 : 20; }
    // Whether the window reads the device's power status every few seconds:
    // the devices with a battery, and those whose power panel shows
    // something else that changes.
    virtual bool ReportsPower() const { return hasWireless == 1; }
    // Waits until the device's queued I/O ran and its results reached the
    // window thread; false when `ms` passed first. For tests and shutdown.
    virtual bool WaitForDevice(int ms);

    // The profile entry of the current profile (nullptr for a device class
    // that keeps none) and the key assignments (keyboard and mouse only).
    profiles::CBasicProfiledata* ProfileData() const { return profileData.get(); }
    CKeyAssignment* KeyAssignment() const { return keyAssignment.get(); }
    // The page's lighting panel, nullptr until BindLightPanel found it.
    ILightPanel* LightPanel() const { return lightPanel; }
    void SetLightPanel(ILightPanel* panel) { lightPanel = panel; }
    // Shows the current profile's lighting records in the panel.
    void ShowProfileLighting();
    // Labels the picture's keys with their functions.
    void RefreshKeyLabels();

    tk::CDeviceKeyButtonUI* KeyButton(size_t n) const;
    tk::CDeviceKeyButtonUI* LightButton(size_t n) const;
    lighting::LedColours& LedColours() { return ledColours; }
    lighting::SoftwareLighting& Lighting() { return lighting; }

    // The event interface of a link: opens it (closing the other link's
    // first) or closes it. Reader threads belong to the device classes.
    virtual bool OpenEventChannel(const std::string& path, bool receiver);
    virtual void CloseEventChannel(bool receiver);
    // The lighting parameters the page shows.
    virtual lighting::LightingParams GetLightingParams();

    // ---- virtual operations, in declaration order ----
    virtual void BindPictureControls();
    virtual int RefreshPanels();
    virtual void StepBreathing();
    virtual void StepColourCycle();
    virtual void StepStatic();
    virtual void StepRainbow();
    virtual void StepFlashColourful();
    virtual void StepFlashCycle();
    virtual void StepOff();
    virtual void PushLighting();
    virtual void SetLedColour(int index, uint32_t colour);
    virtual uint32_t GetLedColour(int index);
    virtual void LoadFromDevice();
    virtual void ReloadFromDevice();
    virtual void OnWirelessReady();
    virtual int IsWirelessReady();
    virtual int LoadProfile();
    virtual int LoadProfileAlt();
    virtual void RefreshPage();
    virtual void RefreshPageAlt();
    virtual void RefreshPageExtra();
    virtual void RestoreDefaults();
    virtual std::vector<std::string> GetMacroList();
    virtual int WriteKeysToDevice();
    virtual int WriteExtraToDevice();
    virtual int WriteMacrosToDevice();
    // Writes the fire-key presets of the device's folder to it. 1 written,
    // 0 failed; kNoShootBlock for a device without fire keys.
    static constexpr int kNoShootBlock = -1;
    virtual int WriteShootToDevice() { return kNoShootBlock; }
    virtual int WriteSettingsToDevice(int a, int b, int c, int screenWidth, int screenHeight);
    virtual void LoadDefaults();
    virtual void SetKeyMap(const std::map<int, int>& map);
    virtual void FadeLed(int index, int mode);
    virtual void ResetLedLevels();
    virtual void RotateRow(int direction);
    virtual void ClearLedLevels();
    virtual void SetFunctionSwitch(int type);
    virtual int GetFunctionSwitch();
    virtual void SetupProfilePaths();
    virtual std::string GetProfileName();
    virtual void SaveProfile();
    virtual void SetDeviceNumber(int n);
    virtual int GetDeviceNumber();
    virtual void SetLightingParams(uint32_t mode, uint8_t speed, uint8_t brightness,
                                   uint32_t packedWord);
    virtual void SetColour(uint8_t red, uint8_t green, uint8_t blue);
    virtual lighting::Rgb GetColour();
    virtual void SelectEntry(int n);
    virtual void ExtraOperation1();
    virtual void ExtraOperation2();

    // ---- members, in order ----
    devlink::CHidTransport commandTransport;
    devlink::CHidTransport eventTransport;
    devlink::InfoBytes deviceInfo{};
    tk::Control* lightingPanel = nullptr;
    tk::Control* profilePanel = nullptr;
    tk::CSelectPanelUI* selectPanel = nullptr;
    tk::Control* optionItem = nullptr;
    tk::Control* powerPanel = nullptr;
    tk::CTabLayoutUI* functionSwitch = nullptr;
    tk::CTabLayoutUI* keyFunctionSwitch = nullptr;
    std::string pageXmlPath;
    tk::WindowImplBase* mainWindow = nullptr;
    std::string deviceFolder;
    std::string lightingXmlName;
    std::string defaultName;
    uint16_t deviceType = 0;
    uint16_t channelRole = 0;
    size_t keyCount = 0;
    size_t ledCount = 0;
    int entryIndex = -1;
    int selectedEntry = -1;
    int functionSwitchType = 1;
    std::vector<tk::CDeviceKeyButtonUI*> keyButtons;
    std::vector<tk::CDeviceKeyButtonUI*> lightButtons;
    std::map<int, int> keyMap1;
    std::map<int, int> keyMap2;
    std::map<int, int> keyMap3;
    lighting::LedColours ledColours;
    lighting::SoftwareLighting lighting;
    Json::Value jsonValue1;
    Json::Value jsonValue2;
    Json::Value jsonValue3;
    std::mutex deviceLock;
    std::mutex secondLock;
    std::atomic<int> lightingControl{1};
    std::atomic<int> secondFlag{1};
    int deviceNumber = 0;
    int hasWireless = 0;
    std::atomic<int> windowHidden{0};
    devlink::DeviceIdentity identity;
    std::unique_ptr<profiles::CBasicProfiledata> profileData;
    std::unique_ptr<CKeyAssignment> keyAssignment;
    ILightPanel* lightPanel = nullptr;

  private:
    IDeviceHost* host_ = nullptr;
    std::string dataRoot_;
    std::function<std::string()> profilePathSource_;
};

}  // namespace m640::devices
