// The device selector of the main window: its entries, which one is chosen,
// and what the page area shows while none is linked or the chosen one needs
// access.
#include "ui/main_wnd.h"

#include <QApplication>

#include "platform/debug_log.h"
#include "ui/message_windows.h"
#include "ui/power_panel.h"
#include "ui/sync_follower.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using devices::CVarkonUSBDevice;

// ---- entries ----

CVarkonUSBDevice* CMainWnd::SelectedDevice() const {
    // Visibility is tested as well as the mark, because a hidden entry can still carry one. The
    // result is also null when the chosen entry has no device.
    for (CDeviceOptionUI* e : entries_) {
        if (e->IsVisible() && e->IsEntrySelected()) {
            return e->Device();
        }
    }
    return nullptr;
}

// Returns the index of the first visible entry and the number of visible ones. Hidden, shown,
// shown gives {1, 2}; with none visible it is {-1, 0}, so check the count before using the index.
std::pair<int, int> CMainWnd::AnyDeviceConnected() const {
    int first = -1;
    int count = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->IsVisible()) {
            if (first < 0) {
                first = static_cast<int>(i);
            }
            ++count;
        }
    }
    return {first, count};
}

// Also does the hiding, for HideDeviceEntry. Whatever the arguments, the steps after the selection
// bring the pages, the notices and the synchronised lighting in line with the entries now visible.
void CMainWnd::ShowDeviceEntry(int index, bool show, bool select) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        return;
    }
    CDeviceOptionUI* entry = entries_[static_cast<size_t>(index)];
    // Logged only on a real change, so showing a visible entry again adds no line.
    if (entry->IsVisible() != show && entry->Device() != nullptr) {
        debuglog::Write(debuglog::kDevLink, "entry " + entry->Device()->GetDefaultName() +
                                                (show ? " shown" : " hidden"));
    }
    entry->SetVisible(show);
    if (show) {
        ShowLinkState(*entry);
    }
    if (select) {
        // One entry carries the selection mark: a hidden entry keeps its
        // mark otherwise, and comes back looking chosen beside the chosen one.
        for (CDeviceOptionUI* other : entries_) {
            if (other != entry && other->SelectOption() != nullptr) {
                other->SelectOption()->Selected(false, false);
            }
        }
        if (auto* pages = Find<tk::CTabLayoutUI>(entry->PageTab())) {
            pages->SelectItem(entry->PageIndex());
        }
        if (auto* power = Find<tk::CTabLayoutUI>(entry->PowerTab())) {
            // A negative power index means the entry has no power page: the tab is hidden and the
            // index is not passed on.
            power->setVisible(entry->PowerIndex() >= 0);
            if (entry->PowerIndex() >= 0) {
                power->SelectItem(entry->PowerIndex());
            }
        }
        if (entry->SelectOption() != nullptr) {
            entry->SelectOption()->Selected(true);
        }
    }
    // Counted after the visibility was set, so this entry is already included or left out.
    const auto [first, visible] = AnyDeviceConnected();
    (void)first;
    // With no entry left, both tabs go back to their item 0, so no page of a departed device stays
    // up.
    if (visible == 0) {
        if (auto* pages = Find<tk::CTabLayoutUI>(QStringLiteral("device_switch"))) {
            pages->SelectItem(0);
        }
        if (auto* power = Find<tk::CTabLayoutUI>(QStringLiteral("device_power_switch"))) {
            power->SelectItem(0);
        }
    }
    // Has to come after the selection above, since it reads the marks and may hide the power tab
    // that was just shown.
    UpdateNoDeviceLink();
    if (visible <= 1) {
        // The synchronised lighting needs two devices.
        for (CVarkonUSBDevice* d : AllDevices()) {
            SetFollowsSync(*d, false);
        }
    }
}

void CMainWnd::ShowLinkState(CDeviceOptionUI& entry) {
    CVarkonUSBDevice* d = entry.Device();
    if (d == nullptr) {
        return;
    }
    const bool receiver = IsReceiverLink(d);
    entry.SetReceiverLink(receiver);
    // A device whose power panel is missing or of another type gets only the entry's own link
    // mark.
    if (auto* panel = dynamic_cast<CMpDevicePowerUI*>(d->GetPowerPanel())) {
        panel->ShowPowerLayout(d->hasWireless == 1);
        panel->SetLink(receiver ? CMpDevicePowerUI::Link::kReceiver
                                : CMpDevicePowerUI::Link::kCable);
    }
}

// Hides an entry and, if it was the chosen one, passes the selection on. With entries 0 and 2
// visible and 0 chosen, hiding 0 leaves {2, 1}, so entry 2 takes over.
void CMainWnd::HideDeviceEntry(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        return;
    }
    CDeviceOptionUI* entry = entries_[static_cast<size_t>(index)];
    if (entry->IsVisible() && entry->Device() != nullptr) {
        debuglog::Write(debuglog::kDevLink,
                        "entry " + entry->Device()->GetDefaultName() + " hidden");
    }
    if (entry->IsVisible() && entry->IsEntrySelected()) {
        CloseSecondaryWindows();
        // Hidden before the count, or this entry could be found as its own successor.
        entry->SetVisible(false);
        // The first visible entry takes over, page and power panel with it.
        const auto [first, visible] = AnyDeviceConnected();
        if (visible > 0) {
            ShowDeviceEntry(first, true, true);
        } else if (entry->SelectOption() != nullptr) {
            // With no successor, nothing else would take the mark off, as ShowDeviceEntry clears
            // marks only when it selects another entry.
            entry->SelectOption()->Selected(false, false);
        }
    }
    entry->SetVisible(false);
    // Runs the shared follow-up steps. The entry is hidden by now, so this call does not log the
    // change a second time.
    ShowDeviceEntry(index, false, false);
}

// Access_needed shows only while some entry is visible and the chosen one needs access, so it
// never appears together with No_device_Link.
void CMainWnd::UpdateNoDeviceLink() {
    const auto [first, visible] = AnyDeviceConnected();
    (void)first;
    if (tk::Control* c = FindControl(QStringLiteral("No_device_Link"))) {
        c->SetVisible(visible == 0);
    }
    // A device this user may not open has no page to show: its entry, when
    // chosen, shows how to give access instead.
    CDeviceOptionUI* needsAccess = nullptr;
    for (CDeviceOptionUI* e : entries_) {
        if (e->IsVisible() && e->IsEntrySelected() && e->NeedsAccess()) {
            needsAccess = e;
        }
    }
    if (tk::Control* c = FindControl(QStringLiteral("Access_needed"))) {
        c->SetVisible(visible > 0 && needsAccess != nullptr);
    }
    if (needsAccess != nullptr) {
        // Nothing is known of its battery or power either.
        if (auto* power = Find<tk::CTabLayoutUI>(needsAccess->PowerTab())) {
            // Overrides ShowDeviceEntry, which may have made the same tab visible a moment before.
            power->setVisible(false);
        }
    }
}

bool CMainWnd::NoDeviceLinkShown() const {
    tk::Control* c = FindControl(QStringLiteral("No_device_Link"));
    return c != nullptr && c->IsVisible();
}

// The close message is posted, not carried out here, so the windows may still be open when this
// returns.
void CMainWnd::CloseSecondaryWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<tk::WindowImplBase*>(w);
        if (window != nullptr && window != this && window->isVisible()) {
            window->PostMessage(kCloseMessage);
        }
    }
}

void CMainWnd::SetLightingControlAll(int on) {
    for (CVarkonUSBDevice* d : AllDevices()) {
        d->SetLightingControl(on);
    }
}

}  // namespace m640::ui
