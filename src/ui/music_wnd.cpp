/*
 * Edits a working copy of the music styles and gives it back to the caller when the window is
 * confirmed. SetStyles fills styles_ and the controls; after that, slider notices write straight
 * into the levels of the selected style, while names are read from the edit fields. The selected
 * tab decides which style is being edited, and Styles() stores that choice together with the
 * latest names. EditMusicStyles must call Styles() while the window still exists, because it reads
 * the controls.
 */
#include "ui/music_wnd.h"

#include "ui/toolkit/controls.h"

namespace m640::ui {

namespace {

// Both name lists share the index that Level takes: 0 red, 1 green, 2 blue.
const char* const kSliders[3] = {"audio_r_slider", "audio_g_slider", "audio_b_slider"};
const char* const kValues[3] = {"audio_r_value", "audio_g_value", "audio_b_value"};

// Control names count from 1 while the style arrays count from 0, so "audio_edit_name1" belongs to
// names[0].
QString Numbered(const char* prefix, int n) {
    return QString::fromLatin1(prefix) + QString::number(n);
}

// Returns a pointer into l, so that callers can read and write the level through it. Any c other
// than 0 and 1 gives blue.
uint8_t* Level(lighting::MusicStyles::Levels& l, int c) {
    return c == 0 ? &l.red : c == 1 ? &l.green : &l.blue;
}

// Set while the window is open, so that a request arriving during ShowModal opens no second one.
bool g_open = false;

}  // namespace

void MusicWnd::InitWindow() {
    for (const char* name : kSliders) {
        if (auto* s = Find<tk::CSliderUI>(QString::fromLatin1(name))) {
            s->SetRange(0, lighting::kMaxStyleLevel);
        }
    }
}

void MusicWnd::SetStyles(const lighting::MusicStyles& styles) {
    styles_ = styles;
    for (int n = 1; n <= lighting::kMusicStyles; ++n) {
        if (auto* edit = Find<tk::CEditUI>(Numbered("audio_edit_name", n))) {
            edit->SetText(QString::fromStdString(styles_.names[static_cast<size_t>(n - 1)]));
        }
        if (auto* tab = dynamic_cast<tk::IOption*>(FindControl(Numbered("audio_select_tab", n)))) {
            // Style 2 selects "audio_select_tab3". A style number without a tab selects none, and
            // SelectedStyle then answers 0.
            tab->Selected(n - 1 == styles_.style);
        }
    }
    // Comes after the tabs are set, because ShowLevels asks the selected tab which style to show.
    ShowLevels();
}

int MusicWnd::SelectedStyle() const {
    for (int n = 1; n <= lighting::kMusicStyles; ++n) {
        auto* tab = dynamic_cast<tk::IOption*>(FindControl(Numbered("audio_select_tab", n)));
        if (tab != nullptr && tab->IsSelected()) {
            return n - 1;
        }
    }
    return 0;
}

void MusicWnd::ShowLevels() {
    lighting::MusicStyles::Levels& l = styles_.colours[static_cast<size_t>(SelectedStyle())];
    for (int c = 0; c < 3; ++c) {
        if (auto* s = Find<tk::CSliderUI>(QString::fromLatin1(kSliders[c]))) {
            s->SetValue(*Level(l, c));
        }
        if (tk::Control* v = FindControl(QString::fromLatin1(kValues[c]))) {
            v->SetText(QString::number(*Level(l, c)));
        }
    }
}

void MusicWnd::TakeNames() {
    for (int n = 1; n <= lighting::kMusicStyles; ++n) {
        if (auto* edit = Find<tk::CEditUI>(Numbered("audio_edit_name", n))) {
            // A style whose edit field is not in the layout keeps the name it had.
            styles_.names[static_cast<size_t>(n - 1)] = edit->GetText().toStdString();
        }
    }
}

lighting::MusicStyles MusicWnd::Styles() {
    // Reads the fields once more, so a name still being typed is included even if its field has
    // not yet reported losing the focus.
    TakeNames();
    styles_.style = static_cast<uint8_t>(SelectedStyle());
    return styles_;
}

void MusicWnd::Notify(tk::TNotifyUI& msg) {
    // Every branch below needs the sender's name, so a notice without a sender is dropped and does
    // not reach the base class.
    if (msg.sender == nullptr) {
        return;
    }
    const QString name = msg.sender->GetName();
    if (msg.type == QLatin1String("selectchanged") &&
        name.startsWith(QLatin1String("audio_select_tab"))) {
        // Nothing has to be saved for the style being left: its levels were stored with each
        // slider notice.
        ShowLevels();
        return;
    }
    if (msg.type == QLatin1String("valuechanged") ||
        msg.type == QLatin1String("movevaluechanged")) {
        for (int c = 0; c < 3; ++c) {
            if (name == QLatin1String(kSliders[c])) {
                auto* s = dynamic_cast<tk::CSliderUI*>(msg.sender);
                // Clamped before the cast to uint8_t, where -1 would otherwise turn into 255.
                const int v =
                    std::clamp(s != nullptr ? s->GetValue() : 0, 0, lighting::kMaxStyleLevel);
                *Level(styles_.colours[static_cast<size_t>(SelectedStyle())], c) =
                    static_cast<uint8_t>(v);
                if (tk::Control* label = FindControl(QString::fromLatin1(kValues[c]))) {
                    label->SetText(QString::number(v));
                }
            }
        }
        return;
    }
    if (msg.type == QLatin1String("killfocus") &&
        name.startsWith(QLatin1String("audio_edit_name"))) {
        // A name left empty gets the style's default name.
        const int n = name.mid(15).toInt();
        // The prefix is 15 characters long, so "audio_edit_name3" gives 3 and the default name of
        // style 2. A suffix that is no number gives 0 and is rejected by the range check.
        if (n >= 1 && n <= lighting::kMusicStyles && msg.sender->GetText().trimmed().isEmpty()) {
            msg.sender->SetText(QString::fromStdString(lighting::DefaultStyleName(n - 1)));
        }
        // Runs after the default name is filled in, so styles_ receives that one and not the empty
        // text.
        TakeNames();
        return;
    }
    if (msg.type == QLatin1String("click")) {
        if (name == QLatin1String("okbtn")) {
            Close(kConfirmed);
            return;
        }
        if (name == QLatin1String("cancelbtn")) {
            Close(0);
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

bool EditMusicStyles(QWidget* parent, lighting::MusicStyles& styles) {
    // The answer is the same as for a cancelled window: false, with styles left unchanged.
    if (g_open) {
        return false;
    }
    g_open = true;
    MusicWnd wnd;
    bool confirmed = false;
    if (wnd.Create(parent, QStringLiteral("MusicWnd"))) {
        wnd.SetStyles(styles);
        wnd.CenterWindow();
        if (wnd.ShowModal() == MusicWnd::kConfirmed) {
            styles = wnd.Styles();
            confirmed = true;
        }
    }
    g_open = false;
    return confirmed;
}

}  // namespace m640::ui
