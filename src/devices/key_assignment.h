// The key assignments of a keyboard or mouse page: the profile's key list,
// the key being edited in the page's key set panel, the macro names the
// panel offers, and the function labels on the picture's key buttons. The
// device owns one; the panel is reached through IKeyAssignPanel so the
// device layer does not depend on the window layer.
#pragma once

#include <string>
#include <vector>

#include "keys/key_assign.h"
#include "profiles/profile_data.h"
#include "profiles/profile_records.h"

namespace tk {
class CDeviceKeyButtonUI;
class Control;
}  // namespace tk

namespace m640::devices {

enum class KeyFamily : int { kKeyboard = 1, kMouse = 2 };

// The key set panel as the device uses it.
class IKeyAssignPanel {
  public:
    virtual ~IKeyAssignPanel() = default;
    virtual void SetDeviceFamily(KeyFamily family) = 0;
    virtual void SetMacroNames(const std::vector<std::string>& names) = 0;
    // Shows the item's current function; `ownName` is the key's own name.
    virtual void ShowKey(const profiles::KeyAssignItem& item, const std::string& ownName) = 0;
    virtual void EnableButtons(bool enable) = 0;
};

class CKeyAssignment {
  public:
    explicit CKeyAssignment(KeyFamily family) : family_(family) {}

    KeyFamily Family() const { return family_; }
    void SetPanel(IKeyAssignPanel* panel);
    IKeyAssignPanel* Panel() const { return panel_; }

    // Takes the key list of the profile loaded into `data`.
    void LoadFrom(profiles::CBasicProfiledata& data);
    const std::vector<profiles::KeyAssignItem>& Keys() const { return keys_; }
    // Replaces the whole list and stores it into the profile (not saved).
    void SetKeys(profiles::CBasicProfiledata& data, std::vector<profiles::KeyAssignItem> keys);

    // The macro names of the device's "macro.config" in `folder`.
    void ReloadMacroNames(const std::string& folder);
    const std::vector<std::string>& MacroNames() const { return macroNames_; }

    // Shows key n in the panel; false (nothing shown yet) for a key the list
    // does not have, which shows when a list that has it is loaded.
    bool Select(int n);
    int Selected() const { return selected_; }
    // Stores `item` as the selected key's assignment, into the profile, and
    // saves the profile file. False when no key is selected or the file
    // could not be written.
    bool ApplySelected(profiles::CBasicProfiledata& data, const profiles::KeyAssignItem& item);

    // True when key n is the only key carrying the left click: a mouse
    // without one could no longer be used to undo the change.
    bool IsOnlyPrimaryButton(int n) const;

    // Every key whose function is a macro no longer listed gets its default
    // back; true when any key changed.
    bool DropStaleMacros();

    // Labels every key button with its key's own name and current function.
    // Keyboard keys show the assignment mark when the two differ; mouse keys
    // put the function into the callout label "ms_callout_<n>" beside them.
    void LabelKeys(const std::vector<tk::CDeviceKeyButtonUI*>& buttons, tk::Control* page) const;

    std::string OwnName(size_t n) const;
    std::string FunctionName(size_t n) const;

  private:
    const KeyFamily family_;
    IKeyAssignPanel* panel_ = nullptr;
    std::vector<profiles::KeyAssignItem> keys_;
    std::vector<std::string> macroNames_;
    int selected_ = -1;
};

// The interface language's text of a text key of the tables.
std::string TextOfKey(const char* textKey);

}  // namespace m640::devices
