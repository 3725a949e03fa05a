// The main window's side of the device links: the scan's notices, linking a
// device through the slot it claimed, switching between cable and receiver,
// devices this user may not open, and the timers that keep a linked entry
// alive.
#include "ui/main_wnd.h"

#include <QPointer>
#include <QThread>

#include <cstring>

#include "devices/device_tables.h"
#include "platform/debug_log.h"
#include "ui/device_profile.h"
#include "ui/message_windows.h"
#include "ui/power_panel.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;
using devlink::DeviceIdentity;

namespace {

// Time between a link coming up and the first load from the device.
constexpr int kEntryRefreshDelayMs = 500;
// Pause between attempts while the receiver is linked but the device behind it does not answer.
constexpr int kWirelessRetryMs = 3000;
constexpr int kPresencePeriodMs = 3000;
constexpr int kPresenceFirstMs = 2000;
constexpr int kStatusPeriodMs = 5000;
// With a pause of 50 ms after each failed try, 11 tries sleep for 550 ms at most, besides the time
// the commands take.
constexpr int kWirelessTries = 11;
constexpr int kResyncDelayMs = 50;
// A device this user may not open is tried again this often: the access
// rule may have been installed meanwhile.
constexpr int kAccessRetryMs = 3000;

void DebugText(const std::string& text) {
    debuglog::Write(debuglog::kDevLink, text);
}

}  // namespace

// ---- the scan's notices ----

void CMainWnd::BlockingCall(std::function<void()> work) {
    // Runs work on the window's thread and holds the caller until it has finished or the window is
    // closing. It must not be called on the window's thread itself: the queued call could not run
    // while that thread waits here. The flag is shared because a wait ended by closing_ can return
    // before the queued call has run.
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> lock(callMutex_);
        // Once the window is closing nothing more is queued, and the caller goes on at once.
        if (closing_) {
            return;
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work), done] {
            {
                std::lock_guard<std::mutex> lock(callMutex_);
                // Closing may have begun between the queueing and this moment. The work is then
                // skipped, but the caller is still released.
                if (closing_) {
                    *done = true;
                    callDone_.notify_all();
                    return;
                }
            }
            // Runs without the mutex held, so closing_ can be set and other callers can get in
            // while the work takes its time. The lock is taken again just to set the flag, so that
            // the waiting side cannot miss the wake-up.
            work();
            std::lock_guard<std::mutex> lock(callMutex_);
            *done = true;
            callDone_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(callMutex_);
    // The condition is tested before sleeping, so work that finished before this line is noticed
    // too. Whoever sets closing_ has to notify callDone_ as well, or this wait sleeps on.
    callDone_.wait(lock, [this, &done] { return *done || closing_; });
}

// The caller is held until the window has dealt with the slot, so it does not go on to further
// changes while this one is half handled.
void CMainWnd::OnDeviceArrival(size_t slot) {
    BlockingCall([this, slot] { HandleMessage(kMsgDeviceArrival, slot, 0); });
}

void CMainWnd::OnDeviceRemoval(size_t slot) {
    BlockingCall([this, slot] { HandleMessage(kMsgDeviceRemoval, slot, 0); });
}

// Posted, not waited for: unlike the two notices above, the caller needs nothing finished before
// it goes on.
void CMainWnd::OnFirstPass() {
    PostMessage(kMsgInstance, 0, 0);
}

// A command slot brings up the link and the entry, while a slot of another role just opens the
// event channel. Slots that match no known kind of device are ignored.
void CMainWnd::HandleArrival(size_t slotIndex) {
    if (slotIndex >= slots_.size()) {
        return;
    }
    const DeviceIdentity slot = slots_.Get(slotIndex);
    const auto kind = devices::DeviceKindForSlot(slot);
    if (!kind) {
        return;
    }
    // A device object outlives its link and is found again when the device comes back. One is
    // created the first time, and the second search confirms that it belongs to this slot.
    CVarkonUSBDevice* device = devices::FindDeviceForSlot(AllDevices(), slot);
    if (device == nullptr) {
        CreateDeviceObject(*kind);
        device = devices::FindDeviceForSlot(AllDevices(), slot);
    }
    if (device == nullptr) {
        return;
    }
    const bool receiver = devlink::IsReceiverType(slot.deviceType);
    if (slot.channelRole == devlink::kRoleCommand) {
        // Its next connection may be offered a firmware update again.
        std::erase(firmwareOffered_, static_cast<unsigned>(slot.productId));
        // The partner's index means something only when hasPartner is 1. Otherwise an empty
        // identity stands in and is not looked at further.
        const DeviceIdentity partner =
            slot.hasPartner == 1 ? slots_.Get(slot.partnerIndex) : DeviceIdentity{};
        // The pairing has to hold from both sides: slot 2 naming slot 5 as partner counts only
        // when slot 5 is active, has a path and names slot 2 back.
        const bool partnerLinked = slot.hasPartner == 1 && partner.active == 1 &&
                                   !partner.path.empty() && partner.partnerIndex == slotIndex;
        if (partnerLinked) {
            // Linked already through the other link: the mouse's cable takes
            // over from its receiver; otherwise the link in use stays.
            if (slot.deviceType == devlink::DEVTYPE_MOUSE && IsReceiverLink(device)) {
                // False because the receiver's link still works: if the cable cannot be opened,
                // the device stays on the receiver.
                LinkSwitch(device, false);
            }
        } else if (!device->commandTransport.IsConnected() && !OpenCommandLink(device, slot)) {
            UpdateNoDeviceLink();
            return;
        }
        if (CDeviceOptionUI* entry = EntryOf(device)) {
            // A mouse receiver being plugged in does not tell whether the mouse is there. Its
            // entry is left alone here, and the refresh timer shows it once the mouse answers.
            if (slot.deviceType != devlink::DEVTYPE_MOUSE_24G) {
                // Counted before this entry is shown, so 0 means no other is visible and this one
                // becomes the chosen entry.
                const auto [first, visible] = AnyDeviceConnected();
                (void)first;
                ShowDeviceEntry(EntryIndexOf(entry), true, visible == 0);
            }
            // The device's data is not read here but when this timer fires in OnEntryTimer.
            GetPaintManager().SetTimer(entry, kTimerRefresh, kEntryRefreshDelayMs);
        }
    } else {
        device->OpenEventChannel(slot.path, receiver);
    }
    UpdateNoDeviceLink();
}

// Undoes what HandleArrival set up. The device object is kept, so that the next arrival finds it.
void CMainWnd::HandleRemoval(size_t slotIndex) {
    if (slotIndex >= slots_.size()) {
        return;
    }
    const DeviceIdentity slot = slots_.Get(slotIndex);
    CVarkonUSBDevice* device = devices::FindDeviceForSlot(AllDevices(), slot);
    if (device == nullptr) {
        return;
    }
    const bool receiver = devlink::IsReceiverType(slot.deviceType);
    if (slot.channelRole == devlink::kRoleCommand) {
        // Its next connection may be offered a firmware update again.
        std::erase(firmwareOffered_, static_cast<unsigned>(slot.productId));
        const DeviceIdentity partner =
            slot.hasPartner == 1 ? slots_.Get(slot.partnerIndex) : DeviceIdentity{};
        if (slot.hasPartner == 1 && partner.active == 1) {
            // The other link is still there: move to it when the link that
            // went was the one in use.
            if (IsReceiverLink(device) == receiver) {
                // Reached when the link that went is the one in use. A receiver unplugged while
                // the mouse runs on its cable changes nothing. True tells LinkSwitch that there is
                // no working link to fall back on.
                LinkSwitch(device, true);
            }
        } else {
            // No other link is left. The entry's timers are stopped before it is hidden, and the
            // access mark is cleared so that the next connection starts without it.
            device->commandTransport.CloseLink();
            if (CDeviceOptionUI* entry = EntryOf(device)) {
                GetPaintManager().KillTimer(entry);
                entry->SetNeedsAccess(false);
                HideDeviceEntry(EntryIndexOf(entry));
            }
        }
    } else {
        device->CloseEventChannel(receiver);
    }
    UpdateNoDeviceLink();
    UpdateAudioCapture();  // a keyboard on the music effect may have gone
}

bool CMainWnd::OpenCommandLink(CVarkonUSBDevice* device, const DeviceIdentity& slot) {
    const devlink::LinkResult opened =
        device->commandTransport.OpenLink(devlink::LinkTargetFor(slot));
    CDeviceOptionUI* entry = EntryOf(device);
    if (!opened.Ok()) {
        DebugText("打开设备失败: " + slot.path + ": " + std::strerror(opened.error));
        if (opened.NoAccess() && entry != nullptr) {
            // Shown, but as a device to give access to, not as linked; the
            // refresh timer tries again, for a rule installed meanwhile.
            if (!entry->NeedsAccess()) {
                debuglog::Write(debuglog::kDevLink,
                                "entry " + device->GetDefaultName() + " needs access");
            }
            entry->SetNeedsAccess(true);
            ShowDeviceEntry(EntryIndexOf(entry), true, AnyDeviceConnected().second == 0);
            GetPaintManager().SetTimer(entry, kTimerRefresh, kAccessRetryMs);
        }
        return false;
    }
    if (entry != nullptr && entry->NeedsAccess()) {
        entry->SetNeedsAccess(false);
        // Its page and power panel come back when it is the chosen entry.
        ShowDeviceEntry(EntryIndexOf(entry), true, entry->IsEntrySelected());
    }
    device->SetIdentity(devices::ObjectIdentityForSlot(slot));
    LogLink(*device, devlink::IsReceiverType(slot.deviceType));
    StartProfiles(device);
    return true;
}

void CMainWnd::LogLink(const CVarkonUSBDevice& device, bool receiver) {
    debuglog::Write(debuglog::kDevLink, "entry " + device.GetDefaultName() + " linked " +
                                            (receiver ? "receiver" : "cable"));
}

// Makes one attempt, on the first active command slot that belongs to the entry's device. If
// access is still refused, OpenCommandLink sets the timer for the next one. When the device has
// been unplugged no slot matches, no timer is set and the retries end.
void CMainWnd::RetryAccess(CDeviceOptionUI& entry) {
    for (const DeviceIdentity& s : slots_.Snapshot()) {
        if (s.active == 1 && s.channelRole == devlink::kRoleCommand &&
            devices::FindDeviceForSlot(AllDevices(), s) == entry.Device()) {
            if (OpenCommandLink(entry.Device(), s)) {
                GetPaintManager().SetTimer(&entry, kTimerRefresh, kEntryRefreshDelayMs);
            }
            return;
        }
    }
}

void CMainWnd::LinkSwitch(CVarkonUSBDevice* device, bool inUseGone) {
    CDeviceOptionUI* entry = EntryOf(device);
    const bool wasReceiver = IsReceiverLink(device);
    // The other link's command slot.
    const DeviceIdentity* other = nullptr;
    const std::vector<DeviceIdentity> present = slots_.Snapshot();
    for (const DeviceIdentity& s : present) {
        if (s.active == 1 && s.channelRole == devlink::kRoleCommand &&
            devlink::IsReceiverType(s.deviceType) != wasReceiver &&
            devices::DeviceKindForSlot(s) == devices::DeviceKindForSlot(device->GetIdentity())) {
            other = &s;
            break;
        }
    }
    if (other == nullptr) {
        // The link in use went and no other is there.
        device->commandTransport.CloseLink();
        return;
    }
    // A switch that fails keeps the link in use when it still works.
    if (!device->commandTransport.SwitchLink(devlink::LinkTargetFor(*other)).Ok()) {
        DebugText("切换连接失败: " + other->path);
        if (inUseGone) {
            device->commandTransport.CloseLink();
        }
        return;
    }
    LogLink(*device, !wasReceiver);
    if (entry != nullptr) {
        ShowLinkState(*entry);
    }
    if (!wasReceiver) {
        // Now on the receiver: wait for the wireless device, where the
        // device's I/O runs, and go on here once it answered or not.
        auto ready = std::make_shared<bool>(device->hasWireless == 0);
        QPointer<CDeviceOptionUI> shownEntry(entry);
        device->RunDeviceIo(
            [device, ready] {
                for (int i = 0; !*ready && i < kWirelessTries; ++i) {
                    *ready = device->commandTransport.CmdCheckWireless();
                    if (!*ready) {
                        DebugText("获取2.4G模式失败");
                        QThread::msleep(50);
                    }
                }
            },
            [this, device, ready, shownEntry] {
                if (!*ready) {
                    if (shownEntry != nullptr) {
                        GetPaintManager().SetTimer(shownEntry, kTimerPresence, kPresenceFirstMs);
                    }
                    return;
                }
                device->OnWirelessReady();
                // A session the device did not open shows in the reads that follow.
                device->RunDeviceIo(
                    [device] { static_cast<void>(device->commandTransport.CmdBegin()); });
                if (shownEntry != nullptr) {
                    GetPaintManager().SetTimer(shownEntry, kTimerPresence, kPresenceFirstMs);
                }
                device->LoadFromDevice();
                CloseMessageWindows();
            });
    } else {
        if (entry != nullptr) {
            GetPaintManager().KillTimer(entry, kTimerPresence);
            GetPaintManager().SetTimer(entry, kTimerRefresh, kEntryRefreshDelayMs);
            HandleMessage(kMsgEntry, static_cast<quintptr>(EntryIndexOf(entry)), 1);
        }
        CloseMessageWindows();
        if (device->hasWireless == 1) {
            device->OnWirelessReady();
        }
    }
}

// ---- what the devices ask ----

void CMainWnd::RequestResync(CVarkonUSBDevice& device) {
    // Only a timer is set, so the reload runs from OnEntryTimer a moment later and not inside the
    // device's own call.
    if (CDeviceOptionUI* entry = EntryOf(&device)) {
        GetPaintManager().SetTimer(entry, kTimerReload, kResyncDelayMs);
    }
}

void CMainWnd::ReloadProfileList(CVarkonUSBDevice& device) {
    if (auto* panel = dynamic_cast<CDeviceProfileUI*>(device.profilePanel)) {
        panel->ReloadProfiles();
    }
}

void CMainWnd::ShowPowerStatus(CVarkonUSBDevice& device, const uint8_t* block, size_t length) {
    if (auto* panel = dynamic_cast<CMpDevicePowerUI*>(device.GetPowerPanel())) {
        panel->UpdatePower(block, length);
    }
}

// Shortens a wait, nothing more: a device that is found reachable during the 3000 ms pause is
// activated after 50 ms. Losing the device is left to the presence timer.
void CMainWnd::WirelessChanged(CVarkonUSBDevice& device, bool reachable) {
    CDeviceOptionUI* entry = EntryOf(&device);
    if (entry == nullptr || !reachable || !device.commandTransport.IsConnected()) {
        return;
    }
    // Waiting for the device behind the receiver: it answers now, so the
    // activation need not wait for the next retry.
    if (entry->Retries() > 0) {
        GetPaintManager().SetTimer(entry, kTimerRefresh, kResyncDelayMs);
    }
}

void CMainWnd::ShowNotice(CVarkonUSBDevice&, const char* textKey) {
    // A null or empty key shows nothing.
    if (textKey != nullptr && *textKey != '\0') {
        ShowMessage(this, QString(), QString::fromLatin1(textKey));
    }
}

// ---- entry timers ----

void CMainWnd::OnEntryTimer(CDeviceOptionUI& entry, int id) {
    CVarkonUSBDevice* d = entry.Device();
    tk::PaintManager& pm = GetPaintManager();
    const int index = EntryIndexOf(&entry);
    // Taken once for the whole call, before a case below tries to open the link.
    const bool connected = d->commandTransport.IsConnected();
    switch (id) {
        case kTimerRefresh: {
            // This timer fires once. The branches that need another round set it again themselves.
            pm.KillTimer(&entry, kTimerRefresh);
            if (!connected && entry.NeedsAccess()) {
                RetryAccess(entry);
                return;
            }
            if (!connected) {
                return;
            }
            if (IsReceiverLink(d)) {
                // The receiver is linked but the device behind it is not ready. The entry is
                // withdrawn if visible, the attempt is counted, and nothing is loaded until a
                // later round finds the device.
                if (d->IsWirelessReady() == 0) {
                    entry.CountRetry();
                    if (entry.IsVisible()) {
                        HandleMessage(kMsgEntry, static_cast<quintptr>(index), 0);
                    }
                    pm.SetTimer(&entry, kTimerRefresh, kWirelessRetryMs);
                    return;
                }
                HandleMessage(kMsgEntry, static_cast<quintptr>(index), 1);
            }
            d->LoadFromDevice();
            // Ends the waiting state that WirelessChanged looks for.
            entry.ResetRetries();
            // Lighting, power and presence each run on a timer of their own from here. The short
            // first delays just start them; each case below then sets its regular period.
            pm.SetTimer(&entry, kTimerLighting, 5);
            if (d->ReportsPower()) {
                pm.SetTimer(&entry, kTimerStatus, 50);
            }
            if (IsReceiverLink(d)) {
                pm.SetTimer(&entry, kTimerPresence, kPresenceFirstMs);
            }
            return;
        }
        case kTimerLighting:
            d->PushLighting();
            if (!connected) {
                pm.KillTimer(&entry, kTimerLighting);
            } else {
                // Set anew each time, because the period depends on the link in use: after a
                // change between cable and receiver the next round follows the new one.
                pm.SetTimer(&entry, kTimerLighting, d->LightingPeriodMs(IsReceiverLink(d)));
            }
            return;
        case kTimerReload:
            pm.KillTimer(&entry, kTimerReload);
            d->ReloadFromDevice();
            return;
        case kTimerStatus:
            d->OnWirelessReady();
            // The first round comes 50 ms after a load, the later ones every 5000 ms, until the
            // link is gone or the device no longer reports its power.
            if (d->ReportsPower() && connected) {
                pm.SetTimer(&entry, kTimerStatus, kStatusPeriodMs);
            } else {
                pm.KillTimer(&entry, kTimerStatus);
            }
            return;
        case kTimerPresence:
            // The question makes sense only on the receiver. On the cable, or with no link, the
            // timer ends itself.
            if (!connected || !IsReceiverLink(d)) {
                pm.KillTimer(&entry, kTimerPresence);
                return;
            }
            if (d->IsWirelessReady() != 0) {
                // A message is sent only when the entry's visibility disagrees with the device's
                // state. A mouse that stays on causes none; once found unreachable it is hidden,
                // and shown again by the first round that finds it ready.
                if (!entry.IsVisible()) {
                    HandleMessage(kMsgEntry, static_cast<quintptr>(index), 1);
                    if (d->hasWireless == 1) {
                        d->OnWirelessReady();
                    }
                }
            } else if (entry.IsVisible()) {
                HandleMessage(kMsgEntry, static_cast<quintptr>(index), 0);
            }
            pm.SetTimer(&entry, kTimerPresence, kPresencePeriodMs);
            return;
        default:
            return;
    }
}

}  // namespace m640::ui
