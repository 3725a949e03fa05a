// m640ctl: lists the devices, shows command frames, and reads and writes a
// device's information block and configuration memory from the command line.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "access_check.h"
#include "apply_cmd.h"
#include "descriptor_cmd.h"
#include "devices.h"
#include "devices/headset/headset_identity.h"
#include "devices/mouse/mouse_blocks.h"
#include "devlink/device_identity.h"
#include "devlink/device_scan.h"
#include "devlink/frame.h"
#include "devlink/hid_transport.h"
#include "devlink/info_block.h"
#include "display_cmd.h"
#include "headset_cmd.h"
#include "macro_cmd.h"
#include "platform/app_paths.h"
#include "platform/debug_log.h"
#include "platform/message_socket.h"
#include "platform/screen_capture.h"
#include "profiles/json_file.h"
#include "shoot/shoot_preset.h"
#include "spectrum_cmd.h"

using namespace m640::devlink;

namespace {

// Exit codes shared by the commands here. kExitDevice covers more than device errors: it is also
// returned when the running program does not answer or a fire preset file does not load.
// kExitUsage means the arguments were refused before a device was opened or a message sent.
constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;
constexpr int kExitUsage = 2;

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong, so a usage error never mixes help text into output that is being piped.
void Usage(FILE* out) {
    std::fputs(
        "usage: m640ctl [--debug] COMMAND [ARGS]\n"
        "\n"
        "  frame CMD LEN OFFSET [BYTE...]   print the 64-byte request as 128 hex digits\n"
        "  list                             scan once and print the claimed device slots\n"
        "  info DEVICE                      read the 37-byte information block (hex, then\n"
        "                                   the fields the device kind interprets)\n"
        "  read DEVICE OFFSET LENGTH        read configuration memory\n"
        "  write DEVICE OFFSET BYTE...      write configuration memory\n"
        "  send NAME WPARAM LPARAM          send a message to the running program\n"
        "  virtual plug|unplug DEVICE       plug or unplug a virtual device of the running\n"
        "                                   program (keyboard, keyboard24g, mouse, mouse24g,\n"
        "                                   mousepad, headset; all: the four on their cables\n"
        "                                   to plug, every link to unplug)\n"
        "  descriptor FILE|/dev/hidrawN     print the top-level collections of a report "
        "descriptor\n"
        "  macro VERB ...                   a device folder's macros (m640ctl macro for the "
        "verbs)\n"
        "  apply keyboard PROFILE.Json [--macros FOLDER]\n"
        "  apply mouse PROFILE.Json [--macros FOLDER] [--screen WxH]\n"
        "  apply mousepad PROFILE.Json\n"
        "                                   write a profile to the device as the program does\n"
        "                                   when it is selected (macros from FOLDER, else from\n"
        "                                   the profile's folder; the mouse's screen size from\n"
        "                                   --screen, else from the X server)\n"
        "  display keyboard FILE... [--interval MS] [--yes]\n"
        "                                   send pictures (a frame each) or a video to the\n"
        "                                   keyboard's display as the program does; several\n"
        "                                   frames play as an animation, MS apart (60 to\n"
        "                                   65535); more than 50 frames need --yes\n"
        "  shoot show FOLDER N              the 30 shots of fire preset N (0-3) of a mouse\n"
        "                                   folder: SHOT X Y DELAY (pixels right and down)\n"
        "  shoot write mouse FOLDER         write the folder's four fire presets to the mouse\n"
        "                                   as Save to mouse does\n"
        "  headset status|eq|band|mic|monitor|voice|surround ...\n"
        "                                   the headset's sound through its audio library,\n"
        "                                   as the headset page sets it (m640ctl headset for\n"
        "                                   the verbs)\n"
        "  spectrum FILE.wav [--offset N]   the 500 magnitudes of the spectrum of the 1024\n"
        "                                   values from value N of a 16-bit PCM WAV file\n"
        "\n"
        "DEVICE is keyboard, mouse, mousepad or headset. Numbers are decimal or\n"
        "0x-hexadecimal.\n"
        "NAME is InstanceMessage, AnnounceMessage, LightingControlMessage,\n"
        "DeviceListRequestMessage, ForwardMessage, Game_Start, Game_End, Game_Kill,\n"
        "Game_Death, or a registered message name.\n"
        "--debug dumps every command and reply frame to standard error.\n"
        "M640_VIRTUAL_DEVICES=all (or a comma list of keyboard, keyboard24g, mouse,\n"
        "mouse24g, mousepad, headset) adds virtual devices; M640_VIRTUAL_STATE=DIR keeps\n"
        "their memory in DIR/<device>/<area>.bin from one run to the next.\n"
        "A headset is looked for when the virtual one is plugged in, or when\n"
        "~/.config/M640-ARC-ONE/headset.conf names its ids (vendor=0x1234, product=0x5678).\n",
        out);
}

// A whole unsigned number in decimal or 0x-hexadecimal, at most `max`.
std::optional<uint32_t> ParseNumber(const char* text, uint32_t max) {
    // strtoull would skip a leading blank and accept a sign, negating in unsigned arithmetic:
    // "-18446744073709551615" would come back as 1 with no error. The first character is therefore
    // tested before it is called.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+' || *text == ' ') {
        return std::nullopt;
    }
    // The base is chosen here rather than left to strtoull's base 0, which would read a leading
    // zero as octal: "010" is ten here, not eight.
    int base = 10;
    const char* digits = text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text + 2;
        // A bare "0x" has no digits left. strtoull would return 0 with `end` at the terminator,
        // which the checks below would take for a valid zero.
        if (*digits == '\0') {
            return std::nullopt;
        }
    }
    // strtoull sets errno on overflow but does not clear it on success, so a value left over from
    // an earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits, &end, base);
    // `end` stops at the first character that is no digit of the base, so "12k" fails on the k and
    // "abc" fails at its start. Callers pass the limit of their field as `max`, for example 0xFF
    // for a byte.
    if (errno != 0 || *end != '\0' || v > max) {
        return std::nullopt;
    }
    // The cast loses nothing, since v is at most `max`, itself a 32-bit value.
    return static_cast<uint32_t>(v);
}

// Parses argv[first] up to the last argument as bytes and appends them to `out`. With no arguments
// left it succeeds and adds nothing. On a bad one it prints the message itself and returns false,
// with the bytes before it already in `out`, so callers must drop the vector.
bool ParseBytes(int argc, char** argv, int first, std::vector<uint8_t>& out) {
    for (int i = first; i < argc; ++i) {
        const auto b = ParseNumber(argv[i], 0xFF);
        if (!b) {
            std::fprintf(stderr, "m640ctl: \"%s\" is not a byte (0-255 or 0x00-0xff)\n", argv[i]);
            return false;
        }
        out.push_back(static_cast<uint8_t>(*b));
    }
    return true;
}

// Two lower-case digits a byte, 16 bytes to a row. The text has no trailing newline and is empty
// for n = 0; callers add the final newline.
std::string Hex(const uint8_t* data, size_t n) {
    std::string s;
    // Room for two digits and the terminator; "%02x" of a uint8_t never needs more.
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        if (i > 0) {
            // The separator goes before a byte, not after it, so none is left at the end: byte 15
            // is preceded by a blank, byte 16 by a newline.
            s.push_back(i % 16 == 0 ? '\n' : ' ');
        }
        s += buf;
    }
    return s;
}

// Builds a request and prints it without opening a device, which makes it a way to inspect the
// framing. LEN and the data bytes are separate inputs: each is held to kFrameMaxData, but LEN is
// not compared with the number of bytes given.
int CmdFrame(int argc, char** argv) {
    if (argc < 5) {
        Usage(stderr);
        return kExitUsage;
    }
    const auto cmd = ParseNumber(argv[2], 0xFF);
    const auto len = ParseNumber(argv[3], kFrameMaxData);
    if (!cmd || !len) {
        std::fprintf(stderr, "m640ctl: CMD must be a byte and LEN at most %zu\n", kFrameMaxData);
        return kExitUsage;
    }
    // The command decides the width of the offset, so CMD has to be parsed before OFFSET. For
    // kCmdWriteFrames 0x12345 is accepted; for other commands it is refused, as it exceeds 0xFFFF.
    // The same flag goes to BuildRequest, so the check and the frame layout must stay in step.
    const bool offset24 = *cmd == kCmdWriteFrames;
    const auto offset = ParseNumber(argv[4], offset24 ? 0xFFFFFF : 0xFFFF);
    if (!offset) {
        std::fprintf(stderr, "m640ctl: OFFSET must fit in %d bits\n", offset24 ? 24 : 16);
        return kExitUsage;
    }
    std::vector<uint8_t> data;
    if (!ParseBytes(argc, argv, 5, data)) {
        return kExitUsage;
    }
    if (data.size() > kFrameMaxData) {
        std::fprintf(stderr, "m640ctl: at most %zu data bytes fit in a frame\n", kFrameMaxData);
        return kExitUsage;
    }
    const Frame f = BuildRequest(static_cast<uint8_t>(*cmd), static_cast<uint8_t>(*len), *offset,
                                 data.data(), data.size(), offset24);
    std::printf("%s\n", FrameToHex(f.data()).c_str());
    return kExitOk;
}

// DeviceScanThread needs a listener, but a single pass has nobody to notify: the commands read the
// result from the slot list afterwards.
class QuietListener : public IDeviceScanListener {
  public:
    void OnDeviceArrival(size_t) override {}
    void OnDeviceRemoval(size_t) override {}
    void OnFirstPass() override {}
};

// Fills `slots` by calling RunPass directly, once. False means the listing itself failed; finding
// no devices is still true, and callers learn that from the snapshot.
bool ScanOnce(DeviceSlotList& slots) {
    // Declared before `scan`, so it is destroyed after it and the reference the scan was given
    // stays valid throughout.
    QuietListener listener;
    DeviceScanThread scan(slots, listener);
    if (!scan.RunPass()) {
        std::fprintf(stderr, "m640ctl: the HID devices could not be listed\n");
        return false;
    }
    return true;
}

// Shared by the list hint, a failed open and a command refused with a permission error, so the
// advice is the same wherever access is denied. It goes to stderr and leaves stdout to the
// command's results.
void PrintAccessHint() {
    std::fputs(
        "Install the device access rule once, then unplug and replug the devices:\n"
        "  sudo install -m 0644 data/udev/70-m640-arc-one.rules /etc/udev/rules.d/\n"
        "  sudo udevadm control --reload-rules\n"
        "  sudo udevadm trigger --subsystem-match=hidraw\n",
        stderr);
}

// Nodes of our vendor that are present but may not be opened for commands:
// the udev rule is not installed. The scan claims them all the same.
void HintAtDeniedInterfaces() {
    const int denied = CountNodesWithoutAccess(HidBus::Instance());
    if (denied > 0) {
        std::fprintf(stderr, "m640ctl: %d device interface(s) could not be opened: no access.\n",
                     denied);
        PrintAccessHint();
    }
}

// Finding no devices is not an error: the command prints nothing to stdout and returns 0. It
// returns 1 only when the scan fails.
int CmdList() {
    DeviceSlotList slots;
    if (!ScanOnce(slots)) {
        return kExitDevice;
    }
    const auto all = slots.Snapshot();
    HintAtDeniedInterfaces();
    for (size_t i = 0; i < all.size(); ++i) {
        const DeviceIdentity& s = all[i];
        // The slot list can have unused entries. They are skipped but still counted, so the
        // printed number is the real slot index and the numbers may have gaps.
        if (s.active == 0) {
            continue;
        }
        std::printf("slot %zu %04x:%04x type %u role %u %s\n", i, s.vendorId, s.productId,
                    s.deviceType, s.channelRole, s.path.c_str());
    }
    return kExitOk;
}

// Opens the command link of a device: the cable link when present, else the
// receiver link, with the packet size the program uses on that link.
bool OpenDevice(const char* name, CHidTransport& transport) {
    // Zero stands for a link the device does not have. The mousepad and the headset leave
    // `receiver` at zero and are looked for on the cable only.
    uint16_t cable = 0;
    uint16_t receiver = 0;
    if (std::strcmp(name, "keyboard") == 0) {
        cable = DEVTYPE_KEYBOARD;
        receiver = DEVTYPE_KEYBOARD_24G;
    } else if (std::strcmp(name, "mouse") == 0) {
        cable = DEVTYPE_MOUSE;
        receiver = DEVTYPE_MOUSE_24G;
    } else if (std::strcmp(name, "mousepad") == 0) {
        cable = DEVTYPE_MOUSEPAD;
    } else if (std::strcmp(name, "headset") == 0) {
        cable = DEVTYPE_HEADSET;
    } else {
        std::fprintf(stderr,
                     "m640ctl: unknown device \"%s\" (keyboard, mouse, mousepad or headset)\n",
                     name);
        return false;
    }
    DeviceSlotList slots;
    if (!ScanOnce(slots)) {
        return false;
    }
    const auto all = slots.Snapshot();
    // The link type is the outer loop so that preference beats slot order: with a mouse's receiver
    // in slot 0 and its cable in slot 3, the cable in slot 3 is opened.
    for (uint16_t type : {cable, receiver}) {
        for (const auto& s : all) {
            // The test for type 0 keeps a missing receiver link from matching a slot whose
            // deviceType is 0. Only the command role will do, as a device may also show up with
            // slots in other roles.
            if (type == 0 || s.active == 0 || s.deviceType != type ||
                s.channelRole != kRoleCommand) {
                continue;
            }
            const LinkResult opened = transport.OpenLink(LinkTargetFor(s));
            // The first match settles the outcome. If it cannot be opened the function fails at
            // once and does not fall back to the receiver link, so the user sees the reason
            // instead of a silent change of link.
            if (!opened.Ok()) {
                std::fprintf(stderr, "m640ctl: cannot open %s: %s\n", s.path.c_str(),
                             opened.NoAccess() ? "no access" : std::strerror(opened.error));
                if (opened.NoAccess()) {
                    PrintAccessHint();
                }
                return false;
            }
            return true;
        }
    }
    std::fprintf(stderr, "m640ctl: no %s found\n", name);
    return false;
}

// Prints why a command failed and always returns kExitDevice, so callers can return its result
// directly. A link may open and still refuse a command, hence the separate test for the two
// permission errors.
int Report(const char* what, const CmdResult& result) {
    std::fprintf(stderr, "m640ctl: %s failed: %s (%d)\n", what, result.Text().c_str(),
                 static_cast<int>(result.Code()));
    if (result.Error() == EACCES || result.Error() == EPERM) {
        PrintAccessHint();
    }
    return kExitDevice;
}

// Runs `body` between CmdBegin and CmdEnd; CmdEnd is sent even after a failure.
template <typename Body>
int InSession(CHidTransport& t, const char* what, Body body) {
    const CmdResult begin = t.CmdBegin();
    // When CmdBegin fails there is no session: the body does not run and CmdEnd is not sent.
    if (!begin.Ok()) {
        return Report("begin", begin);
    }
    // The body must return its CmdResult rather than leave by an exception, because nothing but
    // the next line closes the session.
    const CmdResult result = body();
    const CmdResult end = t.CmdEnd();
    // The body's failure is reported ahead of one from CmdEnd, since it came first and may be the
    // cause. If both fail, only the body's is printed.
    if (!result.Ok()) {
        return Report(what, result);
    }
    if (!end.Ok()) {
        return Report("end", end);
    }
    return kExitOk;
}

int CmdInfo(int argc, char** argv) {
    if (argc != 3) {
        Usage(stderr);
        return kExitUsage;
    }
    CHidTransport t;
    if (!OpenDevice(argv[2], t)) {
        return kExitDevice;
    }
    InfoBytes info{};
    const int rc =
        InSession(t, "reading the information block", [&] { return t.CmdReadInfo(info); });
    // Nothing is printed to stdout unless the whole session succeeded, CmdEnd included, so a
    // partly filled block is never shown as a result.
    if (rc != kExitOk) {
        return rc;
    }
    std::printf("%s\n", Hex(info.data(), info.size()).c_str());
    const InfoKind kind = std::strcmp(argv[2], "keyboard") == 0 ? InfoKind::Keyboard
                          : std::strcmp(argv[2], "mouse") == 0  ? InfoKind::Mouse
                                                                : InfoKind::MousePad;
    // The names and values depend on the kind: the same bytes are interpreted differently for each
    // device, while the hex above shows them raw.
    for (const auto& [name, value] : NamedInfoFields(info, kind)) {
        std::printf("%s=%u\n", name.c_str(), value);
    }
    return rc;
}

int CmdRead(int argc, char** argv) {
    if (argc != 5) {
        Usage(stderr);
        return kExitUsage;
    }
    const auto offset = ParseNumber(argv[3], 0xFFFF);
    const auto length = ParseNumber(argv[4], 0x10000);
    // Each number has its own limit and the sum is checked as well: 0xFFF0 with 0x10 ends exactly
    // at 0x10000 and passes, with 0x11 it is refused. The largest sum, 0x1FFFF, fits in 32 bits,
    // so the addition cannot wrap. LENGTH may be 0x10000 only from offset 0.
    if (!offset || !length || *offset + *length > 0x10000) {
        std::fprintf(stderr, "m640ctl: OFFSET and LENGTH must stay within 64 KiB\n");
        return kExitUsage;
    }
    CHidTransport t;
    if (!OpenDevice(argv[2], t)) {
        return kExitDevice;
    }
    std::vector<uint8_t> data(*length);
    // InSession runs the lambda before it returns, so capturing the locals by reference is sound.
    // The offset was limited to 0xFFFF above, so the cast keeps its value.
    const int rc = InSession(t, "reading", [&] {
        return t.CmdReadData(data.data(), data.size(), static_cast<uint16_t>(*offset));
    });
    if (rc == kExitOk) {
        std::printf("%s\n", Hex(data.data(), data.size()).c_str());
    }
    return rc;
}

int CmdWrite(int argc, char** argv) {
    if (argc < 5) {
        Usage(stderr);
        return kExitUsage;
    }
    const auto offset = ParseNumber(argv[3], 0xFFFF);
    std::vector<uint8_t> data;
    // The order of the tests matters: *offset may be read only once it is known to hold a value,
    // and data.size() counts the bytes only after ParseBytes has filled the vector.
    if (!offset || !ParseBytes(argc, argv, 4, data) || *offset + data.size() > 0x10000) {
        std::fprintf(stderr, "m640ctl: OFFSET and the bytes must stay within 64 KiB\n");
        return kExitUsage;
    }
    CHidTransport t;
    if (!OpenDevice(argv[2], t)) {
        return kExitDevice;
    }
    // Everything has been parsed by now, so a mistyped byte ends the command before the device is
    // opened, not halfway through a write.
    return InSession(t, "writing", [&] {
        return t.CmdWriteData(data.data(), data.size(), static_cast<uint16_t>(*offset));
    });
}

// A signed 64-bit number in decimal or 0x-hexadecimal.
std::optional<int64_t> ParseSigned(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    // ParseNumber refuses signs, so one minus is taken off here and put back on the result:
    // "-0x10" gives -16. A second minus, as in "--5", reaches ParseNumber and is refused. The
    // magnitude may be at most 0x7FFFFFFF.
    const bool negative = text[0] == '-';
    const auto magnitude = ParseNumber(negative ? text + 1 : text, 0x7FFFFFFF);
    if (!magnitude) {
        return std::nullopt;
    }
    return negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
}

int CmdSend(int argc, char** argv) {
    if (argc != 5) {
        Usage(stderr);
        return kExitUsage;
    }
    const auto name = m640::platform::RegisteredMessageName(argv[2]);
    const auto wParam = ParseSigned(argv[3]);
    const auto lParam = ParseSigned(argv[4]);
    if (!name) {
        std::fprintf(stderr, "m640ctl: unknown message \"%s\"\n", argv[2]);
        return kExitUsage;
    }
    if (!wParam || !lParam) {
        std::fprintf(stderr, "m640ctl: WPARAM and LPARAM must be numbers\n");
        return kExitUsage;
    }
    m640::platform::Message message{*name, *wParam, *lParam, {}};
    // Only the device list request asks for an answer. For other messages a null reply pointer is
    // passed, and the command succeeds silently once the send has.
    const bool wantsReply = *name == m640::platform::kDeviceListRequestMessage;
    m640::platform::Reply reply;
    if (!m640::platform::SendMessageToInstance(message, {}, wantsReply ? &reply : nullptr)) {
        std::fprintf(stderr, "m640ctl: the program is not running (or did not answer)\n");
        return kExitDevice;
    }
    if (wantsReply) {
        std::printf("reply %u\n%s\n", reply.identifier,
                    Hex(reply.data.data(), reply.data.size()).c_str());
    }
    return kExitOk;
}

// Acts on the virtual devices of the running program by sending it a message; it opens no device
// itself. The name is checked here first, so a typing error is reported even when the program is
// not running.
int CmdVirtual(int argc, char** argv) {
    if (argc != 4) {
        Usage(stderr);
        return kExitUsage;
    }
    const std::string verb = argv[2];
    if (verb != "plug" && verb != "unplug") {
        std::fprintf(stderr, "m640ctl: virtual takes plug or unplug, not \"%s\"\n", argv[2]);
        return kExitUsage;
    }
    const auto change =
        verb == "plug" ? m640::sim::VirtualChange::kPlug : m640::sim::VirtualChange::kUnplug;
    const std::string name = argv[3];
    // The lookup takes the direction too, because "all" covers different links for plug and for
    // unplug.
    if (m640::sim::VirtualLinksOf(name, change).empty()) {
        std::fprintf(stderr,
                     "m640ctl: unknown virtual device \"%s\" (known: keyboard, keyboard24g, "
                     "mouse, mouse24g, mousepad, headset, all)\n",
                     argv[3]);
        return kExitUsage;
    }
    // The first number carries the direction, 1 for plug and 0 for unplug; the device name travels
    // as the message's data bytes, without a terminator.
    m640::platform::Message message{std::string(m640::platform::kVirtualDeviceMessage),
                                    change == m640::sim::VirtualChange::kPlug ? 1 : 0,
                                    0,
                                    {name.begin(), name.end()}};
    m640::platform::Reply reply;
    if (!m640::platform::SendMessageToInstance(message, {}, &reply)) {
        std::fprintf(stderr, "m640ctl: the program is not running (or did not answer)\n");
        return kExitDevice;
    }
    const std::string said(reply.data.begin(), reply.data.end());
    // Two failures are told apart: no reply at all above, and here a reply other than 1, which is
    // a refusal. In both cases the reply's data is text for the user, so a refusal shows the
    // program's own reason.
    if (reply.identifier != 1) {
        std::fprintf(stderr, "m640ctl: the program refused: %s\n", said.c_str());
        return kExitDevice;
    }
    std::printf("%s: %s\n", name.c_str(), said.c_str());
    return kExitOk;
}

// "WxH": a screen of W by H pixels, each a decimal number of 1 to 65535.
std::optional<std::pair<uint16_t, uint16_t>> ParseScreenSize(std::string_view text) {
    // Splits at the first lower-case x: "1920x1080" gives 1920 and 1080. In "10x5x2" the height
    // part is "5x2", which fails because the parse stops before its end.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    auto side = [](std::string_view digits) -> std::optional<uint16_t> {
        unsigned value = 0;
        const char* end = digits.data() + digits.size();
        // from_chars takes no sign or blank; the length keeps it from overflowing.
        if (digits.empty() || digits.size() > 5 ||
            std::from_chars(digits.data(), end, value).ptr != end || value == 0 || value > 0xFFFF) {
            return std::nullopt;
        }
        return static_cast<uint16_t>(value);
    };
    const auto width = side(text.substr(0, x));
    const auto height = side(text.substr(x + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    return std::pair{*width, *height};
}

// The size of the X server's default screen, 0 x 0 (and a note) without one.
std::pair<uint16_t, uint16_t> AskedScreenSize() {
    m640::platform::ScreenCapture screen;
    if (!screen.Open()) {
        std::fprintf(stderr,
                     "m640ctl: no X server to ask for the screen size; the mouse gets 0 x 0 "
                     "(give --screen WxH)\n");
        return {0, 0};
    }
    // Clamped before narrowing, because a cast alone would wrap: a width of 70000 would become
    // 4464 instead of 65535.
    return {static_cast<uint16_t>(std::clamp(screen.ScreenWidth(), 0, 0xFFFF)),
            static_cast<uint16_t>(std::clamp(screen.ScreenHeight(), 0, 0xFFFF))};
}

int CmdApply(int argc, char** argv) {
    if (argc < 4) {
        Usage(stderr);
        return kExitUsage;
    }
    const std::string device = argv[2];
    if (device != "keyboard" && device != "mouse" && device != "mousepad") {
        std::fprintf(stderr, "m640ctl: apply knows keyboard, mouse and mousepad, not \"%s\"\n",
                     argv[2]);
        return kExitUsage;
    }
    ApplyRequest request;
    request.profilePath = argv[3];
    bool macrosGiven = false;
    std::optional<std::pair<uint16_t, uint16_t>> screen;
    // Options come in name and value pairs, hence the step of two. An option without a value, one
    // that does not fit the device, or one given twice ends in the usage text.
    for (int i = 4; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            Usage(stderr);
            return kExitUsage;
        }
        if (option == "--macros" && device != "mousepad" && !macrosGiven) {
            request.macroFolder = argv[i + 1];
            macrosGiven = true;
        } else if (option == "--screen" && device == "mouse" && !screen) {
            screen = ParseScreenSize(argv[i + 1]);
            if (!screen) {
                std::fprintf(stderr,
                             "m640ctl: --screen takes WIDTHxHEIGHT, each 1 to 65535, not \"%s\"\n",
                             argv[i + 1]);
                return kExitUsage;
            }
        } else {
            Usage(stderr);
            return kExitUsage;
        }
    }
    request.defaultDataFolder = m640::platform::ProgramFolder() + "DefaultData/";
    // The link is opened only after all the options have been accepted, so a usage error never
    // touches a device.
    CHidTransport t;
    if (!OpenDevice(argv[2], t)) {
        return kExitDevice;
    }
    int rc = 0;
    if (device == "keyboard") {
        // The time is taken after the device scan and the opening of the link, so it is as fresh
        // as possible when the profile is applied.
        request.clock = m640::devices::keyboard::LocalClockNow();
        rc = ApplyKeyboardProfile(t, request, stdout, stderr);
    } else if (device == "mouse") {
        // The X server is asked only when --screen was not given, so with the option the command
        // works without one and prints no note.
        std::tie(request.screenWidth, request.screenHeight) = screen ? *screen : AskedScreenSize();
        rc = ApplyMouseProfile(t, request, stdout, stderr);
    } else {
        rc = ApplyMousePadProfile(t, request, stdout, stderr);
    }
    return rc == 0 ? kExitOk : kExitDevice;
}

int CmdDisplay(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "keyboard") != 0) {
        Usage(stderr);
        return kExitUsage;
    }
    DisplayRequest request;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // An --interval that is last or repeated fails this test and falls through to the "--"
        // branch below, which prints the usage. ++i consumes the value so that it is not taken for
        // a file name.
        if (arg == "--interval" && i + 1 < argc && !request.interval) {
            request.interval = argv[++i];
            const auto ms = ParseNumber(request.interval->c_str(), 65535);
            // ParseNumber only enforces the upper limit, so the lower one is tested here: 59 is
            // refused, 60 passes.
            if (!ms || *ms < 60) {
                std::fprintf(stderr, "m640ctl: --interval takes 60 to 65535 ms, not \"%s\"\n",
                             request.interval->c_str());
                return kExitUsage;
            }
        } else if (arg == "--yes") {
            request.agreedToWait = true;
        } else if (arg.starts_with("--")) {
            Usage(stderr);
            return kExitUsage;
        } else {
            // Files keep their order on the command line.
            request.files.push_back(arg);
        }
    }
    if (request.files.empty()) {
        Usage(stderr);
        return kExitUsage;
    }
    request.defaultDataFolder = m640::platform::ProgramFolder() + "DefaultData/";
    CHidTransport t;
    if (!OpenDevice(argv[2], t)) {
        return kExitDevice;
    }
    return UploadDisplayFiles(t, request, stdout, stderr, stderr) == 0 ? kExitOk : kExitDevice;
}

// The fire presets of a folder, each a preset file that loads.
bool LoadablePresets(const char* folder, const std::vector<int>& presets) {
    // Stops at the first file that is missing or has the wrong content and names it, so callers
    // run this before they load presets or open the mouse.
    const m640::shoot::PresetStore store(folder, "");
    for (int n : presets) {
        const std::string path = store.PresetPath(n).string();
        if (!m640::shoot::IsPresetDocument(m640::profiles::CJsonFile().Load(path))) {
            std::fprintf(stderr, "m640ctl: %s is missing or is no fire preset\n", path.c_str());
            return false;
        }
    }
    return true;
}

int CmdShoot(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[2], "show") == 0) {
        // The highest valid number is one below the count, as presets are numbered from 0.
        const auto n = ParseNumber(argv[4], m640::shoot::kPresetCount - 1);
        if (!n) {
            Usage(stderr);
            return kExitUsage;
        }
        if (!LoadablePresets(argv[3], {static_cast<int>(*n)})) {
            return kExitDevice;
        }
        const m640::shoot::PresetStore store(argv[3], "");
        const m640::shoot::Preset preset = store.LoadPreset(static_cast<int>(*n));
        for (size_t s = 0; s < preset.size(); ++s) {
            const m640::shoot::Shot& shot = preset[s];
            // A shot holds its distances with separate direction flags; they are turned into
            // signed numbers here. With x = 12 and left set it prints -12, and up makes y negative
            // in the same way.
            std::printf("%zu %d %d %d\n", s, shot.left ? -shot.x : shot.x,
                        shot.up ? -shot.y : shot.y, shot.delay);
        }
        return kExitOk;
    }
    if (argc == 5 && std::strcmp(argv[2], "write") == 0) {
        if (std::strcmp(argv[3], "mouse") != 0) {
            std::fprintf(stderr, "m640ctl: only the mouse has fire presets, not \"%s\"\n", argv[3]);
            return kExitUsage;
        }
        // All four presets are checked before the block is built, because the block holds the
        // whole set: one bad file means nothing is sent.
        if (!LoadablePresets(argv[4], {0, 1, 2, 3})) {
            return kExitDevice;
        }
        const std::vector<uint8_t> block =
            m640::devices::mouse::BuildShootBlock(m640::shoot::PresetStore(argv[4], ""));
        CHidTransport t;
        if (!OpenDevice("mouse", t)) {
            return kExitDevice;
        }
        if (!m640::devices::mouse::SendShootBlock(t, block)) {
            std::fprintf(stderr, "m640ctl: the mouse did not take the fire presets\n");
            return kExitDevice;
        }
        std::printf("wrote the fire presets to the mouse (%zu bytes)\n", block.size());
        return kExitOk;
    }
    Usage(stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Recognised only as the first argument. Shifting argc and argv puts the command back at
    // argv[1], so the handlers can use fixed positions with or without the option.
    if (argc >= 2 && std::strcmp(argv[1], "--debug") == 0) {
        m640::debuglog::SetEnabled(true);
        --argc;
        ++argv;
    }
    if (argc < 2) {
        Usage(stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        Usage(stdout);
        return kExitOk;
    }
    // The commands from here to spectrum are dispatched before any virtual device is plugged into
    // this process. A new command that calls OpenDevice or ScanOnce belongs below that step, or it
    // would miss the virtual devices.
    if (command == "frame") {
        return CmdFrame(argc, argv);
    }
    if (command == "send") {
        return CmdSend(argc, argv);
    }
    if (command == "descriptor") {
        return CmdDescriptor(argc, argv);
    }
    if (command == "virtual") {
        return CmdVirtual(argc, argv);
    }
    if (command == "macro") {
        return CmdMacro(argc, argv);
    }
    if (command == "spectrum") {
        return CmdSpectrum(argc, argv);
    }
    // Has to come before the first scan, and the result stays in a local until the command returns
    // because the headset command reads it too. The headset identity is applied next, as it
    // depends on whether a virtual headset was plugged in.
    const auto virtualDevices = m640::sim::PlugVirtualDevicesFromEnvironment();
    m640::devices::headset::ApplyHeadsetIdentity(virtualDevices.headset != nullptr);
    if (command == "list") {
        return CmdList();
    }
    if (command == "info") {
        return CmdInfo(argc, argv);
    }
    if (command == "read") {
        return CmdRead(argc, argv);
    }
    if (command == "write") {
        return CmdWrite(argc, argv);
    }
    if (command == "apply") {
        return CmdApply(argc, argv);
    }
    if (command == "shoot") {
        return CmdShoot(argc, argv);
    }
    if (command == "display") {
        return CmdDisplay(argc, argv);
    }
    if (command == "headset") {
        return CmdHeadset(argc, argv, virtualDevices.headset != nullptr);
    }
    // Reached only when no name matched, as each branch above returns.
    std::fprintf(stderr, "m640ctl: unknown command \"%s\"\n", command.c_str());
    Usage(stderr);
    return kExitUsage;
}
