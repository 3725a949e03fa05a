/*
 * Keeps a working copy of the profile's key list and passes it on: the selected key to the panel,
 * the whole list back to the profile, and each key's texts to the buttons. LoadFrom fills the
 * copy. SetKeys and ApplySelected change it first and then store it. The macro names turn macro
 * numbers into text and decide which macros are stale, so ReloadMacroNames has to run before
 * labels are drawn or stale macros dropped.
 */
#include "devices/key_assignment.h"

#include "macros/macro_model.h"
#include "ui/controls/picture_controls.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"

namespace m640::devices {

using keys::FunctionCode;
using profiles::KeyAssignItem;

std::string TextOfKey(const char* textKey) {
    return tk::ResourceManager::Instance().Text(QString::fromUtf8(textKey)).toStdString();
}

void CKeyAssignment::SetPanel(IKeyAssignPanel* panel) {
    // The panel is not owned here, and null detaches it. It gets the family and names but no key,
    // so a selection made earlier appears only at the next Select or LoadFrom.
    panel_ = panel;
    if (panel_ != nullptr) {
        panel_->SetDeviceFamily(family_);
        panel_->SetMacroNames(macroNames_);
    }
}

void CKeyAssignment::LoadFrom(profiles::CBasicProfiledata& data) {
    keys_ = data.GetKeyList();
    // Select may have kept an index the old list lacked. If the new list lacks it too, the choice
    // is dropped: key 110 in a list of 100 becomes -1.
    if (selected_ >= static_cast<int>(keys_.size())) {
        selected_ = -1;
    }
    if (panel_ != nullptr && selected_ >= 0) {
        // Another profile, or the first read: the panel shows the chosen key's
        // function there.
        Select(selected_);
    }
}

void CKeyAssignment::SetKeys(profiles::CBasicProfiledata& data, std::vector<KeyAssignItem> keys) {
    keys_ = std::move(keys);
    data.SetKeyList(keys_);
}

void CKeyAssignment::ReloadMacroNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const macros::MacroEntry& e : macros::ReadMacroList(folder)) {
        names.push_back(e.name);
    }
    // An unchanged list leaves the panel alone. The order matters as well as the names, since a
    // macro key refers to its macro by position.
    if (names != macroNames_) {
        macroNames_ = std::move(names);
        if (panel_ != nullptr) {
            panel_->SetMacroNames(macroNames_);
        }
    }
}

bool CKeyAssignment::Select(int n) {
    if (n < 0) {
        return false;
    }
    // A key clicked before the profile is read shows once it is.
    selected_ = n;
    if (static_cast<size_t>(n) >= keys_.size()) {
        return false;
    }
    if (panel_ != nullptr) {
        panel_->ShowKey(keys_[static_cast<size_t>(n)], OwnName(static_cast<size_t>(n)));
    }
    return true;
}

bool CKeyAssignment::ApplySelected(profiles::CBasicProfiledata& data, const KeyAssignItem& item) {
    if (selected_ < 0 || static_cast<size_t>(selected_) >= keys_.size()) {
        return false;
    }
    // The list and the profile data take the item before the file is written, so false from a
    // failed save does not mean the old assignment is back.
    keys_[static_cast<size_t>(selected_)] = item;
    data.SetKeyList(keys_);
    return data.SaveProfile();
}

bool CKeyAssignment::IsOnlyPrimaryButton(int n) const {
    const FunctionCode left{keys::KF_MOUSE_BUTTON, 0x01, 0x00};
    int holders = 0;
    bool isHolder = false;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys::CodeOf(keys_[i].Current()) == left) {
            ++holders;
            isHolder = isHolder || static_cast<int>(i) == n;
        }
    }
    // With the left click on keys 0 and 3, holders is 2 and either may be changed. With it on key
    // 0 alone, only n = 0 gives true.
    return isHolder && holders == 1;
}

bool CKeyAssignment::DropStaleMacros() {
    bool changed = false;
    for (KeyAssignItem& item : keys_) {
        const auto type = item.Current().type;
        // code1 is a zero-based position: with three names, 0 to 2 stay and 3 is reset. An empty
        // name list resets every macro key.
        if ((type == keys::KF_MACRO || type == keys::KF_MACRO_COUNT) &&
            item.Current().code1 >= macroNames_.size()) {
            // Copying the default overwrites the whole record, so the key's own index is saved and
            // put back.
            const uint16_t key = item.Current().keyIndex;
            item.Current() = item.Default();
            item.Current().keyIndex = key;
            changed = true;
        }
    }
    // Only the working copy has changed. The caller still has to store it in the profile.
    return changed;
}

std::string CKeyAssignment::OwnName(size_t n) const {
    if (n >= keys_.size()) {
        return {};
    }
    return keys::FunctionText(keys::OwnFunction(keys_[n]), macroNames_, TextOfKey);
}

std::string CKeyAssignment::FunctionName(size_t n) const {
    if (n >= keys_.size()) {
        return {};
    }
    return keys::FunctionText(keys::CodeOf(keys_[n].Current()), macroNames_, TextOfKey);
}

void CKeyAssignment::LabelKeys(const std::vector<tk::CDeviceKeyButtonUI*>& buttons,
                               tk::Control* page) const {
    const QString setText = tk::ResourceManager::Instance().Text(QStringLiteral("Key_Set"));
    // Button n belongs to key n, so a null button is skipped without shifting the numbering, and
    // the shorter list ends the loop.
    for (size_t n = 0; n < buttons.size() && n < keys_.size(); ++n) {
        tk::CDeviceKeyButtonUI* button = buttons[n];
        if (button == nullptr) {
            continue;
        }
        const QString own = QString::fromStdString(OwnName(n));
        const QString function = QString::fromStdString(FunctionName(n));
        if (family_ == KeyFamily::kKeyboard) {
            button->SetUserToolTip(own, setText + function);
            // The displayed texts are compared, not the codes: 0 shows the mark, 1 hides it.
            button->SetKeysetHidden(function != own ? 0 : 1);
            continue;
        }
        button->SetUserToolTip(own, function);
        // A function without a name leaves the skin's own words beside the button.
        if (page != nullptr && !function.isEmpty()) {
            if (tk::Control* callout = tk::PaintManager::FindSubControlByName(
                    page, QStringLiteral("ms_callout_%1").arg(n))) {
                callout->SetText(function);
            }
        }
    }
}

}  // namespace m640::devices
