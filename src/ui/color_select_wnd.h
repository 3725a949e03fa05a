// The colour window: every colour the user picks goes through it. A hue,
// saturation and value field, the red, green and blue parts as sliders and
// edits, twenty preset colours and twenty colours of the user's own, and the
// colour cycle where the caller offers it. The two rows of colours and the
// item selected in each are kept in "color_option_info.config".
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "profiles/colour_options.h"
#include "ui/toolkit/window.h"

namespace tk {
class CEditUI;
class CSliderUI;
class COptionUI;
}  // namespace tk

namespace m640::ui {

class CColorPaletteUI;

class CColorSelectWnd : public tk::WindowImplBase {
  public:
    // Close codes: 1 accepted; 0 closed or cancelled.
    static constexpr int kAccepted = 1;
    static constexpr int kClosed = 0;
    static constexpr int kItems = profiles::ColourOptions::kItems;

    QString GetSkinFile() const override { return QStringLiteral("XML/PalletDialog.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("ColorSelectWnd"); }
    tk::Control* CreateControl(const QString& tag) override;
    void InitWindow() override;
    void Notify(tk::TNotifyUI& msg) override;
    qintptr HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) override;

    // Where the two rows are kept; read at once.
    void SetOptionsFile(const std::string& path);
    // The colour the window opens with: the preview, the field and the parts.
    void SetColour(uint32_t argb);
    uint32_t GetColour() const { return colour_; }
    // Whether the colour cycle can be chosen, and whether it is on.
    void OfferRainbow(bool offered, bool on);
    bool IsRainbow() const { return rainbow_; }
    void SetRainbow(bool on);

    void LoadColourOptions();
    void SaveColourOptions() const;
    int GetPresetSelected() const { return presetSelected_; }
    int GetCollectedSelected() const { return collectedSelected_; }

  protected:
    // Escape closes as the close button does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    enum class From { kPalette, kParts, kItem };
    // Takes a colour the user chose: shows it everywhere but where it came
    // from, keeps it in the selected slot of the user's row, and turns the
    // colour cycle off.
    void Choose(uint32_t argb, From from);
    void ShowColour(uint32_t argb, From from);
    // A part typed or slid: clamped to 0..255; the edit is rewritten when
    // the value was out of range, or with `rewrite`.
    void TakePart(int channel, int value, bool rewrite);
    // The edit as a number: empty or not a number 0, a long run of digits 256.
    int ReadEdit(int channel) const;
    void ShowSlot(int n, const std::optional<uint32_t>& colour);

    std::string optionsFile_;
    uint32_t colour_ = 0xFFFF0000;
    bool rainbow_ = false;
    bool rainbowOffered_ = true;
    int presetSelected_ = -1;
    int collectedSelected_ = -1;
    bool showing_ = false;  // filling the controls: their own notices are ignored

    CColorPaletteUI* palette_ = nullptr;
    tk::Control* preview_ = nullptr;
    tk::Control* hexLabel_ = nullptr;
    tk::COptionUI* rainbowOption_ = nullptr;
    std::array<tk::CEditUI*, 3> edits_{};
    std::array<tk::CSliderUI*, 3> sliders_{};
    std::array<tk::Control*, 3> partLabels_{};
    std::array<tk::COptionUI*, kItems> presets_{};
    std::array<tk::COptionUI*, kItems> collected_{};
    std::array<bool, kItems> filled_{};
};

// The file of the two rows in the user's data folder.
std::string ColourOptionsPath();

struct ColourChoice {
    bool accepted = false;
    uint32_t colour = 0;
    bool rainbow = false;
};

// Opens the colour window modal over `parent` with `initial`; only one at a
// time (a second request while one is open answers "not accepted").
// `offerRainbow` lets the user choose the colour cycle, `rainbowOn` shows it
// chosen.
ColourChoice ShowColourDialog(QWidget* parent, uint32_t initial, bool offerRainbow = false,
                              bool rainbowOn = false);
// Whether the colour window is open.
bool ColourDialogOpen();

}  // namespace m640::ui
