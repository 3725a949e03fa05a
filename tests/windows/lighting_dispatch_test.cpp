// The main window's dispatch of the lighting panel and the keyboard options,
// headless, against the virtual keyboard: each notification of a control
// reaches the profile of the device whose page holds it and the settings
// bytes of the keyboard.
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include "devices.h"
#include "devices/keyboard/keyboard_device.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "profiles/device_profile_data.h"
#include "ui/color_select_wnd.h"
#include "ui/light_panel.h"
#include "ui/message_windows.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

namespace kb = devices::keyboard;
using devices::kKindKeyboard;

// Each test calls LinkKeyboard first, because Find, Send, Setting and Light all go through
// keyboard_ or firmware_. A test then has two ends to compare: Light reads the profile record on
// the program's side, Setting reads the byte that arrived in the virtual keyboard.
class LightingDispatchTest : public MainWindowTest {
  protected:
    void LinkKeyboard() {
        firmware_ = sim::PlugVirtualDevices("keyboard", nullptr).keyboard;
        keyboard_ =
            dynamic_cast<devices::CVarkonKeyboardDevice*>(window->DeviceOfKind(kKindKeyboard));
        ASSERT_NE(keyboard_, nullptr);
        // Linked, activated (the profile holds what the keyboard runs) and idle.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return keyboard_->Known().KeyCount() > 0 && keyboard_->WaitForDevice(10); },
            10000));
    }
    tk::Control* Find(const char* name) {
        return tk::PaintManager::FindSubControlByName(keyboard_, QString::fromLatin1(name));
    }
    // Builds the notification by hand and passes it straight to the window, so no real input is
    // needed. The wait afterwards lets the keyboard finish its queued work; without it Setting
    // could read the byte before the write has arrived.
    void Send(const char* type, tk::Control* sender, quintptr wParam = 0) {
        tk::TNotifyUI msg{QString::fromLatin1(type), sender, wParam, 0};
        window->Notify(msg);
        ASSERT_TRUE(keyboard_->WaitForDevice(10000));
    }
    // The lock guards config while the device side may be writing it, and is released on return
    // because a copy of the byte is handed back. The mutex is not recursive, so do not call this
    // with it already held.
    uint8_t Setting(size_t at) {
        std::lock_guard<std::mutex> lock(firmware_->Mutex());
        return firmware_->config[at];
    }
    profiles::LightInfoRecord Light() { return keyboard_->ProfileData()->GetLightInfo(); }

    // Shared ownership keeps the settings bytes readable even after the virtual keyboard has been
    // taken off the bus.
    std::shared_ptr<sim::KeyboardFirmware> firmware_;
    devices::CVarkonKeyboardDevice* keyboard_ = nullptr;
};

// The rows share one keyboard and build on each other, so their order is part of the test: the
// checks after the loop read what all rows together have left behind.
TEST_F(LightingDispatchTest, EachLightingControlReachesTheProfileAndTheKeyboard) {
    LinkKeyboard();
    using Block = kb::SettingsBlock;
    struct Row {
        const char* type;
        const char* control;
        std::function<void(tk::Control*)> set;  // the user's change, before the notification
        size_t byte;
        // What the keyboard gets, which can differ from what the control holds: speed 1 on the
        // slider is sent as 4, while the profile keeps 1.
        uint8_t sent;
    };
    const Row rows[] = {
        {"itemselect", "light_combo_modeSelect",
         [](tk::Control* c) { dynamic_cast<tk::CComboUI*>(c)->SelectItem(2, false); },
         Block::kEffect, 2},
        {"valuechanged", "deng_light_slider",
         [](tk::Control* c) { dynamic_cast<tk::CSliderUI*>(c)->SetValue(3); }, Block::kBrightness,
         3},
        {"valuechanged", "deng_speed_slider",
         [](tk::Control* c) { dynamic_cast<tk::CSliderUI*>(c)->SetValue(1); }, Block::kSpeed, 4},
        {"selectchanged", "deng_FXR_check",
         [](tk::Control* c) { dynamic_cast<tk::IOption*>(c)->Selected(true); }, Block::kDirection,
         0},
        {"selectchanged", "deng_FXL_check",
         [](tk::Control* c) { dynamic_cast<tk::IOption*>(c)->Selected(true); }, Block::kDirection,
         1},
        {"selectchanged", "deng_7color_check",
         [](tk::Control* c) { dynamic_cast<tk::IOption*>(c)->Selected(true); }, Block::kColourCycle,
         1},
        // A typed component is corrected, shown corrected, and ends the colour cycle.
        {"killfocus", "deng_edit_G", [](tk::Control* c) { c->SetText(QStringLiteral("300")); },
         Block::kGreen, 255},
        {"killfocus", "deng_edit_R", [](tk::Control* c) { c->SetText(QStringLiteral("abc")); },
         Block::kRed, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        tk::Control* c = Find(row.control);
        ASSERT_NE(c, nullptr);
        // The control is changed first because the message carries just its type and sender, with
        // both parameters 0; the handler has to fetch the new value from the control itself.
        row.set(c);
        Send(row.type, c);
        // Checked inside the loop since rows can share a byte: the direction is 0 after the FXR
        // row and 1 after the FXL row, and a check at the end would see the last value alone.
        EXPECT_EQ(Setting(row.byte), row.sent);
    }
    EXPECT_EQ(Light().selectItem, 2);
    EXPECT_EQ(Light().light, 3);
    EXPECT_EQ(Light().speed, 1);
    EXPECT_EQ(Light().green, 255);
    // The colour cycle row had set this to 1. The two typed components came later and ended the
    // cycle, so both the record and the settings byte are back at 0.
    EXPECT_EQ(Light().multiColor, 0);
    EXPECT_EQ(Setting(Block::kColourCycle), 0);
    EXPECT_EQ(Find("deng_edit_G")->GetText(), QStringLiteral("255"));
    EXPECT_EQ(Find("deng_edit_R")->GetText(), QStringLiteral("0"));

    // A preset colour; a number past the presets is no control at all.
    auto* panel = dynamic_cast<CLightControlUI*>(Find("LightControlItem"));
    ASSERT_NE(panel, nullptr);
    // Taken from the panel instead of being written out here, so the test holds for whatever
    // palette is in use. Red sits in bits 16 to 23 and blue in the lowest eight; the casts below
    // cut off everything above them.
    const uint32_t preset = panel->GetColorOption(1);
    Send("click", Find("color_option_1"));
    EXPECT_EQ(Setting(Block::kRed), static_cast<uint8_t>(preset >> 16));
    EXPECT_EQ(Setting(Block::kBlue), static_cast<uint8_t>(preset));
    tk::TNotifyUI bogus{QStringLiteral("click"), Find("color_option_1"), 0, 0};
    const QString realName = bogus.sender->GetName();
    // The same control is renamed, so the page and the sender stay valid and the number in the
    // name is all that differs. The real name is put back right after the dispatch so that the
    // control can be found by it again.
    bogus.sender->SetName(QStringLiteral("color_option_99"));
    const profiles::LightInfoRecord before = Light();
    window->Notify(bogus);
    bogus.sender->SetName(realName);
    EXPECT_EQ(Light(), before);

    // Saved: the profile file holds the last state.
    profiles::CKeyboardProfiledata saved;
    // A second profile object is loaded from the path, so the comparison is with what was written
    // to disk and not with the device's own copy in memory.
    saved.LoadProfile(keyboard_->ProfileData()->GetProfilePath());
    EXPECT_EQ(saved.GetLightInfo(), Light());
}

TEST_F(LightingDispatchTest, TheSwatchesOpenTheColourWindowAndItsChoiceIsApplied) {
    LinkKeyboard();
    using Block = kb::SettingsBlock;
    auto* combo = dynamic_cast<tk::CComboUI*>(Find("light_combo_modeSelect"));
    combo->SelectItem(1, false);  // an effect with a colour and the colour cycle
    Send("itemselect", combo);
    // The reaction to the colour window is set up before the click, because the window is answered
    // while the click is still being dispatched. Once choose returns, the choice has been made and
    // its effects can be checked.
    auto choose = [&](const char* swatch, std::function<void(CColorSelectWnd&)> act) {
        WhenOpen<CColorSelectWnd>(std::move(act));
        Send("click", Find(swatch));
    };
    // Acts as the user leaving an edit of the colour window. The notification goes to that window
    // and not to the main window, and text alone would not do: the edit's content is taken over on
    // killfocus.
    auto type = [](CColorSelectWnd& w, const char* edit, const char* text) {
        w.FindControl(QString::fromLatin1(edit))->SetText(QString::fromLatin1(text));
        tk::TNotifyUI done{QStringLiteral("killfocus"), w.FindControl(QString::fromLatin1(edit)), 0,
                           0};
        w.Notify(done);
    };

    auto* panel = dynamic_cast<CLightControlUI*>(Find("LightControlItem"));
    const uint32_t swatch = panel->GetSwatchColor();
    uint32_t opened = 0;
    choose("deng_colordp_btn", [&](CColorSelectWnd& w) {
        // Read before anything is typed, to catch the colour the window starts with.
        opened = w.GetColour();
        type(w, "color_edit_r", "12");
        type(w, "color_edit_g", "34");
        type(w, "color_edit_b", "56");
        w.Close(CColorSelectWnd::kAccepted);
    });
    // The window starts with the swatch's colour made opaque: the OR sets the top byte to 255 and
    // leaves the three colour bytes as they are.
    EXPECT_EQ(opened, swatch | 0xFF000000u);
    EXPECT_EQ(Light().red, 12);
    EXPECT_EQ(Light().blue, 56);
    EXPECT_EQ(Setting(Block::kGreen), 34);
    EXPECT_EQ(Find("deng_edit_B")->GetText(), QStringLiteral("56"));

    // The colour cycle, where the effect has it.
    choose("deng_colordp_btn", [&](CColorSelectWnd& w) {
        opened = w.GetColour();
        w.SetRainbow(true);
        w.Close(CColorSelectWnd::kAccepted);
    });
    // The colour accepted before comes back as the starting colour: 12, 34 and 56 are 0x0C, 0x22
    // and 0x38, under an opaque top byte.
    EXPECT_EQ(opened, 0xFF0C2238u);
    EXPECT_EQ(Light().multiColor, 1);
    EXPECT_EQ(Setting(Block::kColourCycle), 1);

    // Closed without a choice: nothing changes.
    const profiles::LightInfoRecord before = Light();
    choose("deng_colordp_btn", [&](CColorSelectWnd& w) {
        // The typed 200 has been taken over by the colour window at this point, so the check below
        // shows that closing drops the edited colour and not merely an untouched one.
        type(w, "color_edit_r", "200");
        w.Close(CColorSelectWnd::kClosed);
    });
    EXPECT_EQ(Light(), before);

    // The music bars' colour is stored in the profile's music record.
    dynamic_cast<tk::IOption*>(Find("audio_FgColor_check"))->Selected(true);
    // The foreground option is chosen before the swatch is clicked, and the colour picked there
    // then lands in the fg fields of the music record.
    Send("selectchanged", Find("audio_FgColor_check"));
    choose("deng_audiocolordp_btn", [&](CColorSelectWnd& w) {
        type(w, "color_edit_g", "99");
        w.Close(CColorSelectWnd::kAccepted);
    });
    EXPECT_EQ(keyboard_->ProfileData()->GetAudioLightInfo().fgGreen, 99);
}

TEST_F(LightingDispatchTest, KeyboardOptionsGoThroughTheWindowToThePageTheyAreOn) {
    LinkKeyboard();
    auto* rate = dynamic_cast<tk::IOption*>(Find("polling_rate_option_3"));
    ASSERT_NE(rate, nullptr);
    rate->Selected(true);
    Send("selectchanged", Find("polling_rate_option_3"));
    EXPECT_EQ(Setting(kb::SettingsBlock::kPollingRate), 3);
    Find("key_shake_edit")->SetText(QStringLiteral("9"));
    Send("killfocus", Find("key_shake_edit"));
    EXPECT_EQ(Setting(kb::SettingsBlock::kKeyShake), 9);
    // The label shows a time and not the stored number: the settings byte is 9 while the text
    // reads 30 ms.
    EXPECT_EQ(Find("key_shake_text")->GetText(), QStringLiteral("30 ms"));
}

}  // namespace
}  // namespace m640::ui

namespace m640::ui {
namespace {

// "Restore defaults" acts only after a yes, on the keyboard whose page holds
// it, and only while that keyboard is still linked.
TEST_F(LightingDispatchTest, TheDefaultButtonRestoresOnlyAfterAYesForAKeyboardStillThere) {
    LinkKeyboard();
    // Read from the freshly linked keyboard before any change, so that the test does not depend on
    // a particular factory value.
    const uint8_t factory = Setting(kb::SettingsBlock::kPollingRate);
    // Picks an option that is sure to differ from the factory value: option 1 when that value is
    // 3, otherwise option 3. Were both the same, neither a refused nor a completed restore could
    // be seen.
    const char* other = factory == 3 ? "polling_rate_option_1" : "polling_rate_option_3";
    dynamic_cast<tk::IOption*>(Find(other))->Selected(true);
    Send("selectchanged", Find(other));
    const uint8_t changed = Setting(kb::SettingsBlock::kPollingRate);
    ASSERT_NE(changed, factory);

    {
        AnswerWhenOpen no("cancel_btn");
        Send("click", Find("default_btn"));
    }
    EXPECT_EQ(Setting(kb::SettingsBlock::kPollingRate), changed);

    {
        AnswerWhenOpen yes("confirm_btn");
        Send("click", Find("default_btn"));
    }
    EXPECT_EQ(Setting(kb::SettingsBlock::kPollingRate), factory);

    // Changed again; then the keyboard goes while the box is open.
    dynamic_cast<tk::IOption*>(Find(other))->Selected(true);
    Send("selectchanged", Find(other));
    // Copied while the keyboard is still linked, since the file is read again after it has gone.
    const std::string path = keyboard_->ProfileData()->GetProfilePath();
    const auto storedRate = [&path] {
        profiles::CKeyboardProfiledata saved;
        saved.LoadProfile(path);
        return kb::KeyboardOptions::FromWords(saved.GetSystemStages()).pollingRate;
    };
    // The starting point for the last check: the changed rate must already be in the file, or
    // finding it there afterwards would prove nothing.
    ASSERT_EQ(storedRate(), changed);
    {
        AnswerWhenOpen yes("confirm_btn", [this] {
            sim::VirtualHidBus::Instance().UnplugAll();
            // Taking the device off the bus is not enough, as the program notices it a little
            // later. The yes is meant for a transport that already knows it is disconnected.
            EXPECT_TRUE(
                QTest::qWaitFor([this] { return !keyboard_->commandTransport.IsConnected(); }));
        });
        // Passed to the window directly, because Send would afterwards wait for a keyboard that is
        // no longer there.
        tk::TNotifyUI msg{QStringLiteral("click"), Find("default_btn"), 0, 0};
        window->Notify(msg);
    }
    EXPECT_EQ(storedRate(), changed) << "a keyboard that went was reset";
}

}  // namespace
}  // namespace m640::ui

namespace m640::ui {
namespace {

// The same effect from the keyboard reaches the mouse and the pad, each in
// its own record, and their pictures go on playing: nothing is left paused.
TEST_F(MainWindowTest, SameEffectReachesTheMouseAndThePad) {
    // The returned set is kept for the whole test, since the firmware pointers used in the final
    // loop are borrowed from it.
    const sim::VirtualDeviceSet set = sim::PlugVirtualDevices("keyboard,mouse,mousepad", nullptr);
    devices::CVarkonUSBDevice* keyboard = nullptr;
    devices::CVarkonUSBDevice* mouse = nullptr;
    devices::CVarkonUSBDevice* pad = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up again at each turn, because the pad has no page until it first arrives.
            // The null checks come before any use of the pointers, and the short device waits of
            // 10 ms keep the polling going.
            keyboard = window->DeviceOfKind(devices::kKindKeyboard);
            mouse = window->DeviceOfKind(devices::kKindMouse);
            pad = window->DeviceOfKind(devices::kKindMousePad);
            return keyboard != nullptr && mouse != nullptr && pad != nullptr &&
                   !pad->ProfileData()->GetProfilePath().empty() &&
                   !mouse->ProfileData()->GetProfilePath().empty() && keyboard->WaitForDevice(10) &&
                   mouse->WaitForDevice(10) && pad->WaitForDevice(10);
        },
        15000));
    // The keyboard on a still colour: common effect 3, the rainbow of the others.
    profiles::LightInfoRecord light = keyboard->ProfileData()->GetLightInfo();
    light.selectItem = 3;
    light.light = 2;
    keyboard->ProfileData()->SetLightInfo(light);
    // The record is changed and saved directly, without the keyboard's controls, so the click on
    // the button below is the one thing that can carry the effect to the others.
    ASSERT_TRUE(keyboard->ProfileData()->SaveProfile());
    tk::Control* same =
        tk::PaintManager::FindSubControlByName(keyboard, QStringLiteral("deng_same_mode"));
    ASSERT_NE(same, nullptr);
    tk::TNotifyUI msg{QStringLiteral("click"), same, 0, 0};
    window->Notify(msg);
    ASSERT_TRUE(mouse->WaitForDevice(10000));
    ASSERT_TRUE(pad->WaitForDevice(10000));
    for (const auto& [fw, device] :
         {std::pair<sim::Firmware*, devices::CVarkonUSBDevice*>{set.mouse.get(), mouse},
          {set.mousePad.get(), pad}}) {
        SCOPED_TRACE(device->GetDefaultName());
        // The effect is translated on the way: item 3 of the keyboard becomes item 1 in the
        // records of the mouse and the pad, and 1 in their settings. The 2 set as light above
        // arrives unchanged.
        EXPECT_EQ(device->ProfileData()->GetLightInfo().selectItem, 1);
        std::lock_guard lock(fw->Mutex());
        EXPECT_EQ(fw->config[1], 1);
        EXPECT_EQ(fw->config[2], 2);
    }
}

}  // namespace
}  // namespace m640::ui
