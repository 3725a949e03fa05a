// The mouse's sequences against the virtual mouse, on its cable and through
// its receiver: what reaches the mouse's memory, and what is refused.
#include "devices/mouse/mouse_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "devices.h"
#include "macros/macro_model.h"
#include "virtual_devices.h"

namespace m640::devices::mouse {
namespace {

using devlink::CHidTransport;
using devlink::LinkKind;
namespace fs = std::filesystem;

constexpr LinkKind kLinks[] = {LinkKind::kCable, LinkKind::kReceiver};

// Each test drives one virtual mouse through a transport and then looks straight into the
// firmware's memory and its list of received requests. Macros and profiles go to a folder named
// after the process, so test processes running side by side do not share files.
class MouseProtocolTest : public m640::testing::VirtualDeviceTest {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("m640_mouse_protocol_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        VirtualDeviceTest::TearDown();
        fs::remove_all(folder_);
    }
    // The mouse is plugged in once per test and kept, so a test that goes through both links finds
    // the same firmware, with whatever the first pass left in it. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    std::shared_ptr<sim::MouseFirmware> Link(CHidTransport& t, LinkKind link) {
        if (!mouse_) {
            mouse_ = Plug("mouse,mouse24g").mouse;
        }
        const devlink::LinkResult opened = t.OpenLink(MouseLink(link));
        EXPECT_TRUE(opened.Ok()) << opened.error << " " << MouseLink(link).path;
        return mouse_;
    }
    // Macros of the given event counts in the test folder.
    void MakeMacros(const std::vector<size_t>& counts) {
        // The tests take the new macros to be numbered 0, 1 and so on in the order of the counts.
        // That holds only in an empty folder, so it must be cleared before a second call.
        macros::CMacroStore store(folder_.string() + "/");
        for (size_t n : counts) {
            const macros::MacroAdded added = store.NewMacro();
            ASSERT_EQ(added.result, macros::MacroResult::kDone);
            std::vector<macros::MacroEvent> events(n, macros::MacroEvent{true, 1, 4, 10});
            (void)store.SaveEvents(added.index, events);
        }
    }
    std::string Folder() const { return folder_.string() + "/"; }
    // The defaults come from the source tree, but the profile's own path lies in the test folder.
    void LoadDefaultProfile(profiles::CMouseProfiledata& p) {
        p.SetDefaultDataPath(M640_SOURCE_DIR "/data/DefaultData/mouse.Json");
        p.SetProfilePath(Folder() + "profile.Json");
        (void)p.LoadProfile(Folder() + "profile.Json");
    }
    static keyboard::EffectList MouseEffects() {
        return keyboard::EffectList::Load(M640_SOURCE_DIR "/data/DefaultData/default_light.json",
                                          1);
    }

    fs::path folder_;
    std::shared_ptr<sim::MouseFirmware> mouse_;
};

TEST_F(MouseProtocolTest, ConnectionReadsTheButtonsAndTheScaleOnBothLinks) {
    for (LinkKind link : kLinks) {
        SCOPED_TRACE(link == LinkKind::kCable ? "cable" : "receiver");
        CHidTransport t(Bus());
        auto fw = Link(t, link);
        // Opening the link may have sent requests of its own; from here on only those of
        // ReadMouseInfo are listed.
        fw->ClearRequests();
        MouseState s;
        ASSERT_TRUE(ReadMouseInfo(t, s).Ok());
        EXPECT_TRUE(s.keyTableRead);
        // The eight buttons the mouse has, each in the slot of its factory
        // function; the scroll tilt, DPI lock and rapid-fire buttons are absent.
        const ButtonSlots want = {0, 1, 2, 4, 3, 5, 6, 7, kNoSlot, kNoSlot, kNoSlot};
        // Buttons 3 and 4 sit in each other's slots, so a table that merely counted upwards would
        // not pass.
        EXPECT_EQ(s.buttonSlots, want);
        ASSERT_TRUE(s.scale.has_value());
        EXPECT_EQ(s.scale->DpiOf(48), 4900);
        EXPECT_EQ(s.scale->DpiOf(49), 5100);
        // Through the receiver every command goes after a link check.
        // (A read in several packets counts once.)
        std::vector<uint8_t> commands;
        for (const devlink::Frame& f : fw->Requests()) {
            // Byte 3 of a frame is the command. Equal neighbours are merged, so the list gives the
            // order of commands and not the number of packets.
            if (commands.empty() || commands.back() != f[3]) {
                commands.push_back(f[3]);
            }
        }
        const std::vector<uint8_t> cable = {0x01, 0x03, 0x07, 0x02};
        // The last check, before 0x07, also covers the 0x02 that follows it.
        const std::vector<uint8_t> receiver = {0xAA, 0x01, 0xAA, 0x03, 0xAA, 0x07, 0x02};
        EXPECT_EQ(commands, link == LinkKind::kCable ? cable : receiver);
        // The link is closed before the next pass opens the other one.
        t.CloseLink();
    }
}

TEST_F(MouseProtocolTest, AMouseBeyondTheReceiversReachGetsNothing) {
    CHidTransport t(Bus());
    auto fw = Link(t, LinkKind::kReceiver);
    {
        // The firmware's fields are touched only under its mutex. The inner block gives the lock
        // back before ReadMouseInfo starts, because the firmware has to answer while that call
        // runs.
        std::lock_guard lock(fw->Mutex());
        fw->wirelessReachable = false;
    }
    fw->ClearRequests();
    MouseState s;
    const KbResult r = ReadMouseInfo(t, s);
    EXPECT_EQ(r.failedAt, KbStep::kUnreachable);
    const std::array<uint8_t, kModeRecordWritten> record{};
    EXPECT_EQ(WriteMouseMode(t, record).failedAt, KbStep::kUnreachable);
    // The link checks themselves still go out, so the request list is not empty; nothing else may
    // follow them.
    for (const devlink::Frame& f : fw->Requests()) {
        EXPECT_EQ(f[3], 0xAA);
    }
    std::lock_guard lock(fw->Mutex());
    EXPECT_EQ(fw->sessions, 0);
}

TEST_F(MouseProtocolTest, AKeyCountPastTheTableReadsAndWritesNoTable) {
    CHidTransport t(Bus());
    auto fw = Link(t, LinkKind::kCable);
    {
        std::lock_guard lock(fw->Mutex());
        // A slot takes 3 bytes, so 171 keys need 513. The mouse still counts as read; only its key
        // table is left out and every button stays without a slot.
        fw->info[devlink::InfoBlock::kKeyCount] = 171;  // 513 bytes
    }
    MouseState s;
    ASSERT_TRUE(ReadMouseInfo(t, s).Ok());
    EXPECT_FALSE(s.keyTableRead);
    EXPECT_EQ(s.buttonSlots, MouseState::NoSlots());
    fw->ClearRequests();
    // The write is refused by its size, under a step of its own, before any table packet is sent,
    // and no session may be left open.
    EXPECT_EQ(WriteMouseKeys(t, s, KeyTableImage{}).failedAt, KbStep::kKeyTableTooLarge);
    for (const devlink::Frame& f : fw->Requests()) {
        EXPECT_NE(f[3], devlink::kCmdWriteKeyTable);
    }
    std::lock_guard lock(fw->Mutex());
    EXPECT_EQ(fw->sessionOpen, false);
}

TEST_F(MouseProtocolTest, AProfileReachesTheMouseMemoryOnBothLinks) {
    for (LinkKind link : kLinks) {
        SCOPED_TRACE(link == LinkKind::kCable ? "cable" : "receiver");
        // Without this the second pass would add its macros after those of the first, and the
        // numbers 0 and 1 below would mean the old ones.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        MakeMacros({3, 2});
        profiles::CMouseProfiledata profile;
        LoadDefaultProfile(profile);
        // Button 3 plays macro 1 and button 4 macro 0: the block holds them in
        // that order, numbered 0 and 1.
        std::vector<profiles::KeyAssignItem> keys = profile.GetKeyList();
        ASSERT_GE(keys.size(), 5u);
        keys[3].Current() = {3, kMacroType, 1, 0, 0};
        keys[4].Current() = {4, kMacroType, 0, 0, 0};
        profile.SetKeyList(keys);
        profiles::LightInfoRecord light = profile.GetLightInfo();
        light.selectItem = 5;
        light.speed = 4;
        light.red = 0x12;
        profile.SetLightInfo(light);

        CHidTransport t(Bus());
        auto fw = Link(t, link);
        MouseState s;
        // The state is still empty here, so ApplyMouseProfile has to find out the button slots
        // itself before it can place the two macros.
        const MouseApplied done =
            ApplyMouseProfile(t, s, profile, Folder(), MouseEffects(), 1920, 1080);
        ASSERT_TRUE(done.Ok()) << done.what << ": " << done.io.Text();
        EXPECT_EQ(done.macros, 2u);

        std::lock_guard lock(fw->Mutex());
        const std::vector<uint8_t> record(fw->config.begin(), fw->config.begin() + 66);
        EXPECT_EQ(record, std::vector<uint8_t>(done.record.begin(), done.record.end()));
        EXPECT_EQ(record[1], 5);
        // The mouse counts speed the other way round: the profile's 4 is stored as 5 - 4 = 1.
        EXPECT_EQ(record[3], 1);  // 5 - speed
        EXPECT_EQ(record[6], 0x12);
        EXPECT_EQ(record[59], 1);
        // Screen sizes are stored low byte first: 1920 is 0x80, 0x07 and 1080 is 0x38, 0x04.
        EXPECT_EQ(record[60] | record[61] << 8, 1920);
        EXPECT_EQ(record[62] | record[63] << 8, 1080);
        // Buttons 3 and 4 are the mouse's slots 4 and 3.
        EXPECT_EQ((std::vector<uint8_t>(fw->keyTable.begin() + 9, fw->keyTable.begin() + 15)),
                  (std::vector<uint8_t>{kMacroType, 1, 0, kMacroType, 0, 0}));
        EXPECT_EQ(fw->keyTable[0], 0x10);  // the other buttons as they were
        // The block: two macros, the second one's three events first.
        EXPECT_EQ(fw->macros[4], 2);
        // The first offset leads to macro 1, because button 3 comes before button 4; its record
        // therefore counts 2 events.
        const size_t first = fw->macros[16] | fw->macros[17] << 8;
        EXPECT_EQ(fw->macros[first], 2);
        EXPECT_FALSE(fw->sessionOpen);
        t.CloseLink();
    }
}

TEST_F(MouseProtocolTest, TheMacroMemoryTakesExactlyItsSize) {
    CHidTransport t(Bus());
    auto fw = Link(t, LinkKind::kCable);
    MouseState s;
    ASSERT_TRUE(ReadMouseInfo(t, s).Ok());
    ASSERT_EQ(s.MacroCapacity(), 2048u);
    // Two macros: 16 + 2 × 6 + 4 × 505 = 2048 bytes.
    MakeMacros({300, 205});
    MacroWrite fits = WriteMouseMacros(t, s, {0, 1}, Folder());
    EXPECT_EQ(fits.code, 0);
    EXPECT_EQ(fits.bytes, 2048u);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    MakeMacros({300, 206});
    fw->ClearRequests();
    const MacroWrite over = WriteMouseMacros(t, s, {0, 1}, Folder());
    EXPECT_EQ(over.code, 2);  // 4 bytes too many: one event, plus one
    // The size is checked before anything is sent, so a block that does not fit leaves the mouse's
    // macros untouched.
    EXPECT_TRUE(fw->Requests().empty());
}

TEST_F(MouseProtocolTest, ARefusedMacroWriteIsAFailure) {
    CHidTransport t(Bus());
    auto fw = Link(t, LinkKind::kCable);
    MouseState s;
    ASSERT_TRUE(ReadMouseInfo(t, s).Ok());
    MakeMacros({4});
    {
        std::lock_guard lock(fw->Mutex());
        fw->faults.statusOnPacket = 2;  // begin goes through, the block is refused
    }
    const MacroWrite w = WriteMouseMacros(t, s, {0}, Folder());
    // A positive code tells how far the macros are over the limit, so a failure on the link needs
    // a value outside that range; io then names the step.
    EXPECT_EQ(w.code, -1);
    EXPECT_EQ(w.io.failedAt, KbStep::kWriteMacros);
    std::lock_guard lock(fw->Mutex());
    // The session opened by the begin packet must be closed even though the write failed.
    EXPECT_FALSE(fw->sessionOpen);
}

TEST_F(MouseProtocolTest, TheModeRecordIsReadFromTheActiveSlot) {
    CHidTransport t(Bus());
    auto fw = Link(t, LinkKind::kReceiver);
    {
        std::lock_guard lock(fw->Mutex());
        // Byte 0 names the active slot and each slot takes 128 bytes, so the record of slot 2
        // starts at 256. Reading slot 0 instead would miss the values set here.
        fw->config[0] = 2;
        fw->config[2 * 128 + 1] = 8;   // flash cycle
        fw->config[2 * 128 + 3] = 4;   // speed 1
        fw->config[2 * 128 + 12] = 3;  // stage 3
    }
    MouseState s;
    const ModeRead r = ReadMouseMode(t, s, MouseEffects(), profiles::LightInfoRecord{});
    ASSERT_TRUE(r.io.Ok()) << r.io.Text();
    ASSERT_TRUE(r.decoded.has_value());
    EXPECT_EQ(r.slot, 2);
    EXPECT_EQ(r.decoded->light.selectItem, 8);
    // The stored 4 is turned back into 5 - 4 = 1, the reverse of what writing a profile does.
    EXPECT_EQ(r.decoded->light.speed, 1);
    EXPECT_EQ(r.decoded->activeStage, 3);
}

}  // namespace
}  // namespace m640::devices::mouse
