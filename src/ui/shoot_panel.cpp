/*
 * Draws a preset's recoil path and runs the panel that edits it. Controls are looked up by name
 * once the XML is built, then the store is created over the two folders. Selecting a shot loads it
 * from the preset's file into the controls; saving goes the other way, from the controls to the
 * file and then back from the file to the plot. The current preset and shot index are shared by
 * these operations, so a preset has to be selected before the shot is shown. Controls the XML
 * lacks stay null and are skipped.
 */
#include "ui/shoot_panel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "macros/macro_event.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

// ---- the plot ----

CRecoilPlotUI::CRecoilPlotUI(QWidget* parent) : ControlWidget(parent) {
    setMinimumSize(60, 60);
}

// The plot keeps its own copy, so a later change to the file shows only after the preset is handed
// over again. The path itself is worked out in paintEvent.
void CRecoilPlotUI::SetPreset(const shoot::Preset& preset) {
    preset_ = preset;
    update();
}

void CRecoilPlotUI::SetSelectedShot(int s) {
    selected_ = s;
    update();
}

void CRecoilPlotUI::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(0x3a, 0x3e, 0x47), 1));
    p.setBrush(QColor(0x17, 0x19, 0x1d));
    p.drawRoundedRect(area, 4, 4);

    const auto path = shoot::RecoilPath(preset_);
    // The bounds start at 0, so the aim's start at (0, 0) stays in view even when the whole path
    // lies to one side of it.
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const auto& [x, y] : path) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // One scale for both directions, so the pull looks as steep as it is;
    // a small pattern is not blown up past four pixels a pixel.
    const QRectF inner = area.adjusted(12, 12, -12, -12);
    // At least 1, since an empty or perfectly straight path has a span of 0 and would divide by
    // zero. With an inner area of 175 by 175 and a path 100 wide and 200 high, the scale is
    // min(1.75, 0.875, 4) = 0.875.
    const double spanX = std::max(1, maxX - minX);
    const double spanY = std::max(1, maxY - minY);
    const double scale = std::min({inner.width() / spanX, inner.height() / spanY, 4.0});
    const QPointF centre = inner.center();
    // The middle of the path's bounds, not the aim's start, lands on the centre of the plot.
    // Dividing by 2.0 keeps the half pixel of an odd sum.
    const QPointF middle((minX + maxX) / 2.0, (minY + maxY) / 2.0);
    auto at = [&](int x, int y) {
        return centre + QPointF((x - middle.x()) * scale, (y - middle.y()) * scale);
    };

    // The aim's start: a cross.
    const QPointF start = at(0, 0);
    p.setPen(QPen(QColor(0x6b, 0x70, 0x7a), 1));
    p.drawLine(start - QPointF(6, 0), start + QPointF(6, 0));
    p.drawLine(start - QPointF(0, 6), start + QPointF(0, 6));

    QPainterPath line;
    line.moveTo(start);
    // Point 0 is taken as the start, which moveTo has already placed.
    for (size_t i = 1; i < path.size(); ++i) {
        line.lineTo(at(path[i].first, path[i].second));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xe8, 0x44, 0x3a, 200), 1.5));
    p.drawPath(line);
    p.setPen(Qt::NoPen);
    for (size_t i = 1; i < path.size(); ++i) {
        // Point i is where shot i - 1 ends, so shot 0 marks point 1. A selection of -1 would match
        // only point 0, which the loop skips, and so marks nothing.
        const bool chosen = static_cast<int>(i) - 1 == selected_;
        p.setBrush(chosen ? QColor(Qt::white) : QColor(0xf0, 0x8a, 0x82));
        p.drawEllipse(at(path[i].first, path[i].second), chosen ? 3.5 : 1.8, chosen ? 3.5 : 1.8);
    }
}

// ---- the panel ----

namespace {

// Selects option n (held to the row) and no other, without notifications;
// returns the n taken.
template <size_t N>
int SelectOnly(const std::array<tk::COptionUI*, N>& options, int n) {
    // Stepping past either end stays on the last valid option: with thirty shots, -1 becomes 0 and
    // 30 becomes 29. PreviousShot and NextShot rely on this.
    n = std::clamp(n, 0, static_cast<int>(N) - 1);
    for (size_t i = 0; i < N; ++i) {
        if (options[i] != nullptr) {
            options[i]->Selected(static_cast<int>(i) == n);
        }
    }
    return n;
}

// Distances go through the same parser as delays and are then cut to their own upper limit.
int ParseDistance(const QString& text) {
    return std::min<int>(macros::DelayFromText(text.toStdString()), shoot::kMaxDistance);
}

}  // namespace

CShootControlUI::CShootControlUI() : tk::CContainerUI(Kind::kHorizontal) {}

// The pointer leaves as void*, so the caller has to cast it back to exactly CShootControlUI*.
void* CShootControlUI::GetInterface(const QString& name) {
    return name == QLatin1String("ShootControl") ? this : tk::CContainerUI::GetInterface(name);
}

void CShootControlUI::DoInit() {
    if (built_ || GetCount() > 0) {
        return;
    }
    // Set before the build, so a DoInit call arriving while Create runs returns at once instead of
    // building twice.
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(
        QStringLiteral("XML\\CustomControlXML\\ShootControl.xml"),
        [](const QString& tag) -> tk::Control* {
            if (tag.compare(QLatin1String("RecoilPlot"), Qt::CaseInsensitive) == 0) {
                return new CRecoilPlotUI();
            }
            return nullptr;
        },
        this);
}

template <class T>
T* CShootControlUI::Find(const QString& name) const {
    // A control of another type gives nullptr, just like a missing one, so callers need a single
    // check.
    return dynamic_cast<T*>(tk::PaintManager::FindSubControlByName(this, name));
}

// Only remembered here; the store takes both folders when SetupShootControls creates it.
void CShootControlUI::SetShootFolder(const std::string& folder) {
    shootFolder_ = folder;
}

void CShootControlUI::SetDefaultFolder(const std::string& folder) {
    defaultFolder_ = folder;
}

// Needs the folders set and the controls built by DoInit. The stored pointers are borrowed from
// the panel's control tree.
void CShootControlUI::SetupShootControls() {
    for (int n = 0; n < kPresetCount; ++n) {
        presetOptions_[n] = Find<tk::COptionUI>(QStringLiteral("shoot_gun_op_%1").arg(n));
        plots_[n] = Find<CRecoilPlotUI>(QStringLiteral("shoot_plot_%1").arg(n));
    }
    for (int s = 0; s < kShotCount; ++s) {
        shotOptions_[s] = Find<tk::COptionUI>(QStringLiteral("bullet_op_%1").arg(s));
    }
    plotSwitch_ = Find<tk::CTabLayoutUI>(QStringLiteral("shoot_image_display_switch"));
    shotNumber_ = Find<tk::Control>(QStringLiteral("bullet_select_index"));
    xCheck_ = Find<tk::CCheckBoxUI>(QStringLiteral("bullet_x_check"));
    yCheck_ = Find<tk::CCheckBoxUI>(QStringLiteral("bullet_y_check"));
    xEdit_ = Find<tk::CEditUI>(QStringLiteral("bullet_x_eidt"));
    yEdit_ = Find<tk::CEditUI>(QStringLiteral("bullet_y_eidt"));
    delayEdit_ = Find<tk::CEditUI>(QStringLiteral("bullet_delay_eidt"));

    // A repeated call replaces the store with one over the current folders. EnsurePresets comes
    // before the plots because they load from the preset files.
    store_.emplace(shootFolder_, defaultFolder_);
    store_->EnsurePresets();
    for (int n = 0; n < kPresetCount; ++n) {
        ShowPlot(n);
    }
}

// The order matters: the store is created from the folders, the selections need the store and the
// found controls, and SelectShot reads the preset chosen just before it.
void CShootControlUI::Start(const std::string& shootFolder, const std::string& defaultFolder) {
    SetShootFolder(shootFolder);
    SetDefaultFolder(defaultFolder);
    SetupShootControls();
    SelectPreset(0);
    SelectShot(0);
}

// Reloads from the store, so the plot shows what was kept rather than what the edits say. Only the
// current preset's plot marks a shot.
void CShootControlUI::ShowPlot(int n) {
    if (store_ && plots_[n] != nullptr) {
        plots_[n]->SetPreset(store_->LoadPreset(n));
        plots_[n]->SetSelectedShot(n == presetIndex_ ? shotIndex_ : -1);
    }
}

// Moves the tab and the shot mark but leaves the edits alone; SelectShot or ShowShot fills them
// for the new preset.
void CShootControlUI::SelectPreset(int n) {
    presetIndex_ = SelectOnly(presetOptions_, n);
    if (plotSwitch_ != nullptr) {
        plotSwitch_->SelectItem(presetIndex_);
    }
    for (int p = 0; p < kPresetCount; ++p) {
        if (plots_[p] != nullptr) {
            plots_[p]->SetSelectedShot(p == presetIndex_ ? shotIndex_ : -1);
        }
    }
}

void CShootControlUI::SelectShot(int s) {
    shotIndex_ = SelectOnly(shotOptions_, s);
    if (shotNumber_ != nullptr) {
        // Shots count from 0 inside and from 1 on screen: index 29 shows as 30.
        shotNumber_->SetText(QString::number(shotIndex_ + 1));
    }
    ShowShot();
}

// A checked box means left or up, the same reading ReadControls uses. Call this after the check
// states change.
void CShootControlUI::UpdateDirectionTexts() {
    if (xCheck_ != nullptr) {
        xCheck_->SetText(xCheck_->IsSelected() ? QStringLiteral("mouse_move_to_left_text")
                                               : QStringLiteral("mouse_move_to_right_text"));
    }
    if (yCheck_ != nullptr) {
        yCheck_->SetText(yCheck_->IsSelected() ? QStringLiteral("mouse_move_to_up_text")
                                               : QStringLiteral("mouse_move_to_down_text"));
    }
}

// Does nothing before the store exists or while the shot index is still -1. Otherwise the file's
// values overwrite whatever stands unsaved in the edits.
void CShootControlUI::ShowShot() {
    if (!store_ || shotIndex_ < 0) {
        return;
    }
    const shoot::Preset preset = store_->LoadPreset(presetIndex_);
    const shoot::Shot& shot = preset[static_cast<size_t>(shotIndex_)];
    if (xCheck_ != nullptr) {
        xCheck_->Selected(shot.left);
    }
    if (yCheck_ != nullptr) {
        yCheck_->Selected(shot.up);
    }
    UpdateDirectionTexts();
    if (xEdit_ != nullptr) {
        xEdit_->SetText(QString::asprintf("%d", shot.x));
    }
    if (yEdit_ != nullptr) {
        yEdit_->SetText(QString::asprintf("%d", shot.y));
    }
    if (delayEdit_ != nullptr) {
        delayEdit_->SetText(QString::asprintf("%d", shot.delay));
    }
    if (plots_[presetIndex_] != nullptr) {
        plots_[presetIndex_]->SetPreset(preset);
        plots_[presetIndex_]->SetSelectedShot(shotIndex_);
    }
}

// Direction lives in the two flags, apart from the distances. A missing control reads as unchecked
// or 0.
shoot::Shot CShootControlUI::ReadControls() {
    shoot::Shot shot;
    shot.left = xCheck_ != nullptr && xCheck_->IsSelected();
    shot.up = yCheck_ != nullptr && yCheck_->IsSelected();
    shot.x = xEdit_ != nullptr ? ParseDistance(xEdit_->GetText()) : 0;
    shot.y = yEdit_ != nullptr ? ParseDistance(yEdit_->GetText()) : 0;
    shot.delay =
        delayEdit_ != nullptr ? macros::DelayFromText(delayEdit_->GetText().toStdString()) : 0;
    // The edits show what is kept: "300" is 255, "abc" 0.
    for (auto [edit, value] : {std::pair{xEdit_, shot.x}, std::pair{yEdit_, shot.y},
                               std::pair{delayEdit_, shot.delay}}) {
        // Compares the text itself, so an edit that already shows its value is not set again.
        if (edit != nullptr && edit->GetText() != QString::number(value)) {
            edit->SetText(QString::asprintf("%d", value));
        }
    }
    return shot;
}

bool CShootControlUI::SaveShot() {
    if (!store_ || shotIndex_ < 0) {
        return false;
    }
    // ReadControls runs before the write, so the edits are brought into range even when the write
    // then fails.
    const bool saved = store_->SaveShot(presetIndex_, shotIndex_, ReadControls());
    ShowPlot(presetIndex_);
    return saved;
}

// Any preset may be reset, not just the current one. The SelectShot call then refills the edits
// from the current preset, and turns a shot index of -1 into 0.
bool CShootControlUI::ResetPreset(int n) {
    if (!store_) {
        return false;
    }
    const int preset = std::clamp(n, 0, kPresetCount - 1);
    const bool done = store_->Reset(preset);
    ShowPlot(preset);
    SelectShot(shotIndex_);
    return done;
}

// Imports into the current preset and reloads plot and edits whatever the result, so both match
// the stored preset.
shoot::PresetStore::ImportResult CShootControlUI::ImportPreset(const std::string& path) {
    if (!store_) {
        return shoot::PresetStore::ImportResult::kUnreadable;
    }
    const auto result = store_->Import(presetIndex_, path);
    ShowPlot(presetIndex_);
    SelectShot(shotIndex_);
    return result;
}

bool CShootControlUI::ExportPreset(const std::string& path) {
    // Without a store, or with an empty path, the result is false and Export is not called.
    return store_ && !path.empty() && store_->Export(presetIndex_, path);
}

}  // namespace m640::ui
