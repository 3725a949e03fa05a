// One entry of the device selector: the device's icon and name, its mark
// for the synchronised lighting, and the timers that carry the device's
// activity while it is linked.
#pragma once

#include <functional>

#include "ui/toolkit/controls.h"

namespace m640::devices {
class CVarkonUSBDevice;
}

namespace m640::ui {

// Entry timers.
inline constexpr int kTimerLighting = 1000;
inline constexpr int kTimerRefresh = 1001;
inline constexpr int kTimerReload = 1002;
inline constexpr int kTimerStatus = 1005;
inline constexpr int kTimerPresence = 1007;

struct EntryIcons {
    QString normal;
    QString selected;
    QString synchroNormal;
    QString synchroSelected;
    QString nameText;  // text id of the device name
};
// Icons and name of a device type (and role).
EntryIcons EntryIconsFor(int deviceType, int role);

class CDeviceOptionUI : public tk::CContainerUI {
  public:
    using TimerHandler = std::function<void(CDeviceOptionUI&, int)>;

    CDeviceOptionUI() : tk::CContainerUI(Kind::kHorizontal) {}
    QString GetClass() const override { return QStringLiteral("DeviceOption"); }
    void* GetInterface(const QString& name) override;
    void OnTimer(int id) override;

    // Called once the entry's layout is built.
    void Setup(devices::CVarkonUSBDevice* device, int deviceType, int role, const QString& pageTab,
               int pageIndex, const QString& powerTab, int powerIndex, TimerHandler timers);
    void UpdateIcon();

    tk::COptionUI* SelectOption() const { return select_; }
    tk::COptionUI* SynchroOption() const { return synchro_; }
    devices::CVarkonUSBDevice* Device() const { return device_; }
    const QString& PowerTab() const { return powerTab_; }
    int PowerIndex() const { return powerIndex_; }
    const QString& PageTab() const { return pageTab_; }
    int PageIndex() const { return pageIndex_; }
    bool IsEntrySelected() const;
    // Counts failed wireless checks; wraps from 20 to 0.
    int CountRetry();
    void ResetRetries() { retries_ = 0; }
    int Retries() const { return retries_; }
    // A device whose link this user may not open: the entry says so and its
    // tip gives the access rule to install.
    void SetNeedsAccess(bool needs);
    bool NeedsAccess() const { return needsAccess_; }
    // The link the device uses, shown under its name.
    void SetReceiverLink(bool receiver);
    bool ShowsReceiverLink() const { return receiver_; }

  private:
    void ShowState();
    devices::CVarkonUSBDevice* device_ = nullptr;
    tk::COptionUI* select_ = nullptr;
    tk::COptionUI* synchro_ = nullptr;
    tk::Control* nameLabel_ = nullptr;
    int deviceType_ = 0;
    int role_ = 0;
    EntryIcons icons_;
    QString pageTab_;
    int pageIndex_ = -1;
    QString powerTab_;
    int powerIndex_ = -1;
    int retries_ = 0;
    bool needsAccess_ = false;
    bool receiver_ = false;
    QString tipBeforeAccess_;
    TimerHandler timers_;
};

}  // namespace m640::ui
