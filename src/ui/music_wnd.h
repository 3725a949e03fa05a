// The music styles window: four styles, each with a name and red, green and
// blue levels 0-9; the selected tab is the selected style. Confirmed, the
// caller takes the styles.
#pragma once

#include "lighting/music_styles.h"
#include "ui/toolkit/window.h"

namespace m640::ui {

class MusicWnd : public tk::WindowImplBase {
  public:
    static constexpr int kConfirmed = 1;

    QString GetSkinFile() const override { return QStringLiteral("XML/music.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("MusicWnd"); }
    void InitWindow() override;
    void Notify(tk::TNotifyUI& msg) override;

    void SetStyles(const lighting::MusicStyles& styles);
    // The styles as edited, the names as typed.
    lighting::MusicStyles Styles();

  private:
    // The style whose tab is selected (none selected counts as the first).
    int SelectedStyle() const;
    void ShowLevels();
    void TakeNames();

    lighting::MusicStyles styles_;
};

// Opens the window modal over `parent` with `styles`; true, with the edited
// styles in `styles`, when confirmed. Only one at a time.
bool EditMusicStyles(QWidget* parent, lighting::MusicStyles& styles);

}  // namespace m640::ui
