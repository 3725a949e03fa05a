/*
 * Edits what one key or button does. ShowKey takes a copy of the assignment, ShowFunction spreads
 * its function code over the controls, and BuildAssignment turns the controls back into a code and
 * returns the changed copy. Between them stands state_: ReadControls fills it from the controls
 * and WriteControls puts it back, so a method that changes it reads first, changes second and
 * writes last. A key can also come from the on-screen keyboard, through HandleNotify, or from a
 * real key press, through eventFilter. Control pointers are looked up once after the build and
 * stay null where the XML lacks a control.
 */
#include "ui/key_set_panel.h"

#include <QEvent>

#include <QKeyEvent>
#include <QListView>
#include <algorithm>

#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"

namespace m640::ui {

using keys::KeyPanelState;
using profiles::KeyAssignItem;

namespace {

constexpr int kScreenKeys = 126;  // "keyboard_key_0" .. "keyboard_key_125"
constexpr const char* kModifierPrefix = "key_ComBox_check_";
constexpr const char* kScreenKeyPrefix = "keyboard_key_";

int NumberOf(const tk::CEditUI* edit) {
    if (edit == nullptr) {
        return 0;
    }
    const long long v = keys::ReadTypedNumber(edit->GetText().toStdString());
    // Clamping happens before the narrowing to int, so a typed 5000000000 becomes 1000000 instead
    // of wrapping round. A missing box reads as 0.
    return static_cast<int>(std::clamp<long long>(v, -1'000'000, 1'000'000));
}

void ShowNumber(tk::CEditUI* edit, int value) {
    const QString text = QString::number(value);
    // Text that already matches is left alone, so a read followed by a write does not disturb a
    // box the user is typing in.
    if (edit != nullptr && edit->GetText() != text) {
        edit->SetText(text);
    }
}

int Selection(const tk::CComboUI* combo) {
    return combo != nullptr ? combo->GetCurSel() : -1;
}

void Select(tk::CComboUI* combo, int index) {
    if (combo != nullptr) {
        // An index past the end selects nothing: 5 in a list of three becomes -1. This matters for
        // macros, whose list can shrink while state_ still holds an old index.
        combo->SelectItem(index < combo->GetCount() ? index : -1);
    }
}

tk::IOption* OptionOf(tk::Control* c) {
    // GetInterface gives an untyped pointer, so this cast relies on controls answering "Option"
    // with an IOption pointer.
    return c != nullptr ? static_cast<tk::IOption*>(c->GetInterface(QStringLiteral("Option")))
                        : nullptr;
}

// The number behind `prefix` in `name`, -1 for another name.
int NumberAfter(const QString& name, const char* prefix) {
    const QLatin1String p(prefix);
    if (!name.startsWith(p)) {
        return -1;
    }
    // "keyboard_key_12" gives 12, while "keyboard_key_" and "keyboard_key_x" fail the conversion
    // and give -1.
    bool ok = false;
    const int n = name.mid(p.size()).toInt(&ok);
    return ok && n >= 0 ? n : -1;
}

}  // namespace

CKeySetControlUI::CKeySetControlUI() : tk::CContainerUI(Kind::kVertical) {}

void* CKeySetControlUI::GetInterface(const QString& name) {
    return name == QLatin1String("KeySetControl") ? this : tk::CContainerUI::GetInterface(name);
}

void CKeySetControlUI::DoInit() {
    if (built_ || GetCount() > 0) {
        return;
    }
    // Set before the build, so that a second call arriving during it returns at once.
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(QStringLiteral("XML\\CustomControlXML\\KeySetControl.xml"), {}, this);
    // This must follow the build, because it searches for the controls the XML has just made.
    SetupControls();
}

template <class T>
T* CKeySetControlUI::Find(const QString& name) const {
    // Gives null both for an unknown name and for a control of another type, so each result has to
    // be tested before use.
    return dynamic_cast<T*>(tk::PaintManager::FindSubControlByName(this, name));
}

// Entries keep the order of the table, so the selected position can serve directly as an index
// into it. The list starts with nothing selected.
void CKeySetControlUI::FillList(tk::CComboUI* combo, std::span<const keys::NamedFunction> list) {
    if (combo == nullptr) {
        return;
    }
    combo->RemoveAll();
    for (const keys::NamedFunction& f : list) {
        combo->AddItem(QString::fromUtf8(f.name));
    }
    combo->SelectItem(-1);
}

void CKeySetControlUI::SetupControls() {
    layout_ = Find<tk::Control>("keyset_layout");
    categoryCombo_ = Find<tk::CComboUI>("keyset_function_combo");
    pages_ = Find<tk::CTabLayoutUI>("function_switch_tablayout");
    mouseButtons_ = Find<tk::CComboUI>("keyset_mousekey_combo");
    swingDirection_ = Find<tk::CComboUI>("keyset_mouseswing_combo");
    swingCount_ = Find<tk::CEditUI>("keyset_mouseswing_num_edit");
    swingDelay_ = Find<tk::CEditUI>("keyset_mouseswing_delay_edit");
    swingSpeed_ = Find<tk::CEditUI>("keyset_mouseswing_speed_edit");
    wheelDirection_ = Find<tk::CComboUI>("keyset_mousewheel_combo");
    wheelCount_ = Find<tk::CEditUI>("keyset_mousewheel_num_edit");
    wheelDelay_ = Find<tk::CEditUI>("keyset_mousewheel_delay_edit");
    wheelSpeed_ = Find<tk::CEditUI>("keyset_mousewheel_speed_edit");
    dpi_ = Find<tk::CComboUI>("keyset_mousedpi_combo");
    fireInterval_ = Find<tk::CEditUI>("keyset_mousefire_interval_edit");
    fireCount_ = Find<tk::CEditUI>("keyset_mousefire_num_edit");
    keyEdit_ = Find<tk::CEditUI>("keyset_keyboard_text_edit");
    media_ = Find<tk::CComboUI>("keyset_media_combo");
    system_ = Find<tk::CComboUI>("keyset_system_combo");
    macros_ = Find<tk::CComboUI>("keyset_macro_combo");
    macroMode_ = Find<tk::CComboUI>("keyset_macro_over_combo");
    macroCycle_ = Find<tk::Control>("keyset_macro_cycle_layout");
    macroRepeat_ = Find<tk::CEditUI>("keyset_macro_cycle_edit");
    gun_ = Find<tk::CComboUI>("keyset_gunkey_combo");
    shortcut_ = Find<tk::CComboUI>("keyset_combokey_combo");
    buttons_ = {Find<tk::Control>("key_butt_keysave"), Find<tk::Control>("key_butt_keycancel"),
                Find<tk::Control>("key_butt_prosave"), Find<tk::Control>("key_butt_keydefalut")};

    // The lists come from the tables, so their order is the order the
    // functions are built from.
    if (categoryCombo_ != nullptr) {
        categoryCombo_->RemoveAll();
        for (int c = 0; c < keys::kCategoryCount; ++c) {
            // The category number is stored as the item's data, and CategoryOfItem reads it from
            // there, so callers need not assume that position and category agree.
            categoryCombo_->AddItem(QStringLiteral("keyset_cat_%1").arg(c), QString::number(c));
        }
    }
    FillList(mouseButtons_, keys::MouseButtonFunctions());
    FillList(dpi_, keys::DpiFunctions());
    FillList(media_, keys::MediaFunctions());
    FillList(system_, keys::SystemFunctions());
    FillList(gun_, keys::GunFunctions());
    FillList(shortcut_, keys::ShortcutFunctions());
    // Both lists are filled by one loop; the combo decides the word in the identifier, such as
    // "keyset_swing_dir_0" or "keyset_wheel_dir_1".
    for (tk::CComboUI* c : {swingDirection_, wheelDirection_}) {
        if (c != nullptr) {
            c->RemoveAll();
            const char* kind = c == swingDirection_ ? "swing" : "wheel";
            for (int d = 0; d < 2; ++d) {
                c->AddItem(QStringLiteral("keyset_%1_dir_%2").arg(QLatin1String(kind)).arg(d));
            }
        }
    }
    if (macroMode_ != nullptr) {
        macroMode_->RemoveAll();
        // The position is the mode number, which ReadControls later takes straight from the
        // selection.
        for (int m = 0; m < keys::kMacroModes; ++m) {
            macroMode_->AddItem(QStringLiteral("keyset_macro_mode_%1").arg(m));
        }
    }
    if (keyEdit_ != nullptr) {
        keyEdit_->installEventFilter(this);
    }
    // The starting values of state_ go into the controls before something reads them back, or the
    // empty controls would replace them. The three calls after it apply macro names and a device
    // family that may have been set before the controls existed.
    WriteControls();
    SetMacroNames(macroNames_);
    EnableButtons(false);
    SetDeviceFamily(family_);
}

// The family is stored even when there is no drop-down yet, and SetupControls applies it again
// after the build.
void CKeySetControlUI::SetDeviceFamily(devices::KeyFamily family) {
    family_ = family;
    if (auto* view = categoryCombo_ != nullptr ? qobject_cast<QListView*>(categoryCombo_->view())
                                               : nullptr) {
        // DPI changes and gun presets exist on the mouse only.
        const bool mouse = family == devices::KeyFamily::kMouse;
        // The rows are hidden, not removed, so the positions of the other categories do not shift.
        view->setRowHidden(ComboIndexOfCategory(keys::kCatDpi), !mouse);
        view->setRowHidden(ComboIndexOfCategory(keys::kCatGun), !mouse);
    }
}

void CKeySetControlUI::SetMacroNames(const std::vector<std::string>& names) {
    // The names are kept even without a drop-down. A macro's position in this list is also its
    // position in the drop-down.
    macroNames_ = names;
    if (macros_ == nullptr) {
        return;
    }
    macros_->RemoveAll();
    for (const std::string& name : names) {
        macros_->AddPlainItem(QString::fromStdString(name));
    }
    macros_->SelectItem(-1);
    if (tk::Control* none = Find<tk::Control>("keyset_no_macro")) {
        none->SetVisible(names.empty());
    }
    // The refill cleared the selected macro, so a key on the macro page is shown again from its
    // stored assignment. A macro picked but not yet built into the assignment is lost by this.
    if (hasKey_ && state_.category == keys::kCatMacro) {
        ShowCurrent();
    }
}

// Adding, removing and renaming each work on a copy and finish in SetMacroNames, so the drop-down,
// the empty-list hint and the shown key are renewed together.
void CKeySetControlUI::AddMacroName(const std::string& name) {
    if (name.empty()) {
        return;
    }
    std::vector<std::string> names = macroNames_;
    names.push_back(name);
    SetMacroNames(names);
}

void CKeySetControlUI::RemoveMacroName(int index) {
    if (index < 0 || static_cast<size_t>(index) >= macroNames_.size()) {
        return;
    }
    std::vector<std::string> names = macroNames_;
    // Later names move down by one: with three names, removing index 1 leaves the former third one
    // at index 1.
    names.erase(names.begin() + index);
    SetMacroNames(names);
}

void CKeySetControlUI::RenameMacroName(int index, const std::string& name) {
    if (index < 0 || static_cast<size_t>(index) >= macroNames_.size() || name.empty()) {
        return;
    }
    std::vector<std::string> names = macroNames_;
    names[static_cast<size_t>(index)] = name;
    SetMacroNames(names);
}

void CKeySetControlUI::EnableButtons(bool enable) {
    for (tk::Control* b : buttons_) {
        if (b != nullptr) {
            // Without a key the buttons stay disabled, even when the caller asks to enable them.
            b->SetEnabled(enable && hasKey_);
        }
    }
}

void CKeySetControlUI::ShowKey(const KeyAssignItem& item, const std::string& ownName) {
    editItem_ = item;
    ownName_ = ownName;
    // This must come before the next two calls, since EnableButtons and ShowCurrent both test it.
    hasKey_ = true;
    EnableButtons(true);
    ShowCurrent();
}

void CKeySetControlUI::ShowFunction(keys::FunctionCode f) {
    // The current entries go into state_ first; otherwise the write below would put older values
    // over what was typed on other pages.
    ReadControls();
    keys::ShowFunction(state_, f, keys::CodeOf(editItem_.Default()), macroNames_.size(),
                       devices::TextOfKey);
    WriteControls();
    // The titles describe the stored assignment and not the function just shown: after ShowDefault
    // they still name the old function until BuildAssignment stores the new one.
    ShowTitles();
}

void CKeySetControlUI::ShowDefault() {
    if (hasKey_) {
        ShowFunction(keys::CodeOf(editItem_.Default()));
    }
}

void CKeySetControlUI::ShowCurrent() {
    if (hasKey_) {
        ShowFunction(keys::CodeOf(editItem_.Current()));
    }
}

void CKeySetControlUI::ShowTitles() {
    if (auto* title = Find<tk::Control>("keyset_key_title")) {
        title->SetText(hasKey_ ? QString::fromStdString(ownName_)
                               : QStringLiteral("keyset_no_key"));
    }
    if (auto* function = Find<tk::Control>("keyset_key_function")) {
        const std::string text =
            keys::FunctionText(keys::CodeOf(editItem_.Current()), macroNames_, devices::TextOfKey);
        function->SetText(hasKey_
                              ? tk::ResourceManager::Instance().Text(QStringLiteral("Key_Set")) +
                                    QString::fromStdString(text)
                              : QString());
    }
}

// Changes the panel's own copy as well as returning it, so a later ShowCurrent shows the new
// function. Going back to the earlier one takes another ShowKey.
KeyAssignItem CKeySetControlUI::BuildAssignment() {
    ReadControls();
    editItem_.Current() =
        keys::BuildFunction(state_, editItem_, macroNames_.size(), devices::TextOfKey);
    // Writing back shows the numbers as they were understood, not as they were typed.
    WriteControls();
    ShowTitles();
    return editItem_;
}

int CKeySetControlUI::CategoryOfItem(int comboIndex) const {
    if (categoryCombo_ == nullptr || comboIndex < 0 || comboIndex >= categoryCombo_->GetCount()) {
        // No selection gives kCatNone, which callers take as "change nothing"; an item whose data
        // is not a number counts as kCatDefault instead.
        return keys::kCatNone;
    }
    bool ok = false;
    const int c = categoryCombo_->GetItemUserData(comboIndex).toInt(&ok);
    return ok ? c : keys::kCatDefault;
}

// Gives -1 when the category has no entry or there is no drop-down, and WriteControls then hides
// the whole layout.
int CKeySetControlUI::ComboIndexOfCategory(int category) const {
    for (int i = 0; categoryCombo_ != nullptr && i < categoryCombo_->GetCount(); ++i) {
        if (CategoryOfItem(i) == category) {
            return i;
        }
    }
    return -1;
}

void CKeySetControlUI::SelectCategoryPage(int comboIndex) {
    const int category = CategoryOfItem(comboIndex);
    if (category == keys::kCatNone) {
        return;
    }
    ReadControls();
    // This comes after the read, because ReadControls sets the category from the drop-down itself.
    // Clearing the key text and modifier has to wait for the same reason: done earlier, the read
    // would bring the old ones back.
    state_.category = category;
    if (category == keys::kCatKeyboard) {
        // A fresh key: nothing typed, no modifier yet.
        state_.keyText.clear();
        state_.modifier = -1;
    }
    WriteControls();
}

// Updates state_ and the box together, so the next ReadControls finds the same text and no
// separate write is needed.
void CKeySetControlUI::SetKeyText(const char* textKey) {
    state_.keyText = devices::TextOfKey(textKey);
    if (keyEdit_ != nullptr) {
        keyEdit_->SetText(QString::fromStdString(state_.keyText));
    }
}

// With -1 no index matches and all modifiers are cleared.
void CKeySetControlUI::SelectModifier(int n) {
    for (int i = 0; i < keys::kModifierOptions; ++i) {
        if (tk::IOption* o = OptionOf(Find<tk::Control>(
                QStringLiteral("%1%2").arg(QLatin1String(kModifierPrefix)).arg(i)))) {
            o->Selected(i == n);
        }
    }
}

// If several are selected, the lowest number wins; with none selected the result is -1, which
// SelectModifier accepts in turn.
int CKeySetControlUI::GetModifier() const {
    for (int i = 0; i < keys::kModifierOptions; ++i) {
        const tk::IOption* o = OptionOf(
            Find<tk::Control>(QStringLiteral("%1%2").arg(QLatin1String(kModifierPrefix)).arg(i)));
        if (o != nullptr && o->IsSelected()) {
            return i;
        }
    }
    return -1;
}

void CKeySetControlUI::PickScreenKey(int n) {
    // A number outside the keyboard clears the marked key but leaves the key text as it is.
    const bool valid = n >= 0 && n < kScreenKeys;
    tk::Control* picked = nullptr;
    for (int i = 0; i < kScreenKeys; ++i) {
        tk::Control* c =
            Find<tk::Control>(QStringLiteral("%1%2").arg(QLatin1String(kScreenKeyPrefix)).arg(i));
        if (tk::IOption* o = OptionOf(c)) {
            o->Selected(valid && i == n);
            if (valid && i == n) {
                picked = c;
            }
        }
    }
    if (picked != nullptr) {
        // The key's user data holds the text identifier. The temporary byte array lives until the
        // call returns, so the pointer is valid inside SetKeyText but must not be kept there.
        SetKeyText(picked->GetUserData().toUtf8().constData());
    }
}

bool CKeySetControlUI::CaptureKey(size_t row) {
    if (captureBlocked_) {
        return false;
    }
    ReadControls();
    // The qualified name reaches the free function that the member of the same name hides. When it
    // refuses the row, the controls are not written.
    if (!keys::CaptureKey(state_, row, devices::TextOfKey)) {
        return false;
    }
    WriteControls();
    return true;
}

// True means the notification was dealt with here. Most drop-downs return false, since their
// values are only collected at the next ReadControls.
bool CKeySetControlUI::HandleNotify(const tk::TNotifyUI& msg) {
    if (msg.sender == nullptr) {
        return false;
    }
    const QString name = msg.sender->GetName();
    if (msg.type == QLatin1String("itemselect")) {
        if (msg.sender == categoryCombo_) {
            SelectCategoryPage(static_cast<int>(msg.wParam));
            return true;
        }
        if (msg.sender == macroMode_) {
            // Only the repeat count's visibility depends on the mode at once; the mode itself is
            // read later.
            if (macroCycle_ != nullptr) {
                macroCycle_->SetVisible(Selection(macroMode_) == keys::kMacroModeCount);
            }
            return true;
        }
        return false;
    }
    if (msg.type == QLatin1String("selectchanged") || msg.type == QLatin1String("click")) {
        // On the click, not the change: a key picked again after typing
        // another name is picked again.
        const int n = NumberAfter(name, kScreenKeyPrefix);
        if (n >= 0 && msg.type == QLatin1String("click")) {
            PickScreenKey(n);
            return true;
        }
        // A change of a screen key or a click on a modifier is taken without further action:
        // GetModifier reads the modifiers when they are needed.
        return n >= 0 || NumberAfter(name, kModifierPrefix) >= 0;
    }
    return false;
}

void CKeySetControlUI::ReadControls() {
    KeyPanelState& s = state_;
    // WriteControls hides the layout for a category without an entry and leaves the drop-down on
    // its old choice. Reading that choice would replace the real category, so it is skipped while
    // a key is shown with the layout hidden.
    if (layout_ == nullptr || layout_->IsVisible() || !hasKey_) {
        const int c = CategoryOfItem(Selection(categoryCombo_));
        if (c != keys::kCatNone) {
            s.category = c;
        }
    }
    s.mouseButton = Selection(mouseButtons_);
    // No selection counts as the first direction, as -1 becomes 0. The same holds for the wheel,
    // while the other lists keep -1 for "nothing chosen".
    s.swingDirection = std::max(0, Selection(swingDirection_));
    s.swingCount = NumberOf(swingCount_);
    s.swingDelay = NumberOf(swingDelay_);
    s.swingSpeed = NumberOf(swingSpeed_);
    s.wheelDirection = std::max(0, Selection(wheelDirection_));
    s.wheelCount = NumberOf(wheelCount_);
    s.wheelDelay = NumberOf(wheelDelay_);
    s.wheelSpeed = NumberOf(wheelSpeed_);
    s.dpi = Selection(dpi_);
    s.fireInterval = NumberOf(fireInterval_);
    s.fireCount = NumberOf(fireCount_);
    s.modifier = GetModifier();
    s.keyText = keyEdit_ != nullptr ? keyEdit_->GetText().toStdString() : std::string();
    s.media = Selection(media_);
    s.system = Selection(system_);
    s.macro = Selection(macros_);
    s.macroMode = Selection(macroMode_);
    s.macroRepeat = NumberOf(macroRepeat_);
    s.gun = Selection(gun_);
    s.shortcut = Selection(shortcut_);
}

void CKeySetControlUI::WriteControls() {
    const KeyPanelState& s = state_;
    const int comboIndex = ComboIndexOfCategory(s.category);
    if (layout_ != nullptr) {
        // An unlisted category hides the layout, and the drop-down and page below keep their last
        // selection.
        layout_->SetVisible(comboIndex >= 0);
    }
    if (comboIndex >= 0) {
        Select(categoryCombo_, comboIndex);
        if (pages_ != nullptr) {
            // Pages are chosen by category number, the drop-down by position, so the two indices
            // must not be swapped.
            pages_->SelectItem(s.category);
        }
    }
    Select(mouseButtons_, s.mouseButton);
    Select(swingDirection_, s.swingDirection);
    ShowNumber(swingCount_, s.swingCount);
    ShowNumber(swingDelay_, s.swingDelay);
    ShowNumber(swingSpeed_, s.swingSpeed);
    Select(wheelDirection_, s.wheelDirection);
    ShowNumber(wheelCount_, s.wheelCount);
    ShowNumber(wheelDelay_, s.wheelDelay);
    ShowNumber(wheelSpeed_, s.wheelSpeed);
    Select(dpi_, s.dpi);
    ShowNumber(fireInterval_, s.fireInterval);
    ShowNumber(fireCount_, s.fireCount);
    SelectModifier(s.modifier);
    // As in ShowNumber, matching text is not set again.
    if (keyEdit_ != nullptr && keyEdit_->GetText().toStdString() != s.keyText) {
        keyEdit_->SetText(QString::fromStdString(s.keyText));
    }
    Select(media_, s.media);
    Select(system_, s.system);
    Select(macros_, s.macro);
    Select(macroMode_, s.macroMode);
    ShowNumber(macroRepeat_, s.macroRepeat);
    if (macroCycle_ != nullptr) {
        // Needed here as well as in HandleNotify, because a mode set from state_ must show or hide
        // the repeat count too.
        macroCycle_->SetVisible(s.macroMode == keys::kMacroModeCount);
    }
    Select(gun_, s.gun);
    Select(shortcut_, s.shortcut);
}

// Losing the focus already releases the keyboard through eventFilter; the explicit release covers
// a box that had no focus and so gets no such event.
void CKeySetControlUI::ReleaseCapture() {
    if (keyEdit_ != nullptr && keyEdit_->GetWidget() != nullptr) {
        QWidget* box = keyEdit_->GetWidget();
        box->clearFocus();
        box->releaseKeyboard();
    }
}

bool CKeySetControlUI::eventFilter(QObject* watched, QEvent* event) {
    // While the key box has the focus it holds the keyboard, so that keys
    // the desktop would take for itself (Alt+Tab, the Windows key) can be
    // assigned too; it lets go as soon as it loses the focus or is hidden,
    // which leaving, hiding or closing the window does.
    if (keyEdit_ != nullptr && watched == keyEdit_->GetWidget()) {
        QWidget* box = keyEdit_->GetWidget();
        // While capture is blocked the box may gain the focus but does not take the keyboard from
        // the rest of the desktop.
        if (event->type() == QEvent::FocusIn && !captureBlocked_) {
            box->grabKeyboard();
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            box->releaseKeyboard();
        }
    }
    if (keyEdit_ != nullptr && watched == keyEdit_->GetWidget() &&
        event->type() == QEvent::KeyPress) {
        // The key pressed in the name box becomes the key, whatever the
        // keyboard layout would have typed: X11 key codes are evdev + 8.
        if (captureBlocked_) {
            return true;  // the recording's key: neither taken nor typed
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const quint32 native = key->nativeScanCode();
        // Codes up to the offset are refused, since subtracting would give zero or wrap round. The
        // A key arrives as 38 and becomes evdev code 30.
        if (native > keys::kX11KeycodeOffset) {
            if (const auto row =
                    keys::FindEvdevRow(static_cast<uint16_t>(native - keys::kX11KeycodeOffset));
                row && CaptureKey(*row)) {
                // The press is swallowed only when the key is known and was accepted; otherwise it
                // goes on to the base class like other events.
                return true;
            }
        }
    }
    return tk::CContainerUI::eventFilter(watched, event);
}

}  // namespace m640::ui
