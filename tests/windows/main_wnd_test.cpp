/*
 * Runs the main window against simulated devices and checks what a user would see: entries, pages,
 * links, lighting, profiles, dialogs and the tray. A test plugs nodes into the one shared virtual
 * bus, then lets Qt events run until the window has followed, and reads the result through the
 * window's own accessors. Messages from the tray, games or another instance go straight into
 * HandleMessage, so their effects can be read on the next line. Waiting comes before a plain check
 * wherever the scan has to notice something first, because a plain check does not process events.
 * Modal boxes are answered by a handler registered before the call that opens them.
 */
#include "ui/main_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "devices.h"
#include "devices/keyboard/keyboard_device.h"
#include "platform/message_socket.h"
#include "ui/app_setup.h"
#include "ui/device_profile.h"
#include "ui/message_windows.h"
#include "ui/skin_frame.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using devices::kKindKeyboard;
using devices::kKindMouse;
using devices::kKindMousePad;

// Adds polling helpers to the window and data folder of the base fixture. A test may replace the
// window, but must then look up its devices, entries and panels again.
class MainWndTest : public MainWindowTest {
  protected:
    // A missing device or a missing entry counts as not visible, so this can be polled before the
    // page exists, as happens with the mouse pad, whose page is made on first arrival.
    bool Visible(devices::DeviceKind kind) {
        devices::CVarkonUSBDevice* d = window->DeviceOfKind(kind);
        CDeviceOptionUI* e = d == nullptr ? nullptr : window->EntryOf(d);
        return e != nullptr && e->IsVisible();
    }
    // Processes Qt events between looks at the condition, which is how notices reach the window
    // while a test waits. Gives false on timeout, so callers wrap it in an ASSERT, or expect false
    // to show that something did not happen.
    bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
        return QTest::qWaitFor(condition, ms);
    }
    // Asks the command transport, not the entry, and the two can differ. A keyboard whose receiver
    // is plugged in but which is out of reach is linked and not visible; a device that may not be
    // opened is visible and not linked.
    bool Linked(devices::DeviceKind kind) {
        devices::CVarkonUSBDevice* d = window->DeviceOfKind(kind);
        return d != nullptr && d->commandTransport.IsConnected();
    }

    // The old window is destroyed first, since make_unique alone would build the new one while the
    // old still lived. Pointers taken from the old window are dead afterwards. The virtual bus is
    // not touched, so devices plugged in before are found again by the new scan.
    void Restart() {
        window.reset();
        window = std::make_unique<CMainWnd>();
        ASSERT_TRUE(window->Create(nullptr, QStringLiteral("M640-ARC-ONE"), 0, 0, 800, 572));
    }
    // Ends in a slash, so a file name can be appended directly.
    QString KeyboardFolder() const {
        return dataHome.path() + QStringLiteral("/M640-ARC-ONE/keyboard/");
    }
};

TEST_F(MainWndTest, EntriesFollowPlugAndUnplug) {
    ASSERT_TRUE(WaitFor([&] { return window->ScanRunning(); }));
    EXPECT_TRUE(window->NoDeviceLinkShown());
    // Counted before anything is plugged in, so neither entry can come from an arriving device.
    EXPECT_EQ(window->Entries().size(), 2u);  // mouse and keyboard pages exist from the start

    sim::PlugVirtualDevices("keyboard,mouse", nullptr);
    // Both entries have to show before going on: the checks below do not wait, and with one device
    // still on its way the count of 2 would fail.
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard) && Visible(kKindMouse); }));
    EXPECT_FALSE(window->NoDeviceLinkShown());
    EXPECT_EQ(window->AnyDeviceConnected().second, 2);
    EXPECT_TRUE(Linked(kKindKeyboard));
    // Slots belong to fixed places. The keyboard's cable uses 0 and 1 and the mouse's cable uses
    // 4; other tests find the mouse's receiver in 6.
    EXPECT_EQ(window->Slots().Get(0).active, 1);
    EXPECT_EQ(window->Slots().Get(4).active, 1);
    EXPECT_NE(window->SelectedDevice(), nullptr);

    // The pad's page is made when it first arrives.
    sim::PlugVirtualDevices("mousepad", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindMousePad); }));
    EXPECT_EQ(window->Entries().size(), 3u);

    auto& bus = sim::VirtualHidBus::Instance();
    bus.Unplug(sim::kKeyboardNode);
    // Both slots of the keyboard go in one pass; their notices come one by one.
    ASSERT_TRUE(WaitFor([&] {
        // Waiting for the entry alone could end while the second slot is still taken, because the
        // entry may go with the first notice.
        return !Visible(kKindKeyboard) && window->Slots().Get(0).IsFree() &&
               window->Slots().Get(1).IsFree();
    }));
    EXPECT_FALSE(Linked(kKindKeyboard));
    bus.Unplug(sim::kMouseNode);
    bus.Unplug(sim::kMousePadNode);
    ASSERT_TRUE(WaitFor([&] { return window->NoDeviceLinkShown(); }));
    EXPECT_EQ(window->AnyDeviceConnected().second, 0);

    // Replugged: the same objects link again.
    sim::PlugVirtualDevices("keyboard", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard); }));
    EXPECT_FALSE(window->NoDeviceLinkShown());
    // Still three: unplugging hides an entry and keeps its page, so device and entry pointers stay
    // good across a replug.
    EXPECT_EQ(window->Entries().size(), 3u);
}

TEST_F(MainWndTest, PagesAfterTheFirstPaintComeAsIfBuiltAtOnce) {
    // The fixture's window goes before the plug, so that its scan cannot pick the keyboard up and
    // the new window meets a device that was there first.
    window.reset();
    // A device already there when the program starts.
    sim::PlugVirtualDevices("keyboard", nullptr);
    window = std::make_unique<CMainWnd>();
    // Has to be set before Create, which then returns with no entries and no scan running, as the
    // checks below show.
    window->SetPagesAfterFirstPaint(true);
    ASSERT_TRUE(window->Create(nullptr, QStringLiteral("M640-ARC-ONE"), 0, 0, 800, 572));
    EXPECT_FALSE(window->StartFinished());
    EXPECT_TRUE(window->Entries().empty());
    EXPECT_FALSE(window->ScanRunning());
    EXPECT_TRUE(window->NoDeviceLinkShown());

    // Showing the window leads to the first paint, and the pages follow while WaitFor runs the
    // event loop.
    window->show();
    ASSERT_TRUE(WaitFor([&] { return window->StartFinished(); }));
    // The standing pages in their order, whichever device links first.
    ASSERT_EQ(window->Entries().size(), 2u);
    EXPECT_EQ(window->Entries()[0]->Device(), window->DeviceOfKind(kKindMouse));
    EXPECT_EQ(window->Entries()[1]->Device(), window->DeviceOfKind(kKindKeyboard));
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard) && Linked(kKindKeyboard); }));
    EXPECT_FALSE(window->NoDeviceLinkShown());
    // The keyboard is the second entry, yet it is the selected one: the choice goes to the device
    // that is there, not to the first page in the list.
    EXPECT_EQ(window->SelectedDevice(), window->DeviceOfKind(kKindKeyboard));
}

TEST_F(MainWndTest, EveryDevicePageFitsTheWindowWithItsTallestTab) {
    // A page whose tallest tab needs more than the window gives squeezes its
    // tab strip over the device picture, which then repaints the strip with
    // every lighting frame.
    sim::PlugVirtualDevices("all", nullptr);
    window->show();
    ASSERT_TRUE(WaitFor(
        [&] { return Linked(kKindKeyboard) && Linked(kKindMouse) && Linked(kKindMousePad); }));
    for (auto kind : {kKindKeyboard, kKindMouse, kKindMousePad}) {
        devices::CVarkonUSBDevice* page = window->DeviceOfKind(kind);
        ASSERT_NE(page, nullptr) << kind;
        // The room for a page is the window height of 572 less the page's top edge, measured in
        // window coordinates. A page starting at y 100, for example, may ask for at most 472
        // pixels.
        EXPECT_LE(page->minimumSizeHint().height(), 572 - page->mapTo(window.get(), QPoint()).y())
            << "page of kind " << kind;
    }
}

TEST_F(MainWndTest, AWindowNotPaintedGetsItsPagesAllTheSame) {
    window.reset();
    window = std::make_unique<CMainWnd>();
    window->SetPagesAfterFirstPaint(true);
    ASSERT_TRUE(window->Create(nullptr, QStringLiteral("M640-ARC-ONE"), 0, 0, 800, 572));
    // The window is never shown, so no paint can set off the building of the pages. The start has
    // to finish by itself within the ten seconds of the wait.
    ASSERT_TRUE(WaitFor([&] { return window->StartFinished(); }));
    EXPECT_EQ(window->Entries().size(), 2u);
    EXPECT_TRUE(WaitFor([&] { return window->ScanRunning(); }));
}

TEST_F(MainWndTest, DeviceWithoutAccessSaysSoUntilItMayBeOpened) {
    ASSERT_TRUE(WaitFor([&] { return window->ScanRunning(); }));
    auto& bus = sim::VirtualHidBus::Instance();
    // Denied before the plug, so that the very first try to open the keyboard already fails.
    bus.SetAccessDenied(sim::kKeyboardNode, true);
    sim::PlugVirtualDevices("keyboard", nullptr);
    // Waits for the entry and not for the link, which cannot come while access is denied.
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    CDeviceOptionUI* entry = window->EntryOf(keyboard);
    // Listed, but not as linked: the entry and the page say what to do.
    EXPECT_TRUE(entry->NeedsAccess());
    EXPECT_FALSE(Linked(kKindKeyboard));
    EXPECT_EQ(tk::PaintManager::FindSubControlByName(entry, QStringLiteral("device_select_state"))
                  ->GetText(),
              QStringLiteral("device_state_needs_access"));
    // Choosing the entry brings up the keyboard's page, where the notice about access is expected.
    entry->SelectOption()->Selected(true);
    tk::Control* access = window->FindControl(QStringLiteral("Access_needed"));
    ASSERT_NE(access, nullptr);
    ASSERT_TRUE(WaitFor([&] { return access->IsVisible(); }));
    EXPECT_FALSE(window->NoDeviceLinkShown());

    // The rule is installed: the device links at the next try, no replug.
    bus.SetAccessDenied(sim::kKeyboardNode, false);
    // The checks after this do not wait, so the entry, the notice and the state text must have
    // changed by the time the link is seen.
    ASSERT_TRUE(WaitFor([&] { return Linked(kKindKeyboard); }));
    EXPECT_FALSE(entry->NeedsAccess());
    EXPECT_FALSE(access->IsVisible());
    EXPECT_EQ(tk::PaintManager::FindSubControlByName(entry, QStringLiteral("device_select_state"))
                  ->GetText(),
              QStringLiteral("device_state_cable"));
}

TEST_F(MainWndTest, MouseMovesBetweenCableAndReceiver) {
    // The set is kept because its mouse object is plugged in again below under other nodes. Cable
    // and receiver then lead to one simulated mouse, and requests over either link land in the
    // same record.
    auto set = sim::PlugVirtualDevices("mouse", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindMouse); }));
    devices::CVarkonUSBDevice* mouse = window->DeviceOfKind(kKindMouse);
    EXPECT_FALSE(mouse->commandTransport.OnReceiver());

    // The receiver arrives: the cable stays in use.
    auto& bus = sim::VirtualHidBus::Instance();
    bus.Plug(sim::kMouseReceiverNode, sim::kMouseReceiverPid, set.mouse, sim::Link::Receiver);
    ASSERT_TRUE(WaitFor([&] { return window->Slots().Get(6).active == 1; }));
    // A switch that should not happen cannot be waited for. The window gets 100 ms of event
    // processing in which a wrong move to the receiver could show itself.
    QTest::qWait(100);
    EXPECT_FALSE(mouse->commandTransport.OnReceiver());

    // The cable goes: the mouse carries on through the receiver, after the
    // wireless check.
    set.mouse->ClearRequests();
    bus.Unplug(sim::kMouseNode);
    ASSERT_TRUE(WaitFor([&] { return mouse->commandTransport.OnReceiver(); }));
    EXPECT_TRUE(Linked(kKindMouse));
    // The packet size changes with the link; the keyboard on its receiver is expected to use 24 as
    // well.
    EXPECT_EQ(mouse->commandTransport.PacketSize(), 24);
    // (The check runs on the mouse's worker thread.)
    EXPECT_TRUE(WaitFor([&] {
        // Byte 3 of a recorded request holds the command. The loop looks through the whole record,
        // because the check may be mixed with other requests.
        for (const auto& f : set.mouse->Requests()) {
            if (f[3] == devlink::kCmdCheckWireless) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_TRUE(Visible(kKindMouse));

    // The cable comes back: the mouse moves to it.
    bus.Plug(sim::kMouseNode, sim::kMouseCablePid, set.mouse, sim::Link::Cable);
    ASSERT_TRUE(WaitFor([&] { return !mouse->commandTransport.OnReceiver(); }));
    EXPECT_TRUE(Linked(kKindMouse));
}

TEST_F(MainWndTest, TheKeyboardStaysOnItsReceiverWhenItsCableArrives) {
    auto set = sim::PlugVirtualDevices("keyboard24g", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    ASSERT_TRUE(keyboard->commandTransport.OnReceiver());
    // Looks for the cable by product id and command role instead of a slot number, since a
    // keyboard takes more than one slot. Waiting on it shows that the window has registered the
    // cable, without which the check that the link stays would prove nothing.
    const auto cableSlotActive = [&] {
        for (size_t i = 0; i < window->Slots().size(); ++i) {
            const devlink::DeviceIdentity slot = window->Slots().Get(i);
            if (slot.active == 1 && slot.productId == sim::kKeyboardCablePid &&
                slot.channelRole == devlink::kRoleCommand) {
                return true;
            }
        }
        return false;
    };
    // Unlike the mouse's, the keyboard's cable does not take over: the link
    // in use stays.
    sim::VirtualHidBus::Instance().Plug(sim::kKeyboardNode, sim::kKeyboardCablePid, set.keyboard,
                                        sim::Link::Cable);
    ASSERT_TRUE(WaitFor(cableSlotActive));
    // This wait is meant to run out. It would give true as soon as the keyboard left its receiver,
    // so false after 500 ms means that it stayed.
    EXPECT_FALSE(WaitFor([&] { return !keyboard->commandTransport.OnReceiver(); }, 500));
    EXPECT_TRUE(Linked(kKindKeyboard));
    EXPECT_EQ(keyboard->commandTransport.PacketSize(), 24);
}

TEST_F(MainWndTest, SynchronisedLightingEndsWhenOnlyOneDeviceIsLeft) {
    sim::PlugVirtualDevices("keyboard,mouse", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard) && Visible(kKindMouse); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    devices::CVarkonUSBDevice* mouse = window->DeviceOfKind(kKindMouse);
    // The sync copies from the selected device, so the keyboard has to be the selected one before
    // its lighting is passed on.
    window->ShowDeviceEntry(keyboard->entryIndex, true, true);
    ASSERT_EQ(window->SelectedDevice(), keyboard);
    // The keyboard's mode 23 has a shared effect. With a mode that has none, such as 7, the sync
    // would change nothing and the flags below would not be set.
    keyboard->SetLightingParams(23, 3, 4, 0);
    window->SyncLightingFromSelected();
    ASSERT_TRUE(keyboard->commandTransport.syncLighting.load());
    ASSERT_TRUE(mouse->commandTransport.syncLighting.load());

    sim::VirtualHidBus::Instance().Unplug(sim::kMouseNode);
    ASSERT_TRUE(WaitFor([&] { return !Visible(kKindMouse); }));
    // Read without another wait, so the flag must be cleared no later than the moment the mouse's
    // entry is seen to be gone.
    EXPECT_FALSE(keyboard->commandTransport.syncLighting.load());
}

TEST_F(MainWndTest, ReceiverOutOfReachHidesTheEntryUntilItAnswers) {
    auto set = sim::PlugVirtualDevices("keyboard24g", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    ASSERT_TRUE(keyboard->commandTransport.OnReceiver());
    // The keyboard goes out of reach: the presence check hides the entry.
    set.keyboard->wirelessReachable = false;
    // With nothing unplugged, the entry goes when the presence check next finds no answer; 15
    // seconds are allowed for that instead of the usual 10.
    ASSERT_TRUE(WaitFor([&] { return !Visible(kKindKeyboard); }, 15000));
    EXPECT_TRUE(window->NoDeviceLinkShown());
    EXPECT_TRUE(Linked(kKindKeyboard));  // the receiver itself is still there
    set.keyboard->wirelessReachable = true;
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard); }, 15000));
    EXPECT_FALSE(window->NoDeviceLinkShown());
}

TEST_F(MainWndTest, SyncFromTheKeyboardFlashingSetsTheOthersToFour) {
    sim::PlugVirtualDevices("keyboard,mouse,mousepad", nullptr);
    ASSERT_TRUE(WaitFor(
        [&] { return Visible(kKindKeyboard) && Visible(kKindMouse) && Visible(kKindMousePad); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    // Takes the keyboard's index if its entry has an option to choose and 0 otherwise. The ASSERT
    // below stops the test if another device ends up selected.
    window->ShowDeviceEntry(window->EntryOf(keyboard)->SelectOption() ? keyboard->entryIndex : 0,
                            true, true);
    ASSERT_EQ(window->SelectedDevice(), keyboard);
    keyboard->SetLightingParams(23, 3, 4, 0);
    window->SyncLightingFromSelected();
    EXPECT_EQ(window->SyncSettingsNow().effect, lighting::SyncEffect::Flashing);
    for (auto kind : {kKindKeyboard, kKindMouse, kKindMousePad}) {
        devices::CVarkonUSBDevice* d = window->DeviceOfKind(kind);
        SCOPED_TRACE(kind);
        EXPECT_TRUE(d->commandTransport.syncLighting.load());
        // The keyboard keeps its own number for the effect and the others get theirs. From 23 at
        // speed 3 the shared effect is Flashing, which makes effect 4 on the mouse and the pad,
        // while speed 3 goes to them unchanged.
        EXPECT_EQ(d->GetLightingParams().effect, kind == kKindKeyboard ? 23 : 4);
        EXPECT_EQ(d->GetLightingParams().speed, 3);
    }
    // A mode without a shared effect changes nothing.
    keyboard->SetLightingParams(7, 0, 0, 0);
    window->SyncLightingFromSelected();
    // The 4 is left over from the sync before. Had mode 7 been passed on, the mouse would show
    // another number here.
    EXPECT_EQ(window->DeviceOfKind(kKindMouse)->GetLightingParams().effect, 4);
}

TEST_F(MainWndTest, SyncedDevicesShowTheSharedColourOnTheirLeds) {
    sim::PlugVirtualDevices("keyboard,mouse", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard) && Visible(kKindMouse); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    devices::CVarkonUSBDevice* mouse = window->DeviceOfKind(kKindMouse);
    window->ShowDeviceEntry(keyboard->entryIndex, true, true);
    ASSERT_EQ(window->SelectedDevice(), keyboard);
    keyboard->SetLightingParams(1, 2, 5, 0);  // steady
    keyboard->SetColour(10, 20, 30);
    window->SyncLightingFromSelected();
    const uint32_t shared = lighting::PackLed(10, 20, 30, 255);
    for (devices::CVarkonUSBDevice* d : {keyboard, mouse}) {
        SCOPED_TRACE(d->GetDeviceType());
        // Stops here for a device without LEDs, because the index of the last one, the count minus
        // 1, would then be -1.
        ASSERT_GT(d->GetLedCount(), 0u);
        ASSERT_TRUE(WaitFor([&] {
            // Looks at both ends of the LED row, so a colour that reached just the first LED does
            // not pass. It is polled because the colour is not promised at the moment the sync
            // returns.
            return d->GetLedColour(0) == shared &&
                   d->GetLedColour(static_cast<int>(d->GetLedCount()) - 1) == shared;
        }));
    }
}

// Another program may take the lighting over (wParam 1, lParam 0) and give
// it back (lParam 1): every device follows, the keyboard included.
TEST_F(MainWndTest, TheLightingControlMessageTakesAndGivesBackTheLighting) {
    sim::PlugVirtualDevices("keyboard,mouse", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard) && Visible(kKindMouse); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    devices::CVarkonUSBDevice* mouse = window->DeviceOfKind(kKindMouse);
    // The chip says so in the language of the texts.
    tk::Control* chip = window->FindControl(QStringLiteral("control_light_status"));
    ASSERT_NE(chip, nullptr);
    // HandleMessage works within the call, so the flags and the chip can be read straight after
    // it.
    window->HandleMessage(kMsgLightingControl, 1, 0);
    EXPECT_EQ(keyboard->lightingControl.load(), 0);
    EXPECT_EQ(mouse->lightingControl.load(), 0);
    EXPECT_EQ(chip->GetText(), QStringLiteral("light_control_off"));
    window->HandleMessage(kMsgLightingControl, 1, 1);
    EXPECT_EQ(keyboard->lightingControl.load(), 1);
    EXPECT_EQ(mouse->lightingControl.load(), 1);
    EXPECT_EQ(chip->GetText(), QStringLiteral("light_control_on"));
    // Another wParam is not this message's business.
    window->HandleMessage(kMsgLightingControl, 2, 0);
    // The flag was 1 before this message. An lParam of 0 would have turned it to 0 if wParam 2 had
    // been accepted.
    EXPECT_EQ(keyboard->lightingControl.load(), 1);
}

TEST_F(MainWndTest, GameEventsRestartTheRestoreTimer) {
    sim::PlugVirtualDevices("keyboard", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    ASSERT_EQ(window->SelectedDevice(), keyboard);
    // These are the values that have to come back at the end. The speed of 30 lies outside the
    // 1..20 taken from game messages, so its return shows that the restore does not apply that
    // limit.
    keyboard->SetLightingParams(3, 30, 5, 0);
    // Set by hand, so the game event has a running sync to end.
    keyboard->commandTransport.syncLighting = true;

    // The effect travels in lParam and the speed in wParam, so this asks for effect 23 at speed 0.
    // The later messages with 1 and 2 ask for effect 2 at speed 1.
    window->HandleMessage(kMsgGameStart, 0, 23);
    EXPECT_TRUE(window->GameRestorePending());
    EXPECT_EQ(keyboard->GetLightingParams().effect, 23);
    EXPECT_EQ(keyboard->GetLightingParams().speed, 1);  // out of 1..20 with wParam 0
    EXPECT_FALSE(keyboard->commandTransport.syncLighting.load());
    // Counts how often the quiet time was started for this device: three events give 1, 2 and 3.
    EXPECT_EQ(window->GameQuietTimeStarts(keyboard), 1);
    // Every later event starts the quiet time again.
    window->HandleMessage(kMsgGameKill, 1, 2);
    EXPECT_EQ(window->GameQuietTimeStarts(keyboard), 2);
    EXPECT_EQ(keyboard->GetLightingParams().effect, 2);
    window->HandleMessage(kMsgGameKill, 1, 2);
    EXPECT_EQ(window->GameQuietTimeStarts(keyboard), 3);
    // After the timer the device's own lighting is back.
    ASSERT_TRUE(WaitFor([&] { return !window->GameRestorePending(); }, 8000));
    EXPECT_EQ(keyboard->GetLightingParams().effect, 3);
    EXPECT_EQ(keyboard->GetLightingParams().speed, 30);
}

TEST_F(MainWndTest, VirtualDevicesComeAndGoAtTheRequestOfAnotherProgram) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    // Server and sender must be given the same folder, which is how the request finds this server.
    // A temporary one keeps the test apart from a running program.
    const std::string folder = run.path().toStdString() + "/M640-ARC-ONE";
    platform::MessageServer server(folder);
    ASSERT_EQ(server.ClaimInstance(), platform::MessageServer::Claim::Primary);
    sim::VirtualDeviceSet devices;
    // The answers work on the shared bus, so a plug asked for by message looks to the window like
    // any other. The handler refers to the local set, which remembers the simulated devices
    // between requests.
    server.Start([&devices](const platform::Message& m) {
        return sim::AnswerVirtualDeviceMessage(m, sim::VirtualHidBus::Instance(), devices);
    });
    // Sends one request, with 1 to plug and 0 to unplug and the name as the bytes of the payload.
    // The reply's identifier is 1 when the request was carried out and 0 when it was refused.
    // EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
    const auto ask = [&](int plug, const std::string& name) {
        platform::Reply reply;
        EXPECT_TRUE(platform::SendMessageToInstance(
            {std::string(platform::kVirtualDeviceMessage), plug, 0, {name.begin(), name.end()}},
            folder, &reply));
        return reply.identifier;
    };
    ASSERT_TRUE(WaitFor([&] { return window->ScanRunning(); }));

    EXPECT_EQ(ask(1, "keyboard"), 1u);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard) && Linked(kKindKeyboard); }));
    // The mouse arrives on its receiver, then moves to its cable.
    EXPECT_EQ(ask(1, "mouse24g"), 1u);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindMouse) && Linked(kKindMouse); }));
    // The cable is plugged in before the receiver is taken away, so the mouse has a link
    // throughout and its entry has no reason to go.
    EXPECT_EQ(ask(1, "mouse"), 1u);
    EXPECT_EQ(ask(0, "mouse24g"), 1u);
    ASSERT_TRUE(WaitFor([&] { return window->Slots().Get(4).active == 1; }));
    EXPECT_TRUE(Visible(kKindMouse));
    // One firmware for both links of the mouse.
    ASSERT_NE(devices.mouse, nullptr);

    // A request names one link or "all". Lists with commas, which the tests hand to
    // PlugVirtualDevices directly, are refused here, and so is a name with a path in it.
    for (const std::string bad : {"printer", "../mouse", "", "all,keyboard"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ask(1, bad), 0u);
    }
    EXPECT_EQ(ask(0, "all"), 1u);
    ASSERT_TRUE(WaitFor([&] { return window->NoDeviceLinkShown(); }));
    EXPECT_FALSE(Visible(kKindKeyboard));
    EXPECT_FALSE(Visible(kKindMouse));
    EXPECT_TRUE(sim::VirtualHidBus::Instance().Nodes().empty());
    // The handler refers to the local set of devices, so the server is stopped while that set
    // still exists.
    server.Stop();
}

// The meaning of "all" depends on the direction. Plugging takes the cables, so a keyboard arrives
// on one link and not on two. Unplugging also names the receivers, so nothing is left behind
// whichever link was in use. A single name stands for itself, and an unknown one gives an empty
// list.
TEST(VirtualLinks, AllPlugsTheCablesAndUnplugsEverything) {
    using sim::VirtualChange;
    EXPECT_EQ(sim::VirtualLinksOf("all", VirtualChange::kPlug),
              (std::vector<std::string>{"keyboard", "mouse", "mousepad", "headset"}));
    EXPECT_EQ(sim::VirtualLinksOf("all", VirtualChange::kUnplug),
              (std::vector<std::string>{"keyboard", "keyboard24g", "mouse", "mouse24g", "mousepad",
                                        "headset"}));
    EXPECT_EQ(sim::VirtualLinksOf("mouse24g", VirtualChange::kPlug),
              std::vector<std::string>{"mouse24g"});
    EXPECT_TRUE(sim::VirtualLinksOf("virtual/mouse", VirtualChange::kPlug).empty());
}

TEST_F(MainWndTest, InstanceMessageBringsTheHiddenWindowBack) {
    window->hide();
    for (auto kind : {kKindKeyboard, kKindMouse}) {
        // hide() is called directly here, so the flags are set by hand to what a tray click would
        // leave behind.
        window->DeviceOfKind(kind)->windowHidden = 1;
    }
    window->HandleMessage(kMsgInstance, 0, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->DeviceOfKind(kKindKeyboard)->windowHidden.load(), 0);
    // While the system sleeps, device and game messages are ignored.
    window->SetAwake(false);
    // Would otherwise start the game lighting and leave a restore pending.
    window->HandleMessage(kMsgGameStart, 0, 1);
    EXPECT_FALSE(window->GameRestorePending());
    window->SetAwake(true);
}

TEST_F(MainWndTest, TrayClicksPutTheWindowAwayAndBringItBack) {
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    ASSERT_TRUE(window->isVisible());
    // The tray message carries the mouse action in lParam. The same click hides a visible window
    // and shows a hidden one, so two in a row end where they began.
    window->HandleMessage(kMsgTray, 0, tk::kMouseLeftUp);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(keyboard->windowHidden.load(), 1);
    window->HandleMessage(kMsgTray, 0, tk::kMouseLeftUp);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(keyboard->windowHidden.load(), 0);
}

TEST_F(MainWndTest, TheKeyboardsLightingTimerSleepsInTheTrayAndWakesWithTheWindow) {
    sim::PlugVirtualDevices("keyboard", nullptr);
    window->show();
    ASSERT_TRUE(WaitFor([&] { return Linked(kKindKeyboard); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    CDeviceOptionUI* entry = window->EntryOf(keyboard);
    ASSERT_NE(entry, nullptr);
    tk::PaintManager& pm = window->GetPaintManager();
    // The period is read through the paint manager under the entry and the timer's id, in
    // milliseconds.
    auto period = [&] { return pm.TimerPeriod(entry, kTimerLighting); };
    ASSERT_TRUE(WaitFor([&] { return period() == 1000; }));

    window->HandleMessage(kMsgTray, 0, tk::kMouseLeftUp);  // into the tray
    // The change to 10000 may come with the timer's next turn, up to a second away, so two seconds
    // are allowed.
    ASSERT_TRUE(WaitFor([&] { return period() == 10000; }, 2000));
    window->HandleMessage(kMsgTray, 0, tk::kMouseLeftUp);  // and back
    // Read with no wait in between: coming back must shorten the period at once. Left at 10000,
    // the next turn could be ten seconds off. The short turn then sets the usual 1000 again.
    EXPECT_LE(period(), 5);
    EXPECT_TRUE(WaitFor([&] { return period() == 1000; }, 1000));
}

// The lighting timer is only a safety net: the picture stops and goes on
// with its page and with the window at once, not at the timer's next turn.
TEST_F(MainWndTest, TheKeyboardPictureStopsAndGoesOnWithItsPageAtOnce) {
    sim::PlugVirtualDevices("keyboard", nullptr);
    window->show();
    ASSERT_TRUE(WaitFor([&] { return Linked(kKindKeyboard); }));
    auto* keyboard =
        dynamic_cast<devices::CVarkonKeyboardDevice*>(window->DeviceOfKind(kKindKeyboard));
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window->SelectedDevice() == keyboard; }));
    ASSERT_TRUE(WaitFor([&] { return keyboard->LightingActive(); }));

    keyboard->hide();  // another page in its place
    // Checked with no events processed since hide(), so the stop has to happen inside that call;
    // the same goes for show() below.
    EXPECT_FALSE(keyboard->LightingActive());
    keyboard->show();
    EXPECT_TRUE(keyboard->LightingActive());

    window->showMinimized();
    // Window states may arrive as events, so a short wait is needed. The 300 ms stay well below
    // the timer's period of 1000, so the timer cannot be what passes this.
    EXPECT_TRUE(WaitFor([&] { return !keyboard->LightingActive(); }, 300));
    window->showNormal();
    EXPECT_TRUE(WaitFor([&] { return keyboard->LightingActive(); }, 300));
}

TEST_F(MainWndTest, ShutdownWhileTheScanWaitsDoesNotHang) {
    sim::PlugVirtualDevices("keyboard,mouse,mousepad", nullptr);
    // No event processing: the scan blocks in its first notice to the window.
    QThread::msleep(200);
    // Called on the very thread the scan is waiting for. Shutdown has to release the scan before
    // it waits for its end, or the two would wait for each other and the test would never return.
    window->Shutdown();
    EXPECT_FALSE(window->ScanRunning());
}

TEST_F(MainWndTest, BackgroundChoicesReachTheWindowAndMainIni) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CSkinFrame frame(dir.path().toStdString());
    ASSERT_TRUE(frame.Create(nullptr, QStringLiteral("UISkinFrame")));
    // Links the chooser to the window: a click in the frame reports a change, and the window
    // applies it to its root control. The settings land in main.ini in the folder the frame was
    // given.
    frame.AddObserver([this](const CSkinFrame::Change& c) { window->ApplyBackground(c); });
    frame.show();
    tk::Control* root = window->FindControl(QStringLiteral("root"));
    ASSERT_NE(root, nullptr);
    auto ini = [&dir] {
        QFile f(dir.path() + QStringLiteral("/main.ini"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // Clicks the real widget, which is why the frame is shown first. A failed ASSERT leaves just
    // this lambda, and the test carries on with its next line.
    auto click = [&frame](const char* name) {
        tk::Control* c = frame.FindControl(QString::fromLatin1(name));
        ASSERT_NE(c, nullptr) << name;
        QTest::mouseClick(c->GetWidget(), Qt::LeftButton);
    };

    click("skin_image_btn");
    EXPECT_EQ(root->GetBkImage(), "common/background.png");
    EXPECT_EQ(ini(), "[SKINIMAGE]\nFLAGS=1\nIMAGE=common/background.png\n");

    click("skin_color");
    click("skin_color_btn");
    EXPECT_TRUE(root->GetBkColor().isValid());
    EXPECT_TRUE(root->GetBkImage().isEmpty());
    // The exact colour is taken from the root control, whose name() gives the form #rrggbb, so
    // pure red would be written as COLOR=#ff0000. FLAGS tells what is in use, 2 for the colour,
    // and the IMAGE line stays although no picture is shown.
    EXPECT_EQ(ini(), QStringLiteral("[SKINIMAGE]\nFLAGS=2\nIMAGE=common/background.png\nCOLOR=") +
                         root->GetBkColor().name() + QStringLiteral("\n"));

    // Puts a function in the place of the file dialog, so no dialog opens and the test decides
    // which path comes back.
    SetOpenFileDialog([](QWidget*, const QString&) { return QStringLiteral("/tmp/mine.png"); });
    click("skin_Custom");
    EXPECT_EQ(root->GetBkImage(), "/tmp/mine.png");
    SetOpenFileDialog([](QWidget*, const QString&) { return QString(); });
    click("skin_Custom");  // cancelled: nothing changes
    EXPECT_EQ(root->GetBkImage(), "/tmp/mine.png");

    click("skin_reset");
    EXPECT_EQ(root->GetBkImage(), "common/background.png");
    EXPECT_EQ(ini(), "[SKINIMAGE]\nFLAGS=0\nIMAGE=common/background.png\n");
}

TEST_F(MainWndTest, ProfilesLiveInTheDeviceFolderAndSurviveADamagedList) {
    sim::PlugVirtualDevices("keyboard", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Linked(kKindKeyboard); }));
    auto* panel =
        dynamic_cast<CDeviceProfileUI*>(window->DeviceOfKind(kKindKeyboard)->profilePanel);
    ASSERT_NE(panel, nullptr);
    const QString list = KeyboardFolder() + QStringLiteral("ProfileList.ini");
    ASSERT_TRUE(QFile::exists(list));
    const QString uuid = QString::fromStdString(panel->GetCurrentUuid());
    ASSERT_FALSE(uuid.isEmpty());
    EXPECT_TRUE(QFile::exists(KeyboardFolder() + uuid + QStringLiteral(".Json")));
    // The name must also be stored outside the list file, because that file is overwritten below
    // and the name is still expected afterwards.
    ASSERT_EQ(panel->List().RenameProfile("Arena"), profiles::ProfileResult::kDone);
    ASSERT_EQ(panel->Combo()->GetCount(), 1);
    EXPECT_EQ(panel->Combo()->GetItemText(0), "Arena");

    // The list file is damaged while the program is away.
    {
        // The block ends the file's life, which writes and closes it before the new window reads
        // the folder.
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ \"profilelist\": [ broken");
    }
    Restart();
    ASSERT_TRUE(WaitFor([&] { return Linked(kKindKeyboard); }));
    // The panel belonged to the window that Restart destroyed, so it is looked up again before
    // use.
    panel = dynamic_cast<CDeviceProfileUI*>(window->DeviceOfKind(kKindKeyboard)->profilePanel);
    ASSERT_NE(panel, nullptr);
    // The broken list is kept under another name, and a new one is made from the profile found in
    // the folder, with its name and id unchanged.
    EXPECT_TRUE(QFile::exists(list + QStringLiteral(".bad")));
    ASSERT_EQ(panel->List().Names().size(), 1u);
    EXPECT_EQ(panel->List().Names()[0], "Arena");
    EXPECT_EQ(QString::fromStdString(panel->GetCurrentUuid()), uuid);
}

TEST_F(MainWndTest, ChoosingAProfileSwitchesAfterAPause) {
    sim::PlugVirtualDevices("keyboard", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Linked(kKindKeyboard); }));
    auto* panel =
        dynamic_cast<CDeviceProfileUI*>(window->DeviceOfKind(kKindKeyboard)->profilePanel);
    ASSERT_NE(panel, nullptr);
    // A new profile through the panel's button, confirmed by the user.
    WhenOpen<CMsgWnd>([](CMsgWnd& w) {
        QTest::mouseClick(w.FindControl(QStringLiteral("confirm_btn"))->GetWidget(),
                          Qt::LeftButton);
    });
    tk::Control* add = tk::PaintManager::FindSubControlByName(window->DeviceOfKind(kKindKeyboard),
                                                              QStringLiteral("device_add_btn"));
    ASSERT_NE(add, nullptr);
    tk::TNotifyUI click{QStringLiteral("click"), add, 0, 0};
    window->Notify(click);
    ASSERT_EQ(panel->Combo()->GetCount(), 2);
    // The new profile is chosen for the user: the device follows it.
    EXPECT_EQ(panel->Combo()->GetCurSel(), 1);
    // Two indexes are in play: the combo shows what was chosen, and the panel's selected index
    // shows what the device really uses. They may differ while a switch is pending.
    EXPECT_TRUE(window->ProfileSwitchPending());
    ASSERT_TRUE(WaitFor([&] { return !window->ProfileSwitchPending(); }, 3000));
    EXPECT_EQ(panel->GetSelectedIndex(), 1);

    // The user picks the first again; the switch waits 400 ms, then applies
    // the choice.
    panel->Combo()->SelectItem(0, true);
    EXPECT_TRUE(window->ProfileSwitchPending());
    // The combo already stands on 0 while the profile in use is still 1, which shows that the
    // choice has not been applied at once.
    EXPECT_EQ(panel->GetSelectedIndex(), 1);
    ASSERT_TRUE(WaitFor([&] { return !window->ProfileSwitchPending(); }, 3000));
    EXPECT_EQ(panel->GetSelectedIndex(), 0);
    EXPECT_EQ(panel->List().CountProfiles(), 2);
}

TEST_F(MainWndTest, PageTabsAndEntryArrows) {
    sim::PlugVirtualDevices("keyboard,mouse", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindKeyboard) && Visible(kKindMouse); }));
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    auto* keysTab = dynamic_cast<tk::COptionUI*>(
        tk::PaintManager::FindSubControlByName(keyboard, QStringLiteral("key_Op_tab")));
    ASSERT_NE(keysTab, nullptr);
    QTest::mouseClick(keysTab, Qt::LeftButton);
    // Function 2 goes with page index 1 of the layout below, so the two numbers cannot be used for
    // one another.
    EXPECT_EQ(keyboard->GetFunctionSwitch(), 2);
    auto* keyPages = dynamic_cast<tk::CTabLayoutUI*>(tk::PaintManager::FindSubControlByName(
        keyboard, QStringLiteral("device_key_function_switch")));
    ASSERT_NE(keyPages, nullptr);
    EXPECT_EQ(keyPages->GetCurSel(), 1);

    devices::CVarkonUSBDevice* first = window->SelectedDevice();
    ASSERT_NE(first, nullptr);
    tk::Control* next = window->FindControl(QStringLiteral("device_select_next"));
    ASSERT_NE(next, nullptr);
    // Two devices are visible, so one step has to reach the other device and a second step has to
    // lead back to the start.
    QTest::mouseClick(next->GetWidget(), Qt::LeftButton);
    devices::CVarkonUSBDevice* second = window->SelectedDevice();
    EXPECT_NE(second, first);
    QTest::mouseClick(next->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(window->SelectedDevice(), first);  // round again
}

TEST_F(MainWndTest, SecondaryWindowsAreOwnedAndCentredOnTheMainWindow) {
    // Moved away from the corner, so a box placed at the origin fails. This rectangle has its
    // centre at (529, 375) in whole pixels.
    window->setGeometry(130, 90, 800, 572);
    CMsgWnd box;
    CMsgProgressWnd progress;
    CAboutWnd about;
    CSkinFrame skin(dataHome.path().toStdString());
    const struct {
        tk::WindowImplBase* w;
        const char* caption;
        bool centred;  // the background chooser sits by its button instead
    } kWindows[] = {
        {&box, "msgwnd", true},
        {&progress, "msgprogresswnd", true},
        {&about, "  ", true},
        {&skin, "UISkinFrame", false},
    };
    for (const auto& c : kWindows) {
        SCOPED_TRACE(c.caption);
        // Created without a parent, as the device pages do: the main window owns it.
        ASSERT_TRUE(c.w->Create(nullptr, QString::fromLatin1(c.caption)));
        EXPECT_EQ(c.w->parentWidget(), window.get());
        EXPECT_TRUE(c.w->isWindow());
        EXPECT_EQ(c.w->windowType(), Qt::Dialog);
        // The desktop shows the layout's title, not the internal caption.
        EXPECT_NE(c.w->windowTitle(), QString::fromLatin1(c.caption));
        EXPECT_FALSE(c.w->windowTitle().trimmed().isEmpty());
        // Comes before the look at windowHandle, since a widget has no native window until it has
        // been shown or otherwise created.
        c.w->show();
        ASSERT_NE(c.w->windowHandle(), nullptr);
        EXPECT_EQ(c.w->windowHandle()->transientParent(), window->windowHandle());
        if (c.centred) {
            c.w->CenterWindow();
            const QPoint offset = c.w->frameGeometry().center() - window->frameGeometry().center();
            // Leaves room for rounding when odd sizes are halved: one pixel off across and one
            // down adds up to 2.
            EXPECT_LE(offset.manhattanLength(), 2);
        }
        c.w->hide();
    }
}

TEST_F(MainWndTest, MessageBoxOfAPanelIsCentredOnTheMainWindow) {
    window->setGeometry(200, 120, 800, 572);
    // A control deep inside the page opens it.
    tk::Control* inner = window->FindControl(QStringLiteral("device_select_layout"));
    ASSERT_NE(inner, nullptr);
    QRect shown;
    QWidget* owner = nullptr;
    // The box is measured while it is open and then closed, because ShowMessage does not return
    // before that. The owner must be the main window, although the call passes a control deep
    // inside it.
    WhenOpen<CMsgWnd>([&](CMsgWnd& box) {
        shown = box.frameGeometry();
        owner = box.parentWidget();
        box.Close(0);
    });
    ShowMessage(inner->GetWidget(), QString(), QStringLiteral("message_text_22"));
    EXPECT_EQ(owner, window.get());
    EXPECT_LE((shown.center() - window->frameGeometry().center()).manhattanLength(), 2);
}

TEST_F(MainWndTest, MainWindowHasTheProgramIcon) {
    EXPECT_FALSE(window->windowIcon().isNull());
    // An icon made from a file name that cannot be loaded is not null, but it has no sizes, so
    // both checks are needed.
    EXPECT_FALSE(window->windowIcon().availableSizes().isEmpty());
}

TEST_F(MainWndTest, TitleBarButtonsHaveTooltipsInBothLanguages) {
    CMsgWnd box;
    CAboutWnd about;
    CSkinFrame skin(dataHome.path().toStdString());
    ASSERT_TRUE(box.Create(nullptr, QStringLiteral("msgwnd")));
    ASSERT_TRUE(about.Create(nullptr, QStringLiteral("  ")));
    ASSERT_TRUE(skin.Create(nullptr, QStringLiteral("UISkinFrame")));
    const struct {
        tk::WindowImplBase* w;
        const char* name;
    } kButtons[] = {
        {window.get(), "closebtn"},   {window.get(), "minbtn"}, {window.get(), "maxbtn"},
        {window.get(), "restorebtn"}, {window.get(), "setbtn"}, {window.get(), "skinbtn"},
        {&box, "closebtn"},           {&about, "closebtn"},     {&skin, "closebtn"},
    };
    auto& res = tk::ResourceManager::Instance();
    for (const char* language : {"lang/en.xml", "lang/zh_CN.xml"}) {
        SCOPED_TRACE(language);
        // Loaded after the windows were made, so their tooltips have to hold up under a change of
        // language at run time.
        ASSERT_TRUE(res.LoadLanguage(QString::fromLatin1(language)));
        for (const auto& b : kButtons) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(b.w->objectName(), b.name).toStdString());
            tk::Control* c = b.w->FindControl(QString::fromLatin1(b.name));
            ASSERT_NE(c, nullptr);
            ASSERT_FALSE(c->GetToolTip().isEmpty());
            // The control's tooltip is a key into the loaded language, and the widget's tooltip is
            // the text Qt shows. A key missing from one of the two language files fails here.
            EXPECT_TRUE(res.HasText(c->GetToolTip()));
            EXPECT_FALSE(c->GetWidget()->toolTip().isEmpty());
        }
    }
}

TEST_F(MainWndTest, SettingsGearHasNoDotUntilThereIsSomethingToSee) {
    EXPECT_FALSE(window->SettingsBadgeShown());
    window->SetSettingsBadge(true);
    EXPECT_TRUE(window->SettingsBadgeShown());
    window->HandleMessage(kMsgClearSetImage, 0, 0);
    EXPECT_FALSE(window->SettingsBadgeShown());
}

TEST_F(MainWndTest, ShowingAnEntryLeavesTheMarkOnItAlone) {
    sim::PlugVirtualDevices("keyboard,mouse,mousepad", nullptr);
    ASSERT_TRUE(WaitFor(
        [&] { return Visible(kKindKeyboard) && Visible(kKindMouse) && Visible(kKindMousePad); }));
    const auto& entries = window->Entries();
    for (size_t chosen = 0; chosen < entries.size(); ++chosen) {
        SCOPED_TRACE(chosen);
        // Each round chooses one entry and then looks at all of them, so a mark left behind by the
        // round before is caught.
        window->ShowDeviceEntry(static_cast<int>(chosen), true, true);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i]->IsEntrySelected(), i == chosen) << "entry " << i;
        }
        EXPECT_EQ(window->SelectedDevice(), entries[chosen]->Device());
    }
}

TEST_F(MainWndTest, HidingTheChosenEntryFallsBackToTheFirstVisible) {
    sim::PlugVirtualDevices("keyboard,mouse,mousepad", nullptr);
    ASSERT_TRUE(WaitFor(
        [&] { return Visible(kKindKeyboard) && Visible(kKindMouse) && Visible(kKindMousePad); }));
    const auto& entries = window->Entries();
    ASSERT_EQ(entries.size(), 3u);
    auto* pages = window->Find<tk::CTabLayoutUI>(QStringLiteral("device_switch"));
    ASSERT_NE(pages, nullptr);
    // Hidden in turn from the last: the first still visible takes over each time.
    for (int hidden = 2; hidden >= 1; --hidden) {
        SCOPED_TRACE(hidden);
        window->ShowDeviceEntry(hidden, true, true);
        window->HideDeviceEntry(hidden);
        EXPECT_FALSE(entries[static_cast<size_t>(hidden)]->IsVisible());
        EXPECT_FALSE(entries[static_cast<size_t>(hidden)]->IsEntrySelected());
        const auto [first, visible] = window->AnyDeviceConnected();
        ASSERT_EQ(visible, hidden);
        EXPECT_EQ(first, 0);
        EXPECT_TRUE(entries[0]->IsEntrySelected());
        EXPECT_EQ(window->SelectedDevice(), entries[0]->Device());
        // The page on show is compared through PageIndex(), as the entry's place in the list need
        // not be the page's place in the layout.
        EXPECT_EQ(pages->GetCurSel(), entries[0]->PageIndex());
    }
    // The middle one hidden while the first is chosen: the choice stays.
    window->ShowDeviceEntry(1, true, false);
    window->ShowDeviceEntry(0, true, true);
    window->HideDeviceEntry(1);
    EXPECT_EQ(window->SelectedDevice(), entries[0]->Device());
}

TEST_F(MainWndTest, LinkSwitchClosesTheOpenMessageBox) {
    auto set = sim::PlugVirtualDevices("mouse", nullptr);
    ASSERT_TRUE(WaitFor([&] { return Visible(kKindMouse); }));
    devices::CVarkonUSBDevice* mouse = window->DeviceOfKind(kKindMouse);
    auto& bus = sim::VirtualHidBus::Instance();
    bus.Plug(sim::kMouseReceiverNode, sim::kMouseReceiverPid, set.mouse, sim::Link::Receiver);
    // The receiver has to be ready before the cable goes. Without it the mouse would lose its link
    // altogether instead of switching.
    ASSERT_TRUE(WaitFor([&] { return window->Slots().Get(6).active == 1; }));

    // While a question is open the cable goes and the mouse moves to its
    // receiver: the question no longer holds, and the box closes unanswered.
    bool switchedWhileOpen = false;
    WhenOpen<CMsgWnd>([&](CMsgWnd& box) {
        QPointer<CMsgWnd> open(&box);
        // Unplugged while the box is open; the notice reaches the window through the events that
        // the open box keeps processing.
        bus.Unplug(sim::kMouseNode);
        // Should the box outlive the switch, confirming it fails the test
        // instead of leaving it waiting.
        QTimer::singleShot(20000, &box, [open] {
            if (open) {
                open->Close(1);
            }
        });
        switchedWhileOpen = true;
    });
    const int answer =
        ShowMessage(window.get(), QString(), QStringLiteral("message_text_22"), kConfirmAndCancel);
    EXPECT_TRUE(switchedWhileOpen);
    // 0 means closed without a yes. The rescue after 20 seconds closes with 1, so a box that
    // missed the switch is told apart here.
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(mouse->commandTransport.OnReceiver());
}

TEST_F(MainWndTest, CloseWithoutATrayAsksBeforeQuitting) {
    // The offscreen desktop has no tray: hiding would lose the window.
    int loopsEnded = 0;
    // A counter takes the place of ending the event loop, so quitting can be seen without ending
    // the test program.
    window->SetEndLoop([&] { ++loopsEnded; });
    // The refusal has to come first, because it leaves the window and its scan running for the
    // second round; agreeing shuts both down.
    const int answers[] = {0, 1};
    for (int answer : answers) {
        SCOPED_TRACE(answer);
        QString asked;
        WhenOpen<CMsgWnd>([&](CMsgWnd& box) {
            if (tk::Control* text = box.FindControl(QStringLiteral("MessageText"))) {
                asked = text->GetText();
            }
            box.Close(answer);
        });
        window->CloseToTray();
        EXPECT_FALSE(asked.isEmpty());
        if (answer == 0) {
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->ScanRunning());
            EXPECT_EQ(loopsEnded, 0);
        } else {
            EXPECT_FALSE(window->isVisible());
            EXPECT_FALSE(window->ScanRunning());
            EXPECT_EQ(loopsEnded, 1);
        }
    }
}

TEST_F(MainWndTest, PuttingTheWindowAwayClosesTheAboutBox) {
    bool seen = false;
    // Tells the endings apart: -1 means the box was not closed, and 7 means the late rescue closed
    // it.
    int closedWith = -1;
    WhenOpen<CAboutWnd>([&](CAboutWnd& about) {
        seen = true;
        QObject::connect(&about, &tk::WindowImplBase::closed, [&](int code) { closedWith = code; });
        QPointer<CAboutWnd> open(&about);
        // A tray click puts the window away; should the box stay, closing
        // it later lets the test fail instead of waiting for ever.
        window->HandleMessage(kMsgTray, 0, tk::kMouseLeftUp);
        QTimer::singleShot(20000, &about, [open] {
            if (open) {
                open->Close(7);
            }
        });
    });
    // Does not return until the box is closed, so the variables the handlers refer to are still
    // there when they run, and the results are final afterwards.
    ShowAbout(window.get(), QStringLiteral("1.0"));
    EXPECT_TRUE(seen);
    EXPECT_EQ(closedWith, tk::kIdCancel);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace m640::ui
