// The profile panel of a device page: the drop-down of the device's
// profiles, the name edit box and commands, and the page's function tabs.
// The profiles themselves live in a CProfileList.
#pragma once

#include <memory>
#include <string>

#include "profiles/profile_commands.h"
#include "profiles/profile_list.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

class CDeviceProfileUI : public tk::CContainerUI {
  public:
    CDeviceProfileUI();
    QString GetClass() const override { return QStringLiteral("DeviceProfile"); }
    void* GetInterface(const QString& name) override;
    // Builds "XML\CustomControlXML\DeviceProfile.xml" into the panel.
    void DoInit() override;

    void SetDeviceKind(int typeCode);
    // Names the folder and the template; nothing is made on disk yet.
    bool SetPaths(const std::string& profileFolder, const std::string& templatePath);
    // HideUnusedTabs, then StartProfiles.
    bool Init();
    // Hides the tabs the device kind does not have.
    void HideUnusedTabs();
    // Once, when the device first links: makes the folder, loads (or makes)
    // the list, fills the drop-down and selects the stored profile. Devices
    // that never link leave no folder behind.
    bool StartProfiles();
    // Reads the list again (the device changed its profiles), keeping what
    // the file says is selected.
    bool ReloadProfiles();
    bool ProfilesStarted() const { return started_; }
    // Selects exactly one of the nine page tabs (1..9).
    void ShowTab(int number);
    bool SelectProfile(int index, bool notify);

    int GetSelectedIndex() const { return list_.GetSelectedIndex(); }
    const std::string& GetCurrentUuid() const { return list_.GetCurrentUuid(); }
    std::string GetCurrentProfilePath() const { return list_.CurrentProfilePath(); }
    std::string GetNameEditText() const;
    void ShowMenu(bool show);
    bool IsMenuVisible() const;
    profiles::CProfileList& List() { return list_; }
    tk::CComboUI* Combo() const;

  private:
    // Controls of the panel's page (the nearest device page above it).
    tk::Control* FindInPage(const char* name) const;
    void RefreshCombo();
    void ShowName(const std::string& name);
    void NotifySelection(int index);

    profiles::CProfileList list_;
    bool built_ = false;
    bool started_ = false;
};

// Dialogs and messages of the profile commands, through the message windows.
class ProfileDialogs : public profiles::IProfileDialogs {
  public:
    explicit ProfileDialogs(QWidget* parent) : parent_(parent) {}
    bool Confirm(const std::string& messageId) override;
    void ShowMessage(const std::string& messageId) override;
    std::string ChooseOpenFile(const std::string& filterName, const std::string& pattern) override;
    std::string ChooseSaveFile(const std::string& filterName, const std::string& pattern,
                               const std::string& suggestedName) override;

  private:
    QWidget* parent_;
};

}  // namespace m640::ui
