// The keyboard's device object against the virtual keyboard: activation,
// profile switch, event reports, status and the live stream, all with the
// command I/O off the window thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices.h"
#include "devices/device_classes.h"
#include "devices/keyboard/keyboard_device.h"
#include "devlink/hid_output_writer.h"
#include "profiles/device_profile_data.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"
#include "wait_until.h"

namespace m640::devices {
namespace {

namespace kb = keyboard;
using devlink::Frame;

class RecordingHost : public IDeviceHost {
  public:
    void RequestResync(CVarkonUSBDevice&) override { ++resyncs; }
    void ReloadProfileList(CVarkonUSBDevice&) override { ++listReloads; }
    void ShowPowerStatus(CVarkonUSBDevice&, const uint8_t* block, size_t length) override {
        power.assign(block, block + length);
    }
    void WirelessChanged(CVarkonUSBDevice&, bool reachable) override {
        wireless.push_back(reachable);
    }
    void ShowNotice(CVarkonUSBDevice&, const char* textKey) override { notices.push_back(textKey); }

    int resyncs = 0;
    int listReloads = 0;
    std::vector<uint8_t> power;
    std::vector<bool> wireless;
    std::vector<std::string> notices;
};

using m640::testing::WaitUntil;

class KeyboardDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(data_.isValid());
        tk::ResourceManager::Instance().SetResourcePath(
            QStringLiteral(M640_SOURCE_DIR "/data/skin/"));
        // Every report a test causes must be written off the window thread.
        sim::VirtualHidBus::Instance().SetWriteObserver(
            [this, window = std::this_thread::get_id()] {
                // The node's writer thread makes the call: whose report it is
                // tells where the device I/O ran.
                if (devlink::HidOutputWriter::ReportOwner() == window) {
                    ++windowThreadWrites_;
                }
            });
        keyboard_ = sim::PlugVirtualDevices("keyboard,keyboard24g", nullptr).keyboard;
        ASSERT_NE(keyboard_, nullptr);
        device_ = dynamic_cast<CVarkonKeyboardDevice*>(BuildDevicePage(kKindKeyboard, "keyboard"));
        ASSERT_NE(device_, nullptr);
        device_->SetDataRoot(data_.path().toStdString());
        device_->SetHost(&host_);
        const std::string profile = data_.path().toStdString() + "/keyboard/p.Json";
        ASSERT_TRUE(QDir().mkpath(data_.path() + "/keyboard"));
        device_->SetProfilePathSource([profile] { return profile; });
    }
    void TearDown() override {
        delete device_;
        EXPECT_EQ(windowThreadWrites_.load(), 0) << "device I/O ran on the window thread";
        sim::VirtualHidBus::Instance().UnplugAll();
    }

    void Link(bool receiver) {
        devlink::HidNodeInfo info;
        info.node = std::string(sim::kVirtualPrefix) +
                    (receiver ? sim::kKeyboardReceiverNode : sim::kKeyboardNode);
        info.vendorId = devlink::kVendorId;
        info.productId = receiver ? sim::kKeyboardReceiverPid : sim::kKeyboardCablePid;
        info.interfaceNumber = 1;
        devlink::DeviceIdentity slot;
        slot.path = devlink::MakeInterfacePath(info, 4, 4);
        slot.deviceType = receiver ? devlink::DEVTYPE_KEYBOARD_24G : devlink::DEVTYPE_KEYBOARD;
        ASSERT_TRUE(device_->commandTransport.OpenLink(devlink::LinkTargetFor(slot)).Ok());
        info.productId = receiver ? sim::kKeyboardReceiverPid : sim::kKeyboardCablePid;
        eventPath_ = devlink::MakeInterfacePath(info, 3, 4);
    }
    void Activate() {
        device_->LoadFromDevice();
        ASSERT_TRUE(device_->WaitForDevice(10000));
    }
    // Settings memory of the virtual keyboard: the active slot and its block.
    void PutBlock(uint8_t slot, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        keyboard_->config[0] = slot;
        for (const auto& [at, value] : bytes) {
            keyboard_->config[slot * kb::SettingsBlock::kSlotStride + at] = value;
        }
    }
    uint8_t Setting(size_t at) {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        return keyboard_->config[at];
    }
    std::vector<Frame> Requests() {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        return {keyboard_->requests.begin(), keyboard_->requests.end()};
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        keyboard_->requests.clear();
    }
    profiles::CKeyboardProfiledata& Profile() {
        return static_cast<profiles::CKeyboardProfiledata&>(*device_->ProfileData());
    }
    void Inject(uint16_t code, bool receiver = false) {
        const uint8_t report[] = {0x03, static_cast<uint8_t>(code & 0xFF),
                                  static_cast<uint8_t>(code >> 8)};
        ASSERT_TRUE(sim::VirtualHidBus::Instance().InjectInputReport(
            receiver ? sim::kKeyboardReceiverNode : sim::kKeyboardNode, report, sizeof report));
    }

    QTemporaryDir data_;
    RecordingHost host_;
    std::shared_ptr<sim::KeyboardFirmware> keyboard_;
    CVarkonKeyboardDevice* device_ = nullptr;
    std::string eventPath_;
    std::atomic<int> windowThreadWrites_{0};
};

TEST_F(KeyboardDeviceTest, ActivationTakesTheKeyboardsSettingsAndSendsThemBackWithTheClock) {
    Link(false);
    // Slot 2: column wave, brightness 3, speed level 3, forwards, a colour,
    // the option bytes and a frame interval of 300 ms.
    PutBlock(2, {{1, 9},
                 {2, 3},
                 {3, 2},
                 {4, 1},
                 {6, 10},
                 {7, 20},
                 {8, 30},
                 {17, 0x5A},
                 {19, 1},
                 {20, 1},
                 {21, 0},
                 {43, 0x2C},
                 {44, 0x01},
                 {45, 7}});
    Activate();

    const profiles::LightInfoRecord light = Profile().GetLightInfo();
    EXPECT_EQ(light.selectItem, 9);
    EXPECT_EQ(light.light, 3);
    EXPECT_EQ(light.speed, 3);
    EXPECT_EQ(light.fx, 1);
    EXPECT_EQ(light.red, 10);
    EXPECT_EQ(light.blue, 30);
    EXPECT_EQ(Profile().GetFrameIntervalTime(), 300);
    EXPECT_EQ(device_->ActiveSlot(), 2);
    // Saved: a fresh read of the file has it too.
    profiles::CKeyboardProfiledata reread;
    reread.LoadProfile(Profile().GetProfilePath());
    EXPECT_EQ(reread.GetLightInfo(), light);
    const auto words = kb::KeyboardOptions::FromWords(reread.GetSystemStages());
    EXPECT_EQ(words.wFlag, 1);
    EXPECT_EQ(words.key6Flag, 1);
    EXPECT_EQ(words.keyShake, 7);

    // The tables were read and mapped: Esc (key 0) is a position of the keyboard.
    EXPECT_EQ(device_->Known().KeyCount(), sim::KeyboardFirmware::kKeyCount);
    EXPECT_NE(device_->Known().maps.keyToDevice[0], kb::kNoPosition);
    EXPECT_NE(device_->Known().maps.keyToLed[0], kb::kNoPosition);

    // Written back to slot 0 with the bytes it did not own as read, and the clock.
    EXPECT_EQ(Setting(0), 0);
    EXPECT_EQ(Setting(1), 9);
    EXPECT_EQ(Setting(3), 2);
    EXPECT_EQ(Setting(17), 0x5A);
    EXPECT_EQ(Setting(45), 7);
    const kb::ClockTime now = kb::LocalClockNow();
    EXPECT_EQ(Setting(kb::SettingsBlock::kYear), kb::ToBcd(now.year % 100));

    // In the order of an activation: tables in one session, the two reads,
    // the write in its own session.
    std::vector<uint8_t> commands;
    for (const Frame& f : Requests()) {
        commands.push_back(f[devlink::kFrameCommand]);
    }
    const std::vector<uint8_t> expected = {devlink::kCmdBegin,        devlink::kCmdReadInfo,
                                           devlink::kCmdReadKeyTable, devlink::kCmdReadKeyTable2,
                                           devlink::kCmdEnd,          devlink::kCmdReadData,
                                           devlink::kCmdReadData,     devlink::kCmdBegin,
                                           devlink::kCmdWriteData,    devlink::kCmdEnd};
    // Table reads may take several packets each; compare the distinct steps.
    std::vector<uint8_t> steps;
    for (uint8_t c : commands) {
        if (steps.empty() || steps.back() != c || c == devlink::kCmdReadData) {
            steps.push_back(c);
        }
    }
    EXPECT_EQ(steps, expected);
}

TEST_F(KeyboardDeviceTest, AProfileSwitchWritesTheProfileThroughEitherLink) {
    for (const bool receiver : {false, true}) {
        SCOPED_TRACE(receiver ? "receiver" : "cable");
        Link(receiver);
        Activate();
        // Esc sends "A" and the effect is the flowing pulses.
        std::vector<profiles::KeyAssignItem> keys = device_->KeyAssignment()->Keys();
        ASSERT_GT(keys.size(), 0u);
        keys[0].Current().type = 0x20;
        keys[0].Current().code1 = 0x00;
        keys[0].Current().code2 = 0x04;
        device_->KeyAssignment()->SetKeys(Profile(), keys);
        profiles::LightInfoRecord light = Profile().GetLightInfo();
        light.selectItem = 5;
        Profile().SetLightInfo(light);
        device_->SaveProfile();
        ClearRequests();

        int result = -99;
        device_->SwitchProfile([&result](int r) { result = r; });
        ASSERT_TRUE(device_->WaitForDevice(10000));
        EXPECT_EQ(result, 0);
        const uint8_t esc = device_->Known().maps.keyToDevice[0];
        ASSERT_NE(esc, kb::kNoPosition);  // found again after the first map was written
        {
            std::lock_guard<std::mutex> lock(keyboard_->Mutex());
            EXPECT_EQ(keyboard_->keyTable[3u * esc + 2], 0x04);
            EXPECT_EQ(keyboard_->config[1], 5);
        }
        // Each data packet within the link's size.
        const size_t most = receiver ? devlink::kReceiverPacketSize : devlink::kCablePacketSize;
        for (const Frame& f : Requests()) {
            EXPECT_LE(f[devlink::kFrameLength], most);
        }
    }
}

TEST_F(KeyboardDeviceTest, EventReportsReachTheDeviceAndTheWindow) {
    Link(false);
    Activate();
    ASSERT_TRUE(device_->OpenEventChannel(eventPath_, false));
    const uint64_t before = device_->EventsHandled();

    Inject(0x0402);  // settings changed on the keyboard: read again
    ASSERT_TRUE(WaitUntil([&] { return host_.resyncs == 1; }));
    EXPECT_TRUE(device_->RereadPending());

    Inject(0x1123);  // switched to slot 3, with value 2 for block byte 17
    ASSERT_TRUE(WaitUntil([&] { return device_->ActiveSlot() == 3; }));
    Inject(0x0501);  // a key press, for the lighting engine
    Inject(0x7777);  // nothing
    Inject(0x0401);
    ASSERT_TRUE(WaitUntil([&] { return host_.resyncs == 2; }));
    EXPECT_EQ(device_->EventsHandled() - before, 4u);

    // The value travels back with the next settings write.
    device_->WriteSettingsToDevice(0, 0, 0, 0, 0);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(Setting(kb::SettingsBlock::kEventValue), 2);

    // The re-sync the keyboard asked for reloads the profile list once.
    device_->ReloadFromDevice();
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(host_.listReloads, 1);
    EXPECT_FALSE(device_->RereadPending());

    device_->CloseEventChannel(false);
    EXPECT_FALSE(device_->eventTransport.IsConnected());
}

TEST_F(KeyboardDeviceTest, StatusAndWirelessAnswersComeBackToTheWindow) {
    Link(true);
    {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        keyboard_->shortStatus[0] = 77;
        keyboard_->shortStatus[4] = 9;
    }
    EXPECT_EQ(device_->IsWirelessReady(), 0);  // not asked yet: answered later
    device_->OnWirelessReady();
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(device_->IsWirelessReady(), 1);
    EXPECT_EQ(host_.wireless, std::vector<bool>{true});
    ASSERT_EQ(host_.power.size(), kb::StatusBlock::kSize);
    EXPECT_EQ(host_.power[0], 77);
    EXPECT_EQ(host_.power[kb::StatusBlock::kLink], 1);

    // The keyboard behind the receiver went: no status read, and the window hears it.
    {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        keyboard_->wirelessReachable = false;
    }
    host_.power.clear();
    device_->OnWirelessReady();
    static_cast<void>(device_->IsWirelessReady());
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_TRUE(host_.power.empty());
    EXPECT_EQ(host_.wireless, (std::vector<bool>{true, false}));
}

TEST_F(KeyboardDeviceTest, StreamedEffectsGoToTheKeyboardInPacketsOfTheLink) {
    qputenv("DISPLAY", "");  // no screen to read: the effect says so and shows a colour
    qunsetenv("WAYLAND_DISPLAY");
    for (const bool receiver : {false, true}) {
        SCOPED_TRACE(receiver ? "receiver" : "cable");
        Link(receiver);
        PutBlock(0, {{1, 22}, {2, 5}, {6, 200}});  // screen colour, full brightness
        Activate();
        // Streamed although nobody sees the page: the keyboard shows it.
        EXPECT_TRUE(device_->LightingActive());
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(keyboard_->Mutex());
            return std::count(keyboard_->stream.begin(), keyboard_->stream.end(), 0) !=
                   static_cast<long>(keyboard_->stream.size());
        }));
        // Packets of the link's size (the last one shorter) that cover the frame.
        const int size = receiver ? 24 : 56;
        const int bytes = 3 * sim::KeyboardFirmware::kKeyCount;
        int packets = 0;
        for (const Frame& f : Requests()) {
            if (f[devlink::kFrameCommand] == devlink::kCmdStreamLighting) {
                const int offset = f[devlink::kFrameOffsetLow] | f[devlink::kFrameOffsetHigh] << 8;
                const int length = f[devlink::kFrameLength];
                EXPECT_EQ(offset % size, 0);
                EXPECT_EQ(length, std::min(size, bytes - offset));
                ++packets;
            }
        }
        EXPECT_GT(packets, 0);
        ASSERT_TRUE(WaitUntil([&] { return !host_.notices.empty(); }));
        EXPECT_EQ(host_.notices, std::vector<std::string>{"screen_capture_no_display"});
        host_.notices.clear();
        // Back to a device effect, so the next link starts from a clear keyboard.
        PutBlock(0, {{1, 1}});
        Activate();
        {
            std::lock_guard<std::mutex> lock(keyboard_->Mutex());
            std::fill(keyboard_->stream.begin(), keyboard_->stream.end(), 0);
        }
        ClearRequests();
    }
}

TEST_F(KeyboardDeviceTest, NothingIsAnimatedWhileNobodySeesThePicture) {
    Link(false);
    PutBlock(0, {{1, 3}, {2, 5}, {3, 5}});  // colour cycle at its fastest
    Activate();
    device_->PushLighting();
    EXPECT_FALSE(device_->LightingActive());  // the page was never shown

    device_->GetWidget()->resize(800, 500);
    device_->GetWidget()->show();
    device_->PushLighting();
    EXPECT_TRUE(device_->LightingActive());
    ASSERT_TRUE(WaitUntil([&] {
        device_->PushLighting();
        return device_->Repaints() > 0;
    }));
    // From then on the lighting thread says when the picture must follow:
    // no timer is needed for the animation.
    const uint64_t shown = device_->Repaints();
    EXPECT_TRUE(WaitUntil([&] { return device_->Repaints() > shown + 3 * 100; }));

    // Minimised, nobody sees it either.
    device_->GetWidget()->window()->showMinimized();
    device_->PushLighting();
    EXPECT_FALSE(device_->LightingActive());
    device_->GetWidget()->window()->showNormal();
    device_->PushLighting();
    EXPECT_TRUE(device_->LightingActive());

    device_->windowHidden = 1;  // put away in the tray
    device_->PushLighting();
    EXPECT_FALSE(device_->LightingActive());
    const uint64_t repaints = device_->Repaints();
    QThread::msleep(100);
    device_->PushLighting();
    EXPECT_EQ(device_->Repaints(), repaints);
    EXPECT_EQ(device_->FramesStreamed(), 0u);  // a device effect sends no colours
}

TEST_F(KeyboardDeviceTest, CustomColoursAreReadFromTheirGroupSavedAndPlayedFromSlotZero) {
    Link(false);
    // The custom colours effect on group 2, whose slot gives Esc's LED a colour.
    PutBlock(0, {{1, 19}, {2, 5}, {25, 2}});
    const uint8_t escLed = [&] {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        return keyboard_->keyTable2[0];  // Esc is position 0
    }();
    auto slotByte = [&](size_t slot, size_t at) {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        return keyboard_->blocks[slot * kb::ColourMemory::kSlotSize + at];
    };
    {
        std::lock_guard<std::mutex> lock(keyboard_->Mutex());
        uint8_t* esc = keyboard_->blocks.data() + 2 * kb::ColourMemory::kSlotSize + 3u * escLed;
        esc[0] = 0x11, esc[1] = 0x22, esc[2] = 0x33;
    }
    Activate();
    EXPECT_EQ(device_->CustomColours()[0], profiles::PackColor(0x11, 0x22, 0x33, 255));
    EXPECT_EQ(Profile().GetCustomLightColors(2, 1)[0] & 0xFFFFFF, 0x332211u);
    EXPECT_EQ(slotByte(0, 3u * escLed), 0x11);  // played from slot 0

    // One key in the fixed colour; then every key, including the one on LED 0.
    profiles::LightInfoRecord light = Profile().GetLightInfo();
    light.red = 1, light.green = 2, light.blue = 3;
    Profile().SetLightInfo(light);
    device_->SetCustomKeyColour(0);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(slotByte(0, 3u * escLed + 2), 3);
    device_->FillCustomColours(true);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(slotByte(0, 0), 1) << "the key on LED 0 keeps its colour";
    profiles::CKeyboardProfiledata saved;
    saved.LoadProfile(Profile().GetProfilePath());
    EXPECT_EQ(saved.GetCustomLightColors(2, 1)[0] & 0xFFFFFF, 0x030201u);

    // Another group shows its own colours (none yet), and the profile keeps the choice.
    device_->SelectCustomGroup(3);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(Profile().GetLightInfo().customGroup, 3);
    EXPECT_EQ(device_->CustomColours()[0], 0u);
    EXPECT_EQ(slotByte(0, 3u * escLed), 0);

    // Under another effect the colours are kept but not sent.
    light = Profile().GetLightInfo();
    light.selectItem = 1;
    Profile().SetLightInfo(light);
    device_->RefreshPanels();
    ClearRequests();
    device_->FillCustomColours(true);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_TRUE(Requests().empty());
    EXPECT_NE(device_->CustomColours()[5], 0u);
}

TEST_F(KeyboardDeviceTest, RestoringDefaultsPutsTheDefaultDataInPlaceOfTheProfile) {
    Link(false);
    Activate();
    std::vector<profiles::KeyAssignItem> keys = device_->KeyAssignment()->Keys();
    ASSERT_GT(keys.size(), 1u);
    const profiles::KeyFunction original = keys[1].Current();
    keys[1].Current().code2 = 0x04;
    device_->KeyAssignment()->SetKeys(Profile(), keys);
    device_->SaveProfile();
    ClearRequests();

    device_->RestoreDefaults();
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(device_->KeyAssignment()->Keys()[1].Current(), original);
    profiles::CKeyboardProfiledata saved;
    saved.LoadProfile(Profile().GetProfilePath());
    EXPECT_EQ(saved.GetKeyList()[1].Current(), original);
    EXPECT_TRUE(Requests().empty()) << "restoring sends nothing by itself";
}

TEST_F(KeyboardDeviceTest, OptionsShowWhatTheyHoldAndReachTheKeyboard) {
    Link(false);
    // A polling rate without an option, debounce 4 and the third repeat delay.
    PutBlock(0, {{19, 0}, {20, 0}, {21, 0}, {45, 4}});
    Activate();
    kb::KeyboardOptions stored = device_->Options();
    stored.pollingRate = 7;
    stored.repeatDelay = 2;
    Profile().SetSystemStages(stored.Words());
    device_->SaveProfile();
    ASSERT_EQ(device_->LoadProfile(), 1);
    device_->RefreshPage();
    auto find = [this](const char* name) {
        return tk::PaintManager::FindSubControlByName(device_, QLatin1String(name));
    };
    auto selected = [&](const char* name) {
        auto* option = dynamic_cast<tk::IOption*>(find(name));
        return option != nullptr && option->IsSelected();
    };
    EXPECT_TRUE(selected("polling_rate_option_0"));
    EXPECT_FALSE(selected("polling_rate_option_3"));
    EXPECT_TRUE(selected("repeat_delay_check_2"));
    EXPECT_EQ(find("key_shake_text")->GetText(), QStringLiteral("15 ms"));
    EXPECT_EQ(find("key_shake_edit")->GetText(), QStringLiteral("4"));
    EXPECT_TRUE(find("repeat_delay_time_label1")->GetText().endsWith(QStringLiteral("750ms")));
    // What shows is what is sent: the first rate.
    device_->WriteSettingsToDevice(0, 0, 1, 0, 0);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(Setting(kb::SettingsBlock::kPollingRate), 0);

    // A change is stored, saved and sent at once.
    auto* rate = dynamic_cast<tk::IOption*>(find("polling_rate_option_2"));
    ASSERT_NE(rate, nullptr);
    rate->Selected(true);
    EXPECT_TRUE(device_->ApplyOption(find("polling_rate_option_2")));
    auto* winlock = dynamic_cast<tk::IOption*>(find("winlockflag_option"));
    ASSERT_NE(winlock, nullptr);
    winlock->Selected(true);
    EXPECT_TRUE(device_->ApplyOption(find("winlockflag_option")));
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(Setting(kb::SettingsBlock::kPollingRate), 2);
    EXPECT_EQ(Setting(kb::SettingsBlock::kWinFlag), 1);
    profiles::CKeyboardProfiledata saved;
    saved.LoadProfile(Profile().GetProfilePath());
    EXPECT_EQ(kb::KeyboardOptions::FromWords(saved.GetSystemStages()).pollingRate, 2);

    // Debounce typed in: held to its byte, and the edit shows what was taken.
    const struct {
        const char* typed;
        int stored;
    } edits[] = {{"300", 255}, {"", 0}, {"-5", 0}, {"abc", 0}, {"12", 12}};
    tk::Control* edit = find("key_shake_edit");
    for (const auto& e : edits) {
        SCOPED_TRACE(e.typed);
        edit->SetText(QString::fromLatin1(e.typed));
        EXPECT_TRUE(device_->ApplyOption(edit));
        EXPECT_EQ(device_->Options().keyShake, e.stored);
        EXPECT_EQ(edit->GetText(), QString::number(e.stored));
    }
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(Setting(kb::SettingsBlock::kKeyShake), 12);
    EXPECT_FALSE(device_->ApplyOption(find("deng_Op_tab")));  // not an option
}

TEST_F(KeyboardDeviceTest, AReadForAProfileLeftMeanwhileIsNotStoredAnywhere) {
    Link(false);
    PutBlock(0, {{1, 9}});
    const std::string first = Profile().GetProfilePath().empty()
                                  ? data_.path().toStdString() + "/keyboard/p.Json"
                                  : Profile().GetProfilePath();
    const std::string second = data_.path().toStdString() + "/keyboard/q.Json";
    // The read is on its way when the user deletes the profile and switches
    // to another one.
    device_->LoadFromDevice();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(first)));
    device_->SetProfilePathSource([second] { return second; });
    ASSERT_EQ(device_->LoadProfile(), 1);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(first))) << "the deleted profile came back";
    profiles::CKeyboardProfiledata other;
    other.LoadProfile(second);
    EXPECT_NE(other.GetLightInfo().selectItem, 9) << "the old profile's read went into another";
}

TEST_F(KeyboardDeviceTest, AReadThatComesBackAfterItsProfileWasDeletedDoesNotBringItBack) {
    Link(false);
    PutBlock(0, {{1, 9}});
    device_->LoadFromDevice();  // the profile is loaded and its file made here
    const QString file = QString::fromStdString(Profile().GetProfilePath());
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_FALSE(QFile::exists(file));
}

// The user picks an effect while the keyboard's settings are being read (at
// activation, or a re-read it asked for): the read is stale, and neither the
// profile nor the keyboard goes back to what it had.
TEST_F(KeyboardDeviceTest, AChangeMadeDuringARereadIsKept) {
    Link(false);
    PutBlock(0, {{1, 3}, {2, 5}, {3, 2}});  // colour cycle
    ClearRequests();
    device_->LoadFromDevice();
    // The read is done and its result is on its way to the window (which
    // has not run it yet) once the activation writes the settings back.
    const auto wroteBack = [&] {
        for (const Frame& f : Requests()) {
            if (f[devlink::kFrameCommand] == devlink::kCmdWriteData) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 1000 && !wroteBack(); ++i) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(wroteBack());
    profiles::LightInfoRecord light = Profile().GetLightInfo();
    light.selectItem = 1;  // static
    Profile().SetLightInfo(light);
    device_->WriteSettingsToDevice(0, 0, 1, 0, 0);
    ASSERT_TRUE(device_->WaitForDevice(10000));
    EXPECT_EQ(Profile().GetLightInfo().selectItem, 1);
    EXPECT_EQ(Setting(kb::SettingsBlock::kEffect), 1);
}

}  // namespace
}  // namespace m640::devices
