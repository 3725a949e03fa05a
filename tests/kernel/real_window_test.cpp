// The program's main window, offscreen, on a real kernel's hidraw nodes: run
// inside the kernel test's virtual machine while m640-usb-gadget serves the
// keyboard and the mouse on their cables. Skipped anywhere else.
//   M640_GADGET_CONTROL  the gadget's control socket
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "control_socket.h"
#include "devices/varkon_usb_device.h"
#include "platform/app_paths.h"
#include "ui/device_option.h"
#include "ui/device_profile.h"
#include "ui/main_wnd.h"
#include "ui/message_windows.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/resources.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using devices::kKindKeyboard;
using devices::kKindMouse;

class RealWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* control = std::getenv("M640_GADGET_CONTROL");
        if (control == nullptr || control[0] == '\0') {
            GTEST_SKIP() << "runs in the kernel test, against the gadget's keyboard and mouse";
        }
        control_ = control;
        ASSERT_TRUE(dataHome_.isValid());
        qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
        // The skin beside the program, as the program loads it.
        auto& res = tk::ResourceManager::Instance();
        res.SetResourcePath(QString::fromStdString(platform::ProgramFolder() + "skin/"));
        res.LoadResource(QStringLiteral("res.xml"));
        RegisterCustomControls();
        window_ = std::make_unique<CMainWnd>();
        ASSERT_TRUE(window_->Create(nullptr, QStringLiteral("M640-ARC-ONE"), 0, 0, 800, 572));
        window_->show();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Linked(kKindKeyboard) && Linked(kKindMouse); }, 30000))
            << "the keyboard and the mouse did not link";
    }

    bool Linked(devices::DeviceKind kind) {
        devices::CVarkonUSBDevice* d = window_->DeviceOfKind(kind);
        CDeviceOptionUI* e = d == nullptr ? nullptr : window_->EntryOf(d);
        return e != nullptr && e->IsVisible() && d->commandTransport.IsConnected();
    }

    // Completed begin/end pairs of a link's device, as the gadget counts them.
    int Sessions(const std::string& link) {
        const std::string reply = sim::gadget::SendControlLine(control_, "sessions " + link);
        EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
        return reply.rfind("ok ", 0) == 0 ? std::atoi(reply.c_str() + 3) : -1;
    }

    std::string control_;
    QTemporaryDir dataHome_;
    std::unique_ptr<CMainWnd> window_;
};

// The version comes from the USB device (bcdDevice), as no HID call carries
// it: current firmware is not offered an update, and the settings window's
// list shows it.
TEST_F(RealWindow, LinkedDevicesCarryTheirFirmwareVersion) {
    MessageWatch messages;
    QTest::qWait(1000);  // the firmware check runs as the keyboard links
    EXPECT_TRUE(messages.texts.isEmpty())
        << messages.texts.join(QStringLiteral(" | ")).toStdString();
    bool keyboardListed = false;
    for (const app::UpdateEntry& e : window_->BuildUpdateList()) {
        keyboardListed |= e.row.updater == app::UpdaterKind::kKeyboard && e.row.version == 0x0205;
    }
    EXPECT_TRUE(keyboardListed);
}

TEST_F(RealWindow, AProfileSwitchReachesTheKeyboard) {
    MessageWatch messages("confirm_btn");
    devices::CVarkonUSBDevice* keyboard = window_->DeviceOfKind(kKindKeyboard);
    auto* panel = dynamic_cast<CDeviceProfileUI*>(keyboard->profilePanel);
    ASSERT_NE(panel, nullptr);
    // A new profile through the panel's button, which the keyboard then
    // switches to: a session of writes reaches it.
    const int before = Sessions("keyboard");
    tk::Control* add =
        tk::PaintManager::FindSubControlByName(keyboard, QStringLiteral("device_add_btn"));
    ASSERT_NE(add, nullptr);
    tk::TNotifyUI click{QStringLiteral("click"), add, 0, 0};
    window_->Notify(click);
    ASSERT_EQ(panel->Combo()->GetCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->ProfileSwitchPending(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Sessions("keyboard") > before; }, 10000));
    EXPECT_EQ(panel->GetSelectedIndex(), 1);
    // And back to the first.
    const int second = Sessions("keyboard");
    panel->Combo()->SelectItem(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->ProfileSwitchPending(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Sessions("keyboard") > second; }, 10000));
    EXPECT_EQ(panel->GetSelectedIndex(), 0);
    EXPECT_TRUE(Linked(kKindKeyboard));
}

TEST_F(RealWindow, EachLinkedDevicesPageShows) {
    for (devices::DeviceKind kind : {kKindKeyboard, kKindMouse}) {
        SCOPED_TRACE(static_cast<int>(kind));
        devices::CVarkonUSBDevice* device = window_->DeviceOfKind(kind);
        const auto& entries = window_->Entries();
        const auto at = std::find(entries.begin(), entries.end(), window_->EntryOf(device));
        ASSERT_NE(at, entries.end());
        window_->ShowDeviceEntry(static_cast<int>(at - entries.begin()), true, true);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window_->SelectedDevice() == device && device->GetWidget()->isVisible(); },
            5000));
    }
}

}  // namespace
}  // namespace m640::ui
