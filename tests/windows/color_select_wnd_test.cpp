// The colour window as a user drives it: parts typed and slid, preset and
// own colours, the colour cycle, and the rows kept across windows.
#include "ui/color_select_wnd.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "profiles/colour_options.h"
#include "profiles/json_file.h"
#include "ui/color_palette.h"
#include "ui/toolkit/controls.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

// The tests share one pattern: SetUp loads the skin and names an options file in a temporary
// folder that does not exist yet, and Open makes windows on that file. Two windows opened one
// after the other in a test therefore see the same saved rows, while another test starts with
// none.
class ColourWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadSkinForTests();
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("color_option_info.config")).toStdString();
    }
    // A window as ShowColourDialog sets one up, shown but not modal.
    std::unique_ptr<CColorSelectWnd> Open(uint32_t colour, bool offerRainbow = true) {
        auto w = std::make_unique<CColorSelectWnd>();
        EXPECT_TRUE(w->Create(nullptr, QStringLiteral("PalletDialog")));
        w->SetOptionsFile(file_);
        w->SetColour(colour);
        w->OfferRainbow(offerRainbow, false);
        w->show();
        return w;
    }
    // Looks a control up by its layout name. A missing one is recorded as a failure with its name,
    // so a renamed control shows up in the output; callers use the result directly, so the name
    // has to exist in the layout.
    static tk::Control* C(CColorSelectWnd& w, const QString& name) {
        tk::Control* c = w.FindControl(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c;
    }
    static void Click(CColorSelectWnd& w, const QString& name) {
        QTest::mouseClick(C(w, name)->GetWidget(), Qt::LeftButton);
    }
    // Types into an edit as a user does, then leaves it.
    static void Type(CColorSelectWnd& w, const char* edit, const QString& text) {
        auto* e = dynamic_cast<tk::CEditUI*>(C(w, QString::fromLatin1(edit)));
        e->selectAll();
        // Typing an empty string would press no key and leave the selected old text in place, so
        // emptying the edit takes a Delete.
        if (text.isEmpty()) {
            QTest::keyClick(e, Qt::Key_Delete);
        } else {
            QTest::keyClicks(e, text);
        }
        // Leaving the edit is told to the window by hand, so the test does not depend on real
        // keyboard focus. The typed text is checked after this message.
        tk::TNotifyUI done{QStringLiteral("killfocus"), e, 0, 0};
        w.Notify(done);
    }

    QTemporaryDir dir_;
    std::string file_;
};

TEST_F(ColourWindowTest, TypedPartsAreHeldToAByteAndShownEverywhere) {
    struct Case {
        const char* edit;
        QString typed;
        QString shown;
        uint32_t colour;
    };
    // Colours are 0xAARRGGBB and every case starts from 0xFF102030. Typing 300 for green is held
    // to 255, which is 0xFF, giving 0xFF10FF30. The twenty nines do not fit even a 64-bit integer
    // and must still end at 255, and an emptied edit counts as 0.
    const Case cases[] = {
        {"color_edit_g", QStringLiteral("300"), QStringLiteral("255"), 0xFF10FF30},
        {"color_edit_r", QStringLiteral("99999999999999999999"), QStringLiteral("255"), 0xFFFF2030},
        {"color_edit_b", QStringLiteral("7"), QStringLiteral("7"), 0xFF102007},
        {"color_edit_r", QString(), QStringLiteral("0"), 0xFF002030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit + (" " + c.typed.toStdString()));
        // A new window for each case, so one case's part does not carry over into the next
        // expected colour.
        auto w = Open(0xFF102030);
        Type(*w, c.edit, c.typed);
        EXPECT_EQ(C(*w, QString::fromLatin1(c.edit))->GetText(), c.shown);
        EXPECT_EQ(w->GetColour(), c.colour);
        EXPECT_EQ(w->Find<CColorPaletteUI>(QStringLiteral("Pallet"))->GetSelectColor(), c.colour);
        EXPECT_EQ(C(*w, QStringLiteral("color_show_btn"))->GetBkColor().rgba(), c.colour);
    }
    // The sliders follow, and move the colour themselves.
    auto w = Open(0xFF102030);
    auto* green = w->Find<tk::CSliderUI>(QStringLiteral("G_light_slider"));
    EXPECT_EQ(green->GetValue(), 0x20);
    // The slider is moved first and the message sent after it, as in a drag. 200 is 0xC8, so only
    // the green byte changes: 0xFF102030 becomes 0xFF10C830.
    green->SetValue(200);
    tk::TNotifyUI moved{QStringLiteral("valuechanged"), green, 200, 0};
    w->Notify(moved);
    EXPECT_EQ(w->GetColour(), 0xFF10C830u);
    EXPECT_EQ(C(*w, QStringLiteral("color_edit_g"))->GetText(), QStringLiteral("200"));
    EXPECT_EQ(C(*w, QStringLiteral("G_light_label"))->GetText(), QStringLiteral("G 200"));
}

TEST_F(ColourWindowTest, OwnColoursAreKeptInTheSelectedSlotAndSurviveTheNextWindow) {
    {
        // The inner block destroys this window before the file is read below, so the checks see
        // what it left on disk and nothing still held in memory.
        auto w = Open(0xFF102030);
        // An empty slot gives no colour; it waits for one.
        Click(*w, QStringLiteral("collect_color_option_3"));
        EXPECT_EQ(w->GetColour(), 0xFF102030u);
        // A colour with the top bit set is a negative number in the file.
        Type(*w, "color_edit_r", QStringLiteral("200"));
        // The slot's user data is "1" once it holds a colour. Red 200 makes that colour
        // 0xFFC82030, which as a signed 32-bit number is -3661776, so the file has to bring it
        // back without losing bits.
        EXPECT_EQ(C(*w, QStringLiteral("collect_color_option_3"))->GetUserData(), "1");
        // A preset is taken and, with the slot still selected, kept in it too.
        const uint32_t preset = C(*w, QStringLiteral("color_option_5"))->GetBkColor().rgba();
        Click(*w, QStringLiteral("color_option_5"));
        EXPECT_EQ(w->GetColour(), preset);
        EXPECT_EQ(C(*w, QStringLiteral("collect_color_option_3"))->GetBkColor().rgba(), preset);
        // Slot 3 is still selected, so this last edit goes into it as well. It leaves the slot
        // with the preset's red and green but blue 1, which tells it apart from the plain preset.
        Type(*w, "color_edit_b", QStringLiteral("1"));
    }
    const profiles::ColourOptions saved = profiles::LoadColourOptions(file_);
    EXPECT_EQ(saved.presetSelected, 5);
    EXPECT_EQ(saved.collectedSelected, 3);
    // Fatal on purpose: the next line dereferences the optional colour, which an empty slot need
    // not have.
    ASSERT_TRUE(saved.collected[3].filled);
    const uint32_t kept = *saved.collected[3].colour;
    EXPECT_EQ(kept & 0xFFu, 1u);
    EXPECT_FALSE(saved.collected[2].filled);

    // Opened with black, so finding the kept colour in slot 3 shows that it came from the file and
    // not from the colour passed in.
    auto w = Open(0xFF000000);
    EXPECT_EQ(C(*w, QStringLiteral("collect_color_option_3"))->GetBkColor().rgba(), kept);
    EXPECT_TRUE(dynamic_cast<tk::IOption*>(C(*w, QStringLiteral("color_option_5")))->IsSelected());
    // A filled slot gives its colour back; an empty one still gives none.
    Click(*w, QStringLiteral("collect_color_option_3"));
    EXPECT_EQ(w->GetColour(), kept);
    Click(*w, QStringLiteral("collect_color_option_4"));
    EXPECT_EQ(w->GetColour(), kept);
}

TEST_F(ColourWindowTest, ABrokenOptionsFileLeavesTheLayoutsColours) {
    // The file is well-formed JSON of the wrong shape, a bare string, so parsing succeeds and the
    // loader itself has to cope with the type.
    ASSERT_TRUE(profiles::CJsonFile().Save(file_, Json::Value("not the options")));
    // This window is given no options file, so its first preset shows the layout's own colour to
    // compare with.
    auto fresh = std::make_unique<CColorSelectWnd>();
    ASSERT_TRUE(fresh->Create(nullptr, QStringLiteral("PalletDialog")));
    const QColor layout = C(*fresh, QStringLiteral("color_option_0"))->GetBkColor();
    auto w = Open(0xFF000000);
    EXPECT_EQ(C(*w, QStringLiteral("color_option_0"))->GetBkColor(), layout);
    EXPECT_EQ(w->GetCollectedSelected(), -1);
}

TEST_F(ColourWindowTest, TheColourCycleIsOnlyThereWhenOfferedAndEndsWithAColour) {
    {
        auto w = Open(0xFF102030, false);
        EXPECT_FALSE(C(*w, QStringLiteral("7color_layout"))->IsVisible());
        EXPECT_FALSE(C(*w, QStringLiteral("7color"))->IsEnabled());
        // Asking for the cycle in code must be ignored too when it was not offered; greying out
        // the option would not be enough.
        w->SetRainbow(true);
        EXPECT_FALSE(w->IsRainbow());
    }
    auto w = Open(0xFF102030, true);
    Click(*w, QStringLiteral("7color"));
    EXPECT_TRUE(w->IsRainbow());
    EXPECT_EQ(C(*w, QStringLiteral("color_show_btn"))->GetBkImage(), "common/base1.png");
    // Taking a preset ends the cycle, and the preview drops the picture it showed for it, since a
    // plain colour has to be visible there again.
    Click(*w, QStringLiteral("color_option_0"));
    EXPECT_FALSE(w->IsRainbow());
    EXPECT_TRUE(C(*w, QStringLiteral("color_show_btn"))->GetBkImage().isEmpty());
}

TEST_F(ColourWindowTest, TheDialogAnswersOnceAndOnlyOneIsOpen) {
    // ShowColourDialog takes no options file, so the user data folder is pointed at the temporary
    // one to keep the test away from real settings.
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    // Starts as true so that the test fails if the callback below does not run or the nested
    // request is accepted.
    bool nestedAccepted = true;
    // Set up before the dialog is asked for, because ShowColourDialog returns only with the answer
    // and the test cannot act in between.
    WhenOpen<CColorSelectWnd>([&](CColorSelectWnd& w) {
        // A second request while this one is open is ignored.
        nestedAccepted = ShowColourDialog(nullptr, 0xFF00FF00).accepted;
        Type(w, "color_edit_b", QStringLiteral("255"));
        Click(w, QStringLiteral("okbtn"));
    });
    const ColourChoice ok = ShowColourDialog(nullptr, 0xFF100000);
    EXPECT_FALSE(nestedAccepted);
    EXPECT_TRUE(ok.accepted);
    // 0xFF100000 with blue typed as 255 gives 0xFF1000FF. The nested request's green has left no
    // trace in it.
    EXPECT_EQ(ok.colour, 0xFF1000FFu);
    EXPECT_FALSE(ColourDialogOpen());

    // Both ways out drop the typed change. The callback is registered again for each, as each
    // round opens a new dialog.
    for (const char* away : {"closebtn", "cancel_btn"}) {
        WhenOpen<CColorSelectWnd>([&](CColorSelectWnd& w) {
            Type(w, "color_edit_b", QStringLiteral("255"));
            Click(w, QString::fromLatin1(away));
        });
        EXPECT_FALSE(ShowColourDialog(nullptr, 0xFF100000).accepted) << away;
    }
}

}  // namespace
}  // namespace m640::ui
