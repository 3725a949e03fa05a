// The mouse's and the pad's device objects against the virtual devices:
// connection, the pointer tab's controls reaching the mouse's mode record,
// event words, and the pad's record written over what the pad holds. Every
// report goes from the device's worker thread, never the window's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "devices.h"
#include "devices/device_classes.h"
#include "devlink/hid_output_writer.h"
#include "profiles/device_profile_data.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"
#include "virtual_devices.h"
#include "wait_until.h"

namespace m640::devices {
namespace {

// A host that records two of the calls a device makes to it, re-read requests and power blocks,
// and ignores the rest. The tests poll its fields with WaitUntil.
class CountingHost : public IDeviceHost {
  public:
    void RequestResync(CVarkonUSBDevice&) override { ++resyncs; }
    void ReloadProfileList(CVarkonUSBDevice&) override {}
    void ShowPowerStatus(CVarkonUSBDevice&, const uint8_t* block, size_t length) override {
        // Each block replaces the one before, so a test that waits for a second block has to clear
        // this first.
        power.assign(block, block + length);
    }
    void WirelessChanged(CVarkonUSBDevice&, bool) override {}
    void ShowNotice(CVarkonUSBDevice&, const char*) override {}
    int resyncs = 0;
    std::vector<uint8_t> power;
};

using m640::testing::WaitUntil;

// Fills in only the path and the device type. The tests pass collection 4 for the command link and
// collection 3 for the event channel.
devlink::DeviceIdentity SlotOf(const char* node, uint16_t pid, uint16_t type, int collection) {
    devlink::DeviceIdentity slot;
    slot.path = m640::testing::VirtualPath(node, pid, collection);
    slot.deviceType = type;
    return slot;
}

// A device page of `kind` with its profile in a folder of its own.
class PeripheralTest : public ::testing::Test {
  protected:
    // Derived fixtures call this first: the write observer is then in place before a device is
    // plugged in, and the resource path is set before a page is built.
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        tk::ResourceManager::Instance().SetResourcePath(
            QStringLiteral(M640_SOURCE_DIR "/data/skin/"));
        // The thread that runs SetUp stands for the window's thread, so its id is taken here and
        // not inside the callback, which runs on another thread.
        sim::VirtualHidBus::Instance().SetWriteObserver(
            [this, window = std::this_thread::get_id()] {
                // The node's writer thread makes the call: whose report it is
                // tells where the device I/O ran.
                if (devlink::HidOutputWriter::ReportOwner() == window) {
                    ++windowThreadWrites_;
                }
            });
    }
    // The order matters: the device goes first, so that reports sent while it closes are counted
    // as well. The observer holds `this` and has to be removed before the fixture is gone.
    void TearDown() override {
        delete device_;
        EXPECT_EQ(windowThreadWrites_.load(), 0) << "device I/O ran on the window thread";
        sim::VirtualHidBus::Instance().SetWriteObserver({});
        sim::VirtualHidBus::Instance().UnplugAll();
    }
    // The fixture owns the page built here and deletes it in TearDown, while host_, to which the
    // page was given a pointer, still exists. The folder is created, but no profile file is put in
    // it.
    void Build(DeviceKind kind, const char* folder) {
        device_ = BuildDevicePage(kind, folder);
        ASSERT_NE(device_, nullptr);
        device_->SetDataRoot(data_.path().toStdString());
        device_->SetHost(&host_);
        ASSERT_TRUE(QDir().mkpath(data_.path() + "/" + folder));
        const std::string profile = data_.path().toStdString() + "/" + folder + "/p.Json";
        // The lambda holds its own copy of the path, so it stays valid after Build returns.
        device_->SetProfilePathSource([profile] { return profile; });
    }
    void Open(const devlink::DeviceIdentity& slot) {
        ASSERT_TRUE(device_->commandTransport.OpenLink(devlink::LinkTargetFor(slot)).Ok());
    }
    // LoadFromDevice only starts the read; what the device holds can be checked once WaitForDevice
    // has returned true.
    void Activate() {
        device_->LoadFromDevice();
        ASSERT_TRUE(device_->WaitForDevice(10000));
    }
    // Gives null when the control found under the name is not a T, so a test that gets the type
    // wrong fails at its null check or at the first use.
    template <class T>
    T* Find(const QString& name) {
        return dynamic_cast<T*>(tk::PaintManager::FindSubControlByName(device_, name));
    }
    // Copies the bytes under the firmware's lock, so the result can be compared later while the
    // device goes on running. The range must lie inside config; it is not checked.
    std::vector<uint8_t> Memory(const sim::Firmware& fw, size_t from, size_t count) {
        std::lock_guard lock(fw.Mutex());
        return {fw.config.begin() + long(from), fw.config.begin() + long(from + count)};
    }

    QTemporaryDir data_;
    CountingHost host_;
    CVarkonUSBDevice* device_ = nullptr;
    // Atomic because the observer adds to it on a node's writer thread while TearDown reads it on
    // the test's thread.
    std::atomic<int> windowThreadWrites_{0};
};

class MouseDeviceTest : public PeripheralTest {
  protected:
    void SetUp() override {
        PeripheralTest::SetUp();
        // Plugs in the cable node and the receiver node together. Both lead to the one firmware
        // object kept here, so a test can use either link and check the same memory.
        mouse_ = sim::PlugVirtualDevices("mouse,mouse24g", nullptr).mouse;
        Build(kKindMouse, "mouse");
    }
    void Link(bool receiver) {
        Open(receiver ? SlotOf(sim::kMouseReceiverNode, sim::kMouseReceiverPid,
                               devlink::DEVTYPE_MOUSE_24G, 4)
                      : SlotOf(sim::kMouseNode, sim::kMouseCablePid, devlink::DEVTYPE_MOUSE, 4));
    }
    // The cast is unchecked and holds because SetUp builds a page of kKindMouse.
    CVarkonMouseDevice& Mouse() { return *static_cast<CVarkonMouseDevice*>(device_); }
    // Puts `text` into a stage's DPI edit as the user leaves it.
    void Type(int stage, const QString& text) {
        auto* edit = Find<tk::CEditUI>(QStringLiteral("DPI_edit_%1").arg(stage));
        ASSERT_NE(edit, nullptr);
        edit->SetText(text);
        ASSERT_TRUE(device_->ApplyOption(edit));
        ASSERT_TRUE(device_->WaitForDevice(10000));
    }
    // The stage record of the mode record the mouse holds in slot 0.
    std::vector<uint8_t> StageBytes(int stage) { return Memory(*mouse_, 14 + 9 * stage, 9); }

    std::shared_ptr<sim::MouseFirmware> mouse_;
};

TEST_F(MouseDeviceTest, ConnectionShowsWhatTheMouseHoldsOnBothLinks) {
    for (bool receiver : {false, true}) {
        SCOPED_TRACE(receiver ? "receiver" : "cable");
        {
            // A slot's record takes 128 bytes, so slot 3 starts at byte 384, its effect is byte
            // 385 and its stage byte 396. The lock ends with this block, before the device starts
            // to read.
            std::lock_guard lock(mouse_->Mutex());
            mouse_->config[3 * 128] = 0;
            mouse_->config[0] = 3;             // slot 3 in use:
            mouse_->config[3 * 128 + 1] = 7;   // colour cycle
            mouse_->config[3 * 128 + 12] = 2;  // third stage
        }
        Link(receiver);
        Activate();
        const CVarkonMouseDevice& m = Mouse();
        ASSERT_TRUE(m.Scale().has_value());
        EXPECT_EQ(m.ActiveSlot(), 3);
        EXPECT_EQ(device_->ProfileData()->GetLightInfo().selectItem, 7);
        EXPECT_EQ(m.ActiveStage(), 2);
        auto* slider = Find<tk::CSliderUI>(QStringLiteral("DPI_slider_0"));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->GetMaxValue(), sim::MouseFirmware::kDpiMaxStep);
        EXPECT_TRUE(Find<tk::COptionUI>(QStringLiteral("DPI_select_check_2"))->IsSelected());
        // The profile's first stage is step 7: 800 DPI on this scale.
        EXPECT_EQ(Find<tk::CEditUI>(QStringLiteral("DPI_edit_0"))->GetText(),
                  QStringLiteral("800"));
        // The battery, with the link it came through.
        host_.power.clear();
        // Without the clear above, the second pass would find the six bytes left by the first and
        // the wait would end at once, with the cable's link byte still in place.
        device_->OnWirelessReady();
        ASSERT_TRUE(WaitUntil([&] { return host_.power.size() == 6; }));
        EXPECT_EQ(host_.power[0], 80);
        EXPECT_EQ(host_.power[3], receiver ? 1 : 0);
        // The next pass opens the other link on the same device object, so this one is closed
        // first.
        device_->commandTransport.CloseLink();
    }
}

TEST_F(MouseDeviceTest, ATypedDpiIsTheLargestStepAtOrBelowItHeldToTheScale) {
    Link(true);
    Activate();
    struct Case {
        const char* typed;
        uint16_t step;
        const char* shown;
    };
    // Steps are 100 DPI apart from 100 up to 4900 at step 48, then 200 apart. 5000 lies between
    // steps 48 and 49 and goes down to 4900; the last step, 128, is 4900 + 80 × 200 = 20900.
    const Case cases[] = {
        {"5000", 48, "4900"},     // the two-segment scale: 5100 is step 49
        {"5300", 50, "5300"},     // 4900 + 2 × 200
        {"", 0, "100"},           // empty is 0, below the base: the first step
        {"99999", 128, "20900"},  // past the scale: its last step
        {"abc", 0, "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(1, QString::fromLatin1(c.typed));
        EXPECT_EQ(Mouse().Stages()[1].dpiX, c.step);
        EXPECT_EQ(Find<tk::CEditUI>(QStringLiteral("DPI_edit_1"))->GetText(),
                  QString::fromLatin1(c.shown));
        const std::vector<uint8_t> bytes = StageBytes(1);
        // The step is stored low byte first: 128 is 0x80, 0x00.
        EXPECT_EQ(bytes[2] | bytes[3] << 8, c.step);
    }
    // The record is the profile's, with the screen the mouse moves on.
    EXPECT_EQ(Memory(*mouse_, 59, 1)[0], 1);
    // While a slider is dragged its edit follows; nothing is stored yet.
    auto* slider = Find<tk::CSliderUI>(QStringLiteral("DPI_slider_1"));
    // Step 49 is the first of the 200 DPI steps: 4900 + 200 = 5100.
    slider->SetValue(49);
    ASSERT_TRUE(Mouse().ShowDraggedStage(slider));
    EXPECT_EQ(Find<tk::CEditUI>(QStringLiteral("DPI_edit_1"))->GetText(), QStringLiteral("5100"));
    // Still the step that the last case, "abc", left behind; the drag has changed only the text in
    // the edit.
    EXPECT_EQ(Mouse().Stages()[1].dpiX, 0);
    // A slider that belongs to no stage is turned down, so the caller can tell the two kinds
    // apart.
    EXPECT_FALSE(
        Mouse().ShowDraggedStage(Find<tk::CSliderUI>(QStringLiteral("scroll_speed_slider"))));
}

TEST_F(MouseDeviceTest, AChangeMadeWhileTheMouseIsReadIsNotUndoneByTheRead) {
    Link(false);
    device_->LoadFromDevice();  // reads the factory record: a static light
    // There is deliberately no wait between the read and this change. With one, the read would be
    // over before the light is changed, and the test would no longer cover the two overlapping.
    profiles::LightInfoRecord light = device_->ProfileData()->GetLightInfo();
    light.selectItem = 5;
    device_->ProfileData()->SetLightInfo(light);
    device_->WriteSettingsToDevice(0, 0, 1, 0, 0);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(device_->ProfileData()->GetLightInfo().selectItem, 5);
    // Byte 1 of the record is the light effect. Checking it as well as the profile shows that the
    // new value was also what got written.
    EXPECT_EQ(Memory(*mouse_, 1, 1)[0], 5);
}

TEST_F(MouseDeviceTest, AMouseWithoutADpiStepOffersNoStages) {
    {
        // This has to be set before Activate, since the scale comes from what is read there.
        std::lock_guard lock(mouse_->Mutex());
        mouse_->info[11] = 0;  // DPI per step
    }
    Link(false);
    Activate();
    EXPECT_FALSE(Mouse().Scale().has_value());
    EXPECT_FALSE(Find<tk::Control>(QStringLiteral("DPI_layout_0"))->GetWidget()->isEnabled());
    // isHidden looks at the widget's own state; isVisible would also depend on whether its parents
    // are shown.
    EXPECT_FALSE(Find<tk::Control>(QStringLiteral("device_tishi_info"))->GetWidget()->isHidden());
    // A typed value changes nothing: there is no scale to put it on.
    const uint16_t before = Mouse().Stages()[1].dpiX;
    // Type also asserts that ApplyOption returns true, so the edit is still accepted as a known
    // control even though no stage changes.
    Type(1, QStringLiteral("3000"));
    EXPECT_EQ(Mouse().Stages()[1].dpiX, before);
}

TEST_F(MouseDeviceTest, TheStageInUseAndTheLastStageOnStayOn) {
    Link(false);
    Activate();
    const int active = Mouse().ActiveStage();
    // Sets the box first and then applies it, as a click would. ApplyOption returns true for the
    // stage in use too; the refusal shows only in the box, the stage list and the mouse's record.
    auto uncheck = [this](int stage) {
        auto* check = Find<tk::CCheckBoxUI>(QStringLiteral("DPI_enable_check_%1").arg(stage));
        check->Selected(false);
        ASSERT_TRUE(device_->ApplyOption(check));
    };
    // Every stage is tried, the one in use included. That one must stay on whatever its place in
    // the order, both when others are still on and when it is the last.
    for (int n = 0; n < 5; ++n) {
        uncheck(n);
    }
    ASSERT_TRUE(device_->WaitForDevice(10000));
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Mouse().Stages()[size_t(n)].enabled, n == active ? 1 : 0);
        EXPECT_EQ(StageBytes(n)[0], n == active ? 1 : 0);
        EXPECT_EQ(Find<tk::CCheckBoxUI>(QStringLiteral("DPI_enable_check_%1").arg(n))->IsSelected(),
                  n == active);
    }
    EXPECT_FALSE(
        Find<tk::CCheckBoxUI>(QStringLiteral("DPI_enable_check_%1").arg(active))->IsEnabled());
}

TEST_F(MouseDeviceTest, ReportRateColourAndEventWords) {
    Link(false);
    // Events arrive on collection 3, apart from the command link on collection 4, so this channel
    // is opened in addition to Link.
    ASSERT_TRUE(device_->OpenEventChannel(
        SlotOf(sim::kMouseNode, sim::kMouseCablePid, devlink::DEVTYPE_MOUSE, 3).path, false));
    Activate();
    auto* rate = Find<tk::COptionUI>(QStringLiteral("polling_rate_option_4"));
    rate->Selected(true);
    ASSERT_TRUE(device_->ApplyOption(rate));
    Mouse().SetStageColour(0, 0x123456);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(Memory(*mouse_, 11, 1)[0], 4);
    const std::vector<uint8_t> stage0 = StageBytes(0);
    EXPECT_EQ((std::vector<uint8_t>(stage0.begin() + 6, stage0.end())),
              (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    // Both are in the profile file too.
    profiles::CMouseProfiledata reread;
    // A second profile object reads the file from disk, so these checks pass only if the changes
    // were saved and not just held in memory.
    reread.SetDefaultDataPath(device_->ProfileData()->GetDefaultDataPath());
    reread.LoadProfile(device_->ProfileData()->GetProfilePath());
    // The report rate sits in the upper 16 bits of the third word.
    EXPECT_EQ(reread.GetSystemStages()[2] >> 16, 4u);
    EXPECT_EQ(reread.GetDpiStages()[0].green, 0x34);

    // Slot 5, stage 3; then the mouse asks to be read again.
    auto inject = [](uint16_t code) {
        // The word follows the report's first byte, low byte first: 0x1135 goes out as 03 35 11.
        const uint8_t report[] = {0x03, uint8_t(code & 0xFF), uint8_t(code >> 8)};
        return sim::VirtualHidBus::Instance().InjectInputReport(sim::kMouseNode, report,
                                                                sizeof report);
    };
    // The last two hex digits carry the state: 3 is the stage and 5 is the slot.
    ASSERT_TRUE(inject(0x1135));
    ASSERT_TRUE(WaitUntil([&] { return Mouse().ActiveStage() == 3; }));
    EXPECT_EQ(Mouse().ActiveSlot(), 5);
    EXPECT_TRUE(Find<tk::COptionUI>(QStringLiteral("DPI_select_check_3"))->IsSelected());
    ASSERT_TRUE(inject(0x0401));
    ASSERT_TRUE(WaitUntil([&] { return host_.resyncs == 1; }));
}

TEST_F(MouseDeviceTest, AProfileWithoutAPrimaryButtonGetsItBack) {
    Link(false);
    Activate();
    // An imported profile with the left button on a letter and no other.
    std::vector<profiles::KeyAssignItem> keys = device_->ProfileData()->GetKeyList();
    ASSERT_FALSE(keys.empty());
    // The fields in use are the type, 0x20, and the two codes after it; the outer two stay 0.
    // Button 0 is the left button, and no other button takes over its assignment.
    keys[0].Current() = {0, 0x20, 0x00, 0x04, 0};
    device_->ProfileData()->SetKeyList(keys);
    ASSERT_TRUE(device_->ProfileData()->SaveProfile());
    // The list is set and saved before the switch, so the bad assignment is in the profile file by
    // then. The repair must reach three places: the key assignment, the profile and the mouse's
    // key table.
    device_->SwitchProfile({});
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(device_->KeyAssignment()->Keys()[0].Current().code1, 0x01);
    EXPECT_EQ(device_->ProfileData()->GetKeyList()[0].Current().type, 0x10);
    std::lock_guard lock(mouse_->Mutex());
    EXPECT_EQ((std::vector<uint8_t>(mouse_->keyTable.begin(), mouse_->keyTable.begin() + 3)),
              (std::vector<uint8_t>{0x10, 0x01, 0x00}));
}

// Unlike the mouse, the pad is used over one link only, so SetUp opens it and the test can start
// with Activate.
class PadDeviceTest : public PeripheralTest {
  protected:
    void SetUp() override {
        PeripheralTest::SetUp();
        pad_ = sim::PlugVirtualDevices("mousepad", nullptr).mousePad;
        Build(kKindMousePad, "mousepad");
        Open(SlotOf(sim::kMousePadNode, sim::kMousePadPid, devlink::DEVTYPE_MOUSEPAD, 4));
    }
    std::shared_ptr<sim::MousePadFirmware> pad_;
};

TEST_F(PadDeviceTest, ThePadsRecordIsShownAndWrittenBackOverItsOwnBytes) {
    {
        std::lock_guard lock(pad_->Mutex());
        pad_->config[1] = 7;  // column chase
        pad_->config[2] = 2;
        // Each byte gets a different value, 0xC9 to 0xD4, so a write that clears, shifts or swaps
        // any of them shows up below.
        for (size_t i = 9; i < 21; ++i) {
            pad_->config[i] = uint8_t(0xC0 + i);  // the pad's own bytes
        }
    }
    Activate();
    EXPECT_EQ(device_->ProfileData()->GetLightInfo().selectItem, 7);
    EXPECT_EQ(device_->ProfileData()->GetLightInfo().light, 2);

    // Starts from the record just read and changes three fields, so the others go back as the pad
    // had them.
    profiles::LightInfoRecord light = device_->ProfileData()->GetLightInfo();
    light.selectItem = 3;
    light.speed = 4;
    light.fx = 1;
    device_->ProfileData()->SetLightInfo(light);
    device_->WriteSettingsToDevice(0, 0, 1, 0, 0);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    const std::vector<uint8_t> record = Memory(*pad_, 0, 21);
    EXPECT_EQ(record[1], 3);
    // Speed is stored the other way round: 4 in the profile becomes 5 - 4 = 1 in the record.
    EXPECT_EQ(record[3], 1);  // 5 - speed
    EXPECT_EQ(record[4], 1);  // the direction
    for (size_t i = 9; i < 21; ++i) {
        EXPECT_EQ(record[i], 0xC0 + i) << i;
    }
    // Its power panel hears from it: the status block, link byte 0.
    device_->OnWirelessReady();
    ASSERT_TRUE(WaitUntil([&] { return host_.power.size() == 6; }));
    EXPECT_EQ(host_.power[3], 0);

    // Its event words: a re-read asked for, its own word counted.
    ASSERT_TRUE(device_->OpenEventChannel(
        SlotOf(sim::kMousePadNode, sim::kMousePadPid, devlink::DEVTYPE_MOUSEPAD, 3).path, false));
    // All three words count as handled, but just one asks for a re-read and just one is counted as
    // the pad's own.
    for (uint16_t code : {0x0404, 0x0401, 0x1234}) {
        const uint8_t report[] = {0x03, uint8_t(code & 0xFF), uint8_t(code >> 8)};
        ASSERT_TRUE(sim::VirtualHidBus::Instance().InjectInputReport(sim::kMousePadNode, report,
                                                                     sizeof report));
    }
    auto& pad = static_cast<CVarkonMousePadDevice&>(*device_);
    // Waiting for all three words first means that PadEvents is read when no later word can still
    // raise it.
    ASSERT_TRUE(WaitUntil([&] { return pad.EventsHandled() == 3; }));
    ASSERT_TRUE(WaitUntil([&] { return host_.resyncs == 1; }));
    EXPECT_EQ(pad.PadEvents(), 1u);
}

}  // namespace
}  // namespace m640::devices
