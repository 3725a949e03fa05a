// The headset page through the main window, against the virtual headset and
// the audio library we ship (its virtual backend): the equaliser's presets
// and curves, the microphone, the voice changer and surround reach the
// library and the profile; a page without the library says why its controls
// are greyed out.
#include "ui/headset_panels.h"

#include <QTest>

#include <gtest/gtest.h>

#include "devices.h"
#include "devices/headset/conf_lib.h"
#include "devices/headset/headset_device.h"
#include "devices/headset/headset_identity.h"
#include "devlink/device_identity.h"
#include "profiles/device_profile_data.h"
#include "ui/toolkit/paint_manager.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using devices::headset::kCustomEq;
using devices::headset::PresetBands;

// Tests call LinkHeadset first, then work the page's controls by message and check the outcome in
// the audio library, in the profile file read afresh, or in the virtual headset's memory. Identity
// and audio setup are global, so they are set before the window exists and cleared after it.
class HeadsetPageTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
        devlink::SetHeadsetIdentity(devices::headset::kVirtualHeadsetVendorId,
                                    devices::headset::kVirtualHeadsetProductId);
        devices::headset::HeadsetAudioSetup setup = devices::headset::MakeHeadsetAudioSetup(
            true, "", devices::headset::kVirtualHeadsetVendorId,
            devices::headset::kVirtualHeadsetProductId);
        // The path comes from a virtual method so that a derived fixture can run the same setup
        // with another library.
        setup.libraryPath = LibraryPath();
        devices::headset::SetHeadsetAudioSetup(setup);
    }
    void TearDown() override {
        // The window goes first, so that nothing in it is still using the headset when its
        // identity and audio setup are cleared.
        MainWindowTest::TearDown();
        devlink::SetHeadsetIdentity(0, 0);
        devices::headset::SetHeadsetAudioSetup({});
    }
    virtual std::string LibraryPath() { return M640_CONFLIB_PATH; }

    // The headset linked, its profile loaded and its audio opened.
    void LinkHeadset() {
        firmware_ = sim::PlugVirtualDevices("headset", nullptr).headset;
        ASSERT_NE(firmware_, nullptr);
        // Its page is made when it arrives.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window->DeviceOfKind(devices::kKindHeadset) != nullptr; }, 10000));
        headset_ = dynamic_cast<devices::CVarkonHS6533Device*>(
            window->DeviceOfKind(devices::kKindHeadset));
        ASSERT_NE(headset_, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Three things have to settle: the connection, the attempt to open the audio, and
                // the queue of device work. Any audio problem other than "not open" ends the wait,
                // so this also finishes when the library is missing and the attempt has failed.
                return headset_->commandTransport.IsConnected() &&
                       headset_->AudioProblem() != "hs_audio_not_open" &&
                       headset_->WaitForDevice(10);
            },
            10000));
    }
    tk::Control* Find(const char* name) {
        return tk::PaintManager::FindSubControlByName(headset_, QString::fromLatin1(name));
    }
    // What a user's click on an option does: it becomes selected and says so.
    void Choose(const char* name, bool selected = true) {
        // The option is changed before the message is sent, because the message itself carries no
        // state and the page has to read it from the control.
        auto* option = dynamic_cast<tk::IOption*>(Find(name));
        ASSERT_NE(option, nullptr) << name;
        option->Selected(selected, false);
        tk::TNotifyUI msg{QStringLiteral("selectchanged"), Find(name), 0, 0};
        window->Notify(msg);
    }
    void Slide(const char* name, int value) {
        auto* slider = dynamic_cast<tk::CSliderUI*>(Find(name));
        ASSERT_NE(slider, nullptr) << name;
        // The message below carries 0 in place of the value, so the slider must already stand at
        // the new position when the page handles it.
        slider->SetValue(value, false);
        tk::TNotifyUI msg{QStringLiteral("valuechanged"), Find(name), 0, 0};
        window->Notify(msg);
    }
    void Click(const char* name) {
        tk::TNotifyUI msg{QStringLiteral("click"), Find(name), 0, 0};
        window->Notify(msg);
    }
    // Asks the library itself for a property of the playback or the recording device, so the
    // checks do not rely on what the page believes it has set. Empty when that device is not open.
    std::optional<double> Library(bool playback, const char* property) {
        const auto& a = headset_->Audio();
        const auto& e = playback ? a.Playback() : a.Recording();
        return e ? headset_->Library().ReadNumber(e->device, property) : std::nullopt;
    }
    profiles::CHs6533Profiledata& Profile() {
        return static_cast<profiles::CHs6533Profiledata&>(*headset_->ProfileData());
    }
    // The profile as saved on disk, read afresh.
    profiles::CHs6533Profiledata::SystemSetStages Saved() {
        profiles::CHs6533Profiledata fresh;
        fresh.SetDefaultDataPath(Profile().GetDefaultDataPath());
        (void)fresh.LoadProfile(Profile().GetProfilePath());
        return fresh.GetSystemSetStages();
    }

    std::shared_ptr<sim::HeadsetFirmware> firmware_;
    devices::CVarkonHS6533Device* headset_ = nullptr;
};

TEST_F(HeadsetPageTest, EachControlReachesTheHeadsetAndTheSavedProfile) {
    LinkHeadset();
    ASSERT_TRUE(headset_->AudioProblem().empty()) << headset_->AudioProblem();
    EXPECT_TRUE(Find("6533_eq_option_3")->IsEnabled());

    Choose("6533_eq_option_3");
    EXPECT_EQ(Saved()[devices::headset::kEqType], 3);
    // Options count from 1 and the preset table from 0, so option 3 uses row 2. The library
    // numbers its bands from 1, so EQ_Slider1 is the row's first value.
    EXPECT_EQ(*Library(true, "EQ_Slider1"), PresetBands()[2][0]);
    EXPECT_EQ(dynamic_cast<tk::CSliderUI*>(Find("6533_eq_hz_slider_0"))->GetValue(),
              PresetBands()[2][0]);
    EXPECT_FALSE(Find("custom_eq_option_layout")->IsEnabled());

    // A band moved: custom, and saved under a name typed.
    Slide("6533_eq_hz_slider_4", -12);
    EXPECT_EQ(*Library(true, "EQ_Slider5"), -12);
    EXPECT_TRUE(dynamic_cast<tk::IOption*>(Find("6533_eq_option_13"))->IsSelected());
    EXPECT_TRUE(Find("custom_eq_option_layout")->IsEnabled());
    Find("custom_eq_name_edit")->SetText(QStringLiteral("Night"));
    Click("custom_eq_save_btn");
    EXPECT_EQ(Profile().GetCustomEqNames(), std::vector<std::string>{"Night"});
    EXPECT_EQ(dynamic_cast<tk::CComboUI*>(Find("custom_eq_name_combo"))->GetCount(), 1);
    // The same name again is said to be taken.
    Find("custom_eq_name_edit")->SetText(QStringLiteral("NIGHT"));
    // Made before the click, so that it is ready when the message box opens.
    AnswerWhenOpen ok("confirm_btn");
    Click("custom_eq_save_btn");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ok.Answered(); }, 5000));
    EXPECT_EQ(Profile().GetCustomEqNames().size(), 1u);

    Slide("6533_MicIn_slider", 57);
    EXPECT_EQ(Saved()[devices::headset::kMicInValue], 57);
    // The slider runs in percent and the library takes a fraction, 57 becoming 0.57. The tolerance
    // allows for rounding on the way.
    EXPECT_NEAR(*Library(false, "VolumeScalarControl"), 0.57, 1e-6);
    // The option means "on" while the library's property means "muted", so switching it off gives
    // 1 there and 0 in the profile.
    Choose("6533_MicIn_option", false);
    EXPECT_EQ(*Library(false, "MuteControl"), 1);
    EXPECT_EQ(Saved()[devices::headset::kMicInSelect], 0);

    Choose("magic_enable_option");
    EXPECT_EQ(*Library(false, "Enable_MAGICVOICE"), 1);
    EXPECT_TRUE(Find("magic_option_layout")->IsEnabled());
    // The profile keeps the option's number, 2, but the library counts voices from 0 and gets 1.
    Choose("magic_option_2");
    EXPECT_EQ(*Library(false, "MagicVoice_Selection"), 1);
    EXPECT_EQ(Saved()[devices::headset::kMagicType], 2);

    Choose("6533_surround_option");
    EXPECT_EQ(*Library(true, "VirtualSurroundEffectControl"), 1);
}

TEST_F(HeadsetPageTest, TheLightsGoToTheHeadsetsRecord) {
    LinkHeadset();
    profiles::LightInfoRecord light = Profile().GetLightInfo();
    light.selectItem = 3;  // static
    light.red = 10;
    light.green = 20;
    light.blue = 30;
    // The colours go into the profile before the write is asked for, since the write is given none
    // of them and takes them from there.
    Profile().SetLightInfo(light);
    headset_->WriteSettingsToDevice(0, 0, 1, 0, 0);
    // The write goes through the device's queue, so the memory is read only after the queue has
    // run empty. The lock comes after the wait; held during it, it would keep the firmware from
    // taking the write.
    ASSERT_TRUE(headset_->WaitForDevice(2000));
    std::lock_guard<std::mutex> lock(firmware_->Mutex());
    // Red, green and blue lie in consecutive bytes from 6 on. Three different values show up a
    // swapped order.
    EXPECT_EQ(firmware_->config[6], 10);
    EXPECT_EQ(firmware_->config[7], 20);
    EXPECT_EQ(firmware_->config[8], 30);
}

// The same page with a library path that leads nowhere. The headset still links, since the audio
// is separate from the connection that carries its lights.
class HeadsetWithoutLibraryTest : public HeadsetPageTest {
  protected:
    std::string LibraryPath() override { return "/nonexistent/osConfLib.so"; }
};

TEST_F(HeadsetWithoutLibraryTest, TheSoundControlsAreGreyedOutAndSayWhy) {
    LinkHeadset();
    EXPECT_EQ(headset_->AudioProblem(), "hs_audio_no_library");
    for (const char* name :
         {"6533_eq_option_1", "6533_eq_hz_slider_0", "6533_MicIn_slider", "6533_MicIn_option",
          "6533_MicMoniter_slider", "magic_enable_option", "6533_surround_option"}) {
        SCOPED_TRACE(name);
        // Told apart from a greyed-out control: a name missing from the layout ends the test here
        // and is not dereferenced.
        ASSERT_NE(Find(name), nullptr);
        EXPECT_FALSE(Find(name)->IsEnabled());
    }
    EXPECT_TRUE(Find("hs_audio_reason")->IsVisible());
    // The text compared is the message's key, the same string AudioProblem returns, so the page
    // shows the reason the device reported.
    EXPECT_EQ(Find("hs_audio_reason")->GetText(), QStringLiteral("hs_audio_no_library"));
    // The lights still work.
    EXPECT_TRUE(headset_->commandTransport.IsConnected());
}

}  // namespace
}  // namespace m640::ui
