/*
 * Checks the keyboard's command sequences from both ends: what a call returns and stores in
 * KeyboardState, and which packets the virtual keyboard logged. The first tests cover the plain
 * conversions (key maps, settings block, events, firmware versions); the others link a transport
 * to a simulated keyboard, by cable or receiver, run one sequence and compare the log. Order
 * matters in them: the device information must be read before key maps are used, and the settings
 * block before settings are written. Many also check that a session ends after a failure.
 */
#include "devices/keyboard/keyboard_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_folder.h"
#include "virtual_devices.h"

namespace m640::devices::keyboard {
namespace {

using devlink::CHidTransport;
using devlink::Frame;
using devlink::LinkKind;
using profiles::KeyAssignItem;
using profiles::LightInfoRecord;
using profiles::testing::TestFolder;
using profiles::testing::WriteText;

// Bytes from a hex text such as "AA 55 24 00".
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    unsigned v = 0;
    int n = 0;
    for (size_t i = 0; i < text.size(); i += static_cast<size_t>(n)) {
        n = 0;
        // Skips blanks, takes at most two digits and has %n report how far it got. Because of the
        // two-digit limit, string pieces that join without a space, such as "0F" "00", still give
        // two bytes. At the end of the text nothing is converted and the loop stops; n is cleared
        // before each call, so an old count cannot be taken for a new one.
        if (std::sscanf(text.c_str() + i, " %2x%n", &v, &n) != 1 || n == 0) {
            break;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// The command bytes of a request log, in order.
std::vector<uint8_t> Commands(const std::vector<Frame>& log) {
    std::vector<uint8_t> out;
    for (const Frame& f : log) {
        out.push_back(f[devlink::kFrameCommand]);
    }
    return out;
}

// {length, offset} of every packet of one command.
std::vector<std::pair<int, int>> Packets(const std::vector<Frame>& log, uint8_t command) {
    std::vector<std::pair<int, int>> out;
    for (const Frame& f : log) {
        if (f[devlink::kFrameCommand] == command) {
            // Bytes 5 and 6 are the offset, low byte first: 00 02 is 512.
            out.emplace_back(f[devlink::kFrameLength], f[5] | (f[6] << 8));
        }
    }
    return out;
}

size_t Count(const std::vector<uint8_t>& commands, uint8_t command) {
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
}

constexpr uint8_t kBegin = devlink::kCmdBegin, kEnd = devlink::kCmdEnd;

// Effect codes that differ from their indices, so an index sent as a code
// shows up.
constexpr uint8_t kCodes[] = {0x00, 0x01, 0x02, 0x09, 0x10, 0x16, 0x15};

constexpr LinkKind kLinks[] = {LinkKind::kCable, LinkKind::kReceiver};

class KeyboardProtocolTest : public m640::testing::VirtualDeviceTest {
  protected:
    // Every key holds its reference code, current and default alike.
    static std::vector<KeyAssignItem> FactoryKeys() {
        std::vector<KeyAssignItem> keys(kKeyIndexCount);
        // The first field of the function is the key's own index. Current and default start out
        // equal, so a key that a test does not touch is expected on the keyboard with its factory
        // code.
        for (size_t j = 0; j < keys.size(); ++j) {
            profiles::KeyFunction f{static_cast<uint16_t>(j), kReferenceKeyTable[j].type,
                                    kReferenceKeyTable[j].code1, kReferenceKeyTable[j].code2, 0};
            keys[j].Current() = f;
            keys[j].Default() = f;
        }
        return keys;
    }
};

// ---- tables ----

TEST(ReferenceKeyTable, HoldsTheFactoryCodesOfTheIndexSpace) {
    struct Case {
        size_t key;
        KeyCode code;
    };
    // Samples from the start to the end of the index space. 20 00 00, as at 18, 104 and 169, marks
    // an index that has no key.
    const Case cases[] = {
        {0, {0x20, 0x00, 0x29}},   {15, {0x20, 0x00, 0x48}},  {16, {0xA0, 0x1B, 0x00}},
        {18, {0x20, 0x00, 0x00}},  {20, {0x20, 0x00, 0x00}},  {21, {0x20, 0x00, 0x35}},
        {84, {0x20, 0x02, 0x00}},  {104, {0x20, 0x00, 0x00}}, {110, {0xA0, 0x01, 0x00}},
        {119, {0x20, 0x00, 0x57}}, {120, {0xD0, 0xA2, 0x01}}, {125, {0x20, 0x80, 0x00}},
        {126, {0x20, 0x00, 0x00}}, {169, {0x20, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(kReferenceKeyTable[c.key], c.code);
    }
}

TEST(KeyIndexMaps, LowestPositionWinsNoKeyEntriesMatchNothingAndBadLedsAreSkipped) {
    // Position 0 holds 20.00.00, positions 1 and 3 both hold key 0's code,
    // position 2 key 1's code with an LED past the key count.
    std::vector<uint8_t> table = Hex("20 00 00  20 00 29  20 00 3A  20 00 29  20 00 3B");
    std::vector<uint8_t> leds = {7, 4, 5, 2, 1};
    // Three bytes per position, one LED number per position, five keys. Key 0's code 20 00 29 is
    // first met at position 1, so its LED is leds[1] = 4. Key 1 is at position 2, where the LED
    // number 5 is not below the key count and becomes 255, the value for none.
    const KeyIndexMaps maps = BuildKeyIndexMaps(table, leds, 5);
    struct Case {
        size_t key;
        uint8_t position, led;
    };
    const Case cases[] = {
        {0, 1, 4},        // twice on the device: the lower position
        {1, 2, 255},      // LED 5 is no LED of a 5-key keyboard
        {2, 4, 1},        //
        {18, 255, 255},   // no key, though position 0 holds its code
        {104, 255, 255},  //
        {3, 255, 255},    // not on this keyboard
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(maps.keyToDevice[c.key], c.position);
        EXPECT_EQ(maps.keyToLed[c.key], c.led);
    }
}

// ---- settings block ----

struct EncodeCase {
    const char* name;
    uint8_t effectIndex;
    const char* bytes;
};

TEST(SettingsBlock, EncodesTheProfileOverTheCopy) {
    SettingsBytes copy{};
    // Each byte of the copy holds its own index, so a byte the encoder leaves alone is easy to
    // spot in the expected text: byte 0x17 stays 17, byte 0x2A stays 2A.
    for (size_t i = 0; i < copy.size(); ++i) {
        copy[i] = static_cast<uint8_t>(i);
    }
    LightInfoRecord light;
    light.light = 4;
    light.speed = 1;
    light.fx = 1;
    light.red = 0x11;
    light.green = 0x22;
    light.blue = 0x33;
    light.zzccLedMode = 2;
    light.customGroup = 5;
    KeyboardOptions options;
    options.repeat = 9;
    options.wFlag = 1;
    options.winFlag = 1;
    options.pollingRate = 3;
    options.keyShake = 7;
    // Year, month, day, weekday, hour, minute, second. The block has them in reverse from byte 35
    // on and in decimal digits, so hour 14 becomes 14 hexadecimal and 2024 becomes 24: 09 07 14 02
    // 05 03 24.
    const ClockTime tuesday{2024, 3, 5, 2, 14, 7, 9};
    // Only bytes 1 and 3 differ between the cases. Index 3 sends its code 0x09 and speed 1 as 5 -
    // 1 = 4; index 4 sends 0x10, whose speed byte is 1 whatever the setting. Index 5, and 99 past
    // the seven codes, send 0xFE, which tells the keyboard to keep its effect.
    const EncodeCase cases[] = {
        {"code of the index", 3,
         "00 09 04 04 01 00 11 22 33 09 0A 0B 0C 0D 0E 0F"
         "00 11 02 01 00 01 03 17 18 05 1A 1B 1C 1D 1E 1F"
         "20 21 22 09 07 14 02 05 03 24 2A F4 01 07 2E 2F 30"},
        {"0x10 runs at speed byte 1", 4,
         "00 10 04 01 01 00 11 22 33 09 0A 0B 0C 0D 0E 0F"
         "00 11 02 01 00 01 03 17 18 05 1A 1B 1C 1D 1E 1F"
         "20 21 22 09 07 14 02 05 03 24 2A F4 01 07 2E 2F 30"},
        {"streamed effect keeps the keyboard's", 5,
         "00 FE 04 04 01 00 11 22 33 09 0A 0B 0C 0D 0E 0F"
         "00 11 02 01 00 01 03 17 18 05 1A 1B 1C 1D 1E 1F"
         "20 21 22 09 07 14 02 05 03 24 2A F4 01 07 2E 2F 30"},
        {"index past the table", 99,
         "00 FE 04 04 01 00 11 22 33 09 0A 0B 0C 0D 0E 0F"
         "00 11 02 01 00 01 03 17 18 05 1A 1B 1C 1D 1E 1F"
         "20 21 22 09 07 14 02 05 03 24 2A F4 01 07 2E 2F 30"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        light.selectItem = c.effectIndex;
        // The interval 500 is 0x01F4 and lands in bytes 43 and 44 as F4 01.
        const SettingsBytes b = EncodeSettingsBlock(copy, 0, light, options, 500, tuesday, kCodes);
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), Hex(c.bytes));
    }
}

TEST(SettingsBlock, DecodeClampsAndKeepsTheEffectForUnknownCodes) {
    LightInfoRecord current;
    // What the block cannot supply comes from here: effect 6 stays for a code without an index,
    // and oldLedMode has to come through unchanged in every case.
    current.selectItem = 6;
    current.oldLedMode = 3;
    KeyboardOptions options;
    options.pollingRate = 2;
    options.repeat = 30;
    struct Case {
        const char* name;
        uint8_t effect, brightness, speedByte;
        uint8_t wantIndex, wantBrightness, wantSpeed;
    };
    // The speed is 5 minus the byte, held to 0 to 4: byte 2 gives 3, byte 0 would give 5 and
    // becomes 4, byte 200 would be negative and becomes 0. The brightness is capped at 5, so 9
    // reads as 5.
    const Case cases[] = {
        {"known code", 0x09, 3, 2, 3, 3, 3},   {"keep effect", 0xFE, 5, 5, 6, 5, 0},
        {"unknown code", 0x77, 5, 1, 6, 5, 4}, {"brightness above 5", 0x01, 9, 1, 1, 5, 4},
        {"speed byte 0", 0x01, 0, 0, 1, 0, 4}, {"speed byte above 5", 0x01, 0, 200, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBytes b{};
        b[SettingsBlock::kEffect] = c.effect;
        b[SettingsBlock::kBrightness] = c.brightness;
        b[SettingsBlock::kSpeed] = c.speedByte;
        b[SettingsBlock::kRed] = 0x40;
        b[SettingsBlock::kWFlag] = 1;
        b[SettingsBlock::kKey6Flag] = 1;
        b[SettingsBlock::kPollingRate] = 0;  // not read back
        b[SettingsBlock::kCustomGroup] = 9;
        // 0x012C, low byte first: an interval of 300.
        b[SettingsBlock::kFrameIntervalLow] = 0x2C;
        b[SettingsBlock::kFrameIntervalHigh] = 0x01;
        b[SettingsBlock::kKeyShake] = 4;
        const DecodedSettings d = DecodeSettingsBlock(b, current, options, kCodes);
        EXPECT_EQ(d.light.selectItem, c.wantIndex);
        EXPECT_EQ(d.light.light, c.wantBrightness);
        EXPECT_EQ(d.light.speed, c.wantSpeed);
        EXPECT_EQ(d.light.red, 0x40);
        EXPECT_EQ(d.light.customGroup, 9);
        EXPECT_EQ(d.light.oldLedMode, 3);
        EXPECT_EQ(d.options.wFlag, 1);
        EXPECT_EQ(d.options.key6Flag, 1);
        // The polling rate and the repeat keep the program's values, although the block holds 0
        // for the rate.
        EXPECT_EQ(d.options.pollingRate, 2);
        EXPECT_EQ(d.options.repeat, 30);
        EXPECT_EQ(d.options.keyShake, 4);
        EXPECT_EQ(d.frameInterval, 300);
    }
}

TEST(SettingsBlock, OptionWordsRoundTrip) {
    // Two options share a word, one in each half: 0x00050001 is repeat 1 in the low half and a
    // repeat delay of 5 in the high half. Packing them again must give the same four words, or
    // saving the options would alter them.
    const std::array<uint32_t, 4> words{0x00050001, 0x00030001, 0x00010000, 0x00000007};
    const KeyboardOptions o = KeyboardOptions::FromWords(words);
    EXPECT_EQ(o.repeat, 1);
    EXPECT_EQ(o.repeatDelay, 5);
    EXPECT_EQ(o.pollingRate, 3);
    EXPECT_EQ(o.winFlag, 1);
    EXPECT_EQ(o.keyShake, 7);
    EXPECT_EQ(o.Words(), words);
}

// ---- events and firmware ----

TEST(KeyboardEvents, EachCodeSaysWhatShouldHappen) {
    struct Case {
        uint16_t code;
        bool connected;
        KeyboardEvent want;
    };
    // The high byte chooses the action, the low byte carries its value: 0x0517 is key 0x17
    // pressed. A slot switch takes the slot from the last digit, so 0x1023 gives 3, and 0x11A2
    // gives slot 2 along with 0x0A from the digit before. Without a connection slot switches are
    // ignored, yet a key release still gets through, so a key does not stay down.
    const Case cases[] = {
        {0x0401, true, {EventAction::kResync, 0, 0, {}}},
        {0x0402, true, {EventAction::kResyncAfterReread, 0, 0, {}}},
        {0x0403, true, {}},
        {0x0517, true, {EventAction::kKeyPress, 0x17, 0, {}}},
        {0x06FF, false, {EventAction::kKeyRelease, 0xFF, 0, {}}},
        {0x1023, true, {EventAction::kSlotSwitch, 0, 3, {}}},
        {0x11A2, true, {EventAction::kSlotSwitch, 0, 2, uint8_t{0x0A}}},
        {0x1002, false, {}},
        {0x11A2, false, {}},
        {0x1200, true, {}},
        {0x0000, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(DecodeKeyboardEvent(c.code, c.connected), c.want);
    }
}

TEST_F(KeyboardProtocolTest, InjectedEventReportsDecodeIntoActions) {
    Plug("keyboard");
    // A channel of its own on the collection that carries the events, apart from the command link.
    devlink::CHidChannel events(Bus());
    ASSERT_TRUE(
        events.Open(m640::testing::VirtualPath(sim::kKeyboardNode, sim::kKeyboardCablePid, 3),
                    devlink::HidAccess::kReadWrite));
    struct Case {
        std::vector<uint8_t> report;
        std::optional<uint16_t> code;
        EventAction action;
    };
    const Case cases[] = {
        {{0x03, 0x02, 0x04}, 0x0402, EventAction::kResyncAfterReread},
        {{0x03, 0x17, 0x05}, 0x0517, EventAction::kKeyPress},
        {{0x03, 0xA2, 0x11}, 0x11A2, EventAction::kSlotSwitch},
        {{0x09, 0x01, 0x04}, std::nullopt, EventAction::kIgnore},  // another report id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.report));
        // A report with a foreign id is handed straight to the decoder: it must give no code,
        // although its other bytes would read as 0x0401.
        if (!c.code) {
            EXPECT_EQ(devices::EventCodeOf(events, c.report.data(), c.report.size()), std::nullopt);
            continue;
        }
        ASSERT_TRUE(
            Virtual().InjectInputReport(sim::kKeyboardNode, c.report.data(), c.report.size()));
        uint8_t report[64] = {};
        size_t got = 0;
        // Waits at most a second, so a report that gets lost fails the test instead of hanging it.
        ASSERT_TRUE(events.Read(report, sizeof report, &got, 1000));
        const std::optional<uint16_t> code = devices::EventCodeOf(events, report, got);
        EXPECT_EQ(code, c.code);
        // A missing code is turned into 0, which decodes to no action.
        EXPECT_EQ(DecodeKeyboardEvent(code.value_or(0), true).action, c.action);
    }
}

TEST(KeyboardFirmwareCheck, OldFirmwareIsReportedCableFirst) {
    using O = std::optional<OutdatedFirmware>;
    struct Case {
        std::optional<LinkVersion> cable, receiver;
        O want;
    };
    // The two links have their own lowest version: 0x0205 for product 0x511B on the cable, 0x0104
    // for 0x511C on the receiver, and one below is reported. If both are old only the cable's is
    // named, and another vendor's version is not judged at all.
    const Case cases[] = {
        {LinkVersion{0x320F, 0x511B, 0x0204}, {}, OutdatedFirmware{0x511B, 0x0204}},
        {LinkVersion{0x320F, 0x511B, 0x0205}, {}, O{}},
        {LinkVersion{0x320F, 0x511B, 0x0100}, LinkVersion{0x320F, 0x511C, 0x0100},
         OutdatedFirmware{0x511B, 0x0100}},
        {{}, LinkVersion{0x320F, 0x511C, 0x0103}, OutdatedFirmware{0x511C, 0x0103}},
        {{}, LinkVersion{0x320F, 0x511C, 0x0104}, O{}},
        {LinkVersion{0x1234, 0x511B, 0x0001}, {}, O{}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CheckFirmware(cases[i].cable, cases[i].receiver), cases[i].want);
    }
}

// ---- against the virtual keyboard ----

TEST_F(KeyboardProtocolTest, ActivationReadsTablesAndMapsKeysToPositionsAndLeds) {
    for (LinkKind link : kLinks) {
        SCOPED_TRACE(static_cast<int>(link));
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, link);
        // Drops what linking may have sent, so the log holds the requests of ReadDeviceInfo alone.
        fw->ClearRequests();
        KeyboardState state;
        ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
        EXPECT_EQ(state.KeyCount(), 104u);
        EXPECT_EQ(state.displayWidth, 240);
        EXPECT_EQ(state.displayHeight, 135);
        EXPECT_FALSE(state.displayTurned);
        struct Case {
            size_t key;
            uint8_t position, led;
        };
        // The virtual keyboard's LED chain runs backwards: LED = 103 - position.
        const Case cases[] = {
            {0, 0, 103},  {15, 15, 88},  {16, 255, 255},  {21, 16, 87},    {104, 255, 255},
            {110, 94, 9}, {119, 103, 0}, {125, 255, 255}, {169, 255, 255},
        };
        // Key 21 sits at position 16, so its LED is 103 - 16 = 87. A key without a position on
        // this keyboard has 255 in both maps, because the LED is looked up by position.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(state.maps.keyToDevice[c.key], c.position);
            EXPECT_EQ(state.maps.keyToLed[c.key], c.led);
        }
        const auto commands = Commands(fw->Requests());
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), kBegin);
        EXPECT_EQ(commands.back(), kEnd);
        // The most data one packet carries on each link. The key table of 104 × 3 = 312 bytes
        // needs several on both, so the first one must be full.
        const int packet = link == LinkKind::kCable ? 56 : 24;
        const auto keyTable = Packets(fw->Requests(), devlink::kCmdReadKeyTable);
        ASSERT_FALSE(keyTable.empty());
        EXPECT_EQ(keyTable.front(), std::make_pair(packet, 0));
        // All tables are read between one begin and one end.
        EXPECT_EQ(fw->sessions, 1);
        // Frees the virtual node for the next round of the loop.
        Virtual().UnplugAll();
    }
}

TEST_F(KeyboardProtocolTest, EverySequenceOnAClosedLinkSaysSoAndChangesNothing) {
    CHidTransport t(Bus());
    KeyboardState state;
    // With a block in place the settings write cannot fail for want of one, so the failure it
    // reports is that of the link.
    state.block = SettingsBytes{};
    std::vector<KeyAssignItem> keys = FactoryKeys();
    const KeyboardState before = state;
    const std::pair<const char*, KbStep> results[] = {
        {"info", ReadDeviceInfo(t, state).failedAt},
        {"settings read", ReadSettingsBlock(t, state, {}, {}, kCodes).io.failedAt},
        {"settings write", WriteSettingsToDevice(t, state, {}, kCodes).failedAt},
        {"keys", WriteKeysToDevice(t, state, 0, keys, "/nonexistent/").failedAt},
        {"colours read", ReadCustomColours(t, state, 0, {}).io.failedAt},
        {"colours write", WriteCustomColours(t, state, {}).failedAt},
        {"status", ReadStatus(t).io.failedAt},
    };
    for (const auto& [name, step] : results) {
        SCOPED_TRACE(name);
        EXPECT_EQ(step, KbStep::kNotConnected);
    }
    // Neither the block nor the maps may be cleared by a call that could not even begin.
    EXPECT_EQ(state.block, before.block);
    EXPECT_EQ(state.maps, before.maps);
}

TEST_F(KeyboardProtocolTest, UploadLimitIsTheFrameCountNotASum) {
    CHidTransport t(Bus());
    LinkKeyboard(t, LinkKind::kCable);
    KeyboardState state;
    // The state is kept from one read to the next: a limit that was added up instead of assigned
    // would show 120 the second time.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
        EXPECT_EQ(state.uploadLimit, 60);
    }
}

TEST_F(KeyboardProtocolTest, KeyCountTooLargeStopsBeforeTheTablesButEndsTheSession) {
    // 171 keys are more than the key indices can hold. The keyboard is plugged by hand here
    // because this firmware needs a key count of its own.
    auto fw = std::make_shared<sim::KeyboardFirmware>(171);
    Virtual().Plug(sim::kKeyboardNode, sim::kKeyboardCablePid, fw, sim::Link::Cable);
    CHidTransport t(Bus());
    ASSERT_TRUE(t.OpenLink(KeyboardLink(LinkKind::kCable)).Ok());
    KeyboardState state;
    state.maps.keyToDevice[0] = 0;  // from an earlier keyboard
    const KbResult r = ReadDeviceInfo(t, state);
    EXPECT_EQ(r.failedAt, KbStep::kKeyTableTooLarge);
    // The count is known after the information packet, so neither table is asked for, but the
    // session that was opened is still closed.
    EXPECT_EQ(Commands(fw->Requests()),
              (std::vector<uint8_t>{kBegin, devlink::kCmdReadInfo, kEnd}));
    // The entry from the earlier keyboard must be gone: a stale map would send key changes to
    // positions that belong to another device.
    EXPECT_EQ(state.maps, KeyIndexMaps{});
}

TEST_F(KeyboardProtocolTest, SequenceStopsAtItsFirstFailureAndStillEnds) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    fw->ClearRequests();
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.statusOnPacket = 3;  // begin, info, then the key table
    }
    KeyboardState state;
    const KbResult r = ReadDeviceInfo(t, state);
    EXPECT_EQ(r.failedAt, KbStep::kReadKeyTable);
    EXPECT_EQ(r.command, devlink::kResultStatusFF);
    const auto commands = Commands(fw->Requests());
    // The failure in the first table must keep the second from being requested; the only thing
    // that may follow is the end of the session.
    EXPECT_EQ(Count(commands, devlink::kCmdReadKeyTable2), 0u);
    EXPECT_EQ(commands.back(), kEnd);
    EXPECT_EQ(state.maps, KeyIndexMaps{});
}

TEST_F(KeyboardProtocolTest, SettingsAreReadFromTheActiveSlotAndWrittenToSlotZero) {
    for (LinkKind link : kLinks) {
        SCOPED_TRACE(static_cast<int>(link));
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, link);
        {
            std::lock_guard<std::mutex> lock(fw->Mutex());
            // Byte 0 of the whole area is the active slot. Slots are 64 bytes apart, so the block
            // of slot 2 starts at 2 × 64 = 128.
            fw->config[0] = 2;
            uint8_t* b = fw->config.data() + 2 * 64;
            b[1] = 0x09;  // effect index 3
            b[2] = 3;
            b[3] = 4;  // speed 1
            b[17] = 0x5A;
            b[30] = 0x77;  // a byte the program does not own
            b[43] = 0x2C;
            b[44] = 0x01;
        }
        fw->ClearRequests();
        KeyboardState state;
        const SettingsRead read = ReadSettingsBlock(t, state, {}, {}, kCodes);
        ASSERT_TRUE(read.io.Ok()) << read.io.Text();
        EXPECT_EQ(read.activeSlot, 2);
        ASSERT_TRUE(read.decoded);
        // The code 0x09 read back as index 3 is not the effect of the default profile passed in,
        // so the caller is told that the effect changed.
        EXPECT_TRUE(read.effectChanged);
        EXPECT_EQ(read.decoded->light.selectItem, 3);
        EXPECT_EQ(read.decoded->light.speed, 1);
        EXPECT_EQ(read.decoded->frameInterval, 300);
        // First the single slot byte at 0, then the 49 bytes of the block at 128. The receiver's
        // packets carry 24 bytes, so there the block comes as 24 + 24 + 1 at 128, 152 and 176.
        const auto reads = Packets(fw->Requests(), devlink::kCmdReadData);
        if (link == LinkKind::kCable) {
            EXPECT_EQ(reads, (std::vector<std::pair<int, int>>{{1, 0}, {49, 128}}));
        } else {
            EXPECT_EQ(reads,
                      (std::vector<std::pair<int, int>>{{1, 0}, {24, 128}, {24, 152}, {1, 176}}));
        }
        // Reading the settings takes no session; only the write below opens one.
        EXPECT_EQ(Count(Commands(fw->Requests()), kBegin), 0u);

        // Starts from what was decoded and changes a few values, as a page does, so the expected
        // bytes show three sources: the decoded block, the changes and the kept copy.
        SettingsWrite w;
        w.light = read.decoded->light;
        w.light.red = 0xAB;
        w.options.keyShake = 6;
        w.frameInterval = 100;
        w.clock = {2024, 3, 5, 2, 14, 7, 9};
        fw->ClearRequests();
        ASSERT_TRUE(WriteSettingsToDevice(t, state, w, kCodes).Ok());
        const std::vector<uint8_t> slot0(fw->config.begin(), fw->config.begin() + 49);
        // Bytes 17 and 30 (5A and 77) come from the copy read out of slot 2, which is why a write
        // needs a read before it. Byte 0 was 2 and becomes 0, so the slot just written is also the
        // active one. The interval 100 is 64 00.
        EXPECT_EQ(slot0, Hex("00 09 03 04 00 00 AB 00 00 00 00 00 00 00 00 00"
                             "00 5A 00 00 00 00 00 00 00 00 00 00 00 00 77 00"
                             "00 00 00 09 07 14 02 05 03 24 00 64 00 06 00 00 00"));
        const auto commands = Commands(fw->Requests());
        EXPECT_EQ(commands.front(), kBegin);
        EXPECT_EQ(commands.back(), kEnd);
        EXPECT_EQ(fw->config[2 * 64 + 6], 0) << "the active slot's block is left alone";
        Virtual().UnplugAll();
    }
}

TEST_F(KeyboardProtocolTest, SettingsAreDecodedOnlyWhenBothReadsSucceedAndNeverWrittenUnread) {
    struct Case {
        const char* name;
        int failPacket;
        KbStep want;
    };
    // The first packet asks for the slot and the second for its block, so the number of the
    // failing packet decides which step is named.
    const Case cases[] = {
        {"slot read fails", 1, KbStep::kReadActiveSlot},
        {"block read fails", 2, KbStep::kReadBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, LinkKind::kCable);
        {
            std::lock_guard<std::mutex> lock(fw->Mutex());
            fw->faults.statusOnPacket = c.failPacket;
        }
        KeyboardState state;
        LightInfoRecord current;
        current.selectItem = 4;
        const SettingsRead read = ReadSettingsBlock(t, state, current, {}, kCodes);
        EXPECT_EQ(read.io.failedAt, c.want);
        EXPECT_FALSE(read.decoded);
        // A failed read leaves no copy behind, not even a partly filled one.
        EXPECT_FALSE(state.block);
        fw->ClearRequests();
        SettingsWrite w;
        w.light = current;
        // The write lays the profile over the copy, so without one the bytes the program does not
        // own would be overwritten with made-up values. It is refused before the first packet, and
        // the log stays empty.
        EXPECT_EQ(WriteSettingsToDevice(t, state, w, kCodes).failedAt, KbStep::kNoBlockRead);
        EXPECT_TRUE(fw->Requests().empty());
        Virtual().UnplugAll();
    }
}

TEST_F(KeyboardProtocolTest, ActiveSlotPastTheSlotsIsNotReadOrDecoded) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        // Taken as it stands, slot 16 would put the block at 16 × 64 = 1024. The number comes from
        // the keyboard and has to be checked before it becomes an offset.
        fw->config[0] = 16;
    }
    fw->ClearRequests();
    KeyboardState state;
    const SettingsRead read = ReadSettingsBlock(t, state, {}, {}, kCodes);
    EXPECT_EQ(read.io.failedAt, KbStep::kBadSlot);
    EXPECT_FALSE(read.decoded);
    // Just the read of the slot byte itself.
    EXPECT_EQ(Packets(fw->Requests(), devlink::kCmdReadData).size(), 1u);
}

TEST_F(KeyboardProtocolTest, OutdatedFirmwareIsKnownBeforeAnyCommand) {
    CHidTransport t(Bus());
    KeyboardState state;
    // The versions are passed in and compared without the device, so the outdated firmware is
    // reported even though the read then fails for lack of a link. A caller has to look at both
    // results.
    const DeviceInfoRead notLinked =
        ReadDeviceInfo(t, state, LinkVersion{0x320F, 0x511B, 0x0204}, std::nullopt);
    EXPECT_EQ(notLinked.outdated, (OutdatedFirmware{0x511B, 0x0204}));
    EXPECT_EQ(notLinked.io.failedAt, KbStep::kNotConnected);
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    const DeviceInfoRead linked =
        ReadDeviceInfo(t, state, LinkVersion{0x320F, 0x511B, 0x0205}, std::nullopt);
    EXPECT_FALSE(linked.outdated);
    EXPECT_TRUE(linked.io.Ok());
}

// ---- keys and macros ----

class KeyboardApplyTest : public KeyboardProtocolTest {
  protected:
    void SetUp() override {
        // Three macros are listed, but the third has no file of its own. It still counts as macro
        // 2 and must take part in the numbering, with no events in it.
        WriteText(folder_ / "macro.config",
                  R"({"MacroInfo": [{"MacroName": "a", "Guid": "2024_03_05_14_07_09_000"},
                                    {"MacroName": "b", "Guid": "2024_03_05_14_07_09_001"},
                                    {"MacroName": "never saved", "Guid": "2024_03_05_14_07_09_002"}]})");
        WriteText(folder_ / "2024_03_05_14_07_09_000.mac",
                  R"({"Events": [{"Action": "down", "Type": 10, "Button": 4, "Delay": "50"},
                                 {"Action": "up", "Type": 10, "Button": 4, "Delay": "10"}]})");
        WriteText(folder_ / "2024_03_05_14_07_09_001.mac",
                  R"({"Events": [{"Action": "down", "Type": 9, "Button": 2, "Delay": "258"}]})");
    }
    // Key 21 plays macro 2, key 22 macro 0 (repeat type), key 23 macro 2,
    // key 0 macro 7 (gone), key 16 macro 1 (not on the keyboard).
    static std::vector<KeyAssignItem> AssignedKeys() {
        std::vector<KeyAssignItem> keys = FactoryKeys();
        // Changes the current function only. The default keeps the factory code, which is what a
        // key with a missing macro falls back to.
        auto play = [&](size_t key, uint8_t type, uint8_t macro, uint8_t mode) {
            keys[key].Current() = {static_cast<uint16_t>(key), type, macro, mode, 0};
        };
        play(21, 0x70, 2, 1);
        play(22, 0x71, 0, 3);
        play(23, 0x70, 2, 1);
        play(0, 0x70, 7, 1);
        play(16, 0x70, 1, 1);
        return keys;
    }
    TestFolder folder_;
};

TEST_F(KeyboardApplyTest, MacroListIsInOrderOfFirstUseByMappedKeys) {
    CHidTransport t(Bus());
    LinkKeyboard(t, LinkKind::kCable);
    KeyboardState state;
    ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
    // In key order: key 0 wants macro 7, which is not listed; key 16 has no position on this
    // keyboard; key 21 brings macro 2, key 22 macro 0, and key 23 macro 2 again, which is already
    // there.
    EXPECT_EQ(GetMacroList(state, AssignedKeys(), folder_.Path()), (std::vector<int>{2, 0}));
    // With a count of 0 macros every index is out of range, so nothing is left to send.
    EXPECT_TRUE(GetMacroList(state, AssignedKeys(), 0).empty());
}

TEST_F(KeyboardApplyTest, KeyMapAndMacroImageReachTheKeyboardOnBothLinks) {
    for (LinkKind link : kLinks) {
        SCOPED_TRACE(static_cast<int>(link));
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, link);
        KeyboardState state;
        ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
        std::vector<KeyAssignItem> keys = AssignedKeys();
        // The place in this list is the number a macro has on the keyboard: macro 2 becomes 0 and
        // macro 0 becomes 1. The macros and the keys are written by separate calls, which agree
        // only as long as both go by this order.
        const std::vector<int> list = GetMacroList(state, keys, folder_.Path());
        const MacroWrite macros = WriteMacrosToDevice(t, state, list, folder_.Path());
        EXPECT_EQ(macros.code, 0);
        EXPECT_TRUE(macros.io.Ok()) << macros.io.Text();
        ASSERT_TRUE(WriteKeysToDevice(t, state, 0, keys, folder_.Path()).Ok());

        const std::vector<uint8_t> image(fw->macros.begin(), fw->macros.begin() + 36);
        // After AA 55 come the size 0x24 = 36 and the count 2. The offsets at byte 16 say 20 and
        // 24. Macro 2 has no file, so at 20 stand four zero bytes. Macro 0 is at 24 with 2 events
        // of four bytes: 32 00 is a delay of 50, 8A is type 10 with the top bit set for down, 04
        // the button; the second event has delay 10 and the bit clear for up. 24 + 4 + 2 × 4 = 36.
        EXPECT_EQ(image, Hex("AA 55 24 00 02 00 00 00 00 00 00 00 00 00 00 00"
                             "14 00 18 00"
                             "00 00 00 00"
                             "02 00 00 00 32 00 8A 04 0A 00 0A 04"));
        struct Case {
            int position;
            const char* code;
        };
        const Case cases[] = {
            {0, "20 00 29"},   // macro 7 is gone: the key's own code
            {1, "20 00 3A"},   // unassigned: factory code
            {16, "70 00 01"},  // macro 2, first used: packed 0
            {17, "71 01 03"},  // macro 0: packed 1
            {18, "70 00 01"},  // macro 2 again
            {103, "20 00 57"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.position);
            // Three bytes per key at its position. For a macro key the type and the mode go out as
            // they are, and only the index in the middle is exchanged for the packed number: 71 00
            // 03 is sent as 71 01 03.
            const std::vector<uint8_t> code(fw->keyTable.begin() + 3 * c.position,
                                            fw->keyTable.begin() + 3 * c.position + 3);
            EXPECT_EQ(code, Hex(c.code));
        }
        // The write changes the caller's list: a key whose macro is gone is set to its default
        // there too, so the profile and the keyboard stay the same. The packed numbers, however,
        // exist only in what is sent.
        EXPECT_EQ(keys[0].Current(), keys[0].Default()) << "the record carries the default";
        EXPECT_EQ(keys[21].Current().code1, 2) << "the profile keeps the list index";
        const auto writes = Packets(fw->Requests(), devlink::kCmdWriteKeyTable);
        int total = 0;
        for (const auto& p : writes) {
            total += p.first;
        }
        // The whole table is sent each time, 312 bytes for 104 keys, however the link cuts it into
        // packets.
        EXPECT_EQ(total, 3 * 104);
        Virtual().UnplugAll();
    }
}

TEST_F(KeyboardApplyTest, KeyWriteRereadsTheKeyCountAndRebuildsTheMaps) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    KeyboardState state;
    ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        // The count changes after the first read, so the state is out of date when the write
        // starts.
        fw->info[devlink::InfoBlock::kKeyCount] = 100;
    }
    fw->ClearRequests();
    std::vector<KeyAssignItem> keys = FactoryKeys();
    ASSERT_TRUE(WriteKeysToDevice(t, state, 0, keys, folder_.Path()).Ok());
    int total = 0;
    for (const auto& p : Packets(fw->Requests(), devlink::kCmdWriteKeyTable)) {
        total += p.first;
    }
    // 100 keys × 3 bytes. Had the write trusted the old count, it would have sent 312.
    EXPECT_EQ(total, 300);
    EXPECT_EQ(state.maps.keyToDevice[119], 255) << "position 103 is gone";
    EXPECT_EQ(state.maps.keyToLed[0], 255) << "LED 103 is past the new key count";
    // Losing an LED does not cost a key its position: key 0 can still be assigned, but has no
    // colour of its own.
    EXPECT_EQ(state.maps.keyToDevice[0], 0);
}

TEST_F(KeyboardApplyTest, KeyWriteOfAnotherBankIsRefusedAndTheSessionEnds) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    KeyboardState state;
    ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
    fw->ClearRequests();
    std::vector<KeyAssignItem> keys = FactoryKeys();
    // The 1 is the bank; the successful writes here use 0. The refusal comes after the session was
    // opened, so it still has to be closed, but no part of the table may go out.
    const KbResult r = WriteKeysToDevice(t, state, 1, keys, folder_.Path());
    EXPECT_EQ(r.failedAt, KbStep::kWriteKeyTable);
    EXPECT_EQ(r.command, devlink::kResultBadBank);
    const auto commands = Commands(fw->Requests());
    EXPECT_EQ(Count(commands, devlink::kCmdWriteKeyTable), 0u);
    EXPECT_EQ(commands.back(), kEnd);
}

TEST_F(KeyboardApplyTest, MacroImageTooLargeIsNotSent) {
    // Two macros of 134 events each: 16 + 2 × 6 + 4 × 268 = 1100 bytes.
    std::string events;
    for (int i = 0; i < 134; ++i) {
        // Events are joined by commas with none before the first, as JSON requires.
        events += std::string(i ? "," : "") +
                  R"({"Action": "down", "Type": 10, "Button": 4, "Delay": "1"})";
    }
    WriteText(folder_ / "2024_03_05_14_07_09_000.mac", "{\"Events\": [" + events + "]}");
    WriteText(folder_ / "2024_03_05_14_07_09_001.mac", "{\"Events\": [" + events + "]}");
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        // Makes the keyboard's room for macros small, so that the 1100 bytes do not fit.
        fw->info[devlink::InfoBlock::kMacroUnits] = 8;
    }
    KeyboardState state;
    fw->ClearRequests();
    const MacroWrite w = WriteMacrosToDevice(t, state, {0, 1}, folder_.Path());
    // The size is compared with the keyboard's room before a session begins: the one request is
    // the information read, which the macro write makes itself, as this state was never filled.
    EXPECT_EQ(w.code, 20);
    EXPECT_EQ(Commands(fw->Requests()), (std::vector<uint8_t>{devlink::kCmdReadInfo}));
    // An empty list is a success, not an error: a profile may well have no macros.
    EXPECT_EQ(WriteMacrosToDevice(t, state, {}, folder_.Path()).code, 0);
}

TEST_F(KeyboardApplyTest, MacroDownloadReportsAFailedWriteAndStillEnds) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    KeyboardState state;
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        fw->faults.statusOnPacket = 3;  // info, begin, the image
    }
    fw->ClearRequests();
    const MacroWrite w = WriteMacrosToDevice(t, state, {0}, folder_.Path());
    // The two results are separate: the code is about the image, which was fine, and io about its
    // transfer, which failed. A caller that looks at the code alone would miss the failure.
    EXPECT_EQ(w.code, 0);
    EXPECT_EQ(w.io.failedAt, KbStep::kWriteMacros);
    EXPECT_EQ(Commands(fw->Requests()).back(), kEnd);
}

// ---- custom colours and status ----

TEST_F(KeyboardProtocolTest, CustomColoursAreReadFromTheGroupSlotAndWrittenToSlotZero) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    KeyboardState state;
    ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        // Slot 3, LED 103 (key 0) and LED 87 (key 21).
        const std::vector<uint8_t> a = Hex("10 20 30"), b = Hex("01 02 03");
        // A group takes 512 bytes and an LED three of them, so LED 103 of group 3 is at 1536 + 309
        // = 1845. The place depends on the LED, not on the key or its position.
        std::copy(a.begin(), a.end(), fw->blocks.begin() + 3 * 512 + 3 * 103);
        std::copy(b.begin(), b.end(), fw->blocks.begin() + 3 * 512 + 3 * 87);
    }
    KeyColours current(kKeyIndexCount, 0);
    current[16] = 0x11223344;  // a key without an LED keeps its colour
    const ColoursRead read = ReadCustomColours(t, state, 3, current);
    ASSERT_TRUE(read.io.Ok()) << read.io.Text();
    ASSERT_TRUE(read.colours);
    // The bytes are red, green, blue; in the packed colour red is the lowest byte and the top one
    // is opaque, so 10 20 30 becomes 0xFF302010. A key whose LED holds zeros becomes opaque black,
    // 0xFF000000, and does not keep its old colour.
    EXPECT_EQ((*read.colours)[0], 0xFF302010u);
    EXPECT_EQ((*read.colours)[21], 0xFF030201u);
    EXPECT_EQ((*read.colours)[16], 0x11223344u);
    EXPECT_EQ((*read.colours)[1], 0xFF000000u);

    KeyColours colours(kKeyIndexCount, 0);
    // Keys 0 and 119 have the LEDs 103 and 0, the two ends of the chain, so their colours are
    // expected at the bytes 309 and 0 of slot 0.
    colours[0] = profiles::PackColor(0xAA, 0xBB, 0xCC, 255);
    colours[119] = profiles::PackColor(1, 2, 3, 255);
    fw->ClearRequests();
    ASSERT_TRUE(WriteCustomColours(t, state, colours).Ok());
    EXPECT_EQ(std::vector<uint8_t>(fw->blocks.begin() + 3 * 103, fw->blocks.begin() + 3 * 104),
              Hex("AA BB CC"));
    EXPECT_EQ(std::vector<uint8_t>(fw->blocks.begin(), fw->blocks.begin() + 3), Hex("01 02 03"));
    const auto writes = Packets(fw->Requests(), devlink::kCmdWriteBlock);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().second, 0);
}

TEST_F(KeyboardProtocolTest, CustomColourGroupIsCheckedAndAFailedReadStoresNothing) {
    CHidTransport t(Bus());
    auto fw = LinkKeyboard(t, LinkKind::kCable);
    KeyboardState state;
    ASSERT_TRUE(ReadDeviceInfo(t, state).Ok());
    // A failing packet of 0 means that no fault is set. The last field is how many requests may
    // have gone out: none for a bad group, two when the second packet fails.
    struct Case {
        int group;
        int failPacket;
        KbStep want;
        size_t requests;
    };
    const Case cases[] = {
        {128, 0, KbStep::kBadGroup, 0},  // 128 × 512 wraps a 16-bit offset to slot 0
        {-1, 0, KbStep::kBadGroup, 0},
        {255, 0, KbStep::kBadGroup, 0},
        {1, 2, KbStep::kReadColours, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        fw->ClearRequests();
        {
            std::lock_guard<std::mutex> lock(fw->Mutex());
            // Set in every round, as the same keyboard serves all cases and a fault left over
            // would spoil the next one.
            fw->faults.statusOnPacket = c.failPacket;
        }
        const ColoursRead read = ReadCustomColours(t, state, c.group, {});
        EXPECT_EQ(read.io.failedAt, c.want);
        EXPECT_FALSE(read.colours);
        EXPECT_EQ(fw->Requests().size(), c.requests);
    }
}

TEST_F(KeyboardProtocolTest, StatusSaysTheLinkAndAnUnreachableKeyboardIsNotPolled) {
    for (LinkKind link : kLinks) {
        SCOPED_TRACE(static_cast<int>(link));
        CHidTransport t(Bus());
        auto fw = LinkKeyboard(t, link);
        const StatusRead s = ReadStatus(t);
        ASSERT_TRUE(s.io.Ok()) << s.io.Text();
        EXPECT_EQ(s.bytes[StatusBlock::kBattery], 100);
        // The link byte is 1 through the receiver and 0 on the cable, so the keyboard itself tells
        // how it is connected.
        EXPECT_EQ(s.bytes[StatusBlock::kLink], link == LinkKind::kReceiver ? 1 : 0);
        if (link == LinkKind::kReceiver) {
            {
                std::lock_guard<std::mutex> lock(fw->Mutex());
                fw->wirelessReachable = false;
            }
            fw->ClearRequests();
            EXPECT_EQ(ReadStatus(t).io.failedAt, KbStep::kUnreachable);
            // When the receiver cannot reach the keyboard, the status request itself must not be
            // sent.
            EXPECT_EQ(Count(Commands(fw->Requests()), devlink::kCmdReadShort), 0u);
        }
        Virtual().UnplugAll();
    }
}

}  // namespace
}  // namespace m640::devices::keyboard

// ---- the display ----

namespace m640::devices::keyboard {
namespace {

// Adds what an upload needs beforehand: a linked keyboard whose state was read, and an image whose
// bytes can be told apart. The state is a member, so Ready fills it again for each keyboard a test
// links.
class DisplayUploadTest : public KeyboardProtocolTest {
  protected:
    // A keyboard on `link` whose information and settings were read.
    std::shared_ptr<sim::KeyboardFirmware> Ready(CHidTransport& t, LinkKind link) {
        auto fw = LinkKeyboard(t, link);
        // EXPECT and not ASSERT, since an ASSERT can only be used in a function that returns
        // nothing. The settings are read as well because the upload writes the frame count and
        // interval into that block, and a write without a block read before is refused.
        EXPECT_TRUE(ReadDeviceInfo(t, state).Ok());
        EXPECT_TRUE(ReadSettingsBlock(t, state, {}, {}, kCodes).io.Ok());
        fw->ClearRequests();
        return fw;
    }
    // `frames` padded frames of a pattern that differs from frame to frame.
    DisplayUpload Frames(size_t frames) {
        DisplayUpload u;
        u.frames = static_cast<uint8_t>(frames);
        u.image.resize(frames * 65536);
        for (size_t i = 0; i < u.image.size(); ++i) {
            // 7 × i repeats after 256 bytes, so by itself every frame of 65536 bytes would look
            // the same. Adding the frame number shifts each by one: the frames start with 0, 1 and
            // 2, and a frame sent twice or in the wrong place is noticed.
            u.image[i] = static_cast<uint8_t>(i * 7 + i / 65536);
        }
        return u;
    }
    std::vector<uint8_t> Display(sim::KeyboardFirmware& fw) {
        // Returns a copy that is made while the lock is held, so the caller can compare it freely.
        std::lock_guard<std::mutex> lock(fw.Mutex());
        return fw.display;
    }

    KeyboardState state;
};

// An animation: in one session the block with the count and interval, the
// preparation and every frame byte; the progress ends at done, and the long
// timeout is on only while it runs.
TEST_F(DisplayUploadTest, AnAnimationReachesTheDisplayInOneSession) {
    CHidTransport t(Bus());
    auto fw = Ready(t, LinkKind::kCable);
    DisplayUpload u = Frames(3);
    u.interval = 250;
    u.longTransfer = true;
    std::vector<int> percents;
    bool done = false, longDuring = false;
    // The callback runs during the transfer, so it is the place to see whether the long timeout is
    // on. The last call has its flag set and only marks the end; its percentage is not recorded.
    const KbResult r = UploadDisplayFrames(t, state, {}, kCodes, u, [&](int percent, bool end) {
        longDuring = devlink::g_longTransfer.load();
        if (end) {
            done = true;
        } else {
            percents.push_back(percent);
        }
    });
    ASSERT_TRUE(r.Ok()) << r.Text();
    EXPECT_EQ(Display(*fw), u.image);
    {
        std::lock_guard<std::mutex> lock(fw->Mutex());
        EXPECT_EQ(fw->config[SettingsBlock::kFrameCount], 3);
        EXPECT_EQ(fw->config[SettingsBlock::kFrameIntervalLow], 250);
        EXPECT_EQ(fw->config[SettingsBlock::kFrameIntervalHigh], 0);
        EXPECT_TRUE(fw->screenPrepared);
    }
    const auto commands = Commands(fw->Requests());
    // The second begin and the first end belong to the settings write, which runs with its own
    // pair inside the upload's session. The count and interval reach the keyboard before it
    // prepares the screen, and the block's 49 bytes fit into one packet on the cable.
    const std::vector<uint8_t> head = {kBegin, kBegin, devlink::kCmdWriteData, kEnd,
                                       devlink::kCmdScreenPrepare};
    EXPECT_EQ(std::vector<uint8_t>(commands.begin(), commands.begin() + 5), head);
    EXPECT_EQ(commands.back(), kEnd);
    // Rounded up: 196608 bytes in packets of 56 make 3511, the last one not full.
    EXPECT_EQ(Count(commands, devlink::kCmdWriteFrames), (3 * 65536 + 55) / 56);
    EXPECT_TRUE(done);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(longDuring);
    EXPECT_FALSE(devlink::g_longTransfer.load());
}

// Cancelled between packets: the frames stop, the session still ends, and
// the failure says so; a failed packet ends it the same way.
TEST_F(DisplayUploadTest, ACancelledOrFailedTransferStopsAndStillEnds) {
    {
        CHidTransport t(Bus());
        auto fw = Ready(t, LinkKind::kCable);
        const DisplayUpload u = Frames(2);
        std::atomic<bool> cancel{false};
        int packets = 0;
        const KbResult r = UploadDisplayFrames(
            t, state, {}, kCodes, u,
            [&](int, bool) {
                // Progress is reported once for each packet. The flag set in the tenth call is
                // seen before the next packet, so exactly ten go out, 10 × 56 = 560 bytes, and the
                // display holds an incomplete image.
                if (++packets == 10) {
                    cancel = true;
                }
            },
            &cancel);
        EXPECT_EQ(r.failedAt, KbStep::kWriteFrames);
        EXPECT_EQ(r.command, devlink::kResultCancelled);
        const auto commands = Commands(fw->Requests());
        EXPECT_EQ(Count(commands, devlink::kCmdWriteFrames), 10u);
        EXPECT_EQ(commands.back(), kEnd);
        EXPECT_EQ(Display(*fw).size(), 10u * 56);
    }
    {
        CHidTransport t(Bus());
        auto fw = Ready(t, LinkKind::kCable);
        {
            std::lock_guard<std::mutex> lock(fw->Mutex());
            // Five packets come before the frames (begin, begin, block, end, prepare), so the
            // twentieth is the fifteenth frame packet.
            fw->faults.statusOnPacket = 20;
        }
        const KbResult r = UploadDisplayFrames(t, state, {}, kCodes, Frames(1));
        EXPECT_EQ(r.failedAt, KbStep::kWriteFrames);
        EXPECT_EQ(Commands(fw->Requests()).back(), kEnd);
    }
}

// What is refused is refused before anything is sent.
TEST_F(DisplayUploadTest, RefusalsSendNothing) {
    // The field agreed is handed over as longTransfer: the user's consent to more than 50 frames.
    // It lifts that limit but not the keyboard's own, which is why 61 frames are refused even with
    // it.
    struct Case {
        const char* what;
        LinkKind link;
        size_t frames;
        bool agreed;
        KbStep want;
    };
    const Case cases[] = {
        {"through the receiver", LinkKind::kReceiver, 1, false, KbStep::kReceiverLink},
        {"more than the keyboard stores (60)", LinkKind::kCable, 61, true, KbStep::kTooManyFrames},
        {"more than 50 not agreed to", LinkKind::kCable, 51, false, KbStep::kTooManyFrames},
        {"no frame", LinkKind::kCable, 0, false, KbStep::kTooManyFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHidTransport t(Bus());
        auto fw = Ready(t, c.link);
        DisplayUpload u = Frames(c.frames);
        u.longTransfer = c.agreed;
        EXPECT_EQ(UploadDisplayFrames(t, state, {}, kCodes, u).failedAt, c.want);
        // Ready cleared the log, so a single packet, even a begin, would show here.
        EXPECT_TRUE(fw->Requests().empty());
    }
    EXPECT_EQ(CheckDisplayUpload(state, false, 51, true), DisplayUploadCheck::kOk);
    // The check made in advance tells more than the upload does: 51 frames without consent are a
    // question to ask first, while UploadDisplayFrames simply refuses them as too many.
    EXPECT_EQ(CheckDisplayUpload(state, false, 51, false), DisplayUploadCheck::kAskFirst);
    // A state that was never read knows of no display, so even a single frame is turned down.
    KeyboardState unread;
    EXPECT_EQ(CheckDisplayUpload(unread, false, 1, false), DisplayUploadCheck::kNoDisplay);
}

}  // namespace
}  // namespace m640::devices::keyboard
