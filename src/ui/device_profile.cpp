/*
 * Joins a profile list to the controls of a device page. The list reports changes through three
 * callbacks set in the constructor, and the panel turns them into updates of the drop-down, the
 * name box and an "itemselect" notification. The drop-down is searched for inside the panel, while
 * tabs, name box and menu are searched for in the page around it, so DoInit must have built the
 * panel and the panel must sit in its page before they can be found. SetDeviceKind and SetPaths
 * belong before Init, which picks the tabs by kind and then loads the list. The dialog class at
 * the end passes the profile commands' questions to the message windows and file dialogs.
 */
#include "ui/device_profile.h"

#include "ui/file_dialogs.h"
#include "ui/message_windows.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

namespace {

// The order is the tab numbering of ShowTab, which selects entry number - 1: ShowTab(3) selects
// "macro_Op_tab".
constexpr const char* kTabs[] = {"deng_Op_tab",   "key_Op_tab",        "macro_Op_tab",
                                 "system_Op_tab", "cursor_Op_tab",     "6533_voice_Op_tab",
                                 "magic_Op_tab",  "Virtual7.1_Op_tab", "screen_Op_tab"};

QStringList FiltersOf(const std::string& nameId, const std::string& pattern) {
    return {FileFilter(QString::fromStdString(nameId), QString::fromStdString(pattern))};
}

}  // namespace

// The callbacks capture this panel's address; the list is a member, so they cannot outlive the
// panel, but the object must stay where it was built.
CDeviceProfileUI::CDeviceProfileUI()
    : tk::CContainerUI(Kind::kHorizontal),
      list_(profiles::ProfileListView{[this] { RefreshCombo(); },
                                      [this](const std::string& name) { ShowName(name); },
                                      [this](int index) { NotifySelection(index); }}) {}

// The result is an untyped pointer to exactly this class, so a caller must cast it back to
// CDeviceProfileUI* and not to one of its bases.
void* CDeviceProfileUI::GetInterface(const QString& name) {
    return name == QLatin1String("DeviceProfile") ? static_cast<void*>(this)
                                                  : tk::CContainerUI::GetInterface(name);
}

void CDeviceProfileUI::DoInit() {
    // A panel that already has children is left as it is, even when they did not come from this
    // method.
    if (built_ || GetCount() > 0) {
        return;
    }
    // Set before the build, so that a second call arriving while it runs returns at once.
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(QStringLiteral("XML\\CustomControlXML\\DeviceProfile.xml"), {}, this);
}

tk::Control* CDeviceProfileUI::FindInPage(const char* name) const {
    // The page is the outermost control above the panel.
    const tk::Control* top = this;
    // Widgets that belong to no toolkit control are stepped over. If no ancestor answers to
    // "VarkonUSBDevice", the loop runs to the end and the search covers everything below the
    // outermost control.
    for (QWidget* w = GetWidget()->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (tk::Control* c = tk::Control::FromWidget(w)) {
            top = c;
            if (c->GetInterface(QStringLiteral("VarkonUSBDevice")) != nullptr) {
                break;
            }
        }
    }
    return tk::PaintManager::FindSubControlByName(top, QString::fromLatin1(name));
}

tk::CComboUI* CDeviceProfileUI::Combo() const {
    return dynamic_cast<tk::CComboUI*>(
        tk::PaintManager::FindSubControlByName(this, QStringLiteral("device_profile_combo")));
}

void CDeviceProfileUI::SetDeviceKind(int typeCode) {
    list_.SetDeviceKind(typeCode);
}

bool CDeviceProfileUI::SetPaths(const std::string& profileFolder, const std::string& templatePath) {
    return list_.SetPaths(profileFolder, templatePath);
}

bool CDeviceProfileUI::Init() {
    HideUnusedTabs();
    return StartProfiles();
}

// started_ becomes true only when the list reports kDone, so a failed start can be tried again by
// calling this once more. The drop-down and the name are refreshed in either case and then show
// whatever the list holds.
bool CDeviceProfileUI::StartProfiles() {
    if (started_) {
        return true;
    }
    const profiles::ProfileResult r = list_.Init();
    started_ = r == profiles::ProfileResult::kDone;
    RefreshCombo();
    if (tk::CComboUI* combo = Combo()) {
        combo->SelectItem(list_.GetSelectedIndex(), false);
    }
    // The index can be negative, or past the end when there are no names, so both bounds are
    // checked before it is used; otherwise an empty name clears the box.
    ShowName(list_.GetSelectedIndex() >= 0 &&
                     static_cast<size_t>(list_.GetSelectedIndex()) < list_.Names().size()
                 ? list_.Names()[static_cast<size_t>(list_.GetSelectedIndex())]
                 : std::string());
    return started_;
}

// Clearing started_ is what lets StartProfiles run its whole course again. If that load fails,
// started_ stays false and further reloads return false until StartProfiles succeeds.
bool CDeviceProfileUI::ReloadProfiles() {
    if (!started_) {
        return false;
    }
    started_ = false;
    return StartProfiles();
}

// Tabs named in neither list keep the visibility they have. Kind 4, for example, hides three tabs
// and leaves "system_Op_tab" alone, which kinds 3 and 5 hide as well.
void CDeviceProfileUI::HideUnusedTabs() {
    std::vector<const char*> hide;
    std::vector<const char*> show;
    switch (list_.GetDeviceKind()) {
        case 1:
            hide = {"cursor_Op_tab"};
            break;
        case 3:
        case 5:
            hide = {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"};
            break;
        case 4:
            hide = {"cursor_Op_tab", "macro_Op_tab", "key_Op_tab"};
            break;
        case 7:
            hide = {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"};
            show = {"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};
            break;
        default:
            break;
    }
    for (const char* n : hide) {
        if (tk::Control* c = FindInPage(n)) {
            c->SetVisible(false);
        }
    }
    for (const char* n : show) {
        if (tk::Control* c = FindInPage(n)) {
            c->SetVisible(true);
        }
    }
}

void CDeviceProfileUI::ShowTab(int number) {
    tk::IOption* options[9] = {};
    for (int i = 0; i < 9; ++i) {
        options[i] = dynamic_cast<tk::IOption*>(FindInPage(kTabs[i]));
        // All nine tabs are looked up before one is changed, so a page that lacks a tab is left
        // untouched instead of half switched.
        if (options[i] == nullptr) {
            return;
        }
    }
    if (number >= 1 && number <= 9) {
        for (int i = 0; i < 9; ++i) {
            options[i]->Selected(i == number - 1);
        }
        return;
    }
    for (int i = 0; i < 7; ++i) {
        options[i]->Selected(false);
    }
}

// The list goes first and the drop-down follows only on success, so a refused profile never
// appears as selected. The notify flag reaches the drop-down alone.
bool CDeviceProfileUI::SelectProfile(int index, bool notify) {
    if (list_.SelectProfile(index, false) != profiles::ProfileResult::kDone) {
        return false;
    }
    if (tk::CComboUI* combo = Combo()) {
        combo->SelectItem(index, notify);
    }
    return true;
}

void CDeviceProfileUI::RefreshCombo() {
    tk::CComboUI* combo = Combo();
    if (combo == nullptr) {
        return;
    }
    combo->RemoveAll();
    // Profile names are the user's own text: never looked up as identifiers.
    for (const std::string& name : list_.Names()) {
        const QString text = QString::fromStdString(name);
        combo->AddPlainItem(text, text);
    }
    // This has to follow the refill, because the index counts the new entries; false keeps a mere
    // rebuild from looking like a choice by the user.
    combo->SelectItem(list_.GetSelectedIndex(), false);
}

void CDeviceProfileUI::ShowName(const std::string& name) {
    const QString text = QString::fromStdString(name);
    if (auto* edit = dynamic_cast<tk::CEditUI*>(FindInPage("device_profile_name_edit"))) {
        edit->setText(text);
        edit->SetPlainToolTip(text);
    }
    if (tk::CComboUI* combo = Combo()) {
        combo->SetPlainToolTip(text);
    }
}

void CDeviceProfileUI::NotifySelection(int index) {
    tk::CComboUI* combo = Combo();
    if (combo == nullptr) {
        return;
    }
    // The list moved the selection itself (new, delete) and the drop-down was
    // rebuilt already showing it, so selecting it again would raise nothing:
    // the notice that switches the device is raised here.
    const int old = combo->GetCurSel();
    // The old index was read before this call. After a rebuild it may already equal the new one,
    // so a receiver cannot take equal values to mean that nothing changed.
    combo->SelectItem(index, false);
    combo->SendNotify(QStringLiteral("itemselect"), static_cast<quintptr>(index), old);
}

// A missing box and an empty one both give an empty string.
std::string CDeviceProfileUI::GetNameEditText() const {
    auto* edit = dynamic_cast<tk::CEditUI*>(FindInPage("device_profile_name_edit"));
    return edit == nullptr ? std::string() : edit->GetText().toStdString();
}

void CDeviceProfileUI::ShowMenu(bool show) {
    if (tk::Control* menu = FindInPage("profile_menu_layout")) {
        menu->SetVisible(show);
    }
}

bool CDeviceProfileUI::IsMenuVisible() const {
    tk::Control* menu = FindInPage("profile_menu_layout");
    return menu != nullptr && menu->IsVisible();
}

bool ProfileDialogs::Confirm(const std::string& messageId) {
    // The qualified name is needed because the member ShowMessage hides the free function. An
    // answer other than 1 counts as a refusal.
    return m640::ui::ShowMessage(parent_, QString(), QString::fromStdString(messageId),
                                 kConfirmAndCancel) == 1;
}

void ProfileDialogs::ShowMessage(const std::string& messageId) {
    m640::ui::ShowMessage(parent_, QString(), QString::fromStdString(messageId), kConfirmOnly);
}

std::string ProfileDialogs::ChooseOpenFile(const std::string& filterName,
                                           const std::string& pattern) {
    return AskOpenFile(parent_, FiltersOf(filterName, pattern)).toStdString();
}

std::string ProfileDialogs::ChooseSaveFile(const std::string& filterName,
                                           const std::string& pattern,
                                           const std::string& suggestedName) {
    return AskSaveFile(parent_, FiltersOf(filterName, pattern),
                       QString::fromStdString(suggestedName))
        .toStdString();
}

}  // namespace m640::ui
