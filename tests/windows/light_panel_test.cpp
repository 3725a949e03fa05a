// The lighting panel on its own (what it shows, what its getters give back,
// which sections an effect enables) and on the device pages of the main
// window, filled from each device's effect list.
#include <gtest/gtest.h>

#include <QListView>
#include <QTest>

#include <string>
#include <vector>

#include "devices.h"
#include "devices/device_classes.h"
#include "ui/color_palette.h"
#include "ui/light_panel.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using profiles::AudioLightRecord;
using profiles::LightInfoRecord;

// These numbers are the panel's own kinds, taken by SetDeviceKind and lighting::RulesFor. They are
// not devices::DeviceKind; the page test below pairs the two numberings explicitly.
constexpr int kKeyboard = 1, kMouse = 2, kPad = 3, kHeadset = 7;

// Tests the panel without a window or a device. gtest builds a new fixture for each test, so no
// effect, colour or permission set in one test carries over to the next, while the cases of a
// table inside one test do share the same panel.
class LightPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadSkinForTests();
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
        panel.DoInit();
        std::vector<std::string> names;
        std::vector<bool> visible;
        // Makes 31 effects, numbered 0 to 30, with 0 and 28 flagged as not visible. A flag affects
        // only what the drop-down offers: the tests still select effect 0 through SelectEffect.
        for (int i = 0; i < 31; ++i) {
            names.push_back("effect " + std::to_string(i));
            visible.push_back(i != 0 && i != 28);
        }
        // The last two arguments become the maxima of the brightness and the speed slider, in that
        // order. The round-trip cases below use values up to 5 for both.
        panel.InitEffects(names, visible, 5, 5);
    }
    // Gives nullptr both when no control has the name and when the control is of another type than
    // T, so a failed lookup in a test can mean either.
    template <class T = tk::Control>
    T* Find(const char* name) {
        return dynamic_cast<T*>(
            tk::PaintManager::FindSubControlByName(&panel, QString::fromLatin1(name)));
    }
    bool Enabled(const char* name) {
        tk::Control* c = Find(name);
        EXPECT_NE(c, nullptr) << name;
        return c != nullptr && c->GetWidget()->isEnabledTo(nullptr) && c->GetWidget()->isEnabled();
    }
    // Reads the hidden flag of the widget itself. isVisible would not do, because it also needs
    // the parents to be visible, and this fixture does not show the panel.
    bool Shown(const char* name) {
        tk::Control* c = Find(name);
        EXPECT_NE(c, nullptr) << name;
        return c != nullptr && !c->GetWidget()->isHidden();
    }

    CLightControlUI panel;
};

// The other tests look controls up by these strings and often use the result without a null check.
// A name lost from the layout is reported here by name.
TEST_F(LightPanelTest, HasEveryNamedControl) {
    for (const char* name : {"light_combo_modeSelect",
                             "deng_light_slider",
                             "deng_speed_slider",
                             "deng_FXL_check",
                             "deng_FXR_check",
                             "deng_7color_check",
                             "deng_edit_R",
                             "deng_edit_G",
                             "deng_edit_B",
                             "color_option_0",
                             "color_option_7",
                             "deng_Color_Pallet",
                             "deng_colordp_btn",
                             "light_combo_ZZCCmodeSelect",
                             "light_combo_custommodeSelect",
                             "deng_same_mode",
                             "lighteffect_layout",
                             "deng_color_layout",
                             "colorpallet_layout",
                             "deng_light_layout",
                             "deng_speed_layout",
                             "deng_fx_layout",
                             "lightcustom_layout",
                             "light_combo_ZZCCmodeSelectLayout",
                             "light_combo_AudiomodeSelectLayout",
                             "light_color_layout",
                             "light_color_tablayout",
                             "light_combo_audiomodeSelect",
                             "deng_7audiocolor_check",
                             "audio_BkColor_check",
                             "audio_FgColor_check",
                             "deng_audioedit_R",
                             "deng_audioedit_G",
                             "deng_audioedit_B",
                             "audiocolor_option_0",
                             "deng_audioColor_Pallet",
                             "deng_audiocolordp_btn",
                             "light_audiocolor_layout",
                             "audiocolorpallet_layout"}) {
        EXPECT_NE(Find(name), nullptr) << name;
    }
}

// Each record goes into the panel through ShowLightInfo and must come back unchanged, first field
// by field through the getters and then whole through ReadLightInfo. The panel is reused, so each
// case also has to replace what the case before it left behind.
TEST_F(LightPanelTest, ShownLightInfoComesBackFromTheGetters) {
    const struct {
        int kind;
        LightInfoRecord info;
    } cases[] = {
        {kKeyboard,
         {.selectItem = 4,
          .light = 5,
          .speed = 2,
          .fx = 1,
          .multiColor = 1,
          .red = 12,
          .green = 200,
          .blue = 255}},
        {kKeyboard,
         {.selectItem = 17, .light = 1, .speed = 5, .fx = 0, .red = 255, .zzccLedMode = 3}},
        {kMouse,
         {.selectItem = 3, .light = 4, .speed = 0, .fx = 0, .red = 1, .green = 2, .blue = 3}},
        {kPad, {.selectItem = 2, .light = 0, .speed = 4, .fx = 1, .multiColor = 1}},
        {kHeadset, {.selectItem = 8, .light = 3, .speed = 3, .fx = 0, .blue = 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " effect " +
                     std::to_string(c.info.selectItem));
        panel.SetDeviceKind(c.kind);
        panel.ShowLightInfo(c.info);
        EXPECT_EQ(panel.GetModeSelect(), c.info.selectItem);
        EXPECT_EQ(panel.GetLight(), c.info.light);
        EXPECT_EQ(panel.GetSpeed(), c.info.speed);
        EXPECT_EQ(panel.GetFx(), c.info.fx);
        // The direction is held by two boxes of which one is selected: the FXR box stands for fx
        // 0, the FXL box for fx 1.
        EXPECT_EQ(Find<tk::CCheckBoxUI>("deng_FXR_check")->IsSelected(), c.info.fx == 0);
        EXPECT_EQ(panel.GetMultiColor(), c.info.multiColor != 0);
        EXPECT_EQ(panel.GetColorR(), c.info.red);
        EXPECT_EQ(panel.GetColorG(), c.info.green);
        EXPECT_EQ(panel.GetColorB(), c.info.blue);
        // The colour as opaque ARGB. The first case, red 12, green 200 and blue 255, gives
        // 0xFF0CC8FF, and both the palette and the swatch must hold exactly that value.
        const uint32_t argb =
            0xFF000000u | uint32_t(c.info.red) << 16 | uint32_t(c.info.green) << 8 | c.info.blue;
        EXPECT_EQ(panel.GetPalletColor(), argb);
        EXPECT_EQ(panel.GetSwatchColor(), argb);
        EXPECT_EQ(panel.GetZZCCMode(), c.info.zzccLedMode);
        LightInfoRecord base;
        base.customGroup = 2;  // what the panel does not show stays as it was
        // ReadLightInfo starts from the record it is given and replaces what the panel edits. The
        // result must therefore be the shown record with the group 2 of base, which the panel has
        // no getter for here.
        LightInfoRecord expected = c.info;
        expected.customGroup = 2;
        EXPECT_EQ(panel.ReadLightInfo(base), expected);
    }
}

TEST_F(LightPanelTest, EffectRulesReachTheSections) {
    // Each row names one section and what a kind and effect must do to it. Enabled and shown are
    // separate results: a section that is hidden may still count as enabled, as deng_same_mode
    // does for mouse effect 0.
    const struct {
        int kind;
        int effect;
        bool same;  // permission
        const char* section;
        bool enabled;
        bool shown;
    } cases[] = {
        {kMouse, 9, true, "deng_light_layout", false, true},
        {kMouse, 9, true, "deng_speed_layout", false, true},
        {kMouse, 9, true, "deng_same_mode", true, true},
        {kMouse, 9, false, "deng_same_mode", true, false},
        {kMouse, 0, true, "deng_same_mode", true, false},
        {kMouse, 0, true, "colorpallet_layout", true, true},
        {kMouse, 3, true, "deng_speed_layout", false, true},
        {kMouse, 3, true, "deng_color_layout", true, true},
        {kMouse, 1, true, "deng_7color_check", false, true},
        {kPad, 8, true, "deng_light_layout", false, true},
        {kPad, 2, true, "deng_fx_layout", false, true},
        {kPad, 0, true, "deng_fx_layout", true, true},
        {kHeadset, 4, true, "deng_7color_check", true, true},
        {kHeadset, 5, true, "deng_color_layout", false, true},
        {kKeyboard, 17, true, "light_combo_ZZCCmodeSelectLayout", true, true},
        {kKeyboard, 17, true, "deng_speed_layout", true, false},
        {kKeyboard, 17, true, "light_color_layout", false, true},
        {kKeyboard, 19, true, "lightcustom_layout", true, true},
        {kKeyboard, 21, true, "light_combo_AudiomodeSelectLayout", true, true},
        {kKeyboard, 2, true, "light_combo_AudiomodeSelectLayout", true, false},
        {kKeyboard, 2, true, "deng_same_mode", true, true},
        {kKeyboard, 20, true, "deng_light_layout", false, true},
        {kKeyboard, 20, true, "lighteffect_layout", true, true},
        {kMouse, 17, true, "light_combo_ZZCCmodeSelectLayout", true, false},
        // A mouse effect without a colour has no colour button; one with has.
        {kMouse, 1, true, "deng_colordp_btn", false, false},
        {kMouse, 9, true, "deng_colordp_btn", false, false},
        {kMouse, 200, true, "deng_colordp_btn", false, false},
        {kMouse, 3, true, "deng_colordp_btn", true, true},
        {kPad, 1, true, "deng_colordp_btn", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " effect " + std::to_string(c.effect) +
                     " " + c.section);
        panel.SetDeviceKind(c.kind);
        // The permission alone does not bring up deng_same_mode. Mouse effect 9 shows it only with
        // the permission, and mouse effect 0 hides it even with the permission given. It is set
        // for each row because the panel keeps it from the row before.
        panel.SetSameEffectAllowed(c.same);
        // SelectEffect also has to cope with a number outside the list: the list ends at 30, yet
        // mouse effect 200 must give a panel whose colour button is disabled and hidden.
        panel.SelectEffect(c.effect);
        // Qt's isEnabled is also false when a parent is disabled, so a row can fail because of a
        // section around the one it names. Shown looks at the named section alone.
        EXPECT_EQ(Find(c.section)->GetWidget()->isEnabled(), c.enabled);
        EXPECT_EQ(Shown(c.section), c.shown);
    }
}

// The same two direction boxes carry other captions depending on the effect, and the colour area
// changes pages, so each SelectEffect must set both anew.
TEST_F(LightPanelTest, KeyboardCaptionsAndColourPageFollowTheEffect) {
    panel.SetDeviceKind(kKeyboard);
    panel.SelectEffect(13);
    EXPECT_EQ(Find("deng_FXL_check")->GetText(), QStringLiteral("light_set_clockwise_text"));
    // GetText gives the text's identifier and GetShownText what the user reads. The second check
    // therefore depends on the English file loaded in SetUp.
    EXPECT_EQ(Find("deng_FXL_check")->GetShownText(), QStringLiteral("Clockwise"));
    panel.SelectEffect(21);
    // Effect 21 brings up page 1, the music colours, and effect 2 must bring page 0 back. Checking
    // both directions catches a page that is switched but not restored.
    EXPECT_EQ(Find<tk::CTabLayoutUI>("light_color_tablayout")->GetCurSel(), 1);
    panel.SelectEffect(2);
    EXPECT_EQ(Find<tk::CTabLayoutUI>("light_color_tablayout")->GetCurSel(), 0);
    EXPECT_EQ(Find("deng_FXR_check")->GetText(), QStringLiteral("light_set_left_to_right_text"));
}

TEST_F(LightPanelTest, TheUsersEffectChoiceAppliesTheRule) {
    panel.SetDeviceKind(kMouse);
    panel.SelectEffect(0);
    // Effect 0 must leave the section enabled first. Otherwise the check after the change to
    // effect 9 would pass even if the change had done nothing.
    ASSERT_TRUE(Find("deng_light_layout")->GetWidget()->isEnabled());
    auto* combo = Find<tk::CComboUI>("light_combo_modeSelect");
    // This changes the drop-down itself and not the panel through SelectEffect, so it proves that
    // the panel listens to its drop-down. The index serves as the effect number because hidden
    // effects keep their rows.
    combo->setCurrentIndex(9);  // as the popup does
    EXPECT_FALSE(Find("deng_light_layout")->GetWidget()->isEnabled());
}

// Reading a channel has a side effect: the value is brought into 0 to 255 and written back to the
// box. "300" is read as 255 and the box then says "255"; empty, negative and non-numeric text
// becomes 0, and 77 passes unchanged.
TEST_F(LightPanelTest, ColourEditsAreCorrectedWhenRead) {
    const struct {
        const char* typed;
        int value;
        const char* shown;
    } cases[] = {
        {"300", 255, "255"}, {"", 0, "0"}, {"-5", 0, "0"}, {"abc", 0, "0"}, {"77", 77, "77"}};
    const struct {
        const char* name;
        CLightControlUI::Channel channel;
    } edits[] = {{"deng_edit_R", CLightControlUI::Channel::kRed},
                 {"deng_edit_G", CLightControlUI::Channel::kGreen},
                 {"deng_edit_B", CLightControlUI::Channel::kBlue}};
    for (const auto& e : edits) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(e.name) + " \"" + c.typed + "\"");
            auto* edit = Find<tk::CEditUI>(e.name);
            edit->SetText(QString::fromLatin1(c.typed));
            EXPECT_EQ(panel.ReadColourEdit(e.channel), c.value);
            EXPECT_EQ(edit->GetText(), QString::fromLatin1(c.shown));
        }
    }
}

TEST_F(LightPanelTest, EffectComboHidesTheInvisibleEntries) {
    // The second call replaces the 31 entries of SetUp, so the count must be 4 and not 35. There
    // are four names but only three flags, which leaves "d" without one.
    panel.InitEffects({"a", "b", "c", "d"}, {true, false, true}, 4, 3);
    auto* combo = Find<tk::CComboUI>("light_combo_modeSelect");
    ASSERT_EQ(combo->GetCount(), 4);
    // The rows are hidden in the list view and not taken out of the drop-down. That keeps an
    // entry's index equal to its effect number: "c" stays at 2 although "b" before it is hidden.
    // Removing rows would shift every later effect against the stored selectItem.
    auto* view = qobject_cast<QListView*>(combo->view());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isRowHidden(0));
    EXPECT_TRUE(view->isRowHidden(1));
    EXPECT_FALSE(view->isRowHidden(2));
    EXPECT_TRUE(view->isRowHidden(3));  // no flag: not shown
    EXPECT_EQ(combo->GetItemText(2), QStringLiteral("c"));
    // Nor can the keys reach them: from "a", Down goes to "c", and on from
    // there stays at "c"; Home comes back to "a".
    combo->SelectItem(0, false);
    QTest::keyClick(combo->GetWidget(), Qt::Key_Down);
    EXPECT_EQ(combo->GetCurSel(), 2);
    // The only row below is 3, which is hidden, so the selection has nowhere to go and must not
    // change.
    QTest::keyClick(combo->GetWidget(), Qt::Key_Down);
    EXPECT_EQ(combo->GetCurSel(), 2);
    // Going up has to skip the hidden row 1 as well, straight from 2 to 0.
    QTest::keyClick(combo->GetWidget(), Qt::Key_Up);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(Find<tk::CSliderUI>("deng_light_slider")->GetMaxValue(), 4);
    EXPECT_EQ(Find<tk::CSliderUI>("deng_speed_slider")->GetMaxValue(), 3);
}

// Options are found by number, and their colours are opaque, with 0xFF in the top byte. The 0
// returned for a missing option can therefore not be mistaken for a colour, as opaque black would
// be 0xFF000000.
TEST_F(LightPanelTest, ColourOptionsGiveTheirBackground) {
    EXPECT_EQ(panel.GetColorOption(0), 0xFFFF0000u);
    EXPECT_EQ(panel.GetColorOption(7), 0xFFFFFFFFu);
    EXPECT_EQ(panel.GetColorOption(99), 0u);  // a missing option
    EXPECT_EQ(panel.GetAudioColorOption(3), 0xFF00FF00u);
}

TEST_F(LightPanelTest, PaletteClickPicksTheColourUnderIt) {
    panel.SetDeviceKind(kMouse);
    panel.SelectEffect(0);  // an effect that takes a colour
    auto* palette = Find<CColorPaletteUI>("deng_Color_Pallet");
    ASSERT_NE(palette, nullptr);
    // Qt does not deliver mouse clicks to a disabled widget, so without this check a wrong effect
    // rule would look like a fault in the picking.
    ASSERT_TRUE(palette->isEnabled());
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(1, 1));  // hue 0, full saturation
    EXPECT_EQ(palette->GetSelectColor(), 0xFFFF0000u);
    // The bottom row, beyond the field's inner edge: no saturation.
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(palette->width() / 2, palette->height()));
    // The click is at y equal to the height, one past the last row, and must still count as the
    // lowest saturation. Without saturation the hue has no influence, so the horizontal middle
    // gives white.
    EXPECT_EQ(palette->GetSelectColor(), 0xFFFFFFFFu);
}

TEST_F(LightPanelTest, AudioRecordShowsTheEditedColour) {
    AudioLightRecord rec{.audioMode = 2,
                         .bkRed = 10,
                         .bkGreen = 20,
                         .bkBlue = 30,
                         .fgRed = 200,
                         .fgGreen = 100,
                         .fgBlue = 50,
                         .sevenColorFlags = 1,
                         .colorTypeFlags = 0};
    // colorTypeFlags decides which of the record's two colours the edits show. With 0 it is the
    // background, so the green box reads 20; with 1, further down, it is the foreground, and the
    // red box reads 200.
    panel.ShowAudioLightInfo(rec);
    EXPECT_EQ(panel.GetAudioMode(), 2);
    EXPECT_TRUE(Find<tk::CCheckBoxUI>("audio_BkColor_check")->IsSelected());
    EXPECT_FALSE(Find<tk::CCheckBoxUI>("audio_FgColor_check")->IsSelected());
    EXPECT_FALSE(Find("deng_7audiocolor_check")->GetWidget()->isEnabled());
    EXPECT_EQ(panel.ReadAudioColourEdit(CLightControlUI::Channel::kGreen), 20);
    // The record has its seven-colour flag set, but the box for it is disabled here, so the flag
    // does not lock the colour edits.
    EXPECT_TRUE(Find("light_audiocolor_layout")->GetWidget()->isEnabled());
    // With false the record comes back as it was shown, including the foreground colour that is
    // not on display and the flag whose box is disabled. The panel must keep these and not rebuild
    // the record from its visible controls.
    EXPECT_EQ(panel.ReadAudioLightInfo(false), rec);

    rec.colorTypeFlags = 1;
    rec.audioMode = 3;
    panel.ShowAudioLightInfo(rec);
    EXPECT_TRUE(Find("deng_7audiocolor_check")->GetWidget()->isEnabled());
    EXPECT_TRUE(Find<tk::CCheckBoxUI>("deng_7audiocolor_check")->IsSelected());
    EXPECT_EQ(panel.ReadAudioColourEdit(CLightControlUI::Channel::kRed), 200);
    // Now the seven-colour box is enabled and selected, and this turns off both the edits and the
    // palette: one chosen colour has no use while seven are shown.
    EXPECT_FALSE(Find("light_audiocolor_layout")->GetWidget()->isEnabled());
    EXPECT_FALSE(Find("audiocolorpallet_layout")->GetWidget()->isEnabled());

    // Taking the colour stores the swatch into the edited (foreground) colour.
    panel.ShowAudioColour(1, 2, 3);
    // Passing true is what takes the swatch into the record. Only the colour being edited may
    // change, so the background red must still be 10.
    const AudioLightRecord taken = panel.ReadAudioLightInfo(true);
    EXPECT_EQ(taken.fgRed, 1);
    EXPECT_EQ(taken.fgGreen, 2);
    EXPECT_EQ(taken.fgBlue, 3);
    EXPECT_EQ(taken.bkRed, 10);
}

// Every text the panel can show has a text in both languages.
TEST(LightPanelTexts, EveryTextOfThePanelExistsInBothLanguages) {
    LoadSkinForTests();
    auto& res = tk::ResourceManager::Instance();
    CLightControlUI panel;
    // InitEffects is not called, so no effect names supplied by a caller get among the identifiers
    // collected below.
    panel.DoInit();
    QStringList ids;
    for (QWidget* w : panel.findChildren<QWidget*>()) {
        tk::Control* c = tk::Control::FromWidget(w);
        // findChildren also returns plain Qt widgets that belong to no toolkit control; these have
        // no identifiers to collect.
        if (c == nullptr) {
            continue;
        }
        // Edits show the user's numbers, not text identifiers.
        if (dynamic_cast<tk::CEditUI*>(c) == nullptr) {
            for (const QString& t : {c->GetText(), c->GetToolTip()}) {
                if (!t.isEmpty()) {
                    ids << t;
                }
            }
        }
        if (auto* combo = dynamic_cast<tk::CComboUI*>(c)) {
            for (int i = 0; i < combo->GetCount(); ++i) {
                ids << combo->GetItemText(i);
            }
        }
    }
    // The direction captions depend on kind and effect, so the controls hold just those of the
    // current state. Asking the rules directly covers the rest; 0 to 31 goes one past the last
    // effect of the longest list.
    for (int kind : {kKeyboard, kMouse, kPad, kHeadset}) {
        for (int effect = 0; effect < 32; ++effect) {
            const lighting::LightPanelRules r = lighting::RulesFor(kind, effect);
            ids << QString::fromLatin1(r.directionFirst) << QString::fromLatin1(r.directionSecond);
        }
    }
    ids.removeDuplicates();
    // An empty list would let the loops below pass without checking anything. Duplicates are
    // removed first, so this counts different identifiers.
    ASSERT_GT(ids.size(), 30);
    for (const char* lang : {"lang/en.xml", "lang/zh_CN.xml"}) {
        SCOPED_TRACE(lang);
        // Without clearing, texts left from the English file could stand in for ones missing in
        // the Chinese file.
        res.ClearTexts();
        ASSERT_TRUE(res.LoadLanguage(QString::fromLatin1(lang)));
        for (const QString& id : ids) {
            EXPECT_TRUE(res.HasText(id)) << id.toStdString();
        }
    }
}

// The device pages of the main window carry the panel, filled from their
// effect lists and showing the profile's record.
class LightPanelPageTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
    }
};

TEST_F(LightPanelPageTest, EveryLinkedDevicePageHasItsPanel) {
    sim::PlugVirtualDevices("all", nullptr);
    const struct {
        devices::DeviceKind kind;
        int panelKind;
        int levels;
        int effects;
        bool loadsProfile;  // the pad's page does not load its profile on linking yet
    } pages[] = {
        {devices::kKindKeyboard, kKeyboard, 5, 31, true},
        {devices::kKindMouse, kMouse, 4, 10, true},
        {devices::kKindMousePad, kPad, 4, 9, false},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE("panel kind " + std::to_string(p.panelKind));
        devices::CVarkonUSBDevice* device = nullptr;
        // Linking goes on in the event loop, which qWaitFor keeps running for up to ten seconds.
        // The condition stores the page in device as it polls, so device is set once the wait
        // succeeds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (device = window->DeviceOfKind(p.kind)) != nullptr; }, 10000));
        auto* panel = dynamic_cast<CLightControlUI*>(device->LightPanel());
        ASSERT_NE(panel, nullptr);
        // The page's accessor and the lookup by name must lead to the same panel, not to two
        // instances.
        EXPECT_EQ(panel, dynamic_cast<CLightControlUI*>(tk::PaintManager::FindSubControlByName(
                             device, QStringLiteral("LightControlItem"))));
        EXPECT_EQ(panel->GetDeviceKind(), p.panelKind);
        auto* combo = dynamic_cast<tk::CComboUI*>(tk::PaintManager::FindSubControlByName(
            panel, QStringLiteral("light_combo_modeSelect")));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->GetCount(), p.effects);
        auto* slider = dynamic_cast<tk::CSliderUI*>(
            tk::PaintManager::FindSubControlByName(panel, QStringLiteral("deng_light_slider")));
        EXPECT_EQ(slider->GetMaxValue(), p.levels);
        if (!p.loadsProfile) {
            continue;
        }
        // Once the profile is loaded the panel shows its lighting record.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The order matters: the profile data must exist before its path is asked for, and
                // the path must be filled before the record counts. Without the path check the
                // panel and a record not yet loaded could agree by their initial values alone.
                return device->ProfileData() != nullptr &&
                       !device->ProfileData()->GetProfilePath().empty() &&
                       panel->GetModeSelect() == device->ProfileData()->GetLightInfo().selectItem;
            },
            10000));
        EXPECT_EQ(panel->GetLight(), device->ProfileData()->GetLightInfo().light);
    }
}

// Every device page has a panel in the same window: the direction and the
// edited music colour of one never clear the other's.
TEST_F(LightPanelPageTest, PanelsOfTwoPagesKeepTheirOwnChoices) {
    sim::PlugVirtualDevices("keyboard,mouse", nullptr);
    devices::CVarkonUSBDevice* keyboard = nullptr;
    devices::CVarkonUSBDevice* mouse = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            keyboard = window->DeviceOfKind(devices::kKindKeyboard);
            mouse = window->DeviceOfKind(devices::kKindMouse);
            return keyboard != nullptr && mouse != nullptr;
        },
        10000));
    auto* kb = dynamic_cast<CLightControlUI*>(keyboard->LightPanel());
    auto* ms = dynamic_cast<CLightControlUI*>(mouse->LightPanel());
    ASSERT_NE(kb, nullptr);
    ASSERT_NE(ms, nullptr);
    // The two pages get opposite directions, then the keyboard changes to the mouse's. If the
    // boxes were grouped by name across the window, selecting one on a page would clear its
    // namesake on the other.
    kb->ShowLightInfo({.selectItem = 9, .fx = 0});
    ms->ShowLightInfo({.selectItem = 0, .fx = 1});
    EXPECT_EQ(kb->GetFx(), 0);
    EXPECT_EQ(ms->GetFx(), 1);
    kb->ShowLightInfo({.selectItem = 9, .fx = 1});
    EXPECT_EQ(ms->GetFx(), 1);
    auto* msSecond = dynamic_cast<tk::CCheckBoxUI*>(
        tk::PaintManager::FindSubControlByName(ms, QStringLiteral("deng_FXR_check")));
    ASSERT_NE(msSecond, nullptr);
    EXPECT_FALSE(msSecond->IsSelected());
    // The same check for the choice between background and foreground: showing 0 on the mouse page
    // must leave the keyboard's 1 alone.
    kb->ShowAudioLightInfo({.colorTypeFlags = 1});
    ms->ShowAudioLightInfo({.colorTypeFlags = 0});
    EXPECT_EQ(kb->ReadAudioLightInfo(false).colorTypeFlags, 1);
}

// The user's actions on the panel reach the window's notification bus as the
// toolkit's notifications, the colour field's pick among them.
TEST_F(LightPanelPageTest, UserActionsRaiseNotifications) {
    // Collects what the bus sends. Type and sender name are copied, so the checks can run after
    // the actions without touching the sender again; messages without a sender have no name to
    // compare and are dropped.
    struct Recorder : tk::INotifyUI {
        void Notify(tk::TNotifyUI& msg) override {
            if (msg.sender != nullptr) {
                seen.push_back({msg.type, msg.sender->GetName(), msg.wParam});
            }
        }
        struct Seen {
            QString type;
            QString sender;
            quintptr wParam;
        };
        std::vector<Seen> seen;
        bool Has(const char* type, const char* sender) const {
            for (const Seen& s : seen) {
                if (s.type == QLatin1String(type) && s.sender == QLatin1String(sender)) {
                    return true;
                }
            }
            return false;
        }
    } recorder;
    sim::PlugVirtualDevices("mouse", nullptr);
    devices::CVarkonUSBDevice* mouse = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (mouse = window->DeviceOfKind(devices::kKindMouse)) != nullptr; }, 10000));
    auto* panel = dynamic_cast<CLightControlUI*>(mouse->LightPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->GetManager(), nullptr);
    panel->GetManager()->AddNotifier(&recorder);
    // Mouse effect 0 takes a colour, which keeps the palette enabled for the click below. The
    // recorder is already listening, so whatever this call raises is recorded too.
    panel->ShowLightInfo({.selectItem = 0, .light = 1, .speed = 1});
    auto find = [panel](const char* name) {
        return tk::PaintManager::FindSubControlByName(panel, QString::fromLatin1(name));
    };
    auto* palette = dynamic_cast<CColorPaletteUI*>(find("deng_Color_Pallet"));
    ASSERT_NE(palette, nullptr);
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(find("color_option_2")->GetWidget(), Qt::LeftButton);
    // The click goes near the left edge of the box; without a point QTest would click the middle
    // of the widget.
    QTest::mouseClick(find("deng_FXL_check")->GetWidget(), Qt::LeftButton, {}, QPoint(8, 12));
    QTest::keyClicks(find("deng_edit_G")->GetWidget(), "7");
    // The recorder is local to this function, so the manager must not hold it beyond the end. The
    // checks need only the stored copies.
    panel->GetManager()->RemoveNotifier(&recorder);
    EXPECT_TRUE(recorder.Has("colorchanged", "deng_Color_Pallet"));
    // Every recorded colour change must carry the red picked at the palette's corner. Neither
    // showing the record nor clicking a colour option may add one with another colour.
    for (const auto& s : recorder.seen) {
        if (s.type == QLatin1String("colorchanged")) {
            EXPECT_EQ(s.wParam, quintptr(0xFFFF0000u));
        }
    }
    EXPECT_TRUE(recorder.Has("click", "color_option_2"));
    EXPECT_TRUE(recorder.Has("selectchanged", "deng_FXL_check"));
    EXPECT_TRUE(recorder.Has("textchanged", "deng_edit_G"));
    // The click must change the panel's state as well as raise a notification: selecting the FXL
    // box makes the direction 1.
    EXPECT_EQ(panel->GetFx(), 1);
}

}  // namespace
}  // namespace m640::ui
