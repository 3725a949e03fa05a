/*
 * Tests the device pages that BuildDevicePage makes for mouse, keyboard, mouse pad and headset:
 * their tables, picture buttons, LED colours, tabs, command traffic, slot matching and file paths.
 * The tests share a fixture that points the resource manager at the skin folder, keeps the built
 * pages for deletion, and unplugs the virtual bus at the end. Most tests build a page, change its
 * state through setters, then read back the page or its controls. The lighting control test also
 * opens links to simulated devices and inspects the requests they recorded.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "devices.h"
#include "devices/device_classes.h"
#include "devlink/hid_bus.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"

namespace m640::devices {
namespace {

class DevicePageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tk::ResourceManager::Instance().SetResourcePath(
            QStringLiteral(M640_SOURCE_DIR "/data/skin/"));
    }
    void TearDown() override {
        // Pages go before the bus is unplugged, so a page with an open link is destroyed while its
        // virtual node is still plugged in. GoogleTest runs this after a fatal assertion too, so a
        // test that stops early still frees its pages.
        for (CVarkonUSBDevice* d : pages) {
            delete d;
        }
        sim::VirtualHidBus::Instance().UnplugAll();
    }
    CVarkonUSBDevice* Build(DeviceKind kind) {
        CVarkonUSBDevice* d = BuildDevicePage(kind, "dev");
        // A failed build is returned as null but not stored, so indexes into pages count only
        // successful builds, in build order.
        if (d != nullptr) {
            pages.push_back(d);
        }
        return d;
    }
    // Owns the raw pointers; tests must not delete a page they got from Build.
    std::vector<CVarkonUSBDevice*> pages;
};

TEST_F(DevicePageTest, EachKindBuildsItsPageFromTheTables) {
    struct Expect {
        DeviceKind kind;
        const char* className;
        size_t keys, leds;
        int wireless, number;
        uint16_t type;
    };
    for (const Expect& e : {Expect{kKindMouse, "VarkonMouseDevice", 11, 15, 1, 1, 2},
                            Expect{kKindKeyboard, "VarkonKeyboardDevice", 170, 170, 1, 0, 1},
                            Expect{kKindMousePad, "VarkonMousePadDevice", 0, 15, 0, 2, 3},
                            Expect{kKindHeadset, "VarkonHS6533Device", 0, 13, 0, 3, 7}}) {
        SCOPED_TRACE(e.className);
        CVarkonUSBDevice* d = Build(e.kind);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetClass(), e.className);
        EXPECT_NE(d->GetInterface(QStringLiteral("VarkonUSBDevice")), nullptr);
        EXPECT_EQ(d->GetKeyCount(), e.keys);
        EXPECT_EQ(d->GetLedCount(), e.leds);
        EXPECT_EQ(d->hasWireless, e.wireless);
        EXPECT_EQ(d->GetDeviceNumber(), e.number);
        EXPECT_EQ(d->GetDeviceType(), e.type);
        EXPECT_EQ(d->GetLightingXmlName(), "tivra_light");
        ASSERT_NE(d->selectPanel, nullptr);
        // Every light button of the picture is bound and starts white.
        for (size_t i = 0; i < e.leds; ++i) {
            // A light without a button in the picture is skipped, not counted as a failure.
            if (d->LightButton(i) != nullptr) {
                EXPECT_EQ(d->GetLedColour(static_cast<int>(i)),
                          lighting::PackLed(255, 255, 255, 255));
            }
        }
    }
    // The fatal null check in the loop guarantees four stored pages here, in table order: index 0
    // is the mouse, 2 the pad. Reordering the table would change what these indexes mean.
    EXPECT_NE(pages[0]->KeyButton(10), nullptr);    // the mouse's last button
    EXPECT_NE(pages[2]->LightButton(14), nullptr);  // the pad's last light
}

TEST_F(DevicePageTest, PictureNumbersOutsideTheArraysAreIgnored) {
    CVarkonUSBDevice* d = Build(kKindMouse);
    ASSERT_NE(d, nullptr);
    // Add buttons numbered past the arrays, and one numbered by its user data.
    auto* far = new tk::CDeviceKeyButtonUI();
    far->SetName(QStringLiteral("key_200"));
    auto* farLight = new tk::CDeviceKeyButtonUI();
    // One past the end: with 15 lights the last valid index is 14. A bind that grew the array to
    // fit this button would fail the size check below.
    farLight->SetName(QStringLiteral("light_15"));
    auto* byData = new tk::CDeviceKeyButtonUI();
    // The name carries no number, so only the user data can place this button at key 3.
    byData->SetName(QStringLiteral("unnamed"));
    byData->SetUserData(QStringLiteral("key_3"));
    auto* negative = new tk::CDeviceKeyButtonUI();
    negative->SetName(QStringLiteral("key_-1"));
    for (auto* b : {far, farLight, byData, negative}) {
        d->selectPanel->Add(b);
    }
    // The arrays get their sizes first, because the bind that follows checks picture numbers
    // against them.
    d->SetLedCount(15);
    d->SetKeyCount(11);
    d->BindPictureControls();
    EXPECT_EQ(d->keyButtons.size(), 11u);
    EXPECT_EQ(d->lightButtons.size(), 15u);
    EXPECT_EQ(d->KeyButton(3), byData);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_NE(d->KeyButton(i), far);
        EXPECT_NE(d->KeyButton(i), negative);
    }
    // Without a page the arrays go.
    d->SetPageXmlPath("");
    d->BindPictureControls();
    EXPECT_EQ(d->GetKeyCount(), 0u);
    EXPECT_EQ(d->GetLedCount(), 0u);
}

TEST_F(DevicePageTest, LedColoursClearOnResizeAndReachThePicture) {
    CVarkonUSBDevice* d = Build(kKindMousePad);
    ASSERT_NE(d, nullptr);
    d->SetLedColour(3, lighting::PackLed(10, 20, 30, 40));
    // The pad has lights 0 to 14, so -1 and 99 both miss. Such writes must be dropped, and reading
    // 99 gives 0 instead of the 1 written.
    d->SetLedColour(-1, 1);
    d->SetLedColour(99, 1);
    EXPECT_EQ(d->GetLedColour(3), lighting::PackLed(10, 20, 30, 40));
    EXPECT_EQ(d->GetLedColour(99), 0u);
    // Copies the LED array to the picture's buttons. For light 3, the first three packed values
    // become the colour and the fourth, 40, becomes the level.
    d->PushLighting();
    tk::CDeviceKeyButtonUI* light = d->LightButton(3);
    ASSERT_NE(light, nullptr);
    // Red, blue, green from the low byte up.
    EXPECT_EQ(light->GetLightColour(), 10u | (30u << 8) | (20u << 16));
    EXPECT_EQ(light->GetLightLevel(), 40);
    EXPECT_TRUE(light->IsLightShown());
    // A hidden light keeps what it showed.
    light->SetVisible(false);
    d->SetLedColour(3, lighting::PackLed(1, 1, 1, 1));
    d->PushLighting();
    EXPECT_EQ(light->GetLightLevel(), 40);

    // The count is already 15, so this shows that setting even the same size wipes the colours,
    // including the one just stored for light 3.
    d->SetLedCount(15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(d->GetLedColour(i), 0u);
    }
    // The software steps write the LED array.
    d->SetLightingParams(3, 0, 5, 0);
    d->SetColour(9, 8, 7);
    d->StepStatic();
    // Light 14 is the last one, so finding the colour there shows the step reached the end of the
    // array, at level 255.
    EXPECT_EQ(d->GetLedColour(14), lighting::PackLed(9, 8, 7, 255));
    EXPECT_EQ(d->GetColour(), (lighting::Rgb{9, 8, 7}));
    d->StepOff();
    EXPECT_EQ(d->GetLedColour(14), 0u);
}

TEST_F(DevicePageTest, FunctionSwitchPages) {
    // One switch type and the tabs it must select. The result depends on the kind as well: type 4
    // opens function page 3 on a keyboard, but page 0 with key page 2 on a mouse pad.
    struct Case {
        DeviceKind kind;
        int type;
        int functionPage;
        int keyPage;  // -1: not changed
    };
    const Case cases[] = {
        {kKindKeyboard, 1, 0, 0},  {kKindKeyboard, 2, 0, 1},  {kKindKeyboard, 3, 1, -1},
        {kKindKeyboard, 4, 3, -1}, {kKindKeyboard, 5, 2, -1}, {kKindKeyboard, 6, 0, 1},
        {kKindKeyboard, 7, 0, 2},  {kKindKeyboard, 8, 1, -1}, {kKindKeyboard, 9, 4, -1},
        {kKindMousePad, 4, 0, 2},  {kKindMouse, 4, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " type " << c.type);
        CVarkonUSBDevice* d = Build(c.kind);
        ASSERT_NE(d, nullptr);
        // The cast gives null both for a missing control and for one of another class, so the
        // assertions below catch either.
        auto* fs = dynamic_cast<tk::CTabLayoutUI*>(
            tk::PaintManager::FindSubControlByName(d, QStringLiteral("device_function_switch")));
        auto* kfs = dynamic_cast<tk::CTabLayoutUI*>(tk::PaintManager::FindSubControlByName(
            d, QStringLiteral("device_key_function_switch")));
        ASSERT_NE(fs, nullptr);
        ASSERT_NE(kfs, nullptr);
        fs->SelectItem(2);  // something else first, to see the change
        kfs->SelectItem(2);
        d->SetFunctionSwitch(c.type);
        EXPECT_EQ(d->GetFunctionSwitch(), c.type);
        EXPECT_EQ(fs->GetCurSel(), c.functionPage);
        // Rows with -1 expect the key tab to remain on 2, where it was placed before the switch.
        EXPECT_EQ(kfs->GetCurSel(), c.keyPage < 0 ? 2 : c.keyPage);
    }
}

TEST_F(DevicePageTest, LightingControlGoesOnlyToTheKeyboardOnCable) {
    auto set = sim::PlugVirtualDevices("keyboard,keyboard24g,mouse", nullptr);
    // Links a page to a virtual node. The assertion inside returns only from this lambda, so a
    // failed open marks the test as failed but the caller carries on.
    auto open = [](CVarkonUSBDevice* d, const char* node, uint16_t pid, uint16_t type) {
        devlink::HidNodeInfo info;
        info.node = std::string(sim::kVirtualPrefix) + node;
        info.vendorId = devlink::kVendorId;
        info.productId = pid;
        info.interfaceNumber = 1;
        devlink::DeviceIdentity slot;
        slot.path = devlink::MakeInterfacePath(info, 4, 4);
        slot.deviceType = type;
        ASSERT_TRUE(d->commandTransport.OpenLink(devlink::LinkTargetFor(slot)).Ok());
    };
    auto countControl = [&set] {
        int n = 0;
        for (const auto& f : set.keyboard->Requests()) {
            // Byte 3 of a recorded request holds the command code; the comparison adds 1 for a
            // match.
            n += f[3] == devlink::kCmdLightingControl;
        }
        return n;
    };

    CVarkonUSBDevice* keyboard = Build(kKindKeyboard);
    ASSERT_NE(keyboard, nullptr);
    open(keyboard, sim::kKeyboardNode, sim::kKeyboardCablePid, devlink::DEVTYPE_KEYBOARD);
    keyboard->SetLightingControl(0);
    EXPECT_EQ(countControl(), 0);
    keyboard->SetLightingControl(1);
    // Sending is asynchronous, so the count is read only after the wait. A total of 1 also shows
    // that the earlier call with 0 had added nothing.
    ASSERT_TRUE(keyboard->WaitForDevice(5000));  // sent from the keyboard's worker
    EXPECT_EQ(countControl(), 1);
    EXPECT_EQ(keyboard->lightingControl.load(), 1);

    // The same keyboard through its receiver: nothing is sent.
    CVarkonUSBDevice* wireless = Build(kKindKeyboard);
    ASSERT_NE(wireless, nullptr);
    open(wireless, sim::kKeyboardReceiverNode, sim::kKeyboardReceiverPid,
         devlink::DEVTYPE_KEYBOARD_24G);
    wireless->SetLightingControl(1);
    ASSERT_TRUE(wireless->WaitForDevice(5000));
    // The count is cumulative, so still 1 means the receiver link added no request.
    EXPECT_EQ(countControl(), 1);

    CVarkonUSBDevice* mouse = Build(kKindMouse);
    ASSERT_NE(mouse, nullptr);
    open(mouse, sim::kMouseNode, sim::kMouseCablePid, devlink::DEVTYPE_MOUSE);
    mouse->SetLightingControl(1);
    for (const auto& f : set.mouse->Requests()) {
        EXPECT_NE(f[3], devlink::kCmdLightingControl);
    }
}

TEST_F(DevicePageTest, SlotsFindTheirDeviceObject) {
    CVarkonUSBDevice* mouse = Build(kKindMouse);
    CVarkonUSBDevice* keyboard = Build(kKindKeyboard);
    CVarkonUSBDevice* pad = Build(kKindMousePad);
    // With no null in the list, the nullptr expected for row 10 can only mean that no page
    // matched.
    ASSERT_TRUE(mouse && keyboard && pad);
    const std::vector<CVarkonUSBDevice*> all = {mouse, keyboard, pad};
    const auto& rows = devlink::SupportedDeviceTable();
    struct Expect {
        size_t row;
        CVarkonUSBDevice* device;
    };
    // Row numbers follow the order of the supported device table: 0 to 3 are keyboards, 4 to 7
    // mice, 8 and 9 pads. Inserting or moving a table row means updating these.
    for (const Expect& e :
         {Expect{0, keyboard}, Expect{1, keyboard}, Expect{2, keyboard}, Expect{3, keyboard},
          Expect{4, mouse}, Expect{5, mouse}, Expect{6, mouse}, Expect{7, mouse}, Expect{8, pad},
          Expect{9, pad}, Expect{10, nullptr}}) {
        SCOPED_TRACE(e.row);
        // A copy, so filling in the active flag and path leaves the shared table alone.
        devlink::DeviceIdentity slot = rows[e.row];
        slot.active = 1;
        slot.path = "virtual/somewhere";
        EXPECT_EQ(FindDeviceForSlot(all, slot), e.device);
    }
}

TEST_F(DevicePageTest, FileLocations) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CVarkonUSBDevice* d = Build(kKindKeyboard);
    ASSERT_NE(d, nullptr);
    d->SetDataRoot(dir.path().toStdString());
    d->SetDeviceFolder("Keyboard");
    const std::string folder = d->DeviceDataFolder();
    // The folder is root, slash, device folder, slash; the closing slash lets a file name be
    // appended directly.
    EXPECT_EQ(folder, dir.path().toStdString() + "/Keyboard/");
    // Naming the folder makes nothing: that waits for the device's first link.
    EXPECT_FALSE(QDir(QString::fromStdString(folder)).exists());
    // Only the ending is compared, and case matters: the file name is lower case although the
    // folder was set as "Keyboard".
    EXPECT_TRUE(d->DefaultDataPath().ends_with("/DefaultData/keyboard.Json"));
}

}  // namespace
}  // namespace m640::devices
