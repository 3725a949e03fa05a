/*
 * Turns link changes and power-status blocks into what the battery panel shows. ShowPowerLayout,
 * SetLink and UpdatePower store their part of the state and then call Refresh, which works out
 * shown_ from it and sets the controls. A level belongs to the link it came through, so a change
 * of link drops it and the panel waits for the next block. Controls that are not in the layout are
 * skipped.
 */
#include "ui/power_panel.h"

#include <algorithm>
#include <array>

#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

namespace {

// Compared with the kind given to SetDeviceKind. Until that is called kind_ is -1, and UpdatePower
// then leaves both the link and the phone picture alone.
constexpr int kKeyboard = 1;
constexpr int kMouse = 2;
constexpr int kMousePad = 3;

// Indexed by chargeState_, which stays within 0 to 2 because UpdatePower ignores other values.
const char* const kChargePictures[] = {"file='power/powered.png'", "file='power/powering.png'",
                                       "file='power/power.png'"};

}  // namespace

void CMpDevicePowerUI::ShowPowerLayout(bool on) {
    hasBattery_ = on;
    Refresh();
}

void CMpDevicePowerUI::SetLink(Link link) {
    // Setting the same link again keeps the level, so a block arriving on an unchanged link does
    // not make the panel fall back to waiting.
    if (link != link_) {
        link_ = link;
        level_ = -1;
    }
    Refresh();
}

void CMpDevicePowerUI::UpdatePower(const uint8_t* block, size_t length) {
    // Starts as zeros, so bytes missing from a short or null block read as 0, and bytes beyond the
    // sixth are ignored. A keyboard block of 3 bytes has no link flag and therefore counts as
    // cable.
    std::array<uint8_t, PowerBlock::kSize> b{};
    if (block != nullptr) {
        std::copy_n(block, std::min(length, b.size()), b.begin());
    }
    // Has to come before level_ is stored: SetLink resets the level when the link changes and
    // would wipe the new value. A mouse pad keeps the link given to SetLink.
    if (kind_ == kKeyboard || kind_ == kMouse) {
        // The block names the link it came through.
        SetLink(b[PowerBlock::kLinkFlag] != 0 ? Link::kReceiver : Link::kCable);
    }
    // A byte above 100, such as 130, counts as 100, which keeps the ring value below from going
    // negative.
    level_ = std::min<int>(b[PowerBlock::kLevel], 100);
    // An unknown charge state leaves the last known one in place.
    if (b[PowerBlock::kChargeState] <= 2) {
        chargeState_ = b[PowerBlock::kChargeState];
    }
    if (kind_ == kMousePad) {
        static const char* const kPhones[] = {"Phone_type_iphone", "Phone_type_samsung",
                                              "Phone_type_other"};
        const int phone = b[PowerBlock::kPhoneType];
        // Phone types 1 to 3 pick entries 0 to 2; 0 and anything above 3 mean no device. The name
        // serves both as tooltip and as picture file name.
        const QString name = phone >= 1 && phone <= 3 ? QLatin1String(kPhones[phone - 1])
                                                      : QStringLiteral("Phone_type_no_device");
        if (tk::Control* c =
                tk::PaintManager::FindSubControlByName(this, QStringLiteral("device_phone_type"))) {
            c->SetToolTip(name);
            c->SetBkImage(QStringLiteral("file='power/%1.png'").arg(name));
        }
    }
    Refresh();
}

void CMpDevicePowerUI::Refresh() {
    auto find = [this](const char* name) {
        return tk::PaintManager::FindSubControlByName(this, QLatin1String(name));
    };
    // The order matters: a missing battery or link hides the panel whatever the level, the cable
    // comes next, and the level counts on the receiver alone.
    if (!hasBattery_ || link_ == Link::kNone) {
        shown_ = Shown::kNothing;
    } else if (link_ == Link::kCable) {
        // On the cable the battery charges or is not used: its level says
        // nothing the user needs.
        shown_ = Shown::kWired;
    } else {
        shown_ = level_ < 0 ? Shown::kWaiting : Shown::kLevel;
    }
    if (tk::Control* layout = find("device_power_Layout")) {
        layout->SetVisible(shown_ != Shown::kNothing);
    }
    if (tk::Control* ring = find("device_power_ring")) {
        ring->SetVisible(shown_ == Shown::kLevel);
    }
    // The two link logos follow link_ and not shown_, so they do not depend on a level having been
    // reported.
    if (tk::Control* logo = find("device_wuxian_logo")) {
        logo->SetVisible(link_ == Link::kReceiver);
    }
    if (tk::Control* cable = find("device_cable_logo")) {
        cable->SetVisible(link_ == Link::kCable);
    }
    if (tk::Control* status = find("device_power_status")) {
        status->SetVisible(shown_ == Shown::kLevel);
        status->SetBkImage(QLatin1String(kChargePictures[chargeState_]));
    }
    if (tk::Control* text = find("device_power_text")) {
        switch (shown_) {
            case Shown::kWired:
                text->SetText(QStringLiteral("power_wired"));
                break;
            case Shown::kWaiting:
                text->SetText(QStringLiteral("power_wireless"));
                break;
            default:
                text->SetText(QStringLiteral("power_battery"));
                break;
        }
    }
    // level_ lies between 0 and 100 here, since a negative one would have given kWaiting. At level
    // 80 the ring gets 20 and the text reads "80%".
    if (shown_ == Shown::kLevel) {
        if (auto* ring = dynamic_cast<tk::CProgressUI*>(find("device_Power_progress"))) {
            // The ring's fore colour paints the empty part.
            ring->SetValue(100 - level_);
        }
        if (tk::Control* value = find("device_power_value")) {
            value->SetText(QStringLiteral("%1%").arg(level_));
        }
    }
}

}  // namespace m640::ui
