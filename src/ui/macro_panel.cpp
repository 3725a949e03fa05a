/*
 * Shows the macros of one device folder as a list of names and the selected macro's events as
 * rows, and carries edits from the rows back to the event file. list_ holds the events being
 * edited, and ShowEvents rebuilds the rows from it, which discards whatever was typed into them.
 * Moving, deleting one event and inserting therefore run in a fixed order: TakeTypedDelays, the
 * operation on list_, then ShowEvents. Those operations change the list in memory;
 * SaveSelectedMacro is the step that writes it to the file. Controls are looked up by name at each
 * use, and a missing one is skipped.
 */
#include "ui/macro_panel.h"

#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

namespace {

using macros::EventLabel;

// Writes the layout text of one event row, which ShowEvents then builds into controls. Down and up
// states show a text key, while a number is shown as it is: a number of 12 gives text="12" with
// the hint style.
QString RowXml(const macros::MacroEvent& e) {
    const EventLabel l = macros::LabelOf(e);
    const char* nameStyle = l.style == EventLabel::Style::kKeyboard ? "macro_label_keyboard_style"
                                                                    : "macro_label_mouse_style";
    QString state;
    switch (l.state) {
        case EventLabel::State::kDown:
            state = QStringLiteral("text=\"macro_label_down_style\" style=\"macro_down\"");
            break;
        case EventLabel::State::kUp:
            state = QStringLiteral("text=\"macro_label_up_style\" style=\"macro_up\"");
            break;
        case EventLabel::State::kNumber:
            state = QStringLiteral("text=\"%1\" style=\"hint\"").arg(l.number);
            break;
    }
    // The three strings are filled in by one arg call, which leaves %4 for the delay.
    // TakeTypedDelays searches each row for the name "macro_delay", so a new name here must be
    // changed there too, or typed delays would be ignored.
    return QStringLiteral(
               "<ListContainerElement name=\"macro_action\" height=\"30\" menu=\"true\" "
               "padding=\"8,0,4,0\">"
               "<Label name=\"macro_event_name\" text=\"%1\" style=\"%2\" font=\"8\"/>"
               "<Label name=\"macro_event_state\" %3 width=\"70\" font=\"8\"/>"
               "<Edit name=\"macro_delay\" text=\"%4\" width=\"70\" height=\"25\" "
               "numberonly=\"true\" maxchar=\"6\" minvalue=\"0\" maxvalue=\"65535\"/>"
               "</ListContainerElement>")
        .arg(QString::fromStdString(l.nameKey), QLatin1String(nameStyle), state)
        .arg(e.delay);
}

}  // namespace

CMacroControlUI::CMacroControlUI() = default;

void* CMacroControlUI::GetInterface(const QString& name) {
    if (name == QLatin1String("MacroControl")) {
        return this;
    }
    return tk::CContainerUI::GetInterface(name);
}

// Loads the layout once. A panel that already has children keeps them, and built_ stops a second
// call even if the first build added nothing.
void CMacroControlUI::DoInit() {
    if (built_ || GetCount() > 0) {
        return;
    }
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(QStringLiteral("XML\\CustomControlXML\\MacroControl.xml"), {}, this);
}

// Gives null both when no control has the name and when the control found is of another type, so
// callers test one condition for either case.
template <class T>
T* CMacroControlUI::Find(const char* name) const {
    return dynamic_cast<T*>(tk::PaintManager::FindSubControlByName(this, QLatin1String(name)));
}

void CMacroControlUI::SetMacroFolder(const std::string& folder) {
    folder_ = folder;
    LoadMacroList();
}

// Keeps the selected row number, not the macro behind it: with row 2 selected and that macro gone
// from the file, the macro that followed it is selected now. The events are reloaded in either
// case, since the file may have changed under the same number.
void CMacroControlUI::LoadMacroList() {
    auto* names = Find<tk::CListUI>("macro_name_list");
    if (names == nullptr) {
        return;
    }
    // Must be read before RemoveAll takes away the rows it refers to.
    const int keep = names->GetCurSel();
    names->RemoveAll();
    for (const macros::MacroEntry& m : macros::ReadMacroList(folder_)) {
        auto* row = new tk::CListElementUI(true);
        row->SetText(QString::fromStdString(m.name));  // the user's text, never a text key
        row->SetUserData(QString::fromStdString(m.guid));
        row->SetFixedHeight(30);
        names->Add(row);
    }
    if (keep >= 0 && keep < names->GetCount()) {
        names->SelectItem(keep);
    }
    ShowSelectedMacro();
}

// Reads the file again instead of the rows, so the answer does not depend on the name list being
// present or up to date.
std::vector<std::string> CMacroControlUI::GetMacroNames() const {
    std::vector<std::string> out;
    for (const macros::MacroEntry& m : macros::ReadMacroList(folder_)) {
        out.push_back(m.name);
    }
    return out;
}

int CMacroControlUI::GetSelectedMacroIndex() const {
    const auto* names = Find<tk::CListUI>("macro_name_list");
    return names != nullptr ? names->GetCurSel() : -1;
}

// The events are reloaded even when the name list is missing; the index is then -1 and the panel
// is emptied.
void CMacroControlUI::SelectMacro(int index) {
    if (auto* names = Find<tk::CListUI>("macro_name_list")) {
        names->SelectItem(index);
    }
    ShowSelectedMacro();
}

void CMacroControlUI::EnableEditing(bool on) {
    for (const char* name : {"macro_action_layout", "mouse_move_layout", "macro_btn_export",
                             "macro_btn_name_sub", "macro_btn_name_copy", "macro_btn_name_edit"}) {
        if (tk::Control* c = Find<tk::Control>(name)) {
            c->SetEnabled(on);
        }
    }
}

void CMacroControlUI::ShowSelectedMacro() {
    const int index = GetSelectedMacroIndex();
    const std::vector<macros::MacroEntry> entries = macros::ReadMacroList(folder_);
    auto* nameEdit = Find<tk::CEditUI>("macro_edit_macroname");
    // Cleared before the index is checked, so neither the events nor the selection of the previous
    // macro survive on either path.
    list_ = {};
    // The index comes from the rows but is checked against the file as read just now, which may
    // hold fewer macros than the rows show.
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        if (nameEdit != nullptr) {
            nameEdit->SetText(QString());
        }
        EnableEditing(false);
        ShowEvents();
        return;
    }
    EnableEditing(true);
    list_.events = macros::CMacroStore(folder_).LoadEvents(index);
    if (nameEdit != nullptr) {
        nameEdit->SetText(QString::fromStdString(entries[static_cast<size_t>(index)].name));
    }
    ShowEvents();
}

void CMacroControlUI::ShowEvents() {
    auto* rows = Find<tk::CListUI>("macro_action_list");
    if (rows == nullptr) {
        return;
    }
    rows->RemoveAll();
    tk::CDialogBuilder builder;
    for (const macros::MacroEvent& e : list_.events) {
        if (tk::Control* row = builder.CreateFromString(RowXml(e))) {
            rows->Add(row);
        }
    }
    // A selection past the last event is ignored: with three events, index 3 selects nothing.
    if (list_.selected && *list_.selected < list_.events.size()) {
        rows->SelectItem(static_cast<int>(*list_.selected));
        if (tk::CListElementUI* row = rows->GetItemAt(static_cast<int>(*list_.selected))) {
            rows->ensureWidgetVisible(row);
        }
    }
}

// Pairs row i with event i and stops at the shorter of the two, so the rows must still be in the
// order ShowEvents gave them.
void CMacroControlUI::TakeTypedDelays() {
    auto* rows = Find<tk::CListUI>("macro_action_list");
    if (rows == nullptr) {
        return;
    }
    for (int i = 0; i < rows->GetCount() && static_cast<size_t>(i) < list_.events.size(); ++i) {
        if (auto* edit = dynamic_cast<tk::CEditUI*>(tk::PaintManager::FindSubControlByName(
                rows->GetItemAt(i), QStringLiteral("macro_delay")))) {
            // An empty delay is 0; more than a delay holds is the longest.
            list_.events[static_cast<size_t>(i)].delay =
                macros::DelayFromText(edit->GetText().toStdString());
        }
    }
    // A click on a row changes the control's selection, not list_. It is copied here so that the
    // next move, deletion or insertion works on the row the user sees selected; -1 becomes no
    // selection.
    const int sel = rows->GetCurSel();
    list_.selected = sel >= 0 ? std::optional<size_t>(static_cast<size_t>(sel)) : std::nullopt;
}

bool CMacroControlUI::SaveSelectedMacro() {
    const int index = GetSelectedMacroIndex();
    if (index < 0) {
        return false;
    }
    TakeTypedDelays();
    const macros::MacroResult r = macros::CMacroStore(folder_).SaveEvents(index, list_.events);
    ShowEvents();  // the delays as they were taken
    // kManyEvents counts as saved too; the other results are reported as a failure.
    return r == macros::MacroResult::kDone || r == macros::MacroResult::kManyEvents;
}

// Sets the list and the control together. TakeTypedDelays copies the selection back from the rows,
// so one set in list_ alone would be lost at the next edit.
void CMacroControlUI::SelectEvent(std::optional<size_t> row) {
    list_.selected = row;
    if (auto* rows = Find<tk::CListUI>("macro_action_list")) {
        rows->SelectItem(row ? static_cast<int>(*row) : -1);
    }
}

bool CMacroControlUI::MoveEvent(macros::MoveTo to) {
    TakeTypedDelays();
    // The macros:: prefix is needed, because the plain name would find this method instead of the
    // operation on the list.
    const bool moved = macros::MoveEvent(list_, to);
    ShowEvents();
    return moved;
}

bool CMacroControlUI::DeleteEvent() {
    TakeTypedDelays();
    const bool deleted = macros::DeleteEvent(list_);
    ShowEvents();
    return deleted;
}

// Does not collect the typed delays first, as they go away with their events.
void CMacroControlUI::DeleteAllEvents() {
    macros::DeleteAllEvents(list_);
    ShowEvents();
}

// The four moves read their distance from their own edit. Buttons take the default case and keep a
// distance of 0, and so does a move whose edit is missing.
bool CMacroControlUI::InsertMouseEvent(macros::MouseInsert what) {
    TakeTypedDelays();
    uint8_t distance = 0;
    const char* edit = nullptr;
    switch (what) {
        case macros::MouseInsert::kMoveLeft:
            edit = "mouse_x_left_edit";
            break;
        case macros::MouseInsert::kMoveRight:
            edit = "mouse_x_right_edit";
            break;
        case macros::MouseInsert::kMoveUp:
            edit = "mouse_y_up_edit";
            break;
        case macros::MouseInsert::kMoveDown:
            edit = "mouse_y_down_edit";
            break;
        default:
            break;
    }
    if (edit != nullptr) {
        if (auto* e = Find<tk::CEditUI>(edit)) {
            distance = macros::DistanceFromText(e->GetText().toStdString());
        }
    }
    const bool inserted =
        macros::InsertEvent(list_, macros::MouseEventOf(what, distance, ReadFixedDelay()));
    ShowEvents();
    return inserted;
}

// The value used is written back into the edit, so a corrected entry becomes visible. Without the
// edit the default delay applies.
uint16_t CMacroControlUI::ReadFixedDelay() {
    auto* edit = Find<tk::CEditUI>("macro_fixed_time_edit");
    if (edit == nullptr) {
        return macros::kDefaultFixedDelay;
    }
    const uint16_t delay = macros::FixedDelayFromText(edit->GetText().toStdString());
    edit->SetText(QString::number(delay));
    return delay;
}

bool CMacroControlUI::IsFixedTimeChecked() const {
    const auto* check = Find<tk::CCheckBoxUI>("macro_check_time");
    return check != nullptr && check->IsSelected();
}

void CMacroControlUI::SetRecordingView(bool recording) {
    recording_ = recording;
    for (const char* name :
         {"macro_name_tab", "macro_action_list", "macro_action_layout", "mouse_move_layout",
          "macro_tab_macroaction_edit", "macro_tab_macrodelay_edit", "macro_check_time",
          "macro_fixed_time_edit"}) {
        if (tk::Control* c = Find<tk::Control>(name)) {
            c->SetEnabled(!recording);
        }
    }
    // The loop above has just enabled the action and mouse move layouts. With no macro selected
    // they have to be disabled again, so this must come after the loop.
    if (!recording) {
        EnableEditing(GetSelectedMacroIndex() >= 0);
    }
    if (tk::Control* start = Find<tk::Control>("macro_btn_starredio")) {
        start->SetVisible(!recording);
    }
    if (tk::Control* stop = Find<tk::Control>("macro_btn_stopredio")) {
        stop->SetVisible(recording);
    }
}

// An empty key means recording is possible: it enables the start button and hides the reason, and
// any other key does the opposite.
void CMacroControlUI::SetRecordingUnavailable(const QString& reasonKey) {
    if (tk::Control* start = Find<tk::Control>("macro_btn_starredio")) {
        start->SetEnabled(reasonKey.isEmpty());
    }
    if (tk::Control* why = Find<tk::Control>("macro_record_unavailable")) {
        why->SetText(reasonKey);
        why->SetVisible(!reasonKey.isEmpty());
    }
}

}  // namespace m640::ui
