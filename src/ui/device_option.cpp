/*
 * Fills one entry of the device selector and keeps its icon, state line and tip in step with its
 * flags. Setup stores the device and page data, picks the icon set and finds the child controls;
 * UpdateIcon then chooses between the plain and synchro pictures. SetNeedsAccess and
 * SetReceiverLink each change a flag and pass through ShowState, which derives the state line from
 * both flags. Timer ticks are handed to the callback given to Setup.
 */
#include "ui/device_option.h"

#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

EntryIcons EntryIconsFor(int deviceType, int role) {
    QString base;
    QString name;
    switch (deviceType) {
        case 1:
            base = QStringLiteral("kb_device");
            name = QStringLiteral("kb_device_name_text");
            break;
        case 2:
            base = QStringLiteral("ms_device");
            name = QStringLiteral("ms_device_name_text");
            break;
        case 3:
            // Type 3 is the only one where role matters: role 1 takes the soft set, any other role
            // the hard set.
            base = role == 1 ? QStringLiteral("soft_mp_device") : QStringLiteral("hard_mp_device");
            name = role == 1 ? QStringLiteral("soft_mp_device_name_text")
                             : QStringLiteral("hard_mp_device_name_text");
            break;
        case 4:
        case 7:
            base = QStringLiteral("hd_device");
            name = QStringLiteral("hd_device_name_text");
            break;
        case 5:
            base = QStringLiteral("hub_device");
            name = QStringLiteral("hub_device_name_text");
            break;
        default:
            base = QStringLiteral("unknow_device");
            name = QStringLiteral("unknow_device_name_text");
            break;
    }
    const QString folder = QStringLiteral("common/device_ico/");
    // Values follow the field order of EntryIcons, so the two must change together. Type 1 gives
    // "common/device_ico/kb_device_normal.png" as its first picture.
    return {folder + base + QStringLiteral("_normal.png"),
            folder + base + QStringLiteral("_selected.png"),
            folder + base + QStringLiteral("_synchro_normal.png"),
            folder + base + QStringLiteral("_synchro_selected.png"), name};
}

void* CDeviceOptionUI::GetInterface(const QString& name) {
    // The void pointer carries no type, so the caller must cast it back to CDeviceOptionUI and to
    // no other class.
    return name == QLatin1String("DeviceOption") ? static_cast<void*>(this)
                                                 : tk::CContainerUI::GetInterface(name);
}

void CDeviceOptionUI::Setup(devices::CVarkonUSBDevice* device, int deviceType, int role,
                            const QString& pageTab, int pageIndex, const QString& powerTab,
                            int powerIndex, TimerHandler timers) {
    device_ = device;
    deviceType_ = deviceType;
    role_ = role;
    pageTab_ = pageTab;
    pageIndex_ = pageIndex;
    powerTab_ = powerTab;
    powerIndex_ = powerIndex;
    timers_ = std::move(timers);
    icons_ = EntryIconsFor(deviceType, role);
    // A child that is absent or of another type leaves a null pointer here, which the later
    // methods test before use.
    select_ = dynamic_cast<tk::COptionUI*>(
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("device_select")));
    synchro_ = dynamic_cast<tk::COptionUI*>(
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("synchro_device_select")));
    nameLabel_ = tk::PaintManager::FindSubControlByName(this, QStringLiteral("device_select_name"));
    if (select_ != nullptr) {
        select_->SetBindTab(pageTab, pageIndex);
        select_->SetUserData(QString::number(pageIndex));
    }
    if (nameLabel_ != nullptr) {
        nameLabel_->SetText(icons_.nameText);
    }
    // Comes last because it needs both select_ and icons_ from the steps above.
    UpdateIcon();
}

void CDeviceOptionUI::UpdateIcon() {
    if (select_ == nullptr) {
        return;
    }
    // The mark is read at the moment of the call, so a later change of the synchro option shows
    // only after another call.
    const bool synchro = synchro_ != nullptr && synchro_->IsSelected();
    select_->SetAttribute(QStringLiteral("normalimage"),
                          synchro ? icons_.synchroNormal : icons_.normal);
    select_->SetAttribute(QStringLiteral("selectedimage"),
                          synchro ? icons_.synchroSelected : icons_.selected);
}

bool CDeviceOptionUI::IsEntrySelected() const {
    return select_ != nullptr && select_->IsSelected();
}

int CDeviceOptionUI::CountRetry() {
    // After 19 comes 20, and the next call gives 0, so a full cycle takes 21 calls.
    retries_ = retries_ >= 20 ? 0 : retries_ + 1;
    return retries_;
}

void CDeviceOptionUI::SetNeedsAccess(bool needs) {
    // A repeated true must stop here, or the access hint itself would be saved as the earlier tip
    // and could not be undone.
    if (needs == needsAccess_) {
        return;
    }
    needsAccess_ = needs;
    if (select_ != nullptr) {
        if (needs) {
            tipBeforeAccess_ = select_->GetToolTip();
        }
        select_->SetToolTip(needs ? QStringLiteral("access_hint_tip") : tipBeforeAccess_);
    }
    ShowState();
}

void CDeviceOptionUI::SetReceiverLink(bool receiver) {
    receiver_ = receiver;
    ShowState();
}

// Looks the two controls up on each call and does without either one if it is not found.
void CDeviceOptionUI::ShowState() {
    tk::Control* state =
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("device_select_state"));
    tk::Control* dot =
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("device_select_state_dot"));
    QString text =
        receiver_ ? QStringLiteral("device_state_receiver") : QStringLiteral("device_state_cable");
    QString picture =
        receiver_ ? QStringLiteral("power/wireless.png") : QStringLiteral("power/cable.png");
    // Needed access outranks the link kind. receiver_ stays untouched, so the link text and
    // picture return once the flag is cleared.
    if (needsAccess_) {
        text = QStringLiteral("device_state_needs_access");
        picture = QStringLiteral("file='common/status_attention.png' dest='5,3,13,11'");
    }
    if (state != nullptr) {
        state->SetText(text);
        // The style is set in both cases, so "attention" does not linger after access is granted.
        state->SetAttribute(QStringLiteral("style"),
                            needsAccess_ ? QStringLiteral("attention") : QStringLiteral("hint"));
    }
    if (dot != nullptr) {
        dot->SetBkImage(picture);
    }
}

void CDeviceOptionUI::OnTimer(int id) {
    // Calling an empty std::function throws, so ticks that arrive before Setup, or with no handler
    // given, are dropped.
    if (timers_) {
        timers_(*this, id);
    }
}

}  // namespace m640::ui
