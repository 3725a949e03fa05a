#include "devices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "virtual_bus.h"

namespace m640::sim {

namespace {

using devlink::InfoBlock;
using devlink::InfoBytes;

// The firmware keeps a single status block, read whole.
constexpr size_t kShortStatusSize = 6;

InfoBytes KeyboardInfo(uint8_t keyCount) {
    InfoBytes info{};
    info[InfoBlock::kKeyCount] = keyCount;
    info[InfoBlock::kMacroUnits] = KeyboardFirmware::kMacroUnits;
    info[InfoBlock::kDisplayWidth] = KeyboardFirmware::kDisplayWidth;
    info[InfoBlock::kDisplayHeight] = KeyboardFirmware::kDisplayHeight;
    info[InfoBlock::kUploadCount] = 1;
    info[InfoBlock::kMaxFrames] = KeyboardFirmware::kMaxFrames;
    info[InfoBlock::kTurned] = 0;
    return info;
}

AreaSizes KeyboardAreas(const InfoBytes& info) {
    AreaSizes a;
    a.config = KeyboardFirmware::kSettingsSlots * KeyboardFirmware::kSettingsSlotSize;
    a.keyTable = devlink::KeyTableBytes(info);
    a.keyTable2 = info[InfoBlock::kKeyCount];
    // Slots of 512 bytes; how many there are is not known, so all that
    // 16-bit offsets reach (128 slots).
    a.blocks = 0x10000;
    a.macros = devlink::MacroMemoryBytes(info);
    a.display = devlink::DisplayFrameBytes(info) * info[InfoBlock::kMaxFrames];
    // A live frame has the layout of a colour slot: 3 bytes per LED.
    a.stream = 512;
    a.shortStatus = kShortStatusSize;
    return a;
}

const CommandSet& KeyboardCommands() {
    using namespace devlink;
    static const CommandSet commands{kCmdBegin,          kCmdEnd,
                                     kCmdReadInfo,       kCmdReadData,
                                     kCmdWriteData,      kCmdReadKeyTable,
                                     kCmdReadKeyTable2,  kCmdWriteKeyTable,
                                     kCmdReadBlock,      kCmdWriteBlock,
                                     kCmdStreamLighting, kCmdWriteMacros,
                                     kCmdReadShort,      kCmdLightingControl,
                                     kCmdScreenPrepare,  kCmdWriteFrames,
                                     kCmdCheckWireless};
    return commands;
}

InfoBytes MouseInfo() {
    InfoBytes info{};
    info[InfoBlock::kKeyCount] = MouseFirmware::kButtonCount;
    info[InfoBlock::kMacroUnits] = MouseFirmware::kMacroUnits;
    devlink::SetInfoLe16(info, InfoBlock::kModelCode, MouseFirmware::kModelCode);
    info[InfoBlock::kDpiStep] = MouseFirmware::kDpiStep;
    devlink::SetInfoLe16(info, InfoBlock::kDpiMaxStep, MouseFirmware::kDpiMaxStep);
    devlink::SetInfoLe16(info, InfoBlock::kDpiBase, MouseFirmware::kDpiBase);
    return info;
}

AreaSizes MouseAreas(const InfoBytes& info) {
    AreaSizes a;
    a.config = MouseFirmware::kModeSlots * MouseFirmware::kModeSlotSize;
    a.keyTable = devlink::KeyTableBytes(info);
    a.macros = devlink::MacroMemoryBytes(info);
    // The shoot memory's size is not known; it must hold four presets of 30
    // shots (16 + 4 x 2 + 4 x (4 + 4 x 180) = 2920 bytes), so keep 4 KiB.
    a.shoot = 4096;
    a.shortStatus = kShortStatusSize;
    return a;
}

const CommandSet& MouseCommands() {
    using namespace devlink;
    static const CommandSet commands{kCmdBegin,         kCmdEnd,          kCmdReadInfo,
                                     kCmdReadData,      kCmdWriteData,    kCmdReadKeyTable,
                                     kCmdWriteKeyTable, kCmdWriteMacros,  kCmdWriteMacros56,
                                     kCmdReadShort,     kCmdCheckWireless};
    return commands;
}

// The pad's and the headset's memory.
AreaSizes PadAreas() {
    AreaSizes a;
    // Lighting records of 64 bytes per slot; the number of slots is not
    // known, so all that 16-bit offsets reach.
    a.config = 0x10000;
    a.shortStatus = kShortStatusSize;
    return a;
}

// The pad and the headset have lighting records and a status block only, and
// no receiver to ask for the wireless link.
const CommandSet& PadCommands() {
    using namespace devlink;
    static const CommandSet commands{kCmdBegin,    kCmdEnd,       kCmdReadInfo,
                                     kCmdReadData, kCmdWriteData, kCmdReadShort};
    return commands;
}

// The factory codes of a full-size keyboard's 104 keys, row by row as the
// keys sit (escape and function row first, the numeric pad's enter and plus
// last). Type 0x20 is a keyboard usage (code 1 a modifier bit, code 2 the
// usage), 0xA0 the Fn key. Written out here, not taken from the program's
// reference table, so a wrong entry there shows up as an unmapped key.
constexpr uint8_t kFactoryKeys[][3] = {
    {0x20, 0x00, 0x29}, {0x20, 0x00, 0x3A}, {0x20, 0x00, 0x3B}, {0x20, 0x00, 0x3C},
    {0x20, 0x00, 0x3D}, {0x20, 0x00, 0x3E}, {0x20, 0x00, 0x3F}, {0x20, 0x00, 0x40},
    {0x20, 0x00, 0x41}, {0x20, 0x00, 0x42}, {0x20, 0x00, 0x43}, {0x20, 0x00, 0x44},
    {0x20, 0x00, 0x45}, {0x20, 0x00, 0x46}, {0x20, 0x00, 0x47}, {0x20, 0x00, 0x48},
    {0x20, 0x00, 0x35}, {0x20, 0x00, 0x1E}, {0x20, 0x00, 0x1F}, {0x20, 0x00, 0x20},
    {0x20, 0x00, 0x21}, {0x20, 0x00, 0x22}, {0x20, 0x00, 0x23}, {0x20, 0x00, 0x24},
    {0x20, 0x00, 0x25}, {0x20, 0x00, 0x26}, {0x20, 0x00, 0x27}, {0x20, 0x00, 0x2D},
    {0x20, 0x00, 0x2E}, {0x20, 0x00, 0x2A}, {0x20, 0x00, 0x49}, {0x20, 0x00, 0x4A},
    {0x20, 0x00, 0x4B}, {0x20, 0x00, 0x53}, {0x20, 0x00, 0x54}, {0x20, 0x00, 0x55},
    {0x20, 0x00, 0x56}, {0x20, 0x00, 0x2B}, {0x20, 0x00, 0x14}, {0x20, 0x00, 0x1A},
    {0x20, 0x00, 0x08}, {0x20, 0x00, 0x15}, {0x20, 0x00, 0x17}, {0x20, 0x00, 0x1C},
    {0x20, 0x00, 0x18}, {0x20, 0x00, 0x0C}, {0x20, 0x00, 0x12}, {0x20, 0x00, 0x13},
    {0x20, 0x00, 0x2F}, {0x20, 0x00, 0x30}, {0x20, 0x00, 0x31}, {0x20, 0x00, 0x4C},
    {0x20, 0x00, 0x4D}, {0x20, 0x00, 0x4E}, {0x20, 0x00, 0x5F}, {0x20, 0x00, 0x60},
    {0x20, 0x00, 0x61}, {0x20, 0x00, 0x39}, {0x20, 0x00, 0x04}, {0x20, 0x00, 0x16},
    {0x20, 0x00, 0x07}, {0x20, 0x00, 0x09}, {0x20, 0x00, 0x0A}, {0x20, 0x00, 0x0B},
    {0x20, 0x00, 0x0D}, {0x20, 0x00, 0x0E}, {0x20, 0x00, 0x0F}, {0x20, 0x00, 0x33},
    {0x20, 0x00, 0x34}, {0x20, 0x00, 0x28}, {0x20, 0x00, 0x5C}, {0x20, 0x00, 0x5D},
    {0x20, 0x00, 0x5E}, {0x20, 0x02, 0x00}, {0x20, 0x00, 0x1D}, {0x20, 0x00, 0x1B},
    {0x20, 0x00, 0x06}, {0x20, 0x00, 0x19}, {0x20, 0x00, 0x05}, {0x20, 0x00, 0x11},
    {0x20, 0x00, 0x10}, {0x20, 0x00, 0x36}, {0x20, 0x00, 0x37}, {0x20, 0x00, 0x38},
    {0x20, 0x20, 0x00}, {0x20, 0x00, 0x52}, {0x20, 0x00, 0x59}, {0x20, 0x00, 0x5A},
    {0x20, 0x00, 0x5B}, {0x20, 0x01, 0x00}, {0x20, 0x08, 0x00}, {0x20, 0x04, 0x00},
    {0x20, 0x00, 0x2C}, {0x20, 0x40, 0x00}, {0xA0, 0x01, 0x00}, {0x20, 0x00, 0x65},
    {0x20, 0x10, 0x00}, {0x20, 0x00, 0x50}, {0x20, 0x00, 0x51}, {0x20, 0x00, 0x4F},
    {0x20, 0x00, 0x62}, {0x20, 0x00, 0x63}, {0x20, 0x00, 0x58}, {0x20, 0x00, 0x57},
};
static_assert(std::size(kFactoryKeys) == KeyboardFirmware::kKeyCount);

// Factory settings block of every slot: full brightness, middle speed, a
// 100 ms frame interval; byte 0 names the slot.
void FillSettingsSlots(std::vector<uint8_t>& config) {
    for (size_t slot = 0; slot < KeyboardFirmware::kSettingsSlots; ++slot) {
        uint8_t* b = config.data() + slot * KeyboardFirmware::kSettingsSlotSize;
        b[0] = static_cast<uint8_t>(slot);
        b[1] = 3;     // the colour cycle, as the keyboard leaves the factory
        b[2] = 5;     // brightness
        b[3] = 2;     // speed, stored as 5 - level
        b[43] = 100;  // frame interval, low byte
    }
}

// A firmware fresh from the factory, or as the state folder keeps it.
template <class Model>
std::shared_ptr<Model> MakeFirmware() {
    auto firmware = std::make_shared<Model>();
    if (const std::string folder = VirtualStateFolder(); !folder.empty()) {
        firmware->KeepStateIn(folder);
    }
    return firmware;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The headset's interface 3; every other link is interface 1.
VirtualInterface HeadsetInterface() {
    return {kHeadsetVid, kHeadsetInterface, HeadsetDescriptor()};
}

VirtualInterface InterfaceOf(std::string_view node) {
    return node == kHeadsetNode ? HeadsetInterface() : VirtualInterface{};
}

}  // namespace

KeyboardFirmware::KeyboardFirmware(uint8_t keyCount)
    : Firmware("keyboard", KeyboardInfo(keyCount), KeyboardCommands(),
               KeyboardAreas(KeyboardInfo(keyCount))) {
    // Positions past the 104 keys (a test's larger count) hold no key.
    for (size_t k = 0; k < keyCount && k < std::size(kFactoryKeys); ++k) {
        std::copy_n(kFactoryKeys[k], 3, keyTable.begin() + static_cast<long>(3 * k));
    }
    factoryKeyTable = keyTable;
    // The LED chain runs the other way round from the key scan, so a
    // position is never its own LED index (except in the middle).
    for (uint8_t k = 0; k < keyCount && k < keyTable2.size(); ++k) {
        keyTable2[k] = static_cast<uint8_t>(keyCount - 1 - k);
    }
    // Settings memory: byte 0 the slot in use, then one block per slot at
    // slot x 64 (slot 0's block starts at byte 0 and so names slot 0 too).
    FillSettingsSlots(config);
    config[0] = 0;
    // Status: a full battery, powered.
    shortStatus[0] = 100;
    shortStatus[1] = 1;
}

MouseFirmware::MouseFirmware()
    : Firmware("mouse", MouseInfo(), MouseCommands(), MouseAreas(MouseInfo())) {
    // The factory functions of its eight buttons, in the order of the
    // mouse's scan (not the order of the picture): left, right, middle,
    // back, forward (type 0x10, the button bit), then DPI up, DPI down and
    // the DPI cycle (type 0x13).
    static constexpr uint8_t kFactoryButtons[kButtonCount][3] = {
        {0x10, 0x01, 0}, {0x10, 0x02, 0}, {0x10, 0x04, 0}, {0x10, 0x08, 0},
        {0x10, 0x10, 0}, {0x13, 0x01, 0}, {0x13, 0x02, 0}, {0x13, 0x03, 0}};
    for (size_t b = 0; b < kButtonCount; ++b) {
        std::copy_n(kFactoryButtons[b], 3, keyTable.begin() + static_cast<long>(3 * b));
    }
    // As the keyboard, the mouse answers a key-table read with the factory
    // functions of its slots, whatever was assigned to them since: that is
    // how the program finds each button again.
    factoryKeyTable = keyTable;
    // Parameter memory: slot 0 in use; its record holds a static white
    // light, a 1000 Hz report rate and five stages of 400 to 3200 DPI.
    static constexpr uint8_t kFactoryRecord[] = {0, 3, 4,  3, 0,  0, 255, 255, 255,
                                                 0, 0, 3,  1, 0,                     //
                                                 1, 0, 3,  0, 3,  0, 255, 0,   0,    // 400
                                                 1, 0, 7,  0, 7,  0, 0,   255, 0,    // 800
                                                 1, 0, 15, 0, 15, 0, 0,   0,   255,  // 1600
                                                 1, 0, 23, 0, 23, 0, 255, 255, 0,    // 2400
                                                 1, 0, 31, 0, 31, 0, 255, 0,   255,  // 3200
                                                 1};
    std::copy(std::begin(kFactoryRecord), std::end(kFactoryRecord), config.begin());
    // Status: 80 % charged, not charging.
    shortStatus[0] = 80;
    shortStatus[1] = 0;
}

MousePadFirmware::MousePadFirmware()
    : Firmware("mousepad", InfoBytes{}, PadCommands(), PadAreas()) {
    // Slot 0 in use: a wave in the colour wheel at full brightness.
    static constexpr uint8_t kFactoryRecord[] = {0, 0, 4, 3, 0, 1, 255, 0, 0};
    std::copy(std::begin(kFactoryRecord), std::end(kFactoryRecord), config.begin());
    // Status: powered, no phone on the charging spot.
    shortStatus[1] = 1;
}

HeadsetFirmware::HeadsetFirmware() : Firmware("headset", InfoBytes{}, PadCommands(), PadAreas()) {
    // Slot 0 in use: a wave in the colour wheel, one level below full
    // brightness (so a record mixed up with the pad's shows).
    static constexpr uint8_t kFactoryRecord[] = {0, 0, 3, 3, 0, 1, 0, 0, 255};
    std::copy(std::begin(kFactoryRecord), std::end(kFactoryRecord), config.begin());
    // Status: the battery three quarters full and charging, on its cable.
    shortStatus[0] = kFactoryLevel;
    shortStatus[1] = kFactoryCharge;
}

const std::vector<uint8_t>& HeadsetDescriptor() {
    static const std::vector<uint8_t> desc = {
        0x05, 0x0C,        // usage page: consumer
        0x09, 0x01,        // usage: consumer control
        0xA1, 0x01,        // collection: application
        0x85, 0x04,        //   report id 4
        0x06, 0x1C, 0xFF,  //   usage page: vendor
        0x09, 0x92,        //   usage
        0x15, 0x00,        //   logical minimum 0
        0x26, 0xFF, 0x00,  //   logical maximum 255
        0x75, 0x08,        //   8 bits
        0x95, 0x3F,        //   63 of them
        0x81, 0x02,        //   input: data, variable, absolute
        0x09, 0x92,        //   usage
        0x91, 0x02,        //   output: data, variable, absolute
        0xC0,              // end collection
    };
    return desc;
}

const std::vector<uint8_t>& BootKeyboardDescriptor() {
    static const std::vector<uint8_t> desc = {
        0x05, 0x01,  // usage page: generic desktop
        0x09, 0x06,  // usage: keyboard
        0xA1, 0x01,  // collection: application
        0x05, 0x07,  //   usage page: keys
        0x19, 0xE0,  //   usage minimum: left control
        0x29, 0xE7,  //   usage maximum: right GUI
        0x15, 0x00,  //   logical minimum 0
        0x25, 0x01,  //   logical maximum 1
        0x75, 0x01,  //   1 bit
        0x95, 0x08,  //   8 of them
        0x81, 0x02,  //   input: the modifiers
        0x95, 0x01,  //   1
        0x75, 0x08,  //   byte
        0x81, 0x01,  //   input: reserved
        0x95, 0x05,  //   5
        0x75, 0x01,  //   bits
        0x05, 0x08,  //   usage page: LEDs
        0x19, 0x01,  //   usage minimum: num lock
        0x29, 0x05,  //   usage maximum: kana
        0x91, 0x02,  //   output: the LEDs
        0x95, 0x01,  //   1
        0x75, 0x03,  //   3 bits
        0x91, 0x01,  //   output: padding
        0x95, 0x06,  //   6
        0x75, 0x08,  //   bytes
        0x15, 0x00,  //   logical minimum 0
        0x25, 0x65,  //   logical maximum 101
        0x05, 0x07,  //   usage page: keys
        0x19, 0x00,  //   usage minimum 0
        0x29, 0x65,  //   usage maximum 101
        0x81, 0x00,  //   input: the keys down
        0xC0,        // end collection
    };
    return desc;
}

const std::vector<uint8_t>& BootMouseDescriptor() {
    static const std::vector<uint8_t> desc = {
        0x05, 0x01,  // usage page: generic desktop
        0x09, 0x02,  // usage: mouse
        0xA1, 0x01,  // collection: application
        0x09, 0x01,  //   usage: pointer
        0xA1, 0x00,  //   collection: physical
        0x05, 0x09,  //     usage page: buttons
        0x19, 0x01,  //     usage minimum 1
        0x29, 0x05,  //     usage maximum 5
        0x15, 0x00,  //     logical minimum 0
        0x25, 0x01,  //     logical maximum 1
        0x95, 0x05,  //     5
        0x75, 0x01,  //     bits
        0x81, 0x02,  //     input: the buttons
        0x95, 0x01,  //     1
        0x75, 0x03,  //     3 bits
        0x81, 0x01,  //     input: padding
        0x05, 0x01,  //     usage page: generic desktop
        0x09, 0x30,  //     usage: x
        0x09, 0x31,  //     usage: y
        0x09, 0x38,  //     usage: wheel
        0x15, 0x81,  //     logical minimum -127
        0x25, 0x7F,  //     logical maximum 127
        0x75, 0x08,  //     8 bits
        0x95, 0x03,  //     3 of them
        0x81, 0x06,  //     input: relative
        0xC0,        //   end collection
        0xC0,        // end collection
    };
    return desc;
}

namespace {

// Interface 1 of the keyboard, mouse and mouse pad carries reports of up to
// 64 bytes (the command reports, report id included).
LinkInterface CommandInterface() {
    return {1, InterfaceOneDescriptor(), devlink::kFrameSize, 0, 0};
}
LinkInterface BootKeyboard() {
    return {0, BootKeyboardDescriptor(), 8, 1, 1};
}
LinkInterface BootMouse() {
    return {0, BootMouseDescriptor(), 4, 1, 2};
}

}  // namespace

const std::vector<LinkDescription>& DescribedLinks() {
    static const std::vector<LinkDescription> links = {
        {kKeyboardNode,
         devlink::kVendorId,
         kKeyboardCablePid,
         Link::Cable,
         1,
         {BootKeyboard(), CommandInterface()}},
        {kKeyboardReceiverNode,
         devlink::kVendorId,
         kKeyboardReceiverPid,
         Link::Receiver,
         1,
         {BootKeyboard(), CommandInterface()}},
        {kMouseNode,
         devlink::kVendorId,
         kMouseCablePid,
         Link::Cable,
         1,
         {BootMouse(), CommandInterface()}},
        {kMouseReceiverNode,
         devlink::kVendorId,
         kMouseReceiverPid,
         Link::Receiver,
         1,
         {BootMouse(), CommandInterface()}},
        {kMousePadNode,
         devlink::kVendorId,
         kMousePadPid,
         Link::Cable,
         1,
         {BootKeyboard(), CommandInterface()}},
    };
    return links;
}

const LinkDescription* DescribeLink(std::string_view node) {
    for (const LinkDescription& l : DescribedLinks()) {
        if (node == l.node) {
            return &l;
        }
    }
    return nullptr;
}

std::string VirtualStateFolder() {
    const char* value = std::getenv("M640_VIRTUAL_STATE");
    return value != nullptr ? value : "";
}

VirtualDeviceSet PlugVirtualDevices(std::string_view list, std::vector<std::string>* unknown) {
    return PlugVirtualDevices(VirtualHidBus::Instance(), list, unknown);
}

VirtualDeviceSet PlugVirtualDevices(VirtualHidBus& bus, std::string_view list,
                                    std::vector<std::string>* unknown) {
    bool kb = false, kb24 = false, ms = false, ms24 = false, pad = false, hs = false;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view name = Trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (name == "all") {
            kb = ms = pad = hs = true;
        } else if (name == "keyboard") {
            kb = true;
        } else if (name == "keyboard24g") {
            kb24 = true;
        } else if (name == "mouse") {
            ms = true;
        } else if (name == "mouse24g") {
            ms24 = true;
        } else if (name == "mousepad") {
            pad = true;
        } else if (name == "headset") {
            hs = true;
        } else if (!name.empty() && unknown != nullptr) {
            unknown->emplace_back(name);
        }
    }
    VirtualDeviceSet set;
    if (kb || kb24) {
        set.keyboard = MakeFirmware<KeyboardFirmware>();
        if (kb) {
            bus.Plug(kKeyboardNode, kKeyboardCablePid, set.keyboard, Link::Cable);
        }
        if (kb24) {
            bus.Plug(kKeyboardReceiverNode, kKeyboardReceiverPid, set.keyboard, Link::Receiver);
        }
    }
    if (ms || ms24) {
        set.mouse = MakeFirmware<MouseFirmware>();
        if (ms) {
            bus.Plug(kMouseNode, kMouseCablePid, set.mouse, Link::Cable);
        }
        if (ms24) {
            bus.Plug(kMouseReceiverNode, kMouseReceiverPid, set.mouse, Link::Receiver);
        }
    }
    if (pad) {
        set.mousePad = MakeFirmware<MousePadFirmware>();
        bus.Plug(kMousePadNode, kMousePadPid, set.mousePad, Link::Cable);
    }
    if (hs) {
        set.headset = MakeFirmware<HeadsetFirmware>();
        bus.Plug(kHeadsetNode, kHeadsetPid, set.headset, Link::Cable, HeadsetInterface());
    }
    return set;
}

VirtualDeviceSet PlugVirtualDevicesFromEnvironment() {
    const char* value = std::getenv("M640_VIRTUAL_DEVICES");
    if (value == nullptr || value[0] == '\0') {
        return {};
    }
    std::vector<std::string> unknown;
    VirtualDeviceSet set = PlugVirtualDevices(value, &unknown);
    // Like real ones, the virtual keyboard and mouse send key and media-key
    // reports besides the command replies: a keystroke a second unless
    // M640_VIRTUAL_TRAFFIC gives another count of reports per second.
    int perSecond = 2;
    if (const char* traffic = std::getenv("M640_VIRTUAL_TRAFFIC"); traffic != nullptr) {
        perSecond = std::atoi(traffic);
    }
    for (const char* node :
         {kKeyboardNode, kKeyboardReceiverNode, kMouseNode, kMouseReceiverNode}) {
        VirtualHidBus::Instance().SetBackgroundTraffic(node, perSecond);
    }
    // Devices this user may not open, to try what a missing udev rule does.
    if (const char* denied = std::getenv("M640_VIRTUAL_NO_ACCESS"); denied != nullptr) {
        std::string_view names = denied;
        while (!names.empty()) {
            const size_t comma = names.find(',');
            const std::string_view name = Trim(names.substr(0, comma));
            names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
            if (!name.empty()) {
                VirtualHidBus::Instance().SetAccessDenied(std::string(name), true);
            }
        }
    }
    for (const auto& name : unknown) {
        std::fprintf(stderr,
                     "M640_VIRTUAL_DEVICES: unknown device \"%s\" (known: keyboard, keyboard24g, "
                     "mouse, mouse24g, mousepad, headset, all)\n",
                     name.c_str());
    }
    return set;
}

namespace {

struct VirtualLink {
    const char* node;
    uint16_t productId;
    Link link;
};

constexpr VirtualLink kVirtualLinks[] = {
    {kKeyboardNode, kKeyboardCablePid, Link::Cable},
    {kKeyboardReceiverNode, kKeyboardReceiverPid, Link::Receiver},
    {kMouseNode, kMouseCablePid, Link::Cable},
    {kMouseReceiverNode, kMouseReceiverPid, Link::Receiver},
    {kMousePadNode, kMousePadPid, Link::Cable},
    {kHeadsetNode, kHeadsetPid, Link::Cable},
};

template <class Model>
std::shared_ptr<Firmware> Owner(std::shared_ptr<Model>& firmware, bool make) {
    if (!firmware && make) {
        firmware = MakeFirmware<Model>();
    }
    return firmware;
}

// The firmware a link belongs to in `devices` (null while not made), made
// there when `make` is set.
std::shared_ptr<Firmware> OwnerOf(std::string_view node, VirtualDeviceSet& devices, bool make) {
    if (node == kKeyboardNode || node == kKeyboardReceiverNode) {
        return Owner(devices.keyboard, make);
    }
    if (node == kMouseNode || node == kMouseReceiverNode) {
        return Owner(devices.mouse, make);
    }
    if (node == kHeadsetNode) {
        return Owner(devices.headset, make);
    }
    return Owner(devices.mousePad, make);
}

// Whether another link of the device `firmware` belongs to is plugged in.
bool AnyLinkPlugged(const std::vector<std::string>& plugged, VirtualDeviceSet& devices,
                    const Firmware& firmware) {
    for (const VirtualLink& l : kVirtualLinks) {
        if (OwnerOf(l.node, devices, false).get() == &firmware &&
            std::find(plugged.begin(), plugged.end(), std::string(kVirtualPrefix) + l.node) !=
                plugged.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<Firmware> FirmwareOfLink(std::string_view node, VirtualDeviceSet& devices) {
    for (const VirtualLink& l : kVirtualLinks) {
        if (node == l.node) {
            return OwnerOf(node, devices, true);
        }
    }
    return nullptr;
}

std::vector<std::string> VirtualLinksOf(std::string_view name, VirtualChange change) {
    std::vector<std::string> links;
    for (const VirtualLink& l : kVirtualLinks) {
        const bool inAll = change == VirtualChange::kUnplug || l.link == Link::Cable;
        if (name == l.node || (name == "all" && inAll)) {
            links.emplace_back(l.node);
        }
    }
    return links;
}

bool ChangeVirtualDevices(VirtualHidBus& bus, VirtualDeviceSet& devices, VirtualChange change,
                          std::string_view name) {
    const std::vector<std::string> links = VirtualLinksOf(name, change);
    if (links.empty()) {
        return false;
    }
    const std::vector<std::string> plugged = bus.Nodes();
    for (const VirtualLink& l : kVirtualLinks) {
        if (std::find(links.begin(), links.end(), l.node) == links.end()) {
            continue;
        }
        const bool isPlugged = std::find(plugged.begin(), plugged.end(),
                                         std::string(kVirtualPrefix) + l.node) != plugged.end();
        if (change == VirtualChange::kPlug && !isPlugged) {
            auto firmware = OwnerOf(l.node, devices, true);
            // Plugged back in with no other link up: the device was off
            // (out of any session), and another program may have changed
            // its state files meanwhile.
            if (!AnyLinkPlugged(bus.Nodes(), devices, *firmware)) {
                firmware->PowerOn();
            }
            bus.Plug(l.node, l.productId, firmware, l.link, InterfaceOf(l.node));
        } else if (change == VirtualChange::kUnplug && isPlugged) {
            bus.Unplug(l.node);
        }
    }
    return true;
}

std::optional<platform::Reply> AnswerVirtualDeviceMessage(const platform::Message& message,
                                                          VirtualHidBus& bus,
                                                          VirtualDeviceSet& devices) {
    if (message.name != platform::kVirtualDeviceMessage) {
        return std::nullopt;
    }
    const auto text = [](uint32_t done, const std::string& line) {
        return platform::Reply{done, std::vector<uint8_t>(line.begin(), line.end())};
    };
    if (message.wParam != 0 && message.wParam != 1) {
        return text(0, "wParam must be 1 (plug) or 0 (unplug)");
    }
    // Only ever compared with the known names, never used as a path.
    const std::string name(message.data.begin(), message.data.end());
    const auto change = message.wParam == 1 ? VirtualChange::kPlug : VirtualChange::kUnplug;
    if (!ChangeVirtualDevices(bus, devices, change, name)) {
        return text(0,
                    "unknown virtual device (known: keyboard, keyboard24g, mouse, mouse24g, "
                    "mousepad, headset, all)");
    }
    return text(1, change == VirtualChange::kPlug ? "plugged in" : "unplugged");
}

}  // namespace m640::sim
