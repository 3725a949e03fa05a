// The keyboard's blocks and command sequences, without Qt. The device class
// keeps a KeyboardState and calls these with its command transport; the
// virtual keyboard answers them in tests and in m640ctl.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/event_reader.h"
#include "devices/keyboard/key_index.h"
#include "devlink/hid_channel.h"
#include "devlink/hid_transport.h"
#include "devlink/info_block.h"
#include "macros/event_block.h"
#include "profiles/device_profile_data.h"
#include "profiles/profile_records.h"

namespace m640::devices::keyboard {

// ---- key codes and the key index space ----

inline constexpr uint8_t kNoPosition = kNoKey;
// Both key table buffers are this large; 3 × keyCount must fit.
inline constexpr size_t kKeyTableBufferSize = devlink::kMaxBlockSize;

struct KeyCode {
    uint8_t type = 0;
    uint8_t code1 = 0;
    uint8_t code2 = 0;
    bool operator==(const KeyCode&) const = default;
};
// A reference entry that stands for "no key here": a device position holding
// it is never taken for any key.
inline constexpr KeyCode kNoKeyCode{0x20, 0x00, 0x00};

// The factory code of every key of the index space.
extern const std::array<KeyCode, kKeyIndexCount> kReferenceKeyTable;

// Key j → physical key position, and key j → LED index; kNoPosition for none.
struct KeyIndexMaps {
    std::array<uint8_t, kKeyIndexCount> keyToDevice;
    std::array<uint8_t, kKeyIndexCount> keyToLed;
    KeyIndexMaps() {
        keyToDevice.fill(kNoPosition);
        keyToLed.fill(kNoPosition);
    }
    bool operator==(const KeyIndexMaps&) const = default;
};

// Key j maps to the lowest position k < keyCount whose factory code equals
// its reference code. An LED index is only taken when it names a position
// of the keyboard and its three colour bytes lie inside a 512-byte slot, so
// no later frame is written out of bounds.
KeyIndexMaps BuildKeyIndexMaps(std::span<const uint8_t> deviceKeyTable,
                               std::span<const uint8_t> ledTable, size_t keyCount);

// ---- the settings block (one per onboard profile slot) ----

struct SettingsBlock {
    static constexpr size_t kSize = 49;
    static constexpr size_t kSlotStride = 64;     // block of slot s at s × 64
    static constexpr uint16_t kActiveSlotAt = 0;  // settings memory byte: slot in use
    static constexpr size_t kSlots = 16;          // the profile event names a slot in 4 bits

    static constexpr size_t kSlot = 0, kEffect = 1, kBrightness = 2, kSpeed = 3, kDirection = 4,
                            kColourCycle = 5, kRed = 6, kGreen = 7, kBlue = 8, kCleared = 16,
                            kEventValue = 17, kEffectOption = 18, kWFlag = 19, kKey6Flag = 20,
                            kWinFlag = 21, kPollingRate = 22, kCustomGroup = 25, kFrameCount = 34,
                            kSeconds = 35, kMinutes = 36, kHours = 37, kWeekday = 38, kDay = 39,
                            kMonth = 40, kYear = 41, kFrameIntervalLow = 43,
                            kFrameIntervalHigh = 44, kKeyShake = 45;

    // Effect byte: the keyboard keeps the effect it runs.
    static constexpr uint8_t kKeepEffect = 0xFE;
    // The two effects the program streams itself go out as kKeepEffect.
    static constexpr uint8_t kStreamedEffectA = 0x15, kStreamedEffectB = 0x16;
    // An effect code that runs at a fixed speed byte.
    static constexpr uint8_t kFixedSpeedEffect = 0x10;
    static constexpr uint8_t kFixedSpeedByte = 1;

    static constexpr uint8_t kMaxBrightness = 5;
    static constexpr uint8_t kMaxSpeed = 4;
    static constexpr uint8_t kSpeedBase = 5;  // stored as 5 − speed level
};
using SettingsBytes = std::array<uint8_t, SettingsBlock::kSize>;

// The option values of the keyboard profile that travel in the block (the
// repeat values are kept by the program only).
struct KeyboardOptions {
    uint16_t repeat = 0, repeatDelay = 0;
    uint16_t key6Flag = 0, pollingRate = 0;
    uint16_t wFlag = 0, winFlag = 0;
    uint16_t keyShake = 0;
    bool operator==(const KeyboardOptions&) const = default;

    // The profile's four words (see CKeyboardProfiledata::SystemStages).
    static KeyboardOptions FromWords(const std::array<uint32_t, 4>& words);
    std::array<uint32_t, 4> Words() const;
};

// Local time as the keyboard's clock takes it.
struct ClockTime {
    int year = 2000;  // full year
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int weekday = 0;  // 0 = Sunday
    int hour = 0, minute = 0, second = 0;
};
ClockTime LocalClockNow();
uint8_t ToBcd(int value);  // 0-99

// Effect index → code sent in byte 1 (the keyboard's "value" list of the
// effect list file).
using EffectCodes = std::span<const uint8_t>;

// The copy with the profile's values written over it; bytes the program
// does not own travel back as read.
SettingsBytes EncodeSettingsBlock(const SettingsBytes& copy, uint8_t slotByte,
                                  const profiles::LightInfoRecord& light,
                                  const KeyboardOptions& options, uint16_t frameInterval,
                                  const ClockTime& clock, EffectCodes codes);

struct DecodedSettings {
    profiles::LightInfoRecord light;
    KeyboardOptions options;
    uint16_t frameInterval = 0;
    bool operator==(const DecodedSettings&) const = default;
};
// Starts from the current values: an effect code the table does not know
// (and kKeepEffect) keeps the current effect; brightness and speed are
// clamped to their levels; polling rate and repeat values are kept.
DecodedSettings DecodeSettingsBlock(const SettingsBytes& block,
                                    const profiles::LightInfoRecord& currentLight,
                                    const KeyboardOptions& currentOptions, EffectCodes codes);

// ---- the status block ----

struct StatusBlock {
    static constexpr size_t kSize = 6;
    static constexpr size_t kBattery = 0, kPower = 1, kLink = 3, kWindowByte = 4, kPhoneType = 5;
};
using StatusBytes = std::array<uint8_t, StatusBlock::kSize>;

// ---- custom colour memory ----

struct ColourMemory {
    static constexpr uint32_t kSlotSize = 512;
    // Slots that 16-bit offsets reach.
    static constexpr uint32_t kSlots = 0x10000 / kSlotSize;
};

// ---- what the device class keeps of the keyboard ----

struct KeyboardState {
    devlink::InfoBytes info{};
    std::array<uint8_t, kKeyTableBufferSize> deviceKeyTable{};
    std::array<uint8_t, kKeyTableBufferSize> ledTable{};
    KeyIndexMaps maps;
    uint8_t displayWidth = 0, displayHeight = 0;
    bool displayTurned = false;
    int uploadLimit = 0;  // display frames the keyboard stores
    uint8_t activeSlot = 0;
    // The last block read; nothing is written back before one was read.
    std::optional<SettingsBytes> block;

    size_t KeyCount() const { return info[devlink::InfoBlock::kKeyCount]; }
};

// ---- results ----

// Where a sequence stopped.
enum class KbStep : uint8_t {
    kNone,
    kNotConnected,
    kBegin,
    kReadInfo,
    kKeyTableTooLarge,  // 3 × keyCount above the key table buffer
    kReadKeyTable,
    kReadLedTable,
    kReadActiveSlot,
    kBadSlot,  // a settings slot past the keyboard's slots
    kReadBlock,
    kNoBlockRead,  // nothing read yet that could be written back
    kWriteBlock,
    kWriteKeyTable,
    kWriteMacros,
    kBadGroup,  // a custom colour group beyond the colour memory
    kReadColours,
    kWriteColours,
    kUnreachable,  // the keyboard behind the receiver does not answer
    kReadStatus,
    kReceiverLink,   // display frames go only over the cable
    kNoDisplay,      // the information block gives no display size
    kTooManyFrames,  // more frames than the keyboard stores, or none
    kScreenPrepare,
    kWriteFrames,
    kEnd,
};
const char* StepName(KbStep step);

struct [[nodiscard]] KbResult {
    KbStep failedAt = KbStep::kNone;
    devlink::CmdResult command{devlink::kResultOk};
    bool Ok() const { return failedAt == KbStep::kNone; }
    std::string Text() const;  // "read block: timeout"
};

// ---- sequences ----

// A link's identity as the firmware check needs it.
struct LinkVersion {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;
};
struct OutdatedFirmware {
    uint16_t productId = 0;
    uint16_t version = 0;
    bool operator==(const OutdatedFirmware&) const = default;
};
// The first link whose firmware is older than the program needs.
std::optional<OutdatedFirmware> CheckFirmware(const std::optional<LinkVersion>& cable,
                                              const std::optional<LinkVersion>& receiver);

// Information block, both key tables, display values and the key index
// maps. A key count too large for the buffers leaves all maps empty; the
// session is ended in every case.
KbResult ReadDeviceInfo(devlink::CHidTransport& transport, KeyboardState& state);

struct [[nodiscard]] DeviceInfoRead {
    // Judged before any I/O, so it is known even when the read fails.
    std::optional<OutdatedFirmware> outdated;
    KbResult io;
};
// The activation's read: the firmware check of the links, then the above.
DeviceInfoRead ReadDeviceInfo(devlink::CHidTransport& transport, KeyboardState& state,
                              const std::optional<LinkVersion>& cable,
                              const std::optional<LinkVersion>& receiver);

struct [[nodiscard]] SettingsRead {
    KbResult io;
    uint8_t activeSlot = 0;
    // Set only when both reads succeeded.
    std::optional<DecodedSettings> decoded;
    bool effectChanged = false;
};
// Reads the active slot and its block (no session around them), keeps the
// block as the copy and decodes it over the current values.
SettingsRead ReadSettingsBlock(devlink::CHidTransport& transport, KeyboardState& state,
                               const profiles::LightInfoRecord& currentLight,
                               const KeyboardOptions& currentOptions, EffectCodes codes);

struct SettingsWrite {
    uint16_t slot = 0;  // block at slot × 64; the program writes slot 0
    uint8_t slotByte = 0;
    profiles::LightInfoRecord light;
    KeyboardOptions options;
    uint16_t frameInterval = 0;
    ClockTime clock;
};
// Refused without I/O while no block was read.
KbResult WriteSettingsToDevice(devlink::CHidTransport& transport, KeyboardState& state,
                               const SettingsWrite& values, EffectCodes codes);

// ---- the display ----

// More frames than this are sent only after the user agreed to wait.
inline constexpr size_t kFramesWithoutAsking = 50;

enum class DisplayUploadCheck {
    kOk,
    kReceiverLink,  // only over the cable
    kNoDisplay,     // no display size known
    kOverLimit,     // none, or more than the keyboard stores (information byte 35)
    kAskFirst,      // more than kFramesWithoutAsking and not yet agreed to
};
DisplayUploadCheck CheckDisplayUpload(const KeyboardState& state, bool onReceiver, size_t frames,
                                      bool agreedToWait);

struct DisplayUpload {
    std::vector<uint8_t> image;  // the frames in the display's format, padded
    uint8_t frames = 1;
    // Animations carry their frame interval; a still keeps the keyboard's.
    std::optional<uint16_t> interval;
    // Agreed to wait: replies are waited for with the long timeout.
    bool longTransfer = false;
};
// Sends display frames: in one session the settings block with the frame
// count (and interval), the display preparation and the frames. The session
// is ended whatever happened; the long timeout is back to normal when it
// returns. `cancel` stops the frames between packets (kWriteFrames with
// kResultCancelled). The checks above are made again first.
KbResult UploadDisplayFrames(devlink::CHidTransport& transport, KeyboardState& state,
                             SettingsWrite values, EffectCodes codes, const DisplayUpload& upload,
                             const devlink::ProgressFn& progress = {},
                             const std::atomic<bool>* cancel = nullptr);

// Macro indices used by mapped keys, in order of first use by key index;
// indices at or beyond `macroCount` (no longer listed) are left out.
std::vector<int> GetMacroList(const KeyboardState& state,
                              const std::vector<profiles::KeyAssignItem>& keys, size_t macroCount);
// The same with the count of the folder's macro list.
std::vector<int> GetMacroList(const KeyboardState& state,
                              const std::vector<profiles::KeyAssignItem>& keys,
                              const std::string& macroFolder);

// The key table image: factory codes, assigned keys over them, macro
// indices packed in the order of GetMacroList. A key whose macro is gone
// gets its default function back in `keys`.
std::vector<uint8_t> BuildKeyImage(const KeyboardState& state,
                                   std::vector<profiles::KeyAssignItem>& keys, size_t macroCount);

// Re-reads the information and both key tables (the keyboard may have
// changed since activation), rebuilds the maps, then writes the image.
KbResult WriteKeysToDevice(devlink::CHidTransport& transport, KeyboardState& state, int bank,
                           std::vector<profiles::KeyAssignItem>& keys,
                           const std::string& macroFolder);

// The events of the macros `list` names, from the folder's macro files, as
// the records of the keyboard's macro image (macros/event_block.h). A macro
// that is gone or unreadable plays nothing.
macros::EventRecords LoadMacroEvents(const std::vector<int>& list, const std::string& macroFolder);

struct [[nodiscard]] MacroWrite {
    // 0 sent or nothing to send, -1 no memory for the image, n > 0 too large
    // by n - 1 events (nothing sent).
    int code = 0;
    KbResult io;
};
MacroWrite WriteMacrosToDevice(devlink::CHidTransport& transport, KeyboardState& state,
                               const std::vector<int>& list, const std::string& macroFolder);

// Custom colours of keys 0-169 packed as profiles::PackColor does.
using KeyColours = std::vector<uint32_t>;

struct [[nodiscard]] ColoursRead {
    KbResult io;
    std::optional<KeyColours> colours;  // only after a good read
};
// Reads custom colour slot `group`; keys without an LED keep their colour of
// `current` (zero beyond it).
ColoursRead ReadCustomColours(devlink::CHidTransport& transport, const KeyboardState& state,
                              int group, const KeyColours& current);
// The 512-byte slot frame of the colours.
std::array<uint8_t, ColourMemory::kSlotSize> BuildColourFrame(const KeyboardState& state,
                                                              const KeyColours& colours);
// The keyboard plays custom colours from slot 0, whatever group they came
// from. The program writes them while the custom colour effect runs.
KbResult WriteCustomColours(devlink::CHidTransport& transport, const KeyboardState& state,
                            const KeyColours& colours);

struct [[nodiscard]] StatusRead {
    KbResult io;
    StatusBytes bytes{};  // byte 3 says the link: 1 receiver, 0 cable
};
StatusRead ReadStatus(devlink::CHidTransport& transport);

// ---- event reports ----

enum class EventAction : uint8_t {
    kIgnore,
    kResync,             // start the re-sync timer
    kResyncAfterReread,  // set the re-read flag, then re-sync
    kKeyPress,
    kKeyRelease,
    kSlotSwitch,  // active slot changed; refresh the controls
};
struct KeyboardEvent {
    EventAction action = EventAction::kIgnore;
    uint8_t position = 0;               // key position of a press or release
    uint8_t slot = 0;                   // of a slot switch
    std::optional<uint8_t> eventValue;  // block byte 17 of a slot switch with a value
    bool operator==(const KeyboardEvent&) const = default;
};
KeyboardEvent DecodeKeyboardEvent(uint16_t code, bool connected);

// ---- a whole profile ----

// What writing a profile to the keyboard did. `io` names the first step
// that failed (Ok when every step went through); `macroCode` is the macro
// download's 0, -1 (no memory: the macros were not sent, the rest was) or
// n > 0 (too long by n - 1 events: nothing after the macros was sent).
struct [[nodiscard]] ProfileApplied {
    KbResult io;
    const char* what = "";  // the failed step in words: "writing the key map"
    int macroCode = 0;
    size_t macros = 0;
    int colourGroup = 0;
    bool Ok() const { return io.Ok() && macroCode <= 0; }
};

// Writes the profile loaded into `profile` to the keyboard as selecting it
// does: information and settings read first (the block copy keeps the bytes
// the program does not own), then the macros of its keys, the key map, the
// settings block and the custom colours of its group.
ProfileApplied ApplyProfile(devlink::CHidTransport& transport, KeyboardState& state,
                            profiles::CKeyboardProfiledata& profile, const std::string& macroFolder,
                            EffectCodes codes, const ClockTime& clock);

}  // namespace m640::devices::keyboard
