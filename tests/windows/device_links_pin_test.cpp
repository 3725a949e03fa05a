// What the window does as devices come and go on each link, pinned to files
// in golden/ recorded from the program as it is: after every plug, unplug
// and link switch, which device entries show on which link, and the order
// of the requests the device got meanwhile. M640_UPDATE_GOLDEN=1 writes the
// files anew (for a change that is meant to alter them).
#include <QTest>

#include <gtest/gtest.h>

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
#include "ui/device_option.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using sim::VirtualChange;

struct Step {
    VirtualChange change;
    const char* link;
};

struct Case {
    const char* name;  // also the golden file's: golden/links_<name>.txt
    devices::DeviceKind kind;
    std::vector<Step> steps;
};

class DeviceLinksPin : public MainWindowTest, public ::testing::WithParamInterface<Case> {
  protected:
    static bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
        return QTest::qWaitFor(condition, ms);
    }
    // Until no request reached the device for `quietMs`.
    static void WaitUntilQuiet(const sim::Firmware& fw, int quietMs = 400) {
        size_t seen = fw.Requests().size();
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(quietMs);
            const size_t now = fw.Requests().size();
            if (now == seen) {
                return;
            }
            seen = now;
        }
    }

    // The entries that show, each with the link its device is on.
    std::string Entries() const {
        std::string text;
        const struct {
            devices::DeviceKind kind;
            const char* name;
        } kinds[] = {{devices::kKindKeyboard, "keyboard"},
                     {devices::kKindMouse, "mouse"},
                     {devices::kKindMousePad, "mousepad"}};
        for (const auto& k : kinds) {
            devices::CVarkonUSBDevice* d = window->DeviceOfKind(k.kind);
            CDeviceOptionUI* e = d == nullptr ? nullptr : window->EntryOf(d);
            if (e == nullptr || !e->IsVisible()) {
                continue;
            }
            text += std::string(" ") + k.name + "=" +
                    (!d->commandTransport.IsConnected() ? "unlinked"
                     : d->commandTransport.OnReceiver() ? "receiver"
                                                        : "cable");
        }
        return text.empty() ? " none" : text;
    }

    sim::VirtualDeviceSet devices_;
};

// The commands a device got from `first` on; the status polls and the
// receiver's checks of its wireless device are left out, as the window's
// timers send them when they come round.
std::string Commands(const sim::Firmware& fw, size_t first) {
    std::string text;
    const std::vector<devlink::Frame> requests = fw.Requests();
    for (size_t i = first; i < requests.size(); ++i) {
        const uint8_t command = requests[i][devlink::kFrameCommand];
        if (command != devlink::kCmdReadShort && command != devlink::kCmdCheckWireless) {
            char cell[4];
            std::snprintf(cell, sizeof cell, " %02x", command);
            text += cell;
        }
    }
    return text;
}

TEST_P(DeviceLinksPin, EntriesAndRequestsFollowTheLinksAsRecorded) {
    const Case& c = GetParam();
    auto& bus = sim::VirtualHidBus::Instance();
    ASSERT_TRUE(WaitFor([&] { return window->ScanRunning(); }));
    std::ostringstream record;
    for (const Step& step : c.steps) {
        const bool plug = step.change == VirtualChange::kPlug;
        const std::shared_ptr<sim::Firmware> fw = sim::FirmwareOfLink(step.link, devices_);
        const size_t first = fw->Requests().size();
        ASSERT_TRUE(sim::ChangeVirtualDevices(bus, devices_, step.change, step.link));
        // The page of a kind may be made only when its device first links.
        const auto connected = [&] {
            devices::CVarkonUSBDevice* d = window->DeviceOfKind(c.kind);
            return d != nullptr && d->commandTransport.IsConnected();
        };
        const auto onReceiver = [&] {
            devices::CVarkonUSBDevice* d = window->DeviceOfKind(c.kind);
            return d != nullptr && d->commandTransport.OnReceiver();
        };
        const std::string link = step.link;
        const bool receiver = link.ends_with("24g");
        // What the window does next: a plug links the device (on this link
        // unless another link is in use), an unplug moves it to another
        // link or hides its entry.
        if (plug) {
            ASSERT_TRUE(WaitFor(connected)) << link;
        } else {
            ASSERT_TRUE(WaitFor([&] { return !connected() || onReceiver() != receiver; })) << link;
        }
        // The window looks at a link again 500 ms after it changed, and
        // the device's work follows from there.
        QTest::qWait(700);
        WaitUntilQuiet(*fw, 1000);
        record << (plug ? "plug " : "unplug ") << link << ":" << Entries() << "\n"
               << "  requests:" << Commands(*fw, first) << "\n";
    }

    const std::string got = record.str();
    const std::string file =
        std::string(M640_SOURCE_DIR "/tests/windows/golden/links_") + c.name + ".txt";
    if (std::getenv("M640_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(file, std::ios::binary) << got;
        GTEST_SKIP() << "wrote " << file;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << file << " is missing (M640_UPDATE_GOLDEN=1 records it)";
    const std::string want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, want) << "the window now does otherwise than " << file << " says";
}

constexpr VirtualChange kIn = VirtualChange::kPlug;
constexpr VirtualChange kOut = VirtualChange::kUnplug;

INSTANTIATE_TEST_SUITE_P(
    EachKindAndLink, DeviceLinksPin,
    ::testing::Values(
        Case{"keyboard_cable", devices::kKindKeyboard, {{kIn, "keyboard"}, {kOut, "keyboard"}}},
        Case{"keyboard_receiver",
             devices::kKindKeyboard,
             {{kIn, "keyboard24g"}, {kOut, "keyboard24g"}}},
        Case{"keyboard_switch",
             devices::kKindKeyboard,
             {{kIn, "keyboard"},
              {kIn, "keyboard24g"},
              {kOut, "keyboard"},
              {kIn, "keyboard"},
              {kOut, "keyboard24g"},
              {kOut, "keyboard"}}},
        Case{"mouse_cable", devices::kKindMouse, {{kIn, "mouse"}, {kOut, "mouse"}}},
        Case{"mouse_receiver", devices::kKindMouse, {{kIn, "mouse24g"}, {kOut, "mouse24g"}}},
        Case{"mouse_switch",
             devices::kKindMouse,
             {{kIn, "mouse"},
              {kIn, "mouse24g"},
              {kOut, "mouse"},
              {kIn, "mouse"},
              {kOut, "mouse24g"},
              {kOut, "mouse"}}},
        Case{"mousepad", devices::kKindMousePad, {{kIn, "mousepad"}, {kOut, "mousepad"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace m640::ui
