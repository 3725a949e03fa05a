// The power panel and the selector entry say how a device is linked; a
// battery level appears only once the device has reported one.
#include "ui/power_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "devices.h"
#include "devices/headset/headset_identity.h"
#include "devlink/device_identity.h"
#include "ui/app_setup.h"
#include "ui/main_wnd.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using Shown = CMpDevicePowerUI::Shown;

// Panels and entries are looked up again at each use and come back null while the device has no
// page, so the waits below can poll them from the start.
class PowerPanelTest : public MainWindowTest {
  protected:
    CMpDevicePowerUI* Panel(devices::DeviceKind kind) const {
        devices::CVarkonUSBDevice* d = window->DeviceOfKind(kind);
        return d == nullptr ? nullptr : dynamic_cast<CMpDevicePowerUI*>(d->GetPowerPanel());
    }
    CDeviceOptionUI* Entry(devices::DeviceKind kind) const {
        devices::CVarkonUSBDevice* d = window->DeviceOfKind(kind);
        return d == nullptr ? nullptr : window->EntryOf(d);
    }
    static tk::Control* Part(CMpDevicePowerUI* panel, const char* name) {
        return tk::PaintManager::FindSubControlByName(panel, QLatin1String(name));
    }
    // Visibility is asked relative to the panel, so a page that is not on screen doesn't matter. A
    // part that doesn't exist counts as not seen, which means that an expected false also passes
    // for a misspelt name.
    static bool Seen(CMpDevicePowerUI* panel, const char* name) {
        tk::Control* c = Part(panel, name);
        return c != nullptr && c->GetWidget()->isVisibleTo(panel->GetWidget());
    }
};

TEST_F(PowerPanelTest, EachLinkShowsWhatIsKnownAndNoEmptyBattery) {
    // One row for each way of linking: the name to plug in, the kind whose page answers, and what
    // its panel must show. A null text means that the label is not checked.
    struct Case {
        const char* plug;
        devices::DeviceKind kind;
        bool receiver;
        Shown shown;
        const char* text;
    };
    const Case cases[] = {
        {"keyboard", devices::kKindKeyboard, false, Shown::kWired, "power_wired"},
        {"keyboard24g", devices::kKindKeyboard, true, Shown::kWaiting, "power_wireless"},
        {"mouse", devices::kKindMouse, false, Shown::kWired, "power_wired"},
        {"mousepad", devices::kKindMousePad, false, Shown::kNothing, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plug);
        sim::PlugVirtualDevices(c.plug, nullptr);
        // The entry may be missing or merely hidden until the link is up, so both are polled.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Entry(c.kind) != nullptr && Entry(c.kind)->IsVisible(); }, 10000));
        CMpDevicePowerUI* panel = Panel(c.kind);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(Entry(c.kind)->ShowsReceiverLink(), c.receiver);
        EXPECT_EQ(panel->WhatIsShown(), c.shown);
        // Never a ring without a level.
        EXPECT_FALSE(Seen(panel, "device_power_ring"));
        EXPECT_EQ(Seen(panel, "device_power_Layout"), c.shown != Shown::kNothing);
        EXPECT_EQ(Seen(panel, "device_wuxian_logo"), c.receiver);
        EXPECT_EQ(Seen(panel, "device_cable_logo"), c.shown == Shown::kWired);
        if (c.text != nullptr) {
            EXPECT_EQ(Part(panel, "device_power_text")->GetText(), QLatin1String(c.text));
        }
        // Both keyboard rows use the same entry. Without waiting for it to hide, the second row
        // would find the first row's entry still visible and check the old link.
        sim::VirtualHidBus::Instance().UnplugAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Entry(c.kind)->IsVisible(); }, 10000));
    }
}

TEST_F(PowerPanelTest, AReportedLevelShowsOnTheReceiverAndGoesWithTheLink) {
    sim::PlugVirtualDevices("keyboard24g", nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Entry(devices::kKindKeyboard) != nullptr &&
                   Entry(devices::kKindKeyboard)->IsVisible();
        },
        10000));
    CMpDevicePowerUI* panel = Panel(devices::kKindKeyboard);
    ASSERT_NE(panel, nullptr);

    // In the block, byte 0 is the level, byte 1 picks the status picture and byte 3 tells the
    // link: 1 for the receiver, 0 for the cable. The progress value is what is missing from full,
    // so a level of 80 gives 20 and 57 gives 43.
    struct Case {
        std::vector<uint8_t> block;
        Shown shown;
        int level;
        const char* value;
        int progress;
        const char* status;
    };
    // The order of the rows matters. State 9 in the fourth has no picture of its own, so the one
    // that state 2 set in the third row stays; that block is also only four bytes long.
    const Case cases[] = {
        {{80, 0, 0, 1, 0, 0}, Shown::kLevel, 80, "80%", 20, "file='power/powered.png'"},
        {{0, 1, 0, 1, 0, 0}, Shown::kLevel, 0, "0%", 100, "file='power/powering.png'"},
        {{100, 2, 0, 1, 0, 0}, Shown::kLevel, 100, "100%", 0, "file='power/power.png'"},
        {{57, 9, 0, 1}, Shown::kLevel, 57, "57%", 43, "file='power/power.png'"},  // keeps state
        {{42, 0, 0, 0, 0, 0}, Shown::kWired, 42, nullptr, 0, nullptr},  // the cable's block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The block goes straight into the panel, without a report from the virtual keyboard.
        panel->UpdatePower(c.block.data(), c.block.size());
        EXPECT_EQ(panel->WhatIsShown(), c.shown);
        // The level is kept even when it isn't shown: the cable's block stores 42 although the
        // ring is hidden.
        EXPECT_EQ(panel->Level(), c.level);
        EXPECT_EQ(Seen(panel, "device_power_ring"), c.shown == Shown::kLevel);
        if (c.value != nullptr) {
            EXPECT_EQ(Part(panel, "device_power_value")->GetText(), QLatin1String(c.value));
            EXPECT_EQ(
                dynamic_cast<tk::CProgressUI*>(Part(panel, "device_Power_progress"))->GetValue(),
                c.progress);
            EXPECT_EQ(Part(panel, "device_power_status")->GetBkImage(), QLatin1String(c.status));
        }
    }
    // Back on the receiver: the cable's level is not carried over.
    panel->SetLink(CMpDevicePowerUI::Link::kReceiver);
    EXPECT_EQ(panel->WhatIsShown(), Shown::kWaiting);
    EXPECT_FALSE(Seen(panel, "device_power_ring"));
    // A short or missing block reads as zeros and never crashes.
    const uint8_t one[] = {30};
    // Only the level is given. The link byte then reads as 0, which means the cable, so the panel
    // leaves the waiting state.
    panel->UpdatePower(one, 1);
    EXPECT_EQ(panel->WhatIsShown(), Shown::kWired);
    // With no block at all the level drops from 30 to 0.
    panel->UpdatePower(nullptr, 0);
    EXPECT_EQ(panel->Level(), 0);
}

// The pad's panel shows the phone on its charging spot, as the pad reports
// it in byte 5 of its status; the headset's panel shows neither battery nor
// phone.
class PowerPanelWithHeadsetTest : public PowerPanelTest {
  protected:
    // The identity has to be set before the main window is made.
    void BeforeWindow() override {
        devlink::SetHeadsetIdentity(devices::headset::kVirtualHeadsetVendorId,
                                    devices::headset::kVirtualHeadsetProductId);
    }
    void TearDown() override {
        // The base class clears up first, while the identity still stands. The identity is not
        // part of the fixture, so it is set back to zeros for the tests that follow.
        PowerPanelTest::TearDown();
        devlink::SetHeadsetIdentity(0, 0);
    }
};

TEST_F(PowerPanelWithHeadsetTest, ThePadShowsItsPhoneAndTheHeadsetNothing) {
    const auto set = sim::PlugVirtualDevices("mousepad,headset", nullptr);
    {
        // The lock covers just this write and is released before the waits below, so the virtual
        // pad is not held up while the test polls.
        std::lock_guard<std::mutex> lock(set.mousePad->Mutex());
        set.mousePad->shortStatus[5] = 2;  // a Samsung phone
    }
    for (devices::DeviceKind kind : {devices::kKindMousePad, devices::kKindHeadset}) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Entry(kind) != nullptr && Entry(kind)->IsVisible(); }, 10000));
    }
    CMpDevicePowerUI* pad = Panel(devices::kKindMousePad);
    CMpDevicePowerUI* headset = Panel(devices::kKindHeadset);
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(headset, nullptr);
    EXPECT_EQ(pad->DeviceKind(), 3);
    EXPECT_EQ(headset->DeviceKind(), 7);
    // The phone reaches the panel with a status report some time after the entry shows, so the
    // tooltip is polled. The picture is checked after that, without a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Part(pad, "device_phone_type")->GetToolTip() ==
                   QLatin1String("Phone_type_samsung");
        },
        10000));
    EXPECT_EQ(Part(pad, "device_phone_type")->GetBkImage(),
              QLatin1String("file='power/Phone_type_samsung.png'"));
    EXPECT_EQ(headset->WhatIsShown(), Shown::kNothing);
    // The headset's panel has the phone part too, and it must stay at its "no device" text while
    // the pad beside it reports a phone.
    EXPECT_EQ(Part(headset, "device_phone_type")->GetToolTip(),
              QLatin1String("Phone_type_no_device"));
    EXPECT_FALSE(Seen(headset, "device_wuxian_logo"));
}

}  // namespace
}  // namespace m640::ui
