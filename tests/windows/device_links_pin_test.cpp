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
#include "pin_test_util.h"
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

    ExpectGolden(record.str(), std::string("links_") + c.name + ".txt");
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
