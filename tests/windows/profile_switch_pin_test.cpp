// What a profile switch through the window leaves in each device's memory,
// and the order of the requests that brought it there, pinned to files in
// golden/ that were recorded from the program as it is: a change of the way
// there must not change the bytes. M640_UPDATE_GOLDEN=1 writes them anew
// (for a change that is meant to alter what the device gets).
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "devices.h"
#include "devlink/frame.h"
#include "pin_test_util.h"
#include "ui/device_profile.h"
#include "ui/message_windows.h"
#include "ui/toolkit/paint_manager.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

// The rows of 32 bytes that hold anything but zeros, each after its offset.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char cell[24];
    for (size_t row = 0; row < bytes.size(); row += 32) {
        const size_t end = std::min(bytes.size(), row + 32);
        if (std::all_of(bytes.begin() + static_cast<long>(row),
                        bytes.begin() + static_cast<long>(end), [](uint8_t b) { return b == 0; })) {
            continue;
        }
        std::snprintf(cell, sizeof cell, "%06zx:", row);
        text += cell;
        for (size_t i = row; i < end; ++i) {
            std::snprintf(cell, sizeof cell, " %02x", bytes[i]);
            text += cell;
        }
        text += "\n";
    }
    return text;
}

struct Case {
    const char* devices;  // for PlugVirtualDevices
    devices::DeviceKind kind;
    const char* golden;
};

class ProfileSwitchPin : public MainWindowTest, public ::testing::WithParamInterface<Case> {
  protected:
    static bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
        return QTest::qWaitFor(condition, ms);
    }
};

// The device's memory areas and the commands it got, as text. The status
// polls and the receiver's checks of its wireless device are left out: the
// window's timers send them when they come round.
std::string Record(const sim::Firmware& fw, size_t firstRequest, bool keyboardClock) {
    std::ostringstream out;
    out << "requests:" << Commands(fw, firstRequest);
    out << "\n";
    std::lock_guard<std::mutex> lock(fw.Mutex());
    std::vector<uint8_t> config = fw.config;
    if (keyboardClock) {
        // The clock the keyboard's settings block carries (bytes 35-41 of
        // every 64-byte slot block): no two runs set the same time.
        for (size_t i = 0; i < config.size(); ++i) {
            if (i % 64 >= 35 && i % 64 <= 41) {
                config[i] = 0;
            }
        }
    }
    const struct {
        const char* name;
        const std::vector<uint8_t>& bytes;
    } areas[] = {{"config", config},        {"keytable", fw.keyTable}, {"ledtable", fw.keyTable2},
                 {"colours", fw.blocks},    {"macros", fw.macros},     {"shoot", fw.shoot},
                 {"status", fw.shortStatus}};
    for (const auto& a : areas) {
        out << a.name << " " << a.bytes.size() << "\n" << Hex(a.bytes);
    }
    return out.str();
}

TEST_P(ProfileSwitchPin, ANewProfileReachesTheDeviceAsRecorded) {
    const Case& c = GetParam();
    const sim::VirtualDeviceSet set = sim::PlugVirtualDevices(c.devices, nullptr);
    const sim::Firmware& fw = c.kind == devices::kKindKeyboard ? *set.keyboard
                              : c.kind == devices::kKindMouse
                                  ? static_cast<const sim::Firmware&>(*set.mouse)
                                  : *set.mousePad;
    ASSERT_TRUE(WaitFor([&] {
        devices::CVarkonUSBDevice* d = window->DeviceOfKind(c.kind);
        return d != nullptr && d->commandTransport.IsConnected();
    }));
    WaitUntilQuiet(fw, 400);
    devices::CVarkonUSBDevice* device = window->DeviceOfKind(c.kind);
    auto* panel = dynamic_cast<CDeviceProfileUI*>(device->profilePanel);
    ASSERT_NE(panel, nullptr);

    const size_t first = fw.Requests().size();
    const int sessions = fw.sessions;
    WhenOpen<CMsgWnd>([](CMsgWnd& w) {
        QTest::mouseClick(w.FindControl(QStringLiteral("confirm_btn"))->GetWidget(),
                          Qt::LeftButton);
    });
    tk::Control* add =
        tk::PaintManager::FindSubControlByName(device, QStringLiteral("device_add_btn"));
    ASSERT_NE(add, nullptr);
    tk::TNotifyUI click{QStringLiteral("click"), add, 0, 0};
    window->Notify(click);
    ASSERT_EQ(panel->Combo()->GetCount(), 2);
    ASSERT_TRUE(WaitFor([&] { return !window->ProfileSwitchPending(); }));
    ASSERT_TRUE(WaitFor([&] { return fw.sessions > sessions; }));
    WaitUntilQuiet(fw, 400);

    ExpectGolden(Record(fw, first, c.kind == devices::kKindKeyboard), c.golden);
}

INSTANTIATE_TEST_SUITE_P(
    EachDevice, ProfileSwitchPin,
    ::testing::Values(Case{"keyboard", devices::kKindKeyboard, "profile_switch_keyboard.txt"},
                      Case{"keyboard24g", devices::kKindKeyboard,
                           "profile_switch_keyboard_receiver.txt"},
                      Case{"mouse", devices::kKindMouse, "profile_switch_mouse.txt"},
                      Case{"mouse24g", devices::kKindMouse, "profile_switch_mouse_receiver.txt"},
                      Case{"mousepad", devices::kKindMousePad, "profile_switch_mousepad.txt"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name = info.param.golden;
        name = name.substr(15, name.size() - 15 - 4);  // between "profile_switch_" and ".txt"
        return name;
    });

}  // namespace
}  // namespace m640::ui
