// The macro editor of the keyboard's and the mouse's macro tab
// ("MacroControlItem"): the device's macros, the events of the selected one
// as rows with their delays, the operations that reorder, delete and insert
// events, and the recording view. The rows are the list being edited; every
// change the main window makes through the panel is saved to the macro's
// event file at once, so the file always matches what is shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "macros/macro_edit.h"
#include "macros/macro_model.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

class CMacroControlUI : public tk::CContainerUI {
  public:
    CMacroControlUI();
    QString GetClass() const override { return QStringLiteral("MacroControl"); }
    void* GetInterface(const QString& name) override;
    // Builds "XML\CustomControlXML\MacroControl.xml" into the panel.
    void DoInit() override;

    // The device's folder ("…/M640-ARC-ONE/<device>/"); the list is read
    // from it.
    void SetMacroFolder(const std::string& folder);
    const std::string& MacroFolder() const { return folder_; }
    bool IsStarted() const { return !folder_.empty(); }
    // Reads "macro.config" into the name list; keeps the selected index
    // when it is still there.
    void LoadMacroList();
    std::vector<std::string> GetMacroNames() const;
    // The selected row of the name list, -1 with none.
    int GetSelectedMacroIndex() const;
    void SelectMacro(int index);
    // The selected macro's events from its file, or an empty list and
    // disabled editing without one.
    void ShowSelectedMacro();
    // The rows, with the delays as typed, into the selected macro's file.
    // False when nothing is selected or the file cannot be written.
    bool SaveSelectedMacro();

    // ---- the event list ----
    const macros::EventList& Events() const { return list_; }
    void SelectEvent(std::optional<size_t> row);
    bool MoveEvent(macros::MoveTo to);
    bool DeleteEvent();
    void DeleteAllEvents();
    // A mouse button or pointer move after the selected event, with the
    // fixed delay; a move takes its distance from its edit.
    bool InsertMouseEvent(macros::MouseInsert what);

    // ---- recording ----
    // The fixed delay as the edit holds it, corrected in the edit.
    uint16_t ReadFixedDelay();
    bool IsFixedTimeChecked() const;
    // The list is locked while recording: only the stop button is offered.
    void SetRecordingView(bool recording);
    bool IsRecordingView() const { return recording_; }
    // Why recording cannot start here (a text key), shown by the record
    // button's side; empty when it can.
    void SetRecordingUnavailable(const QString& reasonKey);
    // The list as the recorder changes it; ShowEvents shows it afterwards.
    macros::EventList& EditableEvents() { return list_; }
    // Rebuilds the rows from the list.
    void ShowEvents();

  private:
    template <class T>
    T* Find(const char* name) const;
    // The delays typed into the rows, into the list.
    void TakeTypedDelays();
    void EnableEditing(bool on);

    std::string folder_;
    macros::EventList list_;
    bool built_ = false;
    bool recording_ = false;
};

}  // namespace m640::ui
