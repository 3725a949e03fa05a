// Firmware models of the keyboard, mouse, mouse pad and headset, and the
// set-up of virtual devices from M640_VIRTUAL_DEVICES.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/headset/headset_identity.h"
#include "firmware.h"
#include "platform/message_socket.h"

namespace m640::sim {

class VirtualHidBus;

inline constexpr uint16_t kKeyboardCablePid = 0x511B;
inline constexpr uint16_t kKeyboardReceiverPid = 0x511C;
inline constexpr uint16_t kMouseCablePid = 0x221C;
inline constexpr uint16_t kMouseReceiverPid = 0x221D;
inline constexpr uint16_t kMousePadPid = 0x1004;
// The headset has no built-in identity: the virtual one enumerates with a
// test identity, which the program takes when it plugs the virtual headset
// (devices::headset::ApplyHeadsetIdentity).
inline constexpr uint16_t kHeadsetVid = devices::headset::kVirtualHeadsetVendorId;
inline constexpr uint16_t kHeadsetPid = devices::headset::kVirtualHeadsetProductId;
// Its commands come through interface 3, a single collection.
inline constexpr int kHeadsetInterface = 3;

class KeyboardFirmware : public Firmware {
  public:
    // `keyCount` key positions: the key table, the LED index table and the
    // live colour frame follow from it.
    explicit KeyboardFirmware(uint8_t keyCount = kKeyCount);
    static constexpr uint8_t kKeyCount = 104;
    static constexpr uint8_t kMacroUnits = 32;  // macro memory in units of 128 bytes
    static constexpr uint8_t kDisplayWidth = 240;
    static constexpr uint8_t kDisplayHeight = 135;
    static constexpr uint8_t kMaxFrames = 60;
    // Settings blocks of 64 bytes, one per onboard profile slot; the
    // profile-switch event names the slot in 4 bits.
    static constexpr size_t kSettingsSlots = 16;
    static constexpr size_t kSettingsSlotSize = 64;
};

class MouseFirmware : public Firmware {
  public:
    MouseFirmware();
    static constexpr uint8_t kButtonCount = 8;
    static constexpr uint8_t kMacroUnits = 16;
    static constexpr uint16_t kModelCode = 0x3325;  // the two-segment DPI scale
    static constexpr uint8_t kDpiStep = 100;
    static constexpr uint16_t kDpiMaxStep = 128;
    static constexpr uint16_t kDpiBase = 100;
    // Mode records of 128 bytes, one per onboard profile slot; the
    // profile-switch event names the slot in 4 bits.
    static constexpr size_t kModeSlots = 16;
    static constexpr size_t kModeSlotSize = 128;
};

class MousePadFirmware : public Firmware {
  public:
    MousePadFirmware();
};

// The headset keeps its lighting as the pad does: 64-byte records in its
// parameter memory, slot n at n x 64, byte 0 the slot in use. Its status
// block gives its battery level and charge state.
class HeadsetFirmware : public Firmware {
  public:
    HeadsetFirmware();
    static constexpr size_t kSlotSize = 64;
    static constexpr uint8_t kFactoryLevel = 76;  // % charged
    static constexpr uint8_t kFactoryCharge = 1;  // charging
};

// Report descriptor of the headset's interface 3: one application
// collection, consumer page 0x0C usage 0x01, carrying the command reports
// (report id 4, 63 bytes each way).
const std::vector<uint8_t>& HeadsetDescriptor();

// One USB interface of a link, as the real device has it: the report
// descriptor, the longest report it carries either way (report id
// included) and the interface's subclass and protocol (1, 1 for a boot
// keyboard, 1, 2 for a boot mouse, 0, 0 otherwise).
struct LinkInterface {
    int number = 0;
    std::vector<uint8_t> descriptor;
    size_t reportLength = 0;
    uint8_t subclass = 0;
    uint8_t protocol = 0;
};

// A link of a virtual device, with every HID interface of the real device in
// interface order. The firmware answers on `commandInterface`; interface 0
// of the keyboard, mouse and mouse pad is the boot keyboard or mouse that
// the desktop's input layer binds, with unnumbered reports.
struct LinkDescription {
    const char* node = "";
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    Link link = Link::Cable;
    int commandInterface = 1;
    std::vector<LinkInterface> interfaces;
};

// The links of the keyboard, mouse and mouse pad on cable and receiver (not
// the headset, whose other interfaces are sound), by node name; null for
// another name.
const LinkDescription* DescribeLink(std::string_view node);
// Every link DescribeLink knows, in a fixed order.
const std::vector<LinkDescription>& DescribedLinks();

// Report descriptors of the boot interfaces (interface 0): an 8-byte
// keyboard report with a 1-byte LED report back, a 4-byte mouse report
// (buttons, x, y, wheel).
const std::vector<uint8_t>& BootKeyboardDescriptor();
const std::vector<uint8_t>& BootMouseDescriptor();

// The virtual devices plugged in by one call of PlugVirtualDevices.
struct VirtualDeviceSet {
    std::shared_ptr<KeyboardFirmware> keyboard;
    std::shared_ptr<MouseFirmware> mouse;
    std::shared_ptr<MousePadFirmware> mousePad;
    std::shared_ptr<HeadsetFirmware> headset;
};

// Plugs in the devices named by a comma list of "keyboard", "keyboard24g",
// "mouse", "mouse24g", "mousepad", "headset" or "all" (keyboard, mouse and
// mouse pad on cable, and the headset). Both links of one device share one
// firmware. Unknown names are returned in `unknown`.
VirtualDeviceSet PlugVirtualDevices(std::string_view list, std::vector<std::string>* unknown);
// The same on a bus of the caller's (a test's own).
VirtualDeviceSet PlugVirtualDevices(VirtualHidBus& bus, std::string_view list,
                                    std::vector<std::string>* unknown);

// The folder of M640_VIRTUAL_STATE, empty when unset: every virtual device
// made while it is set keeps its memory areas there (Firmware::KeepStateIn).
std::string VirtualStateFolder();

// Reads M640_VIRTUAL_DEVICES and plugs the devices it names (nothing when the
// variable is unset or empty). Unknown names are reported on standard error.
VirtualDeviceSet PlugVirtualDevicesFromEnvironment();

// Plugging and unplugging while the program runs (`m640ctl virtual`). A
// device keeps its one firmware across its links and across unplugging, as a
// real one keeps its memory, so a mouse moved from its cable to its receiver
// comes back with the same settings.
enum class VirtualChange { kPlug, kUnplug };
// The links `name` stands for: one link by its node name, or "all". To plug,
// "all" is the keyboard, mouse and mouse pad on their cables, and the headset
// (a device on its cable and its receiver at once is nothing a user does); to
// unplug, it is every link, receivers included. Empty for any other name.
std::vector<std::string> VirtualLinksOf(std::string_view name, VirtualChange change);
// Plugs or unplugs the links `name` stands for on `bus`, taking each
// device's firmware from `devices` (made there when missing). A link already
// in the state asked for is left alone. False for an unknown name.
bool ChangeVirtualDevices(VirtualHidBus& bus, VirtualDeviceSet& devices, VirtualChange change,
                          std::string_view name);

// The firmware of the device a link belongs to (its node name), made in
// `devices` when it is not there yet, keeping its state where
// M640_VIRTUAL_STATE says; null for an unknown name. Both links of a device
// share it.
std::shared_ptr<Firmware> FirmwareOfLink(std::string_view node, VirtualDeviceSet& devices);

// The running program's side of kVirtualDeviceMessage: wParam 1 plugs, 0
// unplugs the links named by the data bytes. The reply's identifier is 1
// when it was done, 0 when the request was refused, its data a line saying
// why. Not for other messages (nothing).
std::optional<platform::Reply> AnswerVirtualDeviceMessage(const platform::Message& message,
                                                          VirtualHidBus& bus,
                                                          VirtualDeviceSet& devices);

// Node names of the links.
inline constexpr const char* kKeyboardNode = "keyboard";
inline constexpr const char* kKeyboardReceiverNode = "keyboard24g";
inline constexpr const char* kMouseNode = "mouse";
inline constexpr const char* kMouseReceiverNode = "mouse24g";
inline constexpr const char* kMousePadNode = "mousepad";
inline constexpr const char* kHeadsetNode = "headset";

}  // namespace m640::sim
