// The settings window ("setwnd.xml"): the interface language, and the
// firmware update list of the linked devices and of the program itself,
// with the status of the last check. An update runs the device kind's
// updater program from the program's "UpdateData" folder, one entry after
// the other; the window cannot be closed while one runs.
#pragma once

#include <QProcess>

#include <memory>
#include <string>
#include <vector>

#include "app/update_list.h"
#include "ui/toolkit/window.h"

namespace m640::ui {

class CSetWnd : public tk::WindowImplBase {
  public:
    CSetWnd();
    ~CSetWnd() override;
    QString GetSkinFile() const override { return QStringLiteral("XML/setwnd.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("SetWnd"); }
    void InitWindow() override;
    void Notify(tk::TNotifyUI& msg) override;
    // ForwardMessage from an updater: wParam 4 is its progress (lParam
    // percent); how it ended the window learns from the updater's exit.
    qintptr HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) override;

    // Before the window shows: the language list's selected index, the
    // entries the main window found, "updatetime.config" and today.
    void SetLanguage(int index);
    void SetEntries(std::vector<app::UpdateEntry> entries, const std::string& updateTimePath,
                    const std::tm& today);

    const std::vector<app::UpdateEntry>& Entries() const { return entries_; }
    app::UpdateStatus Status() const { return status_; }
    const std::string& LastCheck() const { return lastCheck_; }
    // Starts the checked entries' updates (what "update_OK_btn" does).
    void StartUpdates();
    // False while an update runs (the window stays open).
    bool MayClose() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void FillList();
    void ShowEntry(size_t index);
    void ShowStatus(app::UpdateStatus status);
    void UpdateStartButton();
    void RunNext();
    void Finished(bool ok);
    void ReadProgress();
    void TryClose();

    std::vector<app::UpdateEntry> entries_;
    std::vector<tk::Control*> items_;
    app::UpdateStatus status_ = app::UpdateStatus::kChecking;
    std::string updateTimePath_;
    std::string lastCheck_;
    std::tm today_{};
    int current_ = -1;  // the entry being updated
    std::unique_ptr<QProcess> process_;
};

// The main window's window: modal over `parent`; only one at a time.
// Picking a language posts kMsgLanguage to `parent`.
void OpenSettings(tk::WindowImplBase* parent, int languageIndex,
                  std::vector<app::UpdateEntry> entries, const std::string& updateTimePath);

// The settings window while it is open, else nullptr.
CSetWnd* OpenSettingsWindowNow();

}  // namespace m640::ui
