// The key set panel of the keyboard's and the mouse's keys tab: shows the
// function of the key chosen on the picture and builds the function its
// controls describe. The decisions live in keys/key_assign; this class only
// copies that state to and from the controls.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "devices/key_assignment.h"
#include "keys/key_assign.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

class CKeySetControlUI : public tk::CContainerUI, public devices::IKeyAssignPanel {
  public:
    CKeySetControlUI();
    QString GetClass() const override { return QStringLiteral("KeySetControl"); }
    void* GetInterface(const QString& name) override;
    // Builds "XML\CustomControlXML\KeySetControl.xml" into the panel and
    // finds its controls.
    void DoInit() override;
    void SetupControls();

    // ---- what the device asks ----
    void SetDeviceFamily(devices::KeyFamily family) override;
    void SetMacroNames(const std::vector<std::string>& names) override;
    void ShowKey(const profiles::KeyAssignItem& item, const std::string& ownName) override;
    void EnableButtons(bool enable) override;

    // ---- the macro editor keeps the macro list in step ----
    void AddMacroName(const std::string& name);
    void RemoveMacroName(int index);
    void RenameMacroName(int index, const std::string& name);

    // ---- the panel's own buttons and lists ----
    void ShowDefault();
    void ShowCurrent();
    // The edited key with its current function replaced by the one the
    // controls describe; numbers out of range are shown clamped.
    profiles::KeyAssignItem BuildAssignment();
    void SelectCategoryPage(int comboIndex);
    void SetKeyText(const char* textKey);
    void SelectModifier(int n);
    int GetModifier() const;
    void PickScreenKey(int n);
    // A key pressed while the key name box has the focus, by its row in the
    // key table; false for a key the table does not know.
    bool CaptureKey(size_t row);
    // While a macro is recorded the keys belong to the recording: none is
    // taken as the key being assigned.
    void SetCaptureBlocked(bool blocked) { captureBlocked_ = blocked; }
    // Takes the focus from the key box, which lets go of the keyboard (the
    // screen is about to be locked: the locker must get it).
    void ReleaseCapture();
    // Handles notifications of the panel's own controls (categories, repeat
    // mode, on-screen keys); true when the notification was the panel's.
    bool HandleNotify(const tk::TNotifyUI& msg);

    bool HasKey() const { return hasKey_; }
    const profiles::KeyAssignItem& EditItem() const { return editItem_; }
    devices::KeyFamily Family() const { return family_; }
    const keys::KeyPanelState& State() const { return state_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    template <class T>
    T* Find(const QString& name) const;
    template <class T>
    T* Find(const char* name) const {
        return Find<T>(QString::fromLatin1(name));
    }
    void ReadControls();
    void WriteControls();
    void ShowFunction(keys::FunctionCode f);
    void ShowTitles();
    int CategoryOfItem(int comboIndex) const;
    int ComboIndexOfCategory(int category) const;
    void FillList(tk::CComboUI* combo, std::span<const keys::NamedFunction> list);

    profiles::KeyAssignItem editItem_;
    std::string ownName_;
    bool hasKey_ = false;
    bool built_ = false;
    devices::KeyFamily family_ = devices::KeyFamily::kKeyboard;
    std::vector<std::string> macroNames_;
    bool captureBlocked_ = false;
    keys::KeyPanelState state_;

    tk::Control* layout_ = nullptr;
    tk::CComboUI* categoryCombo_ = nullptr;
    tk::CTabLayoutUI* pages_ = nullptr;
    tk::CComboUI* mouseButtons_ = nullptr;
    tk::CComboUI* swingDirection_ = nullptr;
    tk::CEditUI* swingCount_ = nullptr;
    tk::CEditUI* swingDelay_ = nullptr;
    tk::CEditUI* swingSpeed_ = nullptr;
    tk::CComboUI* wheelDirection_ = nullptr;
    tk::CEditUI* wheelCount_ = nullptr;
    tk::CEditUI* wheelDelay_ = nullptr;
    tk::CEditUI* wheelSpeed_ = nullptr;
    tk::CComboUI* dpi_ = nullptr;
    tk::CEditUI* fireInterval_ = nullptr;
    tk::CEditUI* fireCount_ = nullptr;
    tk::CEditUI* keyEdit_ = nullptr;
    tk::CComboUI* media_ = nullptr;
    tk::CComboUI* system_ = nullptr;
    tk::CComboUI* macros_ = nullptr;
    tk::CComboUI* macroMode_ = nullptr;
    tk::Control* macroCycle_ = nullptr;
    tk::CEditUI* macroRepeat_ = nullptr;
    tk::CComboUI* gun_ = nullptr;
    tk::CComboUI* shortcut_ = nullptr;
    std::vector<tk::Control*> buttons_;
};

}  // namespace m640::ui
