/*
 * Fills and reads the light panel's controls for one device page. Each display path pushes a
 * record into the controls, and each read path builds a record back from them; a control absent
 * from the layout is skipped or gives a fallback value. Which sections are enabled or visible is
 * decided by lighting::RulesFor from the device kind and the selected effect, and is applied again
 * whenever either changes. DoInit must build the layout before anything else has an effect, and
 * InitEffects must fill the effect list before an effect can be selected. The music colours keep
 * their last record as well, because the controls show only one of its two colours at a time.
 */
#include "ui/light_panel.h"

#include <QListView>
#include <QStandardItemModel>

#include <algorithm>

#include "ui/audio_record.h"
#include "ui/color_palette.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

using lighting::LightPanelRules;
using profiles::AudioLightRecord;
using profiles::LightInfoRecord;

namespace {

constexpr int kEffectRowHeight = 30;
constexpr int kAudioModeSectionsOff = 3;  // its rings take their colours from the music

// Packs the channels with full opacity: 255, 128, 0 gives 0xFFFF8000.
uint32_t Argb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// The cast keeps only the low byte, so alpha and higher channels drop out: 0xFFFF8000 shifted by
// 16 is 0xFFFF, which becomes 255.
uint8_t Red(uint32_t c) {
    return uint8_t(c >> 16);
}
uint8_t Green(uint32_t c) {
    return uint8_t(c >> 8);
}
uint8_t Blue(uint32_t c) {
    return uint8_t(c);
}

// An index outside the list clears the selection instead of reaching the combo, so a stored value
// of 7 with five entries shows nothing selected.
void Select(tk::CComboUI* combo, int index) {
    if (combo != nullptr) {
        combo->SelectItem(index >= 0 && index < combo->GetCount() ? index : -1);
    }
}

void SelectOption(tk::IOption* option, bool on) {
    if (option != nullptr) {
        option->Selected(on);
    }
}

void SetSwatch(tk::Control* swatch, uint32_t argb) {
    if (swatch != nullptr) {
        swatch->SetBkColor(QColor::fromRgba(argb));
    }
}

// A missing swatch or one without a valid colour gives 0. A real colour has its alpha forced to
// 0xFF, so black reads as 0xFF000000 and stays distinct from that 0.
uint32_t SwatchColour(const tk::Control* swatch) {
    return swatch != nullptr && swatch->GetBkColor().isValid()
               ? swatch->GetBkColor().rgba() | 0xFF000000u
               : 0;
}

}  // namespace

CLightControlUI::CLightControlUI() : tk::CContainerUI(Kind::kVertical) {}

// The pointer leaves as void*, so the caller must cast it back to exactly CLightControlUI*; a cast
// to a base class would skip any pointer adjustment.
void* CLightControlUI::GetInterface(const QString& name) {
    return name == QLatin1String("LightControl") ? this : tk::CContainerUI::GetInterface(name);
}

void CLightControlUI::DoInit() {
    // A repeated call, or a panel that already has children, must not build the layout again:
    // SetupControls would then find controls among duplicate names.
    if (built_ || GetCount() > 0) {
        return;
    }
    built_ = true;
    tk::CDialogBuilder builder;
    builder.Create(
        QStringLiteral("XML\\CustomControlXML\\LightControl.xml"),
        [](const QString& tag) -> tk::Control* {
            // The panel's own two tags are created here, whatever their letter case; for other
            // tags the callback returns null.
            if (tag.compare(QLatin1String("ColorPalette"), Qt::CaseInsensitive) == 0) {
                return new CColorPaletteUI();
            }
            if (tag.compare(QLatin1String("AudioRecord"), Qt::CaseInsensitive) == 0) {
                return new CAudioRecordUI();
            }
            return nullptr;
        },
        this);
    // The controls exist only after Create has run, so the lookup by name has to follow it.
    SetupControls();
}

template <class T>
T* CLightControlUI::Find(const char* name) const {
    // The result is null both when no control has the name and when the control is of another
    // type, which is why the members are tested before use.
    return dynamic_cast<T*>(
        tk::PaintManager::FindSubControlByName(this, QString::fromLatin1(name)));
}

tk::Control* CLightControlUI::Section(const char* name) const {
    return Find<tk::Control>(name);
}

// Meant to run once per built layout, as DoInit does: a second run would connect the effect list
// again and append the group suffix a second time.
void CLightControlUI::SetupControls() {
    modeCombo_ = Find<tk::CComboUI>("light_combo_modeSelect");
    lightSlider_ = Find<tk::CSliderUI>("deng_light_slider");
    speedSlider_ = Find<tk::CSliderUI>("deng_speed_slider");
    fxFirst_ = Find<tk::CCheckBoxUI>("deng_FXL_check");
    fxSecond_ = Find<tk::CCheckBoxUI>("deng_FXR_check");
    multiColour_ = Find<tk::CCheckBoxUI>("deng_7color_check");
    // The order red, green, blue matters: ReadColourEdit uses the Channel value as the index, and
    // ShowColour fills the three by position.
    edits_ = {Find<tk::CEditUI>("deng_edit_R"), Find<tk::CEditUI>("deng_edit_G"),
              Find<tk::CEditUI>("deng_edit_B")};
    palette_ = Find<CColorPaletteUI>("deng_Color_Pallet");
    swatch_ = Find<tk::Control>("deng_colordp_btn");
    zzccCombo_ = Find<tk::CComboUI>("light_combo_ZZCCmodeSelect");
    customCombo_ = Find<tk::CComboUI>("light_combo_custommodeSelect");
    sameButton_ = Find<tk::Control>("deng_same_mode");
    colourTabs_ = Find<tk::CTabLayoutUI>("light_color_tablayout");
    audioCombo_ = Find<tk::CComboUI>("light_combo_audiomodeSelect");
    audioMulti_ = Find<tk::CCheckBoxUI>("deng_7audiocolor_check");
    audioBk_ = Find<tk::CCheckBoxUI>("audio_BkColor_check");
    audioFg_ = Find<tk::CCheckBoxUI>("audio_FgColor_check");
    audioEdits_ = {Find<tk::CEditUI>("deng_audioedit_R"), Find<tk::CEditUI>("deng_audioedit_G"),
                   Find<tk::CEditUI>("deng_audioedit_B")};
    audioPalette_ = Find<CColorPaletteUI>("deng_audioColor_Pallet");
    audioSwatch_ = Find<tk::Control>("deng_audiocolordp_btn");
    // A click on a swatch opens the colour window.
    for (tk::Control* swatch : {swatch_, audioSwatch_}) {
        if (swatch != nullptr) {
            swatch->GetWidget()->setCursor(Qt::PointingHandCursor);
        }
    }

    // Option groups span the whole window and every device page carries a
    // panel: each panel's pairs get groups of their own, so that showing one
    // device's direction does not clear another's.
    const QString own = QString::number(quintptr(this), 16);
    // The suffix is this panel's address in hex. Both boxes of a pair get the same one, so they
    // still exclude each other; a box without a group stays without.
    for (tk::CCheckBoxUI* c : {fxFirst_, fxSecond_, audioBk_, audioFg_}) {
        if (c != nullptr && !c->GetGroup().isEmpty()) {
            c->SetGroup(c->GetGroup() + QLatin1Char('_') + own);
        }
    }
    if (modeCombo_ != nullptr) {
        // The rule follows every selection, the user's included, so the
        // sections are right before the main window has acted on it.
        QObject::connect(modeCombo_, &QComboBox::currentIndexChanged, modeCombo_,
                         [this](int index) { ApplyRules(index); });
    }
    for (auto* edit :
         {edits_[0], edits_[1], edits_[2], audioEdits_[0], audioEdits_[1], audioEdits_[2]}) {
        if (edit != nullptr) {
            edit->SetMaxChar(4);
        }
    }
    // Until a profile is shown the colour reads as black everywhere rather
    // than as empty edits beside the layout's swatch colour.
    ShowColour(0, 0, 0);
    // The closing ApplyRules is needed because no selection change has been signalled yet, so the
    // sections would otherwise keep the layout's own state.
    ShowAudioColour(0, 0, 0);
    ApplyRules(GetModeSelect());
}

// Replaces the effect list and leaves nothing selected, so the caller has to select an effect
// afterwards. The position in names is the effect's index, so hidden effects keep their row and
// the numbering does not shift.
void CLightControlUI::InitEffects(const std::vector<std::string>& names,
                                  const std::vector<bool>& visible, int maxBrightness,
                                  int maxSpeed) {
    if (modeCombo_ != nullptr) {
        // Clearing and refilling would move the current index and run ApplyRules on a half-filled
        // list. The rules are applied once at the end instead.
        const QSignalBlocker quiet(modeCombo_);
        modeCombo_->RemoveAll();
        for (const std::string& name : names) {
            modeCombo_->AddPlainItem(QString::fromStdString(name));
        }
        auto* model = qobject_cast<QStandardItemModel*>(modeCombo_->model());
        auto* view = qobject_cast<QListView*>(modeCombo_->view());
        for (int i = 0; i < modeCombo_->GetCount(); ++i) {
            // Effects beyond the end of visible count as hidden: with five names and three flags,
            // rows 3 and 4 are hidden.
            const bool shown = size_t(i) < visible.size() && visible[size_t(i)];
            if (model != nullptr) {
                if (QStandardItem* item = model->item(i)) {
                    item->setSizeHint(QSize(0, kEffectRowHeight));
                    // A hidden effect cannot be reached with the keys or the
                    // wheel either; the device may still report it.
                    if (!shown) {
                        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
                    }
                }
            }
            if (view != nullptr) {
                view->setRowHidden(i, !shown);
            }
        }
        modeCombo_->SelectItem(-1);
    }
    for (tk::CSliderUI* s : {lightSlider_, speedSlider_}) {
        if (s != nullptr) {
            // A negative maximum becomes 0, which leaves the slider a valid range with a single
            // position.
            s->SetRange(0, std::max(0, s == lightSlider_ ? maxBrightness : maxSpeed));
        }
    }
    ApplyRules(GetModeSelect());
}

void CLightControlUI::SetDeviceKind(int kind) {
    kind_ = kind;
    ApplyRules(GetModeSelect());
}

void CLightControlUI::SetSameEffectAllowed(bool allowed) {
    sameAllowed_ = allowed;
    ApplyRules(GetModeSelect());
}

void CLightControlUI::SetSectionEnabled(tk::Control* c, bool on) {
    if (c != nullptr) {
        c->SetEnabled(on);
    }
}

// Applies the whole rule set each time instead of the differences, so it can be called repeatedly
// and in any order with the setters. An effect of -1, meaning none selected, is passed on to
// RulesFor as it is.
void CLightControlUI::ApplyRules(int effect) {
    const LightPanelRules r = lighting::RulesFor(kind_, effect);
    SetSectionEnabled(Section("lighteffect_layout"), r.effectSection);
    SetSectionEnabled(multiColour_, r.multiColor);
    SetSectionEnabled(Section("deng_color_layout"), r.colour);
    SetSectionEnabled(Section("colorpallet_layout"), r.palette);
    SetSectionEnabled(Section("deng_light_layout"), r.brightness);
    SetSectionEnabled(Section("deng_speed_layout"), r.speed);
    SetSectionEnabled(Section("deng_fx_layout"), r.direction);
    // Both conditions must hold: the permission given through SetSameEffectAllowed and the rule
    // for the current effect.
    if (sameButton_ != nullptr) {
        sameButton_->SetVisible(sameAllowed_ && r.sameEffect);
    }
    // A mouse effect that takes no colour (rainbow, the cycles, off, a custom
    // effect) shows no colour button, rather than one that offers nothing.
    if (swatch_ != nullptr) {
        const bool mouse = kind_ == static_cast<int>(lighting::LightPanelKind::kMouse);
        swatch_->SetVisible(!mouse || r.colour);
    }
    // Visibility is separate from the enabling above: the speed section can be shown but disabled.
    if (tk::Control* speed = Section("deng_speed_layout")) {
        speed->SetVisible(r.speedShown);
    }
    SetSectionEnabled(Section("light_color_layout"), r.colourLayout);
    // The keyboard's own rows exist only on its page; on the others they
    // stay hidden whatever the layout says.
    const bool keyboard = kind_ == static_cast<int>(lighting::LightPanelKind::kKeyboard);
    const struct {
        const char* name;
        bool shown;
    } rows[] = {
        {"lightcustom_layout", keyboard && r.customShown},
        {"light_combo_ZZCCmodeSelectLayout", keyboard && r.zzccShown},
        {"light_combo_AudiomodeSelectLayout", keyboard && r.audioShown},
    };
    for (const auto& row : rows) {
        if (tk::Control* c = Section(row.name)) {
            c->SetVisible(row.shown);
        }
    }
    if (colourTabs_ != nullptr) {
        colourTabs_->SelectItem(r.colourTab);
    }
    // The two direction boxes are shared by the effects, so their captions change with the effect
    // while their meaning in fx, 1 for the first and 0 for the second, does not.
    if (fxFirst_ != nullptr) {
        fxFirst_->SetText(QString::fromLatin1(r.directionFirst));
    }
    if (fxSecond_ != nullptr) {
        fxSecond_->SetText(QString::fromLatin1(r.directionSecond));
    }
}

void CLightControlUI::SelectEffect(int index) {
    Select(modeCombo_, index);
    // Selecting the index that is already current emits no change signal, so the rules are applied
    // here explicitly as well.
    ApplyRules(GetModeSelect());
}

void CLightControlUI::ShowEditValue(tk::CEditUI* edit, int value) {
    const QString text = QString::number(value);
    // Matching text is left alone, so an edit in use is not disturbed; "007" does differ from "7"
    // and is replaced. Signals are blocked so that showing a value is not taken for typing.
    if (edit != nullptr && edit->GetText() != text) {
        const QSignalBlocker quiet(edit);
        edit->SetText(text);
    }
}

void CLightControlUI::ShowColour(uint8_t r, uint8_t g, uint8_t b) {
    ShowEditValue(edits_[0], r);
    ShowEditValue(edits_[1], g);
    ShowEditValue(edits_[2], b);
    if (palette_ != nullptr) {
        palette_->SetSelectColor(Argb(r, g, b));
    }
    SetSwatch(swatch_, Argb(r, g, b));
}

void CLightControlUI::ShowLightInfo(const LightInfoRecord& info) {
    // The index comes from the device record, and one outside the list leaves no effect selected.
    // The rules for the effect are in place before the values are filled in.
    SelectEffect(info.selectItem);
    if (lightSlider_ != nullptr) {
        lightSlider_->SetValue(info.light);
    }
    if (speedSlider_ != nullptr) {
        speedSlider_->SetValue(info.speed);
    }
    ShowColour(info.red, info.green, info.blue);
    SelectOption(multiColour_, info.multiColor != 0);
    Select(zzccCombo_, info.zzccLedMode);
    Select(customCombo_, info.customGroup);
    // A nonzero fx means the first direction, matching GetFx, which returns 1 for it.
    SelectOption(fxFirst_, info.fx != 0);
    SelectOption(fxSecond_, info.fx == 0);
}

void CLightControlUI::SetCustomNames(const std::vector<std::string>& names) {
    if (customCombo_ == nullptr) {
        return;
    }
    // The selection is kept by position, not by name. If entry 4 was selected and the new list has
    // three names, nothing is selected afterwards.
    const int current = customCombo_->GetCurSel();
    const QSignalBlocker quiet(customCombo_);
    customCombo_->RemoveAll();
    for (const std::string& name : names) {
        customCombo_->AddPlainItem(QString::fromStdString(name));
    }
    Select(customCombo_, current);
}

int CLightControlUI::GetModeSelect() const {
    return modeCombo_ != nullptr ? modeCombo_->GetCurSel() : -1;
}

int CLightControlUI::GetLight() const {
    return lightSlider_ != nullptr ? lightSlider_->GetValue() : 0;
}

int CLightControlUI::GetSpeed() const {
    return speedSlider_ != nullptr ? speedSlider_->GetValue() : 0;
}

int CLightControlUI::GetFx() const {
    return fxFirst_ != nullptr && fxFirst_->IsSelected() ? 1 : 0;
}

bool CLightControlUI::GetMultiColor() const {
    return multiColour_ != nullptr && multiColour_->IsSelected();
}

uint8_t CLightControlUI::ReadEdit(tk::CEditUI* edit) {
    if (edit == nullptr) {
        return 0;
    }
    // The parser decides both the value and whether the text must be corrected. The correction is
    // written with signals blocked, so it does not start another round of edit handling.
    const lighting::ColourEditValue v = lighting::ParseColourEdit(edit->GetText().toStdString());
    if (v.rewrite) {
        const QSignalBlocker quiet(edit);
        edit->SetText(QString::fromStdString(v.shown));
    }
    return v.value;
}

uint8_t CLightControlUI::ReadColourEdit(Channel channel) {
    return ReadEdit(edits_[static_cast<size_t>(channel)]);
}

// The number becomes part of the control's name, so 3 looks up "color_option_3". A number without
// such a control gives 0.
uint32_t CLightControlUI::GetColorOption(int n) const {
    const QByteArray name = "color_option_" + QByteArray::number(n);
    return SwatchColour(Find<tk::Control>(name.constData()));
}

uint32_t CLightControlUI::GetPalletColor() const {
    return palette_ != nullptr ? palette_->GetSelectColor() : 0;
}

uint32_t CLightControlUI::GetSwatchColor() const {
    return SwatchColour(swatch_);
}

uint32_t CLightControlUI::GetAudioSwatchColor() const {
    return SwatchColour(audioSwatch_);
}

int CLightControlUI::GetZZCCMode() const {
    return zzccCombo_ != nullptr ? zzccCombo_->GetCurSel() : -1;
}

int CLightControlUI::GetCustomMode() const {
    return customCombo_ != nullptr ? customCombo_->GetCurSel() : -1;
}

// Starts from base so that whatever the panel does not supply survives. customGroup is among those
// fields: it is not read here, and GetCustomMode gives the list's selection.
LightInfoRecord CLightControlUI::ReadLightInfo(LightInfoRecord base) {
    // With nothing selected the index is -1, which would be stored as 255 in the byte; the effect
    // from base is kept instead.
    if (const int mode = GetModeSelect(); mode >= 0) {
        base.selectItem = uint8_t(mode);
    }
    // The clamp comes before the narrowing, since 256 would otherwise wrap to 0.
    base.light = uint8_t(std::clamp(GetLight(), 0, 255));
    base.speed = uint8_t(std::clamp(GetSpeed(), 0, 255));
    base.fx = uint8_t(GetFx());
    base.multiColor = GetMultiColor() ? 1 : 0;
    base.red = GetColorR();
    base.green = GetColorG();
    base.blue = GetColorB();
    if (const int zzcc = GetZZCCMode(); zzcc >= 0) {
        base.zzccLedMode = uint8_t(zzcc);
    }
    return base;
}

// ---- music colours ----

int CLightControlUI::GetAudioMode() const {
    return audioCombo_ != nullptr ? audioCombo_->GetCurSel() : -1;
}

uint8_t CLightControlUI::ReadAudioColourEdit(Channel channel) {
    return ReadEdit(audioEdits_[static_cast<size_t>(channel)]);
}

uint32_t CLightControlUI::GetAudioColorOption(int n) const {
    const QByteArray name = "audiocolor_option_" + QByteArray::number(n);
    return SwatchColour(Find<tk::Control>(name.constData()));
}

uint32_t CLightControlUI::GetAudioPalletColor() const {
    return audioPalette_ != nullptr ? audioPalette_->GetSelectColor() : 0;
}

// Reports whether the box can be used, which ApplyRules decides from the effect; GetMultiColor
// reports whether it is ticked.
bool CLightControlUI::IsMultiColorOffered() const {
    return multiColour_ != nullptr && multiColour_->IsEnabled();
}

bool CLightControlUI::IsAudioMultiColorOffered() const {
    return audioMulti_ != nullptr && audioMulti_->IsEnabled();
}

bool CLightControlUI::GetAudioMultiColor() const {
    return audioMulti_ != nullptr && audioMulti_->IsSelected();
}

// Changes only the box. The stored record follows at the next ReadAudioLightInfo, provided the box
// is enabled then.
void CLightControlUI::SetAudioMultiColor(bool on) {
    if (audioMulti_ != nullptr) {
        audioMulti_->Selected(on);
    }
}

void CLightControlUI::ShowAudioColour(uint8_t r, uint8_t g, uint8_t b) {
    ShowEditValue(audioEdits_[0], r);
    ShowEditValue(audioEdits_[1], g);
    ShowEditValue(audioEdits_[2], b);
    if (audioPalette_ != nullptr) {
        audioPalette_->SetSelectColor(Argb(r, g, b));
    }
    SetSwatch(audioSwatch_, Argb(r, g, b));
}

void CLightControlUI::ShowAudioSections(int mode) {
    const bool on = mode != kAudioModeSectionsOff;
    SetSectionEnabled(Section("light_audiocolor_layout"), on);
    SetSectionEnabled(Section("audiocolorpallet_layout"), on);
}

void CLightControlUI::ShowAudioLightInfo(const AudioLightRecord& info) {
    // The whole record is kept because the edits and swatch show either the foreground or the
    // background; ReadAudioLightInfo takes the other one from here.
    audio_ = info;
    Select(audioCombo_, info.audioMode);
    const bool foreground = info.colorTypeFlags != 0;
    SelectOption(audioBk_, !foreground);
    SelectOption(audioFg_, foreground);
    // Only the bars can take the colour wheel; the background is one colour.
    if (audioMulti_ != nullptr) {
        audioMulti_->SetEnabled(foreground);
        audioMulti_->Selected(foreground && info.sevenColorFlags != 0);
    }
    if (foreground) {
        ShowAudioColour(info.fgRed, info.fgGreen, info.fgBlue);
    } else {
        ShowAudioColour(info.bkRed, info.bkGreen, info.bkBlue);
    }
    ShowAudioSections(info.audioMode);
}

// Merges the controls into the last record shown or read and stores the result, so successive
// calls build on each other. Pass takeColour as false while the swatch still shows the other
// kind's colour, for instance just after a switch from foreground to background, or that colour
// would overwrite the newly chosen one.
AudioLightRecord CLightControlUI::ReadAudioLightInfo(bool takeColour) {
    AudioLightRecord r = audio_;
    if (const int mode = GetAudioMode(); mode >= 0) {
        r.audioMode = uint8_t(mode);
    }
    // While the background is shown the box is disabled and cleared. Its state is then ignored, so
    // a stored sevenColorFlags of 1 survives a visit to the background.
    if (audioMulti_ != nullptr && audioMulti_->IsEnabled()) {
        r.sevenColorFlags = audioMulti_->IsSelected() ? 1 : 0;
    }
    if (audioFg_ != nullptr && audioBk_ != nullptr) {
        r.colorTypeFlags = audioFg_->IsSelected() ? 1 : 0;
    }
    if (takeColour) {
        // The swatch is the source here, not the edits, so a typed number counts only once it has
        // been copied to the swatch. A missing swatch gives 0 and is stored as black.
        const uint32_t c = SwatchColour(audioSwatch_);
        // The flag was updated just above, so the colour goes to the kind now selected, and the
        // other kind's three bytes stay as stored.
        if (r.colorTypeFlags != 0) {
            r.fgRed = Red(c), r.fgGreen = Green(c), r.fgBlue = Blue(c);
        } else {
            r.bkRed = Red(c), r.bkGreen = Green(c), r.bkBlue = Blue(c);
        }
    }
    audio_ = r;
    ShowAudioSections(r.audioMode);
    return r;
}

}  // namespace m640::ui
