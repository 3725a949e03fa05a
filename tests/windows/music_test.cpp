// Music lighting in the main window: the capture is wanted only while a
// keyboard runs the music effect or a spectrum display shows, spectra reach
// the displays, and the music styles window edits AudioFile.json.
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "devices.h"
#include "devices/keyboard/keyboard_device.h"
#include "lighting/music_styles.h"
#include "platform/app_paths.h"
#include "profiles/json_file.h"
#include "ui/audio_record.h"
#include "ui/music_wnd.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

class MusicTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
    }
    devices::CVarkonUSBDevice* LinkKeyboard() {
        sim::PlugVirtualDevices("keyboard", nullptr);
        auto* keyboard = dynamic_cast<devices::CVarkonKeyboardDevice*>(
            window->DeviceOfKind(devices::kKindKeyboard));
        EXPECT_NE(keyboard, nullptr);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return keyboard->Known().KeyCount() > 0 && keyboard->WaitForDevice(10); },
            10000));
        return keyboard;
    }
    // As every change of the lighting does: into the profile, then the
    // keyboard takes it from there.
    static void SelectEffect(devices::CVarkonUSBDevice& keyboard,
                             const profiles::LightInfoRecord& light) {
        keyboard.ProfileData()->SetLightInfo(light);
        keyboard.RefreshPanels();
    }
};

TEST_F(MusicTest, CaptureIsWantedOnlyForTheMusicEffectOrAShownSpectrum) {
    devices::CVarkonUSBDevice* keyboard = LinkKeyboard();
    ASSERT_NE(keyboard, nullptr);
    profiles::LightInfoRecord light = keyboard->ProfileData()->GetLightInfo();
    light.selectItem = 3;
    SelectEffect(*keyboard, light);
    auto* display = tk::PaintManager::FindSubControlByName(keyboard, QStringLiteral("audio_record"))
                        ->GetWidget();
    ASSERT_NE(display, nullptr);
    display->hide();
    EXPECT_FALSE(window->AudioWanted());

    light.selectItem = 21;  // the music effect
    SelectEffect(*keyboard, light);
    EXPECT_TRUE(window->AudioWanted());

    light.selectItem = 3;
    SelectEffect(*keyboard, light);
    // The display on screen: its page of the lighting panel shown.
    display->show();
    for (QWidget* w = display; w->parentWidget() != nullptr; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
            stack->setCurrentWidget(w);
        }
    }
    ASSERT_TRUE(display->isVisible());
    EXPECT_TRUE(window->AudioWanted());

    // Spectra reach the display that shows, at the devices' pace (every
    // third), and in the paint of the keyboard's picture, which animates the
    // colour cycle.
    auto* record = dynamic_cast<CAudioRecordUI*>(
        tk::PaintManager::FindSubControlByName(keyboard, QStringLiteral("audio_record")));
    std::array<int32_t, 500> spectrum{};
    spectrum[7] = 4000;
    const uint64_t before = window->SpectraTaken();
    for (int i = 0; i < 3; ++i) {
        window->TakeSpectrum(spectrum);
    }
    EXPECT_EQ(window->SpectraTaken(), before + 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return record->Values()[7] == 4000; }, 2000));
    // As the capture delivers them, for a while: the display follows the
    // picture's frames (one may come late on a busy machine).
    for (int i = 0; i < 60; ++i) {
        spectrum[7] = 100 + i;
        window->TakeSpectrum(spectrum);
        QTest::qWait(10);
    }
    EXPECT_GE(window->SpectraShown(), 4u);
    EXPECT_GT(window->SpectraShownWithPicture() * 4, window->SpectraShown() * 3);

    // On a still effect no picture comes: the display follows at once.
    light.selectItem = 1;
    SelectEffect(*keyboard, light);
    QTest::qWait(300);  // the last frames of the colour cycle
    const uint64_t withPicture = window->SpectraShownWithPicture();
    spectrum[7] = 2000;
    for (int i = 0; i < 3; ++i) {
        window->TakeSpectrum(spectrum);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(record->Values()[7], 2000);
    EXPECT_EQ(window->SpectraShownWithPicture(), withPicture);
}

// The capture itself starts when the keyboard goes to the music effect and
// stops again when it leaves it (no sound server here: it keeps looking).
TEST_F(MusicTest, TheCaptureRunsOnlyWhileItIsWanted) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/m640-test");
    devices::CVarkonUSBDevice* keyboard = LinkKeyboard();
    ASSERT_NE(keyboard, nullptr);
    profiles::LightInfoRecord light = keyboard->ProfileData()->GetLightInfo();
    light.selectItem = 21;
    SelectEffect(*keyboard, light);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->AudioCaptureRunning(); }, 5000));
    light.selectItem = 3;
    SelectEffect(*keyboard, light);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->AudioCaptureRunning(); }, 5000));
    qunsetenv("PULSE_SERVER");
}

// With the window away the timer checks only now and then: a change of
// effect and a keyboard that goes start and stop the capture themselves.
TEST_F(MusicTest, AwayTheCaptureFollowsTheEffectAndTheKeyboardAtOnce) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/m640-test");
    devices::CVarkonUSBDevice* keyboard = LinkKeyboard();
    ASSERT_NE(keyboard, nullptr);
    window->HandleMessage(kMsgTray, 0, tk::kMouseLeftUp);  // into the tray
    ASSERT_FALSE(window->isVisible());
    profiles::LightInfoRecord light = keyboard->ProfileData()->GetLightInfo();
    light.selectItem = 21;
    SelectEffect(*keyboard, light);
    EXPECT_TRUE(window->AudioCaptureRunning());
    light.selectItem = 3;
    SelectEffect(*keyboard, light);
    EXPECT_FALSE(window->AudioCaptureRunning());
    light.selectItem = 21;
    SelectEffect(*keyboard, light);
    ASSERT_TRUE(window->AudioCaptureRunning());
    sim::VirtualHidBus::Instance().Unplug(sim::kKeyboardNode);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->AudioCaptureRunning(); }, 1000));
    qunsetenv("PULSE_SERVER");
}

TEST_F(MusicTest, TheStylesWindowEditsAndSavesTheStyles) {
    LinkKeyboard();
    const std::string file = platform::AppDataFolder() + "AudioFile.json";
    // Made from the template at start.
    const lighting::MusicStyles shipped = window->MusicStyleRecord();
    EXPECT_EQ(shipped.names[1], "第二组");

    WhenOpen<MusicWnd>([](MusicWnd& w) {
        auto notify = [&w](const char* type, const char* name) {
            tk::TNotifyUI msg{QString::fromLatin1(type), w.FindControl(QString::fromLatin1(name)),
                              0, 0};
            w.Notify(msg);
        };
        // The fourth style shows its own levels, and a slider sets them.
        dynamic_cast<tk::IOption*>(w.FindControl(QStringLiteral("audio_select_tab4")))
            ->Selected(true, true);
        auto* red = w.Find<tk::CSliderUI>(QStringLiteral("audio_r_slider"));
        red->SetValue(7);
        notify("valuechanged", "audio_r_slider");
        // A name left empty gets its default back.
        w.FindControl(QStringLiteral("audio_edit_name2"))->SetText(QString());
        notify("killfocus", "audio_edit_name2");
        w.FindControl(QStringLiteral("audio_edit_name1"))->SetText(QStringLiteral("Bass"));
        notify("click", "okbtn");
    });
    window->EditMusicStyles();
    const lighting::MusicStyles s = window->MusicStyleRecord();
    EXPECT_EQ(s.style, 3);
    EXPECT_EQ(s.colours[3].red, 7);
    EXPECT_EQ(s.colours[3].green, shipped.colours[3].green);
    EXPECT_EQ(s.names[0], "Bass");
    EXPECT_EQ(s.names[1], "第二组");
    EXPECT_EQ(lighting::LoadMusicStyles(file, ""), s) << "saved in AudioFile.json";
}

}  // namespace
}  // namespace m640::ui
