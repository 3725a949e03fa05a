// The keyboard's blocks and command sequences.
#include "devices/keyboard/keyboard_protocol.h"

#include "macros/event_block.h"

#include <algorithm>
#include <ctime>
#include <new>

#include "macros/macro_model.h"

namespace m640::devices::keyboard {

using devlink::CHidTransport;
using devlink::CmdResult;
using devlink::InfoBlock;
using profiles::KeyAssignItem;
using profiles::LightInfoRecord;

namespace {

// The place in the table is the key index, and the three bytes are that key's type, code 1 and
// code 2 in the order the device key table uses. BuildKeyIndexMaps finds a key by comparing all
// three, so changing an entry changes which physical position the key index maps to.
constexpr std::array<KeyCode, kKeyIndexCount> MakeReferenceTable() {
    // Keys 126-169 have no key; value-initialised entries are filled below.
    std::array<KeyCode, kKeyIndexCount> table{{
        {0x20, 0x00, 0x29}, {0x20, 0x00, 0x3A}, {0x20, 0x00, 0x3B},
        {0x20, 0x00, 0x3C}, {0x20, 0x00, 0x3D},  // 0
        {0x20, 0x00, 0x3E}, {0x20, 0x00, 0x3F}, {0x20, 0x00, 0x40},
        {0x20, 0x00, 0x41}, {0x20, 0x00, 0x42},  // 5
        {0x20, 0x00, 0x43}, {0x20, 0x00, 0x44}, {0x20, 0x00, 0x45},
        {0x20, 0x00, 0x46}, {0x20, 0x00, 0x47},  // 10
        {0x20, 0x00, 0x48}, {0xA0, 0x1B, 0x00}, {0xA0, 0x24, 0x00},
        {0x20, 0x00, 0x00}, {0x20, 0x00, 0x00},  // 15
        {0x20, 0x00, 0x00}, {0x20, 0x00, 0x35}, {0x20, 0x00, 0x1E},
        {0x20, 0x00, 0x1F}, {0x20, 0x00, 0x20},  // 20
        {0x20, 0x00, 0x21}, {0x20, 0x00, 0x22}, {0x20, 0x00, 0x23},
        {0x20, 0x00, 0x24}, {0x20, 0x00, 0x25},  // 25
        {0x20, 0x00, 0x26}, {0x20, 0x00, 0x27}, {0x20, 0x00, 0x2D},
        {0x20, 0x00, 0x2E}, {0x20, 0x00, 0x2A},  // 30
        {0x20, 0x00, 0x49}, {0x20, 0x00, 0x4A}, {0x20, 0x00, 0x4B},
        {0x20, 0x00, 0x53}, {0x20, 0x00, 0x54},  // 35
        {0x20, 0x00, 0x55}, {0x20, 0x00, 0x56}, {0x20, 0x00, 0x2B},
        {0x20, 0x00, 0x14}, {0x20, 0x00, 0x1A},  // 40
        {0x20, 0x00, 0x08}, {0x20, 0x00, 0x15}, {0x20, 0x00, 0x17},
        {0x20, 0x00, 0x1C}, {0x20, 0x00, 0x18},  // 45
        {0x20, 0x00, 0x0C}, {0x20, 0x00, 0x12}, {0x20, 0x00, 0x13},
        {0x20, 0x00, 0x2F}, {0x20, 0x00, 0x30},  // 50
        {0x20, 0x00, 0x31}, {0x20, 0x00, 0x4C}, {0x20, 0x00, 0x4D},
        {0x20, 0x00, 0x4E}, {0x20, 0x00, 0x5F},  // 55
        {0x20, 0x00, 0x60}, {0x20, 0x00, 0x61}, {0x20, 0x00, 0x32},
        {0x20, 0x00, 0x39}, {0x20, 0x00, 0x04},  // 60
        {0x20, 0x00, 0x16}, {0x20, 0x00, 0x07}, {0x20, 0x00, 0x09},
        {0x20, 0x00, 0x0A}, {0x20, 0x00, 0x0B},  // 65
        {0x20, 0x00, 0x0D}, {0x20, 0x00, 0x0E}, {0x20, 0x00, 0x0F},
        {0x20, 0x00, 0x33}, {0x20, 0x00, 0x34},  // 70
        {0x20, 0x00, 0x28}, {0x20, 0x00, 0x5C}, {0x20, 0x00, 0x5D},
        {0x20, 0x00, 0x5E}, {0x20, 0x00, 0x8A},  // 75
        {0x20, 0x00, 0x8B}, {0x20, 0x00, 0x90}, {0x20, 0x00, 0x91},
        {0x20, 0x00, 0x88}, {0x20, 0x02, 0x00},  // 80
        {0x20, 0x00, 0x1D}, {0x20, 0x00, 0x1B}, {0x20, 0x00, 0x06},
        {0x20, 0x00, 0x19}, {0x20, 0x00, 0x05},  // 85
        {0x20, 0x00, 0x11}, {0x20, 0x00, 0x10}, {0x20, 0x00, 0x36},
        {0x20, 0x00, 0x37}, {0x20, 0x00, 0x38},  // 90
        {0x20, 0x20, 0x00}, {0x20, 0x00, 0x52}, {0x20, 0x00, 0x59},
        {0x20, 0x00, 0x5A}, {0x20, 0x00, 0x5B},  // 95
        {0x20, 0x00, 0x87}, {0x20, 0x00, 0x89}, {0x20, 0x00, 0x64},
        {0x20, 0x00, 0x85}, {0x20, 0x00, 0x00},  // 100
        {0x20, 0x01, 0x00}, {0x20, 0x08, 0x00}, {0x20, 0x04, 0x00},
        {0x20, 0x00, 0x2C}, {0x20, 0x40, 0x00},  // 105
        {0xA0, 0x01, 0x00}, {0x20, 0x00, 0x65}, {0x20, 0x10, 0x00},
        {0x20, 0x00, 0x50}, {0x20, 0x00, 0x51},  // 110
        {0x20, 0x00, 0x4F}, {0x20, 0x00, 0x62}, {0x20, 0x00, 0x63},
        {0x20, 0x00, 0x58}, {0x20, 0x00, 0x57},  // 115
        {0xD0, 0xA2, 0x01}, {0xD0, 0xA2, 0x02}, {0xD0, 0xA2, 0x03},
        {0xD0, 0xA2, 0x04}, {0xD0, 0xA2, 0x05},  // 120
        {0x20, 0x80, 0x00},                      // 125
    }};
    // The marker makes BuildKeyIndexMaps skip these places instead of searching the device table
    // for an all-zero code.
    for (size_t j = 126; j < kKeyIndexCount; ++j) {
        table[j] = kNoKeyCode;
    }
    return table;
}

// Macro assignments: code 1 is the position in the device's macro list.
constexpr uint8_t kMacroType = 0x70, kMacroTypeRepeat = 0x71;
// GetMacroList and BuildKeyImage both ask this, and their numbering agrees only while they pick
// the same keys.
bool PlaysMacro(const profiles::KeyFunction& f) {
    return f.type == kMacroType || f.type == kMacroTypeRepeat;
}

// A command result of kResultOk beside a failed step means the fault was found here and no device
// command reported it; KbResult::Text then prints the step alone.
KbResult Failed(KbStep step, CmdResult command) {
    return {step, command};
}

// Ends a session whatever happened inside it; an earlier failure is the one
// the caller hears about.
KbResult EndSession(CHidTransport& transport, KbResult sofar) {
    // The end command goes out even when the begin command failed, and its own error is reported
    // only if nothing failed before it.
    const CmdResult end = transport.CmdEnd();
    if (sofar.Ok() && !end.Ok()) {
        return Failed(KbStep::kEnd, end);
    }
    return sofar;
}

// Gives codes.size() when the code is not in the table, so callers must compare before using the
// result as an index. With a repeated code the first place wins.
size_t IndexOfCode(EffectCodes codes, uint8_t code) {
    return static_cast<size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
}

}  // namespace

const std::array<KeyCode, kKeyIndexCount> kReferenceKeyTable = MakeReferenceTable();

// Works in two hops: the reference code of a key index is searched in the device key table to get
// a position, and that position is looked up in the LED table to get the LED. If device entry 4
// (bytes 12 to 14) holds the code of key index 0, keyToDevice[0] becomes 4 and keyToLed[0] becomes
// ledTable[4]. A key without a match keeps its initial entry in both maps.
KeyIndexMaps BuildKeyIndexMaps(std::span<const uint8_t> deviceKeyTable,
                               std::span<const uint8_t> ledTable, size_t keyCount) {
    KeyIndexMaps maps;
    // Only whole three-byte entries count, and positions stay below kNoPosition so that a real
    // position can't be mistaken for the marker.
    keyCount = std::min({keyCount, deviceKeyTable.size() / 3, size_t{kNoPosition}});
    for (size_t j = 0; j < kKeyIndexCount; ++j) {
        const KeyCode want = kReferenceKeyTable[j];
        if (want == kNoKeyCode) {
            continue;
        }
        for (size_t k = 0; k < keyCount; ++k) {
            const KeyCode have{deviceKeyTable[3 * k], deviceKeyTable[3 * k + 1],
                               deviceKeyTable[3 * k + 2]};
            if (have == want) {
                maps.keyToDevice[j] = static_cast<uint8_t>(k);
                // When the device table repeats a code, the lowest position is taken.
                break;
            }
        }
    }
    for (size_t j = 0; j < kKeyIndexCount; ++j) {
        const uint8_t k = maps.keyToDevice[j];
        // The LED table may be shorter than the key table, so the position is checked against it
        // as well.
        if (k == kNoPosition || k >= ledTable.size()) {
            continue;
        }
        const uint8_t led = ledTable[k];
        // The LED must be one of the keyboard's keys and its three colour bytes must fit in a
        // colour slot: LED 10 uses bytes 30 to 32. ReadCustomColours indexes its frame on the
        // strength of this check.
        if (led < keyCount && 3u * led + 2 < ColourMemory::kSlotSize) {
            maps.keyToLed[j] = led;
        }
    }
    return maps;
}

// ---- settings block ----

KeyboardOptions KeyboardOptions::FromWords(const std::array<uint32_t, 4>& words) {
    // Each word carries two 16-bit options, the first in the low half: 0x00020005 in words[0]
    // gives repeat 5 and repeatDelay 2. The high half of words[3] is not kept.
    KeyboardOptions o;
    o.repeat = static_cast<uint16_t>(words[0] & 0xFFFF);
    o.repeatDelay = static_cast<uint16_t>(words[0] >> 16);
    o.key6Flag = static_cast<uint16_t>(words[1] & 0xFFFF);
    o.pollingRate = static_cast<uint16_t>(words[1] >> 16);
    o.wFlag = static_cast<uint16_t>(words[2] & 0xFFFF);
    o.winFlag = static_cast<uint16_t>(words[2] >> 16);
    o.keyShake = static_cast<uint16_t>(words[3] & 0xFFFF);
    return o;
}

std::array<uint32_t, 4> KeyboardOptions::Words() const {
    // The exact reverse of FromWords, except that the high half of the last word comes out as
    // zero. The fields are widened to 32 bits before the shift so the high half is not lost.
    return {uint32_t{repeat} | uint32_t{repeatDelay} << 16,
            uint32_t{key6Flag} | uint32_t{pollingRate} << 16,
            uint32_t{wFlag} | uint32_t{winFlag} << 16, uint32_t{keyShake}};
}

ClockTime LocalClockNow() {
    // The C library counts years from 1900 and months from 0, hence the two additions; the weekday
    // stays as it is, 0 for Sunday. localtime_r fills the caller's own structure, so threads do
    // not share a result.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
            tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

uint8_t ToBcd(int value) {
    // Two decimal digits are all a byte can hold in this form, so anything outside 0 to 99 is
    // pulled to the nearer end. 37 becomes 3 * 16 + 7 = 55, which is 0x37.
    value = std::clamp(value, 0, 99);
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

SettingsBytes EncodeSettingsBlock(const SettingsBytes& copy, uint8_t slotByte,
                                  const LightInfoRecord& light, const KeyboardOptions& options,
                                  uint16_t frameInterval, const ClockTime& clock,
                                  EffectCodes codes) {
    using B = SettingsBlock;
    // Starting from the copy sends back unchanged each byte that is not set below. The frame count
    // is one of them: UploadDisplayFrames puts it into the copy beforehand.
    SettingsBytes b = copy;
    b[B::kSlot] = slotByte;
    // An effect index past the table has no code of its own: the keyboard
    // keeps what it runs rather than getting a code it may not know.
    uint8_t effect = light.selectItem < codes.size() ? codes[light.selectItem] : B::kKeepEffect;
    // The codes of the two streamed effects are not written; the block says "keep" in their place,
    // and DecodeSettingsBlock leaves the selected effect alone when it meets that value.
    if (effect == B::kStreamedEffectA || effect == B::kStreamedEffectB) {
        effect = B::kKeepEffect;
    }
    b[B::kEffect] = effect;
    b[B::kBrightness] = light.light;
    // The byte runs against the speed level: level 0 is stored as kSpeedBase and each level above
    // it lowers the byte by one. The limit keeps the subtraction from going below zero and
    // wrapping to a large byte.
    b[B::kSpeed] = effect == B::kFixedSpeedEffect
                       ? B::kFixedSpeedByte
                       : static_cast<uint8_t>(B::kSpeedBase - std::min(light.speed, B::kSpeedBase));
    b[B::kDirection] = light.fx;
    b[B::kColourCycle] = light.multiColor;
    b[B::kRed] = light.red;
    b[B::kGreen] = light.green;
    b[B::kBlue] = light.blue;
    b[B::kCleared] = 0;
    b[B::kEffectOption] = light.zzccLedMode;
    b[B::kCustomGroup] = light.customGroup;
    // The options are 16 bits wide in memory but one byte each in the block, so only the low byte
    // is sent: 0x0102 would arrive as 0x02.
    b[B::kWFlag] = static_cast<uint8_t>(options.wFlag);
    b[B::kKey6Flag] = static_cast<uint8_t>(options.key6Flag);
    b[B::kWinFlag] = static_cast<uint8_t>(options.winFlag);
    b[B::kPollingRate] = static_cast<uint8_t>(options.pollingRate);
    b[B::kKeyShake] = static_cast<uint8_t>(options.keyShake);
    b[B::kSeconds] = ToBcd(clock.second);
    b[B::kMinutes] = ToBcd(clock.minute);
    b[B::kHours] = ToBcd(clock.hour);
    b[B::kWeekday] = ToBcd(clock.weekday);
    b[B::kDay] = ToBcd(clock.day);
    b[B::kMonth] = ToBcd(clock.month);
    // Only the last two digits of the year fit: 2031 is sent as 31, which is byte 0x31.
    b[B::kYear] = ToBcd(clock.year % 100);
    // Low byte first: an interval of 300 (0x012C) is stored as 0x2C, then 0x01.
    // DecodeSettingsBlock joins them in the same order.
    b[B::kFrameIntervalLow] = static_cast<uint8_t>(frameInterval & 0xFF);
    b[B::kFrameIntervalHigh] = static_cast<uint8_t>(frameInterval >> 8);
    return b;
}

DecodedSettings DecodeSettingsBlock(const SettingsBytes& b, const LightInfoRecord& currentLight,
                                    const KeyboardOptions& currentOptions, EffectCodes codes) {
    using B = SettingsBlock;
    // Fields the block does not supply keep the caller's values. For the options these are repeat,
    // repeatDelay and pollingRate, which are not read back here.
    DecodedSettings d{currentLight, currentOptions, 0};
    LightInfoRecord& l = d.light;
    const size_t index = IndexOfCode(codes, b[B::kEffect]);
    // A "keep" byte or a code missing from the table says nothing about the effect, so the current
    // selection stands.
    if (b[B::kEffect] != B::kKeepEffect && index < codes.size()) {
        l.selectItem = static_cast<uint8_t>(index);
    }
    // Brightness and speed come from the device and are limited before they reach the profile's
    // record.
    l.light = std::min(b[B::kBrightness], B::kMaxBrightness);
    // The first limit keeps the subtraction from wrapping, the second keeps the level within
    // range. A stored byte equal to kSpeedBase gives level 0; a stored 0 gives kSpeedBase, cut to
    // kMaxSpeed if that is smaller.
    const uint8_t stored = std::min(b[B::kSpeed], B::kSpeedBase);
    l.speed = std::min(static_cast<uint8_t>(B::kSpeedBase - stored), B::kMaxSpeed);
    l.fx = b[B::kDirection];
    l.multiColor = b[B::kColourCycle];
    l.red = b[B::kRed];
    l.green = b[B::kGreen];
    l.blue = b[B::kBlue];
    l.zzccLedMode = b[B::kEffectOption];
    l.customGroup = b[B::kCustomGroup];
    d.options.wFlag = b[B::kWFlag];
    d.options.key6Flag = b[B::kKey6Flag];
    d.options.winFlag = b[B::kWinFlag];
    d.options.keyShake = b[B::kKeyShake];
    d.frameInterval =
        static_cast<uint16_t>(b[B::kFrameIntervalLow] | (b[B::kFrameIntervalHigh] << 8));
    return d;
}

// ---- results ----

const char* StepName(KbStep step) {
    // There is no default case, so a compiler that checks enum switches can point out a step added
    // without a name. The "?" after the switch answers values outside the enum.
    switch (step) {
        case KbStep::kNone:
            return "done";
        case KbStep::kNotConnected:
            return "not connected";
        case KbStep::kBegin:
            return "begin";
        case KbStep::kReadInfo:
            return "read information";
        case KbStep::kKeyTableTooLarge:
            return "key table too large";
        case KbStep::kReadKeyTable:
            return "read key table";
        case KbStep::kReadLedTable:
            return "read LED table";
        case KbStep::kReadActiveSlot:
            return "read active slot";
        case KbStep::kBadSlot:
            return "settings slot out of range";
        case KbStep::kReadBlock:
            return "read settings block";
        case KbStep::kNoBlockRead:
            return "no settings block read yet";
        case KbStep::kWriteBlock:
            return "write settings block";
        case KbStep::kWriteKeyTable:
            return "write key table";
        case KbStep::kWriteMacros:
            return "write macros";
        case KbStep::kBadGroup:
            return "custom colour group out of range";
        case KbStep::kReadColours:
            return "read custom colours";
        case KbStep::kWriteColours:
            return "write custom colours";
        case KbStep::kUnreachable:
            return "keyboard not reachable";
        case KbStep::kReadStatus:
            return "read status";
        case KbStep::kReceiverLink:
            return "display frames go only over the cable";
        case KbStep::kNoDisplay:
            return "no display";
        case KbStep::kTooManyFrames:
            return "more frames than the keyboard stores";
        case KbStep::kScreenPrepare:
            return "prepare display";
        case KbStep::kWriteFrames:
            return "write frames";
        case KbStep::kEnd:
            return "end";
    }
    return "?";
}

std::string KbResult::Text() const {
    std::string text = StepName(failedAt);
    // The command's text is added only when a command really reported an error. A bad slot
    // therefore reads "settings slot out of range" with nothing after it, while a failed begin
    // reads "begin: " and the reason.
    if (!Ok() && command.Code() != devlink::kResultOk) {
        text += ": " + command.Text();
    }
    return text;
}

// ---- sequences ----

std::optional<OutdatedFirmware> CheckFirmware(const std::optional<LinkVersion>& cable,
                                              const std::optional<LinkVersion>& receiver) {
    constexpr uint16_t kVendor = 0x320F;
    constexpr uint16_t kCablePid = 0x511B, kReceiverPid = 0x511C;
    constexpr uint16_t kCableNeeds = 0x0205, kReceiverNeeds = 0x0104;
    // Only a device with exactly these ids is judged; a missing or different one passes. The
    // needed version itself is accepted, so 0x0204 on the cable is outdated and 0x0205 is not. The
    // cable is tested first and is the one reported when both are too old.
    if (cable && cable->vendorId == kVendor && cable->productId == kCablePid &&
        cable->version < kCableNeeds) {
        return OutdatedFirmware{kCablePid, cable->version};
    }
    if (receiver && receiver->vendorId == kVendor && receiver->productId == kReceiverPid &&
        receiver->version < kReceiverNeeds) {
        return OutdatedFirmware{kReceiverPid, receiver->version};
    }
    return std::nullopt;
}

namespace {

// Information and both key tables into `state`, inside an open session.
// The maps are cleared first: a failed read never leaves maps that belong to
// other tables.
KbResult ReadTables(CHidTransport& transport, KeyboardState& state) {
    state.maps = KeyIndexMaps{};
    devlink::InfoBytes info{};
    if (const CmdResult r = transport.CmdReadInfo(info); !r.Ok()) {
        return Failed(KbStep::kReadInfo, r);
    }
    state.info = info;
    state.displayWidth = info[InfoBlock::kDisplayWidth];
    state.displayHeight = info[InfoBlock::kDisplayHeight];
    state.displayTurned = info[InfoBlock::kTurned] != 0;
    state.uploadLimit = info[InfoBlock::kMaxFrames];
    const size_t tableBytes = devlink::KeyTableBytes(info);
    // The table commands below receive a bare pointer and no length, so the transport must know
    // the size before the first of them. The size comes from the information just read.
    if (!transport.SetBlockSize(static_cast<uint16_t>(tableBytes))) {
        return Failed(KbStep::kKeyTableTooLarge, devlink::kResultOk);
    }
    std::array<uint8_t, kKeyTableBufferSize> buffer{};
    if (const CmdResult r = transport.CmdReadKeyTable(buffer.data()); !r.Ok()) {
        return Failed(KbStep::kReadKeyTable, r);
    }
    state.deviceKeyTable = buffer;
    // Cleared so that bytes of the key table cannot remain in the LED table behind whatever the
    // second read fills in.
    buffer.fill(0);
    if (const CmdResult r = transport.CmdReadKeyTable2(buffer.data()); !r.Ok()) {
        return Failed(KbStep::kReadLedTable, r);
    }
    state.ledTable = buffer;
    // Reached only when both tables were read. After an earlier failure the maps stay empty,
    // although the information and perhaps the key table in the state are already the new ones.
    state.maps = BuildKeyIndexMaps(state.deviceKeyTable, state.ledTable, state.KeyCount());
    return {};
}

}  // namespace

// Wraps ReadTables in a session. Without a connection no command is sent, and kResultNoReply
// stands in as the command result.
KbResult ReadDeviceInfo(CHidTransport& transport, KeyboardState& state) {
    if (!transport.IsConnected()) {
        return Failed(KbStep::kNotConnected, devlink::kResultNoReply);
    }
    if (const CmdResult r = transport.CmdBegin(); !r.Ok()) {
        return EndSession(transport, Failed(KbStep::kBegin, r));
    }
    return EndSession(transport, ReadTables(transport, state));
}

DeviceInfoRead ReadDeviceInfo(CHidTransport& transport, KeyboardState& state,
                              const std::optional<LinkVersion>& cable,
                              const std::optional<LinkVersion>& receiver) {
    DeviceInfoRead out;
    // Outdated firmware does not stop the read; the caller gets the finding and the read's result
    // side by side.
    out.outdated = CheckFirmware(cable, receiver);
    out.io = ReadDeviceInfo(transport, state);
    return out;
}

SettingsRead ReadSettingsBlock(CHidTransport& transport, KeyboardState& state,
                               const LightInfoRecord& currentLight,
                               const KeyboardOptions& currentOptions, EffectCodes codes) {
    // Needs two reads, the active slot number and then that slot's block, and opens no session for
    // them. On failure the decoded settings stay unset, and the slot in the result is the one
    // known before.
    SettingsRead out;
    out.activeSlot = state.activeSlot;
    if (!transport.IsConnected()) {
        out.io = Failed(KbStep::kNotConnected, devlink::kResultNoReply);
        return out;
    }
    uint8_t slot = 0;
    if (const CmdResult r = transport.CmdReadData(&slot, 1, SettingsBlock::kActiveSlotAt);
        !r.Ok()) {
        out.io = Failed(KbStep::kReadActiveSlot, r);
        return out;
    }
    // A slot past the table would address another slot's bytes or nothing.
    if (slot >= SettingsBlock::kSlots) {
        out.io = Failed(KbStep::kBadSlot, devlink::kResultOk);
        return out;
    }
    SettingsBytes block{};
    // Slots lie kSlotStride bytes apart, so slot 2 starts at twice the stride.
    if (const CmdResult r = transport.CmdReadData(
            block.data(), block.size(), static_cast<uint16_t>(slot * SettingsBlock::kSlotStride));
        !r.Ok()) {
        out.io = Failed(KbStep::kReadBlock, r);
        return out;
    }
    // The state changes only after both reads have worked, so a failed read leaves the earlier
    // slot and block in place. The raw block kept here is what WriteSettingsToDevice later starts
    // from.
    state.activeSlot = slot;
    state.block = block;
    out.activeSlot = slot;
    out.decoded = DecodeSettingsBlock(block, currentLight, currentOptions, codes);
    // Compared with the caller's selection; an effect byte that could not be decoded counts as
    // unchanged.
    out.effectChanged = out.decoded->light.selectItem != currentLight.selectItem;
    return out;
}

KbResult WriteSettingsToDevice(CHidTransport& transport, KeyboardState& state,
                               const SettingsWrite& v, EffectCodes codes) {
    // The block is encoded on top of the last copy, so ReadSettingsBlock must have succeeded once
    // before. This is tested ahead of the connection and is the error reported when both are
    // lacking.
    if (!state.block) {
        return Failed(KbStep::kNoBlockRead, devlink::kResultOk);
    }
    if (!transport.IsConnected()) {
        return Failed(KbStep::kNotConnected, devlink::kResultNoReply);
    }
    // The slot chooses the address written to, while slotByte is the value placed inside the
    // block; only the first is checked here.
    if (v.slot >= SettingsBlock::kSlots) {
        return Failed(KbStep::kBadSlot, devlink::kResultOk);
    }
    const SettingsBytes bytes = EncodeSettingsBlock(*state.block, v.slotByte, v.light, v.options,
                                                    v.frameInterval, v.clock, codes);
    KbResult result;
    if (const CmdResult r = transport.CmdBegin(); !r.Ok()) {
        result = Failed(KbStep::kBegin, r);
    } else if (const CmdResult w = transport.CmdWriteData(
                   bytes.data(), bytes.size(),
                   static_cast<uint16_t>(v.slot * SettingsBlock::kSlotStride));
               !w.Ok()) {
        result = Failed(KbStep::kWriteBlock, w);
    } else {
        // The copy follows the keyboard only after a successful write, so the next encode builds
        // on bytes the keyboard accepted. A failing end command afterwards does not take it back.
        state.block = bytes;
    }
    return EndSession(transport, result);
}

DisplayUploadCheck CheckDisplayUpload(const KeyboardState& state, bool onReceiver, size_t frames,
                                      bool agreedToWait) {
    // The order decides which reason the caller hears: link, then display, then limit, then the
    // question. Asking comes last, so nobody is asked to wait for an upload that would be refused
    // anyway.
    if (onReceiver) {
        return DisplayUploadCheck::kReceiverLink;
    }
    if (state.displayWidth == 0 || state.displayHeight == 0) {
        return DisplayUploadCheck::kNoDisplay;
    }
    // An upload without frames is refused with the same answer as one that is too long.
    if (frames == 0 || frames > static_cast<size_t>(state.uploadLimit)) {
        return DisplayUploadCheck::kOverLimit;
    }
    // Exactly kFramesWithoutAsking frames still go through unasked; one more needs the agreement.
    if (frames > kFramesWithoutAsking && !agreedToWait) {
        return DisplayUploadCheck::kAskFirst;
    }
    return DisplayUploadCheck::kOk;
}

namespace {

// The long reply timeout for the time of one upload.
class LongTransfer {
  public:
    // The flag is global, so it is raised only for an upload that asked for it, and the destructor
    // lowers it again on each way out. With `on` false neither end touches it.
    explicit LongTransfer(bool on) : on_(on) {
        if (on_) {
            devlink::g_longTransfer = true;
        }
    }
    ~LongTransfer() {
        if (on_) {
            devlink::g_longTransfer = false;
        }
    }
    LongTransfer(const LongTransfer&) = delete;
    LongTransfer& operator=(const LongTransfer&) = delete;

  private:
    bool on_;
};

}  // namespace

KbResult UploadDisplayFrames(CHidTransport& transport, KeyboardState& state, SettingsWrite values,
                             EffectCodes codes, const DisplayUpload& upload,
                             const devlink::ProgressFn& progress, const std::atomic<bool>* cancel) {
    // The upload's longTransfer flag also serves as the agreement to wait. `values` is a copy, so
    // the interval set further down does not reach the caller's settings.
    switch (CheckDisplayUpload(state, transport.OnReceiver(), upload.frames, upload.longTransfer)) {
        case DisplayUploadCheck::kOk:
            break;
        case DisplayUploadCheck::kReceiverLink:
            return Failed(KbStep::kReceiverLink, devlink::kResultOk);
        case DisplayUploadCheck::kNoDisplay:
            return Failed(KbStep::kNoDisplay, devlink::kResultOk);
        case DisplayUploadCheck::kOverLimit:
        // The user cannot be asked from here, so a long upload without the agreement fails like
        // one over the limit. A caller that wants to ask has to call CheckDisplayUpload first.
        case DisplayUploadCheck::kAskFirst:
            return Failed(KbStep::kTooManyFrames, devlink::kResultOk);
    }
    if (!state.block) {
        return Failed(KbStep::kNoBlockRead, devlink::kResultOk);
    }
    if (!transport.IsConnected()) {
        return Failed(KbStep::kNotConnected, devlink::kResultNoReply);
    }
    // Has to be a named object that lives to the end of the function, so that the flag also covers
    // the closing end command.
    const LongTransfer longTransfer(upload.longTransfer);
    if (const CmdResult r = transport.CmdBegin(); !r.Ok()) {
        return EndSession(transport, Failed(KbStep::kBegin, r));
    }
    // The block is sent in a session of its own inside this one, as the
    // keyboard expects; a failed write leaves the copy as it was.
    const SettingsBytes before = *state.block;
    (*state.block)[SettingsBlock::kFrameCount] = upload.frames;
    if (upload.interval) {
        values.frameInterval = *upload.interval;
    }
    // The frame count travels in the state's copy, which EncodeSettingsBlock takes as its base and
    // does not overwrite in that byte. Calling this before the count is set would send the old
    // one.
    KbResult result = WriteSettingsToDevice(transport, state, values, codes);
    if (!result.Ok()) {
        *state.block = before;
        return EndSession(transport, result);
    }
    // The display is prepared only after the keyboard has taken the new frame count and interval,
    // and the image follows only if the preparation worked.
    if (const CmdResult r = transport.CmdScreenPrepare(); !r.Ok()) {
        return EndSession(transport, Failed(KbStep::kScreenPrepare, r));
    }
    if (const CmdResult r =
            transport.CmdWriteFrames(upload.image.data(), upload.image.size(), progress, cancel);
        !r.Ok()) {
        // No early return here: a failed transfer still has to reach the end command below.
        result = Failed(KbStep::kWriteFrames, r);
    }
    return EndSession(transport, result);
}

std::vector<int> GetMacroList(const KeyboardState& state, const std::vector<KeyAssignItem>& keys,
                              size_t macroCount) {
    // Collects each macro once, in the order the keys first use it: keys playing macros 7, 2 and 7
    // give the list 7, 2. BuildKeyImage numbers macros by the same walk, so both must visit the
    // keys in the same order and skip the same ones.
    std::vector<int> list;
    const size_t n = std::min(keys.size(), kKeyIndexCount);
    for (size_t j = 0; j < n; ++j) {
        const profiles::KeyFunction& f = keys[j].Current();
        // Left out are keys this keyboard does not have, keys that play no macro and keys whose
        // macro number is past the end of the list.
        if (state.maps.keyToDevice[j] == kNoPosition || !PlaysMacro(f) || f.code1 >= macroCount) {
            continue;
        }
        if (std::find(list.begin(), list.end(), f.code1) == list.end()) {
            list.push_back(f.code1);
        }
    }
    return list;
}

std::vector<int> GetMacroList(const KeyboardState& state, const std::vector<KeyAssignItem>& keys,
                              const std::string& macroFolder) {
    // The folder's list serves only to count the macros, so that keys pointing past it are
    // skipped.
    return GetMacroList(state, keys, macros::ReadMacroList(macroFolder).size());
}

std::vector<uint8_t> BuildKeyImage(const KeyboardState& state, std::vector<KeyAssignItem>& keys,
                                   size_t macroCount) {
    // Limited to the whole entries the write buffer can hold, since WriteKeysToDevice copies the
    // image into a buffer of that size.
    const size_t count = std::min(state.KeyCount(), kKeyTableBufferSize / 3);
    // Begins with the table read from the device, so positions that no key index maps to are
    // written back as they were.
    std::vector<uint8_t> image(state.deviceKeyTable.begin(),
                               state.deviceKeyTable.begin() + static_cast<long>(3 * count));
    std::vector<int> used;
    const size_t n = std::min(keys.size(), kKeyIndexCount);
    for (size_t j = 0; j < n; ++j) {
        const uint8_t k = state.maps.keyToDevice[j];
        if (k == kNoPosition || k >= count) {
            continue;
        }
        profiles::KeyFunction& f = keys[j].Current();
        uint8_t code1 = f.code1;
        if (PlaysMacro(f)) {
            if (f.code1 < macroCount) {
                // Turns the macro's number in the folder into its place in the device's list. With
                // keys playing 7, 2 and 7 the codes sent are 0, 1 and 0. The assignment itself
                // keeps the folder number; only the image gets the new one.
                auto at = std::find(used.begin(), used.end(), f.code1);
                if (at == used.end()) {
                    used.push_back(f.code1);
                    at = used.end() - 1;
                }
                code1 = static_cast<uint8_t>(at - used.begin());
            } else {
                // The macro is gone: the key plays its own function again.
                const uint16_t keyIndex = f.keyIndex;
                f = keys[j].Default();
                f.keyIndex = keyIndex;
                // The local copy was taken before the reset and would still hold the missing
                // macro's number.
                code1 = f.code1;
            }
        }
        // Three bytes per position, in the order BuildKeyIndexMaps compares them: position 4 fills
        // bytes 12 to 14.
        image[3u * k] = f.type;
        image[3u * k + 1] = code1;
        image[3u * k + 2] = f.code2;
    }
    return image;
}

KbResult WriteKeysToDevice(CHidTransport& transport, KeyboardState& state, int bank,
                           std::vector<KeyAssignItem>& keys, const std::string& macroFolder) {
    if (!transport.IsConnected()) {
        return Failed(KbStep::kNotConnected, devlink::kResultNoReply);
    }
    if (const CmdResult r = transport.CmdBegin(); !r.Ok()) {
        return EndSession(transport, Failed(KbStep::kBegin, r));
    }
    // The tables are read again in the same session, so the maps and the image's base belong to
    // the keyboard that is about to be written. A failure here skips the write but still ends the
    // session.
    KbResult result = ReadTables(transport, state);
    if (result.Ok()) {
        const std::vector<uint8_t> image =
            BuildKeyImage(state, keys, macros::ReadMacroList(macroFolder).size());
        // The transport sends BlockSize() bytes, set to this image's size by
        // ReadTables; the buffer is the full 512 so a stale size never reads
        // past it.
        std::array<uint8_t, kKeyTableBufferSize> buffer{};
        std::copy(image.begin(), image.end(), buffer.begin());
        if (const CmdResult w = transport.CmdWriteKeyTable(buffer.data(), bank); !w.Ok()) {
            result = Failed(KbStep::kWriteKeyTable, w);
        }
    }
    return EndSession(transport, result);
}

macros::EventRecords LoadMacroEvents(const std::vector<int>& list, const std::string& macroFolder) {
    // The numbers in the list are places in the store's own listing, so the listing is fetched
    // once and each number is checked against it.
    const macros::CMacroStore store(macroFolder);
    const std::vector<macros::MacroEntry> entries = store.List();
    macros::EventRecords events;
    for (int index : list) {
        std::vector<macros::MacroEvent> e;
        if (index >= 0 && static_cast<size_t>(index) < entries.size()) {
            const std::string path = store.EventFilePath(entries[static_cast<size_t>(index)]);
            // A macro never saved (or unreadable) plays nothing.
            if (!path.empty()) {
                (void)macros::ReadMacroFile(path, &e);
            }
        }
        // Appended even when it is empty. The key map refers to macros by their place in this
        // sequence, and leaving one out would shift each later key to the wrong macro.
        events.push_back(std::move(e));
    }
    return events;
}

MacroWrite WriteMacrosToDevice(CHidTransport& transport, KeyboardState& state,
                               const std::vector<int>& list, const std::string& macroFolder) {
    // The result has two parts: `code` is positive when the keyboard lacks room and -1 when the
    // block could not be built, while `io` tells of device errors. An empty list sends nothing and
    // counts as success.
    MacroWrite out;
    if (list.empty()) {
        return out;
    }
    const bool connected = transport.IsConnected();
    if (connected) {
        // The macro memory may differ from the keyboard read at activation.
        devlink::InfoBytes info{};
        if (const CmdResult r = transport.CmdReadInfo(info); !r.Ok()) {
            out.io = Failed(KbStep::kReadInfo, r);
            return out;
        }
        state.info = info;
    }
    std::optional<std::vector<uint8_t>> image;
    // Both loading the events and building the block allocate by the macros' size, so running out
    // of memory in either ends as code -1 instead of leaving the function as an exception.
    try {
        const macros::EventRecords events = LoadMacroEvents(list, macroFolder);
        const size_t size = macros::EventBlockSize(events);
        const size_t capacity = devlink::MacroMemoryBytes(state.info);
        if (capacity < size) {
            // The shortage in units of four bytes, rounded down plus one: 10 bytes too many give
            // 10 / 4 + 1 = 3. The added one keeps the code above zero even for a shortage of a
            // single byte.
            out.code = static_cast<int>((size - capacity) / 4 + 1);
            return out;
        }
        image = macros::BuildEventBlock(events);
    } catch (const std::bad_alloc&) {
        out.code = -1;
        return out;
    }
    if (!image) {
        out.code = -1;  // past what a block can say: never for a memory that held it
        return out;
    }
    // Tested only now, so a caller without a connection still learns from the last known
    // information that the macros would not fit.
    if (!connected) {
        out.io = Failed(KbStep::kNotConnected, devlink::kResultNoReply);
        return out;
    }
    KbResult result;
    if (const CmdResult r = transport.CmdBegin(); !r.Ok()) {
        result = Failed(KbStep::kBegin, r);
    } else if (const CmdResult w = transport.CmdWriteMacros(image->data(), image->size());
               !w.Ok()) {
        result = Failed(KbStep::kWriteMacros, w);
    }
    out.io = EndSession(transport, result);
    return out;
}

ColoursRead ReadCustomColours(CHidTransport& transport, const KeyboardState& state, int group,
                              const KeyColours& current) {
    ColoursRead out;
    // The sign is tested before the cast, which would turn a negative group into a huge number.
    if (group < 0 || static_cast<uint32_t>(group) >= ColourMemory::kSlots) {
        out.io = Failed(KbStep::kBadGroup, devlink::kResultOk);
        return out;
    }
    if (!transport.IsConnected()) {
        out.io = Failed(KbStep::kNotConnected, devlink::kResultNoReply);
        return out;
    }
    std::array<uint8_t, ColourMemory::kSlotSize> frame{};
    // Three bytes per key, but never more than one slot holds; 100 keys ask for 300 bytes if the
    // slot is that large.
    const size_t length = std::min(3 * state.KeyCount(), frame.size());
    if (const CmdResult r = transport.CmdReadBlock(
            frame.data(), length, static_cast<uint32_t>(group), ColourMemory::kSlotSize);
        !r.Ok()) {
        out.io = Failed(KbStep::kReadColours, r);
        return out;
    }
    // The result has kKeyIndexCount entries whatever the length of the caller's list: its colours
    // come first, the rest start at 0. Keys without an LED keep these values, because the loop
    // replaces only mapped ones.
    KeyColours colours(kKeyIndexCount, 0);
    std::copy_n(current.begin(), std::min(current.size(), colours.size()), colours.begin());
    for (size_t i = 0; i < kKeyIndexCount; ++i) {
        const uint8_t led = state.maps.keyToLed[i];
        if (led == kNoPosition) {
            continue;
        }
        // LED 10 takes its red, green and blue from bytes 30, 31 and 32. The keyboard stores no
        // fourth component, so it is filled in as 255.
        colours[i] =
            profiles::PackColor(frame[3u * led], frame[3u * led + 1], frame[3u * led + 2], 255);
    }
    out.colours = std::move(colours);
    return out;
}

std::array<uint8_t, ColourMemory::kSlotSize> BuildColourFrame(const KeyboardState& state,
                                                              const KeyColours& colours) {
    // The reverse of the read: colours are placed by LED and not by key index, and LEDs that no
    // key maps to stay 0.
    std::array<uint8_t, ColourMemory::kSlotSize> frame{};
    const size_t n = std::min(colours.size(), kKeyIndexCount);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t led = state.maps.keyToLed[i];
        if (led == kNoPosition || 3u * led + 2 >= frame.size()) {
            continue;
        }
        // Red is in the lowest byte of the packed colour: 0xFF332211 is sent as 0x11, 0x22, 0x33.
        // The top byte is dropped.
        frame[3u * led] = static_cast<uint8_t>(colours[i] & 0xFF);
        frame[3u * led + 1] = static_cast<uint8_t>((colours[i] >> 8) & 0xFF);
        frame[3u * led + 2] = static_cast<uint8_t>((colours[i] >> 16) & 0xFF);
    }
    return frame;
}

KbResult WriteCustomColours(CHidTransport& transport, const KeyboardState& state,
                            const KeyColours& colours) {
    if (!transport.IsConnected()) {
        return Failed(KbStep::kNotConnected, devlink::kResultNoReply);
    }
    const auto frame = BuildColourFrame(state, colours);
    // The same length rule as in ReadCustomColours, so reading and writing cover the same bytes.
    const size_t length = std::min(3 * state.KeyCount(), frame.size());
    KbResult result;
    if (const CmdResult r = transport.CmdBegin(); !r.Ok()) {
        result = Failed(KbStep::kBegin, r);
    } else if (const CmdResult w =
                   transport.CmdWriteBlock(frame.data(), length, 0, ColourMemory::kSlotSize);
               !w.Ok()) {
        result = Failed(KbStep::kWriteColours, w);
    }
    return EndSession(transport, result);
}

StatusRead ReadStatus(CHidTransport& transport) {
    StatusRead out;
    if (!transport.IsConnected()) {
        out.io = Failed(KbStep::kNotConnected, devlink::kResultNoReply);
        return out;
    }
    // On the receiver a working transport only proves that the receiver is there, so the keyboard
    // behind it is checked before its status is read.
    if (transport.OnReceiver() && !transport.CmdCheckWireless()) {
        out.io = Failed(KbStep::kUnreachable, devlink::kResultUnreachable);
        return out;
    }
    StatusBytes bytes{};
    if (const CmdResult r = transport.CmdReadShort(bytes.data(), bytes.size(), 0); !r.Ok()) {
        out.io = Failed(KbStep::kReadStatus, r);
        return out;
    }
    // This byte is set from the transport and replaces what the keyboard sent: 1 on the receiver,
    // 0 on the cable.
    bytes[StatusBlock::kLink] = transport.OnReceiver() ? 1 : 0;
    out.bytes = bytes;
    return out;
}

KeyboardEvent DecodeKeyboardEvent(uint16_t code, bool connected) {
    // The high byte tells the kind of event and the low byte its detail: 0x0529 is a press at
    // position 0x29. Codes not listed below return the event with its default action.
    const uint8_t high = static_cast<uint8_t>(code >> 8);
    const uint8_t low = static_cast<uint8_t>(code & 0xFF);
    KeyboardEvent e;
    switch (high) {
        case 0x04:
            if (low == 0x01) {
                e.action = EventAction::kResync;
            } else if (low == 0x02) {
                e.action = EventAction::kResyncAfterReread;
            }
            break;
        case 0x05:
            e.action = EventAction::kKeyPress;
            e.position = low;
            break;
        case 0x06:
            e.action = EventAction::kKeyRelease;
            e.position = low;
            break;
        case 0x10:
        case 0x11:
            // Slot switches count only while connected; the other events are decoded either way.
            if (connected) {
                e.action = EventAction::kSlotSwitch;
                // The low four bits are the slot and, for 0x11 only, the high four bits an extra
                // value: 0x1132 gives slot 2 and value 3. The slot can be as high as 15 here, so
                // it must be checked against the number of slots before use as an address.
                e.slot = low & 0x0F;
                if (high == 0x11) {
                    e.eventValue = static_cast<uint8_t>(low >> 4);
                }
            }
            break;
        default:
            break;
    }
    return e;
}

ProfileApplied ApplyProfile(devlink::CHidTransport& transport, KeyboardState& state,
                            profiles::CKeyboardProfiledata& profile, const std::string& macroFolder,
                            EffectCodes codes, const ClockTime& clock) {
    ProfileApplied done;
    // Returns a copy of the result as filled so far, so the macro count and code are included when
    // a later step fails. Steps already written to the keyboard are not undone.
    auto failed = [&done](const char* what, const KbResult& r) {
        done.io = r;
        done.what = what;
        return done;
    };
    // Has to come first: the macro list below needs the index maps that this builds.
    if (const KbResult r = ReadDeviceInfo(transport, state); !r.Ok()) {
        return failed("reading the keyboard", r);
    }
    const profiles::LightInfoRecord light = profile.GetLightInfo();
    const KeyboardOptions options = KeyboardOptions::FromWords(profile.GetSystemStages());
    // Done for the block it leaves in the state, without which WriteSettingsToDevice refuses. The
    // decoded values are not used, as the profile's settings are the ones to be written.
    const SettingsRead read = ReadSettingsBlock(transport, state, light, options, codes);
    if (!read.io.Ok()) {
        return failed("reading the settings", read.io);
    }

    // A separate vector, because writing the keys may set those with a missing macro back to their
    // default.
    std::vector<profiles::KeyAssignItem> keys = profile.GetKeyList();
    const std::vector<int> macros = GetMacroList(state, keys, macroFolder);
    const MacroWrite m = WriteMacrosToDevice(transport, state, macros, macroFolder);
    done.macroCode = m.code;
    done.macros = macros.size();
    // Too little macro memory ends the run with `io` still Ok and no step named, so the caller
    // must look at macroCode too. The key map is not written, since its keys would refer to macros
    // the keyboard did not get.
    if (m.code > 0) {
        return done;
    }
    if (m.code == 0 && !m.io.Ok()) {
        return failed("writing the macros", m.io);
    }
    if (const KbResult r = WriteKeysToDevice(transport, state, 0, keys, macroFolder); !r.Ok()) {
        return failed("writing the key map", r);
    }

    SettingsWrite w;
    w.light = light;
    w.options = options;
    w.frameInterval = static_cast<uint16_t>(profile.GetFrameIntervalTime());
    w.clock = clock;
    if (const KbResult r = WriteSettingsToDevice(transport, state, w, codes); !r.Ok()) {
        return failed("writing the settings", r);
    }

    done.colourGroup = light.customGroup;
    // The profile's own group is picked here, because WriteCustomColours takes no group.
    const KeyColours colours =
        profile.GetCustomLightColors(done.colourGroup, static_cast<int>(kKeyIndexCount));
    if (const KbResult r = WriteCustomColours(transport, state, colours); !r.Ok()) {
        return failed("writing the custom colours", r);
    }
    return done;
}

}  // namespace m640::devices::keyboard
