// The fire-key panel of the mouse's keys tab ("ShootControlItem"): the four
// gun presets, thirty shots each, edited one shot at a time, with a plot of
// the pointer path the preset pulls. Every edit is written to the preset's
// file at once; the mouse gets the presets when the user saves them to it.
// The main window routes the panel's notifications to these operations.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "shoot/shoot_preset.h"
#include "ui/toolkit/controls.h"

namespace m640::ui {

// The pointer path of one preset: where each shot leaves the aim, from the
// first shot at the cross to the last, the selected shot marked.
class CRecoilPlotUI : public tk::ControlWidget<QWidget> {
  public:
    explicit CRecoilPlotUI(QWidget* parent = nullptr);
    QString GetClass() const override { return QStringLiteral("RecoilPlot"); }
    void SetPreset(const shoot::Preset& preset);
    void SetSelectedShot(int s);
    const shoot::Preset& GetPreset() const { return preset_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    shoot::Preset preset_{};
    int selected_ = -1;
};

class CShootControlUI : public tk::CContainerUI {
  public:
    static constexpr int kPresetCount = shoot::kPresetCount;
    static constexpr int kShotCount = shoot::kShotCount;

    CShootControlUI();
    QString GetClass() const override { return QStringLiteral("ShootControl"); }
    void* GetInterface(const QString& name) override;
    // Builds "XML\CustomControlXML\ShootControl.xml" into the panel.
    void DoInit() override;

    void SetShootFolder(const std::string& folder);
    void SetDefaultFolder(const std::string& folder);
    // Finds the controls and replaces each preset file that is missing or
    // broken with its default.
    void SetupShootControls();
    // Folders, controls, preset 0 and shot 0, in the order the page needs.
    void Start(const std::string& shootFolder, const std::string& defaultFolder);
    bool IsStarted() const { return store_.has_value(); }

    void SelectPreset(int n);
    void SelectShot(int s);
    void PreviousShot() { SelectShot(shotIndex_ - 1); }
    void NextShot() { SelectShot(shotIndex_ + 1); }
    // Shows shot `shotIndex` of preset `presetIndex` from its file.
    void ShowShot();
    // Writes the shot as the controls show it into the preset file; the
    // edits show what was taken (distances and delay held to what the mouse
    // plays). False when the file could not be written.
    bool SaveShot();
    bool ResetPreset(int n);
    shoot::PresetStore::ImportResult ImportPreset(const std::string& path);
    bool ExportPreset(const std::string& path);
    // The texts of the two direction checks from their states.
    void UpdateDirectionTexts();

    int GetPresetIndex() const { return presetIndex_; }
    int GetShotIndex() const { return shotIndex_; }
    // The preset files; only once started.
    const shoot::PresetStore* Store() const { return store_ ? &*store_ : nullptr; }

  private:
    template <class T>
    T* Find(const QString& name) const;
    shoot::Shot ReadControls();
    void ShowPlot(int n);

    bool built_ = false;
    int presetIndex_ = 0;
    int shotIndex_ = -1;
    std::string shootFolder_;
    std::string defaultFolder_;
    std::optional<shoot::PresetStore> store_;

    std::array<tk::COptionUI*, kPresetCount> presetOptions_{};
    std::array<tk::COptionUI*, kShotCount> shotOptions_{};
    std::array<CRecoilPlotUI*, kPresetCount> plots_{};
    tk::CTabLayoutUI* plotSwitch_ = nullptr;
    tk::Control* shotNumber_ = nullptr;
    tk::CCheckBoxUI* xCheck_ = nullptr;
    tk::CCheckBoxUI* yCheck_ = nullptr;
    tk::CEditUI* xEdit_ = nullptr;
    tk::CEditUI* yEdit_ = nullptr;
    tk::CEditUI* delayEdit_ = nullptr;
};

}  // namespace m640::ui
