// Device replies: a made-up keyboard, mouse or mouse pad answers every
// command report with 64 bytes of the input, and the program's transport and
// command sequences read from it as they read from a real device: the
// information block, the key and LED tables, settings and mode records,
// custom colours and the status block; and event reports through the event
// link's channel.
//
// Input: byte 0 picks the link (bit 0: through the receiver) and the
// sequence (bits 1-3), byte 1 a slot or group; the rest are the replies, 64
// bytes each. A reply whose command byte is not the request's is followed by
// the next one (the transport reads twice). Byte 0 of every reply is made the
// command report id, so each reaches the command channel; when the replies
// run out the device is gone, so nothing waits for a timeout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "devices/event_reader.h"
#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "devices/mouse/mouse_protocol.h"
#include "devices/mousepad/pad_protocol.h"
#include "devlink/frame.h"
#include "devlink/hid_bus.h"
#include "devlink/hid_channel.h"
#include "devlink/hid_transport.h"
#include "devlink/info_block.h"
#include "fake_hid.h"
#include "fuzz_support.h"
#include "virtual_bus.h"

namespace {

using namespace m640;
using devlink::CHidTransport;
using devlink::kFrameSize;

// The replies of one input, handed out in order.
class ReplySource {
  public:
    ReplySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    void Answer(const uint8_t* request, size_t length, std::deque<std::vector<uint8_t>>& replies,
                bool& gone, bool receiver) {
        const uint8_t command =
            length > devlink::kFrameCommand ? request[devlink::kFrameCommand] : 0;
        for (int read = 0; read < 2; ++read) {
            if (at_ >= size_) {
                gone = true;
                return;
            }
            std::vector<uint8_t> reply(kFrameSize, 0);
            const size_t n = std::min(kFrameSize, size_ - at_);
            std::copy(data_ + at_, data_ + at_ + n, reply.begin());
            at_ += n;
            reply[0] = devlink::kCommandReportId;
            const uint8_t got = reply[devlink::kFrameCommand];
            replies.push_back(std::move(reply));
            if (got == command || (receiver && got == devlink::kReplyUnreachable)) {
                return;
            }
        }
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void RawReads(CHidTransport& t, uint8_t pick) {
    devlink::InfoBytes info{};
    if (!t.CmdReadInfo(info).Ok()) {
        return;
    }
    for (auto kind :
         {devlink::InfoKind::Keyboard, devlink::InfoKind::Mouse, devlink::InfoKind::MousePad}) {
        (void)devlink::NamedInfoFields(info, kind);
    }
    (void)devlink::DisplayFrameBytes(info);
    std::vector<uint8_t> area(std::min<size_t>(devlink::KeyTableBytes(info), 1024));
    (void)t.CmdReadData(area.data(), area.size(), pick);
    std::array<uint8_t, devlink::kMaxBlockSize> table{};
    (void)t.CmdReadKeyTable(table.data());
    (void)t.CmdReadKeyTable2(table.data());
    std::array<uint8_t, devlink::kFrameMaxData> shortRead{};
    (void)t.CmdReadShort(shortRead.data(), pick % (shortRead.size() + 1), pick);
    (void)t.CmdReadBlock(table.data(), 128, pick % 4, 128);
    (void)t.CmdCheckWireless();
    (void)t.CmdLightingControl();
}

void EventReports(devlink::HidBus& bus, const devlink::HidNodeInfo& node, const uint8_t* data,
                  size_t size) {
    // The consumer collection carries the event reports (report id 3).
    devlink::CHidChannel channel(bus);
    if (!channel.Open(devlink::MakeInterfacePath(node, 3, 4), devlink::HidAccess::kRead)) {
        return;
    }
    for (size_t at = 0; at < size; at += kFrameSize) {
        std::vector<uint8_t> report(data + at, data + std::min(size, at + kFrameSize));
        report[0] = 3;
        if (const auto code = devices::EventCodeOf(channel, report.data(), report.size())) {
            (void)devices::keyboard::DecodeKeyboardEvent(*code, true);
            (void)devices::keyboard::DecodeKeyboardEvent(*code, false);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SilenceLogs();
    if (size < 2) {
        return 0;
    }
    const bool receiver = (data[0] & 1) != 0;
    const int sequence = (data[0] >> 1) & 7;
    const uint8_t pick = data[1];
    data += 2;
    size -= 2;

    ReplySource source(data, size);
    auto backend = std::make_shared<fuzz::FakeBackend>(
        sim::InterfaceOneDescriptor(),
        [&source, receiver](const uint8_t* request, size_t length,
                            std::deque<std::vector<uint8_t>>& replies, bool& gone) {
            source.Answer(request, length, replies, gone, receiver);
        });
    devlink::HidBus bus(devlink::HidBus::Kernel::kWithoutHidraw);
    bus.AddBackend(backend);
    if (sequence == 7) {
        EventReports(bus, backend->Info(), data, size);
        return 0;
    }

    const bool mouse = sequence == 3 || sequence == 4;
    const bool pad = sequence == 5 || sequence == 6;
    devlink::DeviceIdentity slot;
    slot.deviceType = pad ? devlink::DEVTYPE_MOUSEPAD
                      : mouse
                          ? (receiver ? devlink::DEVTYPE_MOUSE_24G : devlink::DEVTYPE_MOUSE)
                          : (receiver ? devlink::DEVTYPE_KEYBOARD_24G : devlink::DEVTYPE_KEYBOARD);
    slot.path = devlink::MakeInterfacePath(backend->Info(), 4, 4);
    CHidTransport transport(bus);
    if (!transport.OpenLink(devlink::LinkTargetFor(slot)).Ok()) {
        return 0;
    }

    namespace kb = devices::keyboard;
    const kb::EffectList effects =
        (pick & 1) != 0 ? kb::EffectList::KeyboardDefault() : kb::EffectList::FromDocument({}, 1);
    const std::vector<uint8_t> codes = effects.Codes();
    profiles::LightInfoRecord light;
    light.selectItem = pick;
    switch (sequence) {
        case 0:
            RawReads(transport, pick);
            break;
        case 1:
        case 2: {
            kb::KeyboardState state;
            if (sequence == 1) {
                (void)kb::ReadDeviceInfo(transport, state);
            }
            (void)kb::ReadSettingsBlock(transport, state, light, {}, codes);
            (void)kb::ReadCustomColours(transport, state, pick % 4, kb::KeyColours(pick, 0));
            (void)kb::ReadStatus(transport);
            break;
        }
        case 3:
        case 4: {
            devices::mouse::MouseState state;
            if (sequence == 3) {
                (void)devices::mouse::ReadMouseInfo(transport, state);
            }
            (void)devices::mouse::ReadMouseMode(transport, state, effects, light);
            break;
        }
        default: {
            devices::mousepad::PadState state;
            if (sequence == 5) {
                (void)devices::mousepad::ReadPadInfo(transport, state);
            }
            if (devices::mousepad::ReadPadMode(transport, state).io.Ok() && state.record) {
                (void)devices::mousepad::DecodePadRecord(*state.record, effects, light);
                (void)devices::mousepad::PreviewEffectOf(*state.record, effects);
            }
            break;
        }
    }
    transport.CloseLink();
    return 0;
}
