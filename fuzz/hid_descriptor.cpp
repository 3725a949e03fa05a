// HID report descriptors and input reports: the parser, the capability
// tables and usage look-ups derived from it, and the capability tables a
// channel builds when it opens a node with that descriptor.
//
// Input: byte 0 is the length n of the input report at the end, byte 1 picks
// the collection the channel opens; the descriptor is what lies between.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devlink/hid_bus.h"
#include "devlink/hid_channel.h"
#include "devlink/hid_descriptor.h"
#include "fake_hid.h"
#include "fuzz_support.h"

namespace {

using namespace m640;
using hid::ReportKind;

// Usage look-ups are linear in the fields: a few per capability are enough
// to reach every branch without making one input cost seconds.
constexpr size_t kMaxLookups = 64;

void LookUp(const hid::HidCollection& c, const std::vector<uint8_t>& report) {
    size_t lookups = 0;
    for (const ReportKind kind : {ReportKind::Input, ReportKind::Output, ReportKind::Feature}) {
        for (const hid::ButtonCaps& b : hid::GetButtonCaps(c, kind)) {
            const uint32_t most = hid::MaxUsageListLength(c, kind, b.usagePage);
            std::vector<uint16_t> usages;
            (void)hid::GetUsages(c, kind, b.usagePage, report.data(), report.size(), usages,
                                 std::min<uint32_t>(most, 4096));
            if (++lookups > kMaxLookups) {
                return;
            }
        }
        for (const hid::ValueCaps& v : hid::GetValueCaps(c, kind)) {
            const uint32_t last = v.isRange ? v.usageMax : v.usageMin;
            for (uint32_t u = v.usageMin; u <= last && lookups <= kMaxLookups; ++u, ++lookups) {
                uint32_t raw = 0;
                int32_t scaled = 0;
                (void)hid::GetUsageValue(c, kind, v.usagePage, static_cast<uint16_t>(u),
                                         report.data(), report.size(), raw);
                (void)hid::GetScaledUsageValue(c, kind, v.usagePage, static_cast<uint16_t>(u),
                                               report.data(), report.size(), scaled);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SilenceLogs();
    if (size < 2) {
        return 0;
    }
    const size_t reportLength = std::min<size_t>(data[0], size - 2);
    const uint8_t pick = data[1];
    const std::vector<uint8_t> descriptor(data + 2, data + size - reportLength);
    // A report of its exact length, so a read past it is caught.
    const std::vector<uint8_t> report(data + size - reportLength, data + size);

    hid::HidDescriptor parsed;
    if (!hid::ParseReportDescriptor(descriptor.data(), descriptor.size(), parsed)) {
        return 0;
    }
    for (const hid::HidCollection& c : parsed.collections) {
        for (const uint8_t id : c.inputReportIds) {
            (void)c.HasInputReportId(id);
        }
        if (!report.empty()) {
            LookUp(c, report);
        }
    }

    // The channel's own tables, built as it opens one collection of the node.
    auto backend = std::make_shared<fuzz::FakeBackend>(descriptor, nullptr);
    devlink::HidBus bus(devlink::HidBus::Kernel::kWithoutHidraw);
    bus.AddBackend(backend);
    const size_t count = parsed.collections.size();
    const int collection = static_cast<int>(pick % std::max<size_t>(count, 1)) + 1;
    devlink::CHidChannel channel(bus);
    if (channel.Open(devlink::MakeInterfacePath(backend->Info(), collection, count),
                     devlink::HidAccess::kRead) &&
        !report.empty()) {
        auto& items = channel.InputDataItems();
        (void)channel.UnpackInputReport(report.data(), report.size(), items.data(), items.size());
    }
    channel.Close();
    return 0;
}
