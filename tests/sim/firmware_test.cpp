// The firmware models answer hand-built requests as the devices do: each kind
// takes its own commands only, memory changes only inside a begin/end
// session, and every area ends where the device's memory ends.
#include "firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "devices.h"
#include "devlink/frame.h"

namespace m640::sim {
namespace {

using namespace m640::devlink;

enum class Kind { Keyboard, Mouse, Pad, Headset };

const char* NameOf(Kind kind) {
    switch (kind) {
        case Kind::Keyboard:
            return "keyboard";
        case Kind::Mouse:
            return "mouse";
        case Kind::Pad:
            return "mouse pad";
        case Kind::Headset:
            return "headset";
    }
    return "?";
}

std::unique_ptr<Firmware> Make(Kind kind) {
    switch (kind) {
        case Kind::Keyboard:
            return std::make_unique<KeyboardFirmware>();
        case Kind::Mouse:
            return std::make_unique<MouseFirmware>();
        case Kind::Pad:
            return std::make_unique<MousePadFirmware>();
        case Kind::Headset:
            return std::make_unique<HeadsetFirmware>();
    }
    return nullptr;
}

constexpr uint8_t kAccepted = 0x00;
constexpr uint8_t kRefused = 0xFF;

// Distinct data bytes, so that a write shows where it landed.
const std::vector<uint8_t>& Pattern() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kFrameMaxData);
        std::iota(b.begin(), b.end(), 0x61);
        return b;
    }();
    return bytes;
}

// Sends one request built as the command operations build it and returns
// the reply's status byte. The display command carries a 24-bit offset.
uint8_t Send(Firmware& fw, Link link, uint8_t command, uint8_t length, uint32_t offset) {
    const Frame request =
        BuildRequest(command, length, offset, Pattern().data(), length, command == kCmdWriteFrames);
    Frame reply{};
    bool unplug = false;
    EXPECT_TRUE(fw.Handle(link, request.data(), request.size(), reply, unplug));
    EXPECT_EQ(reply[kFrameCommand], command);
    return reply[kFrameStatus];
}

uint8_t Send(Firmware& fw, uint8_t command, uint8_t length = 0, uint32_t offset = 0) {
    return Send(fw, Link::Cable, command, length, offset);
}

// Whether `area` holds the first `length` pattern bytes at `offset`.
bool Holds(const std::vector<uint8_t>& area, uint32_t offset, size_t length) {
    return offset + length <= area.size() &&
           std::equal(Pattern().begin(), Pattern().begin() + length, area.begin() + offset);
}

std::string Hex(const uint8_t* data, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        s += buf;
    }
    return s;
}

TEST(Firmware, EachKindAnswersItsOwnCommandsAndRefusesEveryOther) {
    struct Case {
        Kind kind;
        std::set<int> commands;
    };
    const Case cases[] = {
        // begin, end, info, settings, key tables, colour slots, live colours,
        // macros, status, lighting control, display, wireless check
        {Kind::Keyboard,
         {0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x09, 0x1B, 0x0A, 0x0B, 0x12, 0x15, 0x1A, 0x1C, 0x21,
          0x23, 0xAA}},
        // no colour slots, live colours, lighting control or display; the
        // shoot block 0x17
        {Kind::Mouse, {0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x09, 0x15, 0x17, 0x1A, 0xAA}},
        // lighting records and the status only
        {Kind::Pad, {0x01, 0x02, 0x03, 0x05, 0x06, 0x1A}},
        {Kind::Headset, {0x01, 0x02, 0x03, 0x05, 0x06, 0x1A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c.kind));
        auto fw = Make(c.kind);
        for (int command = 0; command < 256; ++command) {
            SCOPED_TRACE(command);
            // Inside a session, so that only the command itself decides.
            ASSERT_EQ(Send(*fw, kCmdBegin), kAccepted);
            const uint8_t expected = c.commands.count(command) ? kAccepted : kRefused;
            EXPECT_EQ(Send(*fw, static_cast<uint8_t>(command), 1, 0), expected);
        }
        EXPECT_EQ(fw->writesOutsideSession, 0);
    }
}

// A request written out byte by byte, the bytes not given zero.
Frame FromHex(const std::string& hex) {
    Frame f{};
    for (size_t i = 0; i + 1 < hex.size() && i / 2 < f.size(); i += 2) {
        f[i / 2] = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
    return f;
}

// The device sums bytes 3 to 63 and wants the low byte in byte 1, the high in
// byte 2; the frames here are written by hand, so a fault in the program's
// own sum cannot make them pass.
TEST(Firmware, RefusesEveryRequestWhoseChecksumIsNotTheDevicesSum) {
    const std::string ffData(2 * kFrameMaxData, 'f');
    const std::string zerosTo63(2 * 59, '0');  // bytes 4 to 62
    const struct {
        const char* name;
        bool inSession;
        std::string hex;
        bool accepted;
    } cases[] = {
        {"begin", false, "0401000100", true},
        {"begin, bytes swapped", false, "0400010100", false},
        {"begin, report id counted", false, "0405000100", false},
        // Begin with byte 63 = 0x80: 0x01 + 0x80 = 0x81.
        {"last byte counted", false, "04810001" + zerosTo63 + "80", true},
        {"last byte left out", false, "04010001" + zerosTo63 + "80", false},
        // 0x06 + 0x38 + 56 x 0xFF = 0x3806.
        {"full write", true, "0406380638000000" + ffData, true},
        {"full write, high byte cut", true, "0406080638000000" + ffData, false},
        {"full write, no high byte", true, "0406000638000000" + ffData, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardFirmware fw;
        if (c.inSession) {
            ASSERT_EQ(Send(fw, kCmdBegin), kAccepted);
        }
        const Frame request = FromHex(c.hex);
        Frame reply{};
        bool unplug = false;
        ASSERT_TRUE(fw.Handle(Link::Cable, request.data(), request.size(), reply, unplug));
        EXPECT_EQ(reply[kFrameStatus], c.accepted ? kAccepted : kRefused);
        EXPECT_EQ(fw.config[0] == 0xFF, c.accepted && c.inSession);
    }
}

TEST(Firmware, RefusedCommandsLeaveTheDeviceAsItWas) {
    auto pad = Make(Kind::Pad);
    ASSERT_EQ(Send(*pad, kCmdBegin), kAccepted);
    EXPECT_EQ(Send(*pad, kCmdLightingControl), kRefused);
    EXPECT_EQ(Send(*pad, kCmdScreenPrepare), kRefused);
    EXPECT_FALSE(pad->lightingControl);
    EXPECT_FALSE(pad->screenPrepared);
    auto mouse = Make(Kind::Mouse);
    EXPECT_EQ(Send(*mouse, kCmdStreamLighting, 3, 0), kRefused);
    EXPECT_EQ(mouse->streamPackets, 0);
}

using AreaOf = std::function<const std::vector<uint8_t>&(const Firmware&)>;

TEST(Firmware, AreaWritesNeedAnOpenSession) {
    struct Case {
        Kind kind;
        uint8_t command;
        uint32_t offset;
        AreaOf area;
    };
    const Case cases[] = {
        {Kind::Keyboard, kCmdWriteData, 0x40, [](const Firmware& f) -> auto& {return f.config;
}
}  // namespace
, {Kind::Keyboard, kCmdWriteKeyTable, 24, [](const Firmware& f) -> auto& {return f.keyTable;
}  // namespace m640::sim
}
, {Kind::Keyboard, kCmdWriteBlock, 3 * 512, [](const Firmware& f) -> auto& {return f.blocks;
}
}
, {Kind::Keyboard, kCmdWriteMacros, 56, [](const Firmware& f) -> auto& {return f.macros;
}
}
, {Kind::Keyboard, kCmdWriteFrames, 0x012340, [](const Firmware& f) -> auto& {return f.display;
}
}
, {Kind::Mouse, kCmdWriteData, 128, [](const Firmware& f) -> auto& {return f.config;
}
}
, {Kind::Mouse, kCmdWriteKeyTable, 0, [](const Firmware& f) -> auto& {return f.keyTable;
}
}
, {Kind::Mouse, kCmdWriteMacros, 0, [](const Firmware& f) -> auto& {return f.macros;
}
}
, {Kind::Mouse, kCmdWriteMacros56, 56, [](const Firmware& f) -> auto& {return f.shoot;
}
}
, {Kind::Pad, kCmdWriteData, 64, [](const Firmware& f) -> auto& {return f.config;
}
}
, {Kind::Headset, kCmdWriteData, 3 * 64, [](const Firmware& f) -> auto& {return f.config;
}
}
,
}
;
constexpr uint8_t kLength = 24;
for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.kind)) + " command " + std::to_string(c.command));
    auto fw = Make(c.kind);
    EXPECT_EQ(Send(*fw, c.command, kLength, c.offset), kRefused);
    EXPECT_FALSE(Holds(c.area(*fw), c.offset, kLength));
    EXPECT_EQ(fw->writesOutsideSession, 1);

    ASSERT_EQ(Send(*fw, kCmdBegin), kAccepted);
    EXPECT_EQ(Send(*fw, c.command, kLength, c.offset), kAccepted);
    EXPECT_TRUE(Holds(c.area(*fw), c.offset, kLength));
    ASSERT_EQ(Send(*fw, kCmdEnd), kAccepted);
    EXPECT_EQ(fw->sessions, 1);

    // The end closed it again.
    EXPECT_EQ(Send(*fw, c.command, kLength, c.offset + kLength), kRefused);
    EXPECT_FALSE(Holds(c.area(*fw), c.offset + kLength, kLength));
    EXPECT_EQ(fw->writesOutsideSession, 2);
}
}

// What the program sends outside a session: the live colour stream, the
// lighting-control command and the reads (the settings block is read bare).
TEST(Firmware, LiveColoursLightingControlAndReadsNeedNoSession) {
    auto fw = Make(Kind::Keyboard);
    EXPECT_EQ(Send(*fw, kCmdStreamLighting, 24, 48), kAccepted);
    EXPECT_TRUE(Holds(fw->stream, 48, 24));
    EXPECT_EQ(Send(*fw, kCmdLightingControl), kAccepted);
    EXPECT_TRUE(fw->lightingControl);
    for (uint8_t read : {kCmdReadInfo, kCmdReadData, kCmdReadKeyTable, kCmdReadKeyTable2,
                         kCmdReadBlock, kCmdReadShort}) {
        SCOPED_TRACE(read);
        EXPECT_EQ(Send(*fw, read, 6, 0), kAccepted);
    }
    EXPECT_EQ(fw->writesOutsideSession, 0);
    EXPECT_FALSE(fw->sessionOpen);
}

// Sizes written out from the devices' memory: the key table holds 3 bytes
// per key, the LED table one, macro memory is 128 bytes per unit of the
// information block, the display 60 frames of 240 x 135 pixels rounded up to
// 64 KiB each, settings 16 slots of 64 bytes on the keyboard and of 128 on
// the mouse.
TEST(Firmware, KeyTableWritesGoToBankZeroOnly) {
    for (Kind kind : {Kind::Keyboard, Kind::Mouse}) {
        SCOPED_TRACE(NameOf(kind));
        auto fw = Make(kind);
        ASSERT_EQ(Send(*fw, kCmdBegin), kAccepted);
        const std::vector<uint8_t> before = fw->keyTable;
        struct Case {
            uint8_t bank;
            uint8_t status;
        };
        for (const Case& c : {Case{1, kRefused}, Case{0xFF, kRefused}, Case{0, kAccepted}}) {
            SCOPED_TRACE(c.bank);
            Frame request = BuildRequest(kCmdWriteKeyTable, 3, 0, Pattern().data(), 3);
            request[kFrameStatus] = c.bank;
            const uint16_t sum = FrameChecksum(request.data());
            request[1] = static_cast<uint8_t>(sum & 0xFF);
            request[2] = static_cast<uint8_t>(sum >> 8);
            Frame reply{};
            bool unplug = false;
            ASSERT_TRUE(fw->Handle(Link::Cable, request.data(), request.size(), reply, unplug));
            EXPECT_EQ(reply[kFrameStatus], c.status);
            EXPECT_EQ(fw->keyTable == before, c.status == kRefused);
        }
    }
}

TEST(Firmware, OffsetsPastTheDevicesMemoryAreRefused) {
    struct Case {
        Kind kind;
        uint8_t command;
        uint32_t size;
    };
    const Case cases[] = {
        {Kind::Keyboard, kCmdReadInfo, 37},
        {Kind::Keyboard, kCmdReadData, 16 * 64},
        {Kind::Keyboard, kCmdWriteData, 16 * 64},
        {Kind::Keyboard, kCmdReadKeyTable, 3 * 104},
        {Kind::Keyboard, kCmdWriteKeyTable, 3 * 104},
        {Kind::Keyboard, kCmdReadKeyTable2, 104},
        {Kind::Keyboard, kCmdReadBlock, 128 * 512},
        {Kind::Keyboard, kCmdWriteBlock, 128 * 512},
        {Kind::Keyboard, kCmdWriteMacros, 32 * 128},
        {Kind::Keyboard, kCmdStreamLighting, 512},
        {Kind::Keyboard, kCmdReadShort, 6},
        {Kind::Keyboard, kCmdWriteFrames, 60 * 65536},
        {Kind::Mouse, kCmdReadInfo, 37},
        {Kind::Mouse, kCmdReadData, 16 * 128},
        {Kind::Mouse, kCmdWriteData, 16 * 128},
        {Kind::Mouse, kCmdReadKeyTable, 3 * 8},
        {Kind::Mouse, kCmdWriteKeyTable, 3 * 8},
        {Kind::Mouse, kCmdWriteMacros, 16 * 128},
        {Kind::Mouse, kCmdWriteMacros56, 4096},
        {Kind::Mouse, kCmdReadShort, 6},
        {Kind::Pad, kCmdReadInfo, 37},
        {Kind::Pad, kCmdReadData, 0x10000},
        {Kind::Pad, kCmdWriteData, 0x10000},
        {Kind::Pad, kCmdReadShort, 6},
        {Kind::Headset, kCmdReadInfo, 37},
        {Kind::Headset, kCmdReadData, 0x10000},
        {Kind::Headset, kCmdWriteData, 0x10000},
        {Kind::Headset, kCmdReadShort, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.kind)) + " command " + std::to_string(c.command));
        auto fw = Make(c.kind);
        ASSERT_EQ(Send(*fw, kCmdBegin), kAccepted);
        EXPECT_EQ(Send(*fw, c.command, 1, c.size - 1), kAccepted);
        // Two bytes from the last one: the packet crosses the end.
        EXPECT_EQ(Send(*fw, c.command, 2, c.size - 1), kRefused);
        // Past the end, where 16-bit offsets reach that far.
        if (c.command == kCmdWriteFrames || c.size <= 0xFFFF) {
            EXPECT_EQ(Send(*fw, c.command, 1, c.size), kRefused);
        }
    }
}

TEST(Firmware, StraddlingWriteChangesNothing) {
    auto fw = Make(Kind::Keyboard);
    ASSERT_EQ(Send(*fw, kCmdBegin), kAccepted);
    EXPECT_EQ(Send(*fw, kCmdWriteMacros, 24, 32 * 128 - 8), kRefused);
    EXPECT_TRUE(
        std::all_of(fw->macros.begin(), fw->macros.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Send(*fw, kCmdWriteFrames, 56, 60 * 65536 - 8), kRefused);
    EXPECT_TRUE(fw->display.empty());
}

TEST(Firmware, ReceiverCarriesTwentyFourDataBytesExceptTheShootBlock) {
    struct Case {
        Kind kind;
        Link link;
        uint8_t command;
        uint8_t length;
        uint8_t status;
    };
    const Case cases[] = {
        // The shoot block goes in 56-byte packets whatever the link.
        {Kind::Mouse, Link::Receiver, kCmdWriteMacros56, 56, kAccepted},
        {Kind::Mouse, Link::Cable, kCmdWriteMacros56, 56, kAccepted},
        {Kind::Mouse, Link::Receiver, kCmdWriteMacros, 24, kAccepted},
        {Kind::Mouse, Link::Receiver, kCmdWriteMacros, 25, kRefused},
        {Kind::Mouse, Link::Cable, kCmdWriteMacros, 56, kAccepted},
        {Kind::Mouse, Link::Receiver, kCmdWriteData, 25, kRefused},
        {Kind::Mouse, Link::Receiver, kCmdReadData, 25, kRefused},
        {Kind::Keyboard, Link::Receiver, kCmdWriteData, 24, kAccepted},
        {Kind::Keyboard, Link::Receiver, kCmdWriteData, 25, kRefused},
        {Kind::Keyboard, Link::Receiver, kCmdReadInfo, 37, kRefused},
        {Kind::Keyboard, Link::Receiver, kCmdStreamLighting, 56, kRefused},
        {Kind::Keyboard, Link::Receiver, kCmdWriteFrames, 56, kRefused},
        {Kind::Keyboard, Link::Cable, kCmdWriteFrames, 56, kAccepted},
        // No link carries more than a frame's 56 data bytes.
        {Kind::Mouse, Link::Cable, kCmdWriteMacros56, 57, kRefused},
        {Kind::Keyboard, Link::Cable, kCmdWriteData, 57, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.kind)) +
                     (c.link == Link::Receiver ? " receiver" : " cable") + " command " +
                     std::to_string(c.command) + " length " + std::to_string(c.length));
        auto fw = Make(c.kind);
        ASSERT_EQ(Send(*fw, c.link, kCmdBegin, 0, 0), kAccepted);
        EXPECT_EQ(Send(*fw, c.link, c.command, c.length, 0), c.status);
    }
    // The whole packet arrived.
    auto mouse = Make(Kind::Mouse);
    ASSERT_EQ(Send(*mouse, Link::Receiver, kCmdBegin, 0, 0), kAccepted);
    ASSERT_EQ(Send(*mouse, Link::Receiver, kCmdWriteMacros56, 56, 56), kAccepted);
    EXPECT_TRUE(Holds(mouse->shoot, 56, 56));
}

// Written out by hand: a wrong offset in the layout, which the model and the
// program's readers share, passes everywhere else.
TEST(Firmware, VirtualDevicesAnnounceTheirMemoryInTheInformationBlock) {
    struct Case {
        Kind kind;
        std::string hex;
    };
    const Case cases[] = {
        {Kind::Keyboard,
         "0000000000"                                        // 0-4
         "6820"                                              // 104 keys, 32 macro units
         "000000000000000000000000000000000000000000000000"  // 7-30
         "f087"                                              // 240 x 135
         "00"                                                // 33
         "01"                                                // upload count
         "3c"                                                // 60 frames
         "00"},                                              // not turned
        {Kind::Mouse,
         "0000000000"                                    // 0-4
         "0810"                                          // 8 buttons, 16 macro units
         "0000"                                          // 7-8
         "2533"                                          // model 0x3325
         "64"                                            // 100 DPI a step
         "8000"                                          // highest step 128
         "6400"                                          // 100 DPI at step 0
         "000000000000000000000000000000000000000000"},  // 16-36
        {Kind::Pad, std::string(74, '0')},
        {Kind::Headset, std::string(74, '0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c.kind));
        auto fw = Make(c.kind);
        EXPECT_EQ(Hex(fw->info.data(), fw->info.size()), c.hex);
    }
}

// The headset's status block and lighting records, as its page reads and
// writes them: the 6-byte status, a record of 49 bytes read at slot n x 64
// and 21 written back.
TEST(Firmware, HeadsetAnswersItsStatusAndKeepsItsLightingRecords) {
    auto fw = Make(Kind::Headset);
    const auto read = [&](uint8_t command, uint8_t length, uint32_t offset) {
        const Frame request = BuildRequest(command, length, offset, nullptr, 0);
        Frame reply{};
        bool unplug = false;
        EXPECT_TRUE(fw->Handle(Link::Cable, request.data(), request.size(), reply, unplug));
        EXPECT_EQ(reply[kFrameStatus], kAccepted);
        return Hex(reply.data() + kFrameData, length);
    };
    // 76 % charged, charging, on its cable, no phone.
    EXPECT_EQ(read(kCmdReadShort, 6, 0), "4c0100000000");
    // Slot 0 in use, its record a wave in the colour wheel at level 3.
    EXPECT_EQ(read(kCmdReadData, 49, 0), "0000030300010000ff" + std::string(80, '0'));

    ASSERT_EQ(Send(*fw, kCmdBegin), kAccepted);
    EXPECT_EQ(Send(*fw, kCmdWriteData, 21, 2 * 64), kAccepted);
    ASSERT_EQ(Send(*fw, kCmdEnd), kAccepted);
    EXPECT_EQ(read(kCmdReadData, 21, 2 * 64), Hex(Pattern().data(), 21));
    EXPECT_EQ(read(kCmdReadData, 1, 2 * 64 + 21), "00");
    EXPECT_EQ(read(kCmdReadData, 9, 0), "0000030300010000ff");
}

// Requests that are no command frame get status 0xFF and change nothing.
TEST(Firmware, HeadsetRefusesWhatIsNoCommandFrame) {
    struct Case {
        const char* name;
        std::function<void(Frame&)> spoil;
        size_t length;
    };
    const Case cases[] = {
        {"wrong checksum", [](Frame& f) { f[1] ^= 0x01; }, kFrameSize},
        {"another report id", [](Frame& f) { f[0] = 0x05; }, kFrameSize},
        {"a short report", [](Frame&) {}, kFrameSize - 1},
        {"a long report", [](Frame&) {}, kFrameSize + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fw = Make(Kind::Headset);
        ASSERT_EQ(Send(*fw, kCmdBegin), kAccepted);
        const std::vector<uint8_t> before = fw->config;
        std::vector<uint8_t> request(kFrameSize + 1, 0);
        Frame frame = BuildRequest(kCmdWriteData, 21, 64, Pattern().data(), 21);
        c.spoil(frame);
        std::copy(frame.begin(), frame.end(), request.begin());
        Frame reply{};
        bool unplug = false;
        ASSERT_TRUE(fw->Handle(Link::Cable, request.data(), c.length, reply, unplug));
        EXPECT_EQ(reply[kFrameStatus], kRefused);
        EXPECT_EQ(fw->config, before);
    }
}

}  // namespace
}  // namespace m640::sim
