/*
 * Runs the modal colour window. Input on the field, the sliders, the edits and the two rows of
 * colours comes in through Notify and ends in Choose, which stores colour_, shows it through
 * ShowColour, may keep it in a slot of the user's row and turns the colour cycle off. ShowColour
 * fills the controls but leaves colour_ alone, so a drag can be previewed before it is taken.
 * While controls are being filled showing_ is set, and Notify then passes their notices to the
 * base class. ShowColourDialog sets the window up, runs it and returns the result.
 */
#include "ui/color_select_wnd.h"

#include <QKeyEvent>

#include <algorithm>

#include "platform/app_paths.h"
#include "ui/color_palette.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"

namespace m640::ui {

namespace {

bool g_dialogOpen = false;

constexpr const char* kRainbowImage = "common/base1.png";
// In these arrays the index is the channel that Part and WithPart take: 0 red, 1 green, 2 blue.
constexpr std::array<const char*, 3> kEditNames = {"color_edit_r", "color_edit_g", "color_edit_b"};
constexpr std::array<const char*, 3> kSliderNames = {"R_light_slider", "G_light_slider",
                                                     "B_light_slider"};
constexpr std::array<const char*, 3> kLabelNames = {"R_light_label", "G_light_label",
                                                    "B_light_label"};
constexpr std::array<char, 3> kPartLetters = {'R', 'G', 'B'};

// The shift is 16, 8 or 0: channel 1 of 0xFF3366CC is 0x66, that is 102.
int Part(uint32_t argb, int channel) {
    return static_cast<int>((argb >> (16 - 8 * channel)) & 0xFFu);
}

// The value must lie in 0..255, as higher bits would run into the next channel; TakePart clamps
// before it calls. Putting 0 in channel 2 of 0xFF3366CC gives 0xFF336600.
uint32_t WithPart(uint32_t argb, int channel, int value) {
    const int shift = 16 - 8 * channel;
    return (argb & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift) | 0xFF000000u;
}

QColor Opaque(uint32_t argb) {
    return QColor::fromRgb(argb | 0xFF000000u);
}

int IndexIn(const QString& name, const char* prefix, int count) {
    return tk::ElementNumber(name, QLatin1String(prefix), count).value_or(-1);
}

}  // namespace

std::string ColourOptionsPath() {
    return platform::AppDataFolder() + profiles::kColourOptionsFile;
}

tk::Control* CColorSelectWnd::CreateControl(const QString& tag) {
    if (tag.compare(QLatin1String("ColorPalette"), Qt::CaseInsensitive) == 0) {
        return new CColorPaletteUI();
    }
    return nullptr;
}

void CColorSelectWnd::InitWindow() {
    palette_ = Find<CColorPaletteUI>(QStringLiteral("Pallet"));
    preview_ = FindControl(QStringLiteral("color_show_btn"));
    hexLabel_ = FindControl(QStringLiteral("color_hex_label"));
    rainbowOption_ = Find<tk::COptionUI>(QStringLiteral("7color"));
    for (int c = 0; c < 3; ++c) {
        edits_[c] = Find<tk::CEditUI>(QString::fromLatin1(kEditNames[c]));
        sliders_[c] = Find<tk::CSliderUI>(QString::fromLatin1(kSliderNames[c]));
        partLabels_[c] = FindControl(QString::fromLatin1(kLabelNames[c]));
        if (sliders_[c] != nullptr) {
            sliders_[c]->SetRange(0, 255);
        }
    }
    for (int n = 0; n < kItems; ++n) {
        presets_[n] = Find<tk::COptionUI>(QStringLiteral("color_option_%1").arg(n));
        collected_[n] = Find<tk::COptionUI>(QStringLiteral("collect_color_option_%1").arg(n));
        ShowSlot(n, std::nullopt);
    }
    ShowColour(colour_, From::kItem);
}

void CColorSelectWnd::SetOptionsFile(const std::string& path) {
    optionsFile_ = path;
    LoadColourOptions();
}

// filled_ says whether a slot holds a colour; the colour itself is kept as the control's
// background, from which a click and SaveColourOptions read it back.
void CColorSelectWnd::ShowSlot(int n, const std::optional<uint32_t>& colour) {
    filled_[n] = colour.has_value();
    if (collected_[n] == nullptr) {
        return;
    }
    collected_[n]->SetBkColor(colour ? Opaque(*colour) : QColor());
    collected_[n]->SetText(colour ? QString() : QStringLiteral("+"));
    collected_[n]->SetUserData(colour ? QStringLiteral("1") : QString());
}

void CColorSelectWnd::LoadColourOptions() {
    if (optionsFile_.empty()) {
        return;
    }
    // What the file lacks keeps the layout's colours.
    const profiles::ColourOptions o = profiles::LoadColourOptions(optionsFile_);
    for (int n = 0; n < kItems; ++n) {
        if (o.presets[n] && presets_[n] != nullptr) {
            presets_[n]->SetBkColor(Opaque(*o.presets[n]));
        }
        // A stored colour counts only with its filled flag; without it the slot is shown empty.
        ShowSlot(n, o.collected[n].filled ? o.collected[n].colour : std::nullopt);
    }
    presetSelected_ = o.presetSelected;
    collectedSelected_ = o.collectedSelected;
    if (presetSelected_ >= 0 && presets_[presetSelected_] != nullptr) {
        presets_[presetSelected_]->Selected(true);
    }
    if (collectedSelected_ >= 0 && collected_[collectedSelected_] != nullptr) {
        collected_[collectedSelected_]->Selected(true);
    }
}

void CColorSelectWnd::SaveColourOptions() const {
    if (optionsFile_.empty()) {
        return;
    }
    profiles::ColourOptions o;
    for (int n = 0; n < kItems; ++n) {
        // A preset without a background colour stays unset in the options; an invalid QColor would
        // otherwise be stored as black.
        if (presets_[n] != nullptr && presets_[n]->GetBkColor().isValid()) {
            o.presets[n] = presets_[n]->GetBkColor().rgba();
        }
        if (filled_[n] && collected_[n] != nullptr) {
            o.collected[n].colour = collected_[n]->GetBkColor().rgba();
            o.collected[n].filled = true;
        }
    }
    o.presetSelected = presetSelected_;
    o.collectedSelected = collectedSelected_;
    profiles::SaveColourOptions(optionsFile_, o);
}

// Calls ShowColour and not Choose, so opening with a colour neither overwrites a slot of the
// user's row nor writes the file.
void CColorSelectWnd::SetColour(uint32_t argb) {
    colour_ = argb | 0xFF000000u;
    SetRainbow(false);
    ShowColour(colour_, From::kItem);
}

void CColorSelectWnd::OfferRainbow(bool offered, bool on) {
    // Set before SetRainbow, which lets the cycle on only while it is offered.
    rainbowOffered_ = offered;
    if (rainbowOption_ != nullptr) {
        rainbowOption_->SetEnabled(offered);
    }
    if (tk::Control* row = FindControl(QStringLiteral("7color_layout"))) {
        row->SetVisible(offered);
    }
    SetRainbow(offered && on);
}

void CColorSelectWnd::SetRainbow(bool on) {
    rainbow_ = on && rainbowOffered_;
    if (rainbowOption_ != nullptr) {
        rainbowOption_->Selected(rainbow_);
    }
    if (preview_ != nullptr) {
        preview_->SetBkImage(rainbow_ ? QString::fromLatin1(kRainbowImage) : QString());
    }
}

void CColorSelectWnd::ShowColour(uint32_t argb, From from) {
    showing_ = true;
    if (preview_ != nullptr) {
        preview_->SetBkColor(Opaque(argb));
    }
    if (hexLabel_ != nullptr) {
        hexLabel_->SetText(
            QStringLiteral("#%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper());
    }
    // A colour that came from the field is not sent back to it: the mark would be worked out again
    // from parts rounded to 8 bits and could shift under the pointer.
    if (from != From::kPalette && palette_ != nullptr) {
        palette_->SetSelectColor(argb);
    }
    for (int c = 0; c < 3; ++c) {
        const int part = Part(argb, c);
        // A part being typed keeps the user's text: it rewrites its own edit.
        if (from != From::kParts && edits_[c] != nullptr) {
            edits_[c]->SetText(QString::asprintf("%d", part));
        }
        if (sliders_[c] != nullptr) {
            sliders_[c]->SetValue(part);
        }
        if (partLabels_[c] != nullptr) {
            partLabels_[c]->SetText(QString::asprintf("%c %d", kPartLetters[c], part));
        }
    }
    showing_ = false;
}

void CColorSelectWnd::Choose(uint32_t argb, From from) {
    colour_ = argb | 0xFF000000u;
    ShowColour(colour_, from);
    // The remembered index is not enough: the slot's option must also be selected at this moment.
    // The slot then takes the new colour and the options are saved at once, for a part typed or
    // slid too.
    const int slot = collectedSelected_;
    if (slot >= 0 && slot < kItems && collected_[slot] != nullptr &&
        collected_[slot]->IsSelected()) {
        ShowSlot(slot, colour_);
        SaveColourOptions();
    }
    SetRainbow(false);
}

// Values beyond the range are cut to -1 or 256, just outside 0..255, so that TakePart still sees
// them as out of range: 300 reads 256 and is rewritten as 255, -5 reads -1 and becomes 0. Text
// such as abc gives 0, which is in range, so it stays while being typed.
int CColorSelectWnd::ReadEdit(int channel) const {
    const QString text =
        edits_[channel] != nullptr ? edits_[channel]->GetText().trimmed() : QString();
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) {
        // Too long for a number, or not one: a run of digits is past 255.
        const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                           [](QChar ch) { return ch.isDigit(); });
        return digits ? 256 : 0;
    }
    return static_cast<int>(std::clamp<qlonglong>(v, -1, 256));
}

void CColorSelectWnd::TakePart(int channel, int value, bool rewrite) {
    const int part = std::clamp(value, 0, 255);
    if (edits_[channel] != nullptr && (rewrite || part != value)) {
        // Keeps the text set here from coming back through Notify as typing. It is cleared before
        // Choose, whose ShowColour sets it again for its own filling.
        showing_ = true;
        edits_[channel]->SetText(QString::asprintf("%d", part));
        showing_ = false;
    }
    Choose(WithPart(colour_, channel, part), From::kParts);
    if (palette_ != nullptr) {
        palette_->SetSelectColor(colour_);
    }
}

void CColorSelectWnd::Notify(tk::TNotifyUI& msg) {
    if (msg.sender == nullptr || showing_) {
        WindowImplBase::Notify(msg);
        return;
    }
    const QString name = msg.sender->GetName();
    const QString& type = msg.type;
    const bool click = type == QLatin1String("click");
    if (click && name == QLatin1String("okbtn")) {
        Close(kAccepted);
        return;
    }
    if (click && (name == QLatin1String("closebtn") || name == QLatin1String("cancel_btn"))) {
        Close(kClosed);
        return;
    }
    if (name == QLatin1String("Pallet") && palette_ != nullptr) {
        if (type == QLatin1String("colorchanging")) {
            // The drag shows where it is; the colour is taken when it ends.
            ShowColour(palette_->GetSelectColor(), From::kPalette);
        } else if (type == QLatin1String("colorchanged")) {
            Choose(palette_->GetSelectColor(), From::kPalette);
        }
        return;
    }
    for (int c = 0; c < 3; ++c) {
        if (name == QLatin1String(kEditNames[c])) {
            const bool done = type == QLatin1String("killfocus") || type == QLatin1String("return");
            if (done || type == QLatin1String("textchanged")) {
                // While typing, an empty edit reads 0 and stays empty; once
                // done, the edit shows the part as taken.
                TakePart(c, ReadEdit(c), done);
            }
            return;
        }
        if (name == QLatin1String(kSliderNames[c]) &&
            (type == QLatin1String("valuechanged") || type == QLatin1String("movevaluechanged"))) {
            // ShowColour leaves the edits alone for kParts, so the rewrite asked for here is what
            // makes the edit follow its slider.
            TakePart(c, static_cast<int>(msg.wParam), true);
            return;
        }
    }
    if (click) {
        if (const int n = IndexIn(name, "color_option_", kItems);
            n >= 0 && presets_[n] != nullptr) {
            // Set before Choose, which may already save the options with this index in them.
            presetSelected_ = n;
            Choose(presets_[n]->GetBkColor().rgba(), From::kItem);
            SaveColourOptions();
            return;
        }
        if (const int n = IndexIn(name, "collect_color_option_", kItems);
            n >= 0 && collected_[n] != nullptr) {
            // Moved to the new slot first, because Choose writes into the slot this index names.
            // An empty slot only becomes the target: colour_ stays, and the next colour chosen
            // fills it while it is selected.
            collectedSelected_ = n;
            if (filled_[n]) {
                Choose(collected_[n]->GetBkColor().rgba(), From::kItem);
            }
            SaveColourOptions();
            return;
        }
    }
    if (type == QLatin1String("selectchanged") && name == QLatin1String("7color") &&
        rainbowOption_ != nullptr) {
        SetRainbow(rainbowOption_->IsSelected());
        return;
    }
    WindowImplBase::Notify(msg);
}

qintptr CColorSelectWnd::HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    if (msg == tk::kCloseWindowMessage) {
        // A close request that comes as a message ends as a cancel, so ShowColourDialog reports it
        // as not accepted.
        Close(kClosed);
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CColorSelectWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Close(kClosed);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // Enter in an edit takes the part; it does not close
        return;
    }
    WindowImplBase::keyPressEvent(event);
}

bool ColourDialogOpen() {
    return g_dialogOpen;
}

ColourChoice ShowColourDialog(QWidget* parent, uint32_t initial, bool offerRainbow,
                              bool rainbowOn) {
    // The answer for a refused, failed or cancelled window: the caller's own colour made opaque,
    // and its own cycle state.
    ColourChoice choice{false, initial | 0xFF000000u, rainbowOn};
    if (g_dialogOpen) {
        return choice;
    }
    // The flag stays set for as long as ShowModal keeps the window up, so a request made meanwhile
    // is refused above.
    g_dialogOpen = true;
    CColorSelectWnd wnd;
    if (wnd.Create(parent, QStringLiteral("PalletDialog"))) {
        wnd.SetOptionsFile(ColourOptionsPath());
        // The order matters: SetColour turns the cycle off, so OfferRainbow has to come after it
        // to decide how the cycle starts.
        wnd.SetColour(initial);
        wnd.OfferRainbow(offerRainbow, rainbowOn);
        wnd.CenterWindow();
        if (wnd.ShowModal() == CColorSelectWnd::kAccepted) {
            choice = {true, wnd.GetColour(), wnd.IsRainbow()};
        }
    }
    g_dialogOpen = false;
    return choice;
}

}  // namespace m640::ui
